// New and Open on a Workspace, and the guards of the main window.
#include "project/DeviceProject.h"
#include "project/PointsTable.h"
#include "app/ProjectLifecycle.h"
#include "project/ProjectParams.h"
#include "ScriptedPrompter.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "TestSupport.h"
#include "app/Workspace.h"
#include "map/MapDocument.h"
#include "base/Progress.h"
#include "export/SaveRun.h"
#include "ExportTestSupport.h"
#include "MainWindowParts.h"

#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <qgsmaplayer.h>
#include <qgsproject.h>

using namespace vermo;

namespace {

// Each test gets a temporary folder, a scripted prompter, a Workspace over it and a
// ProjectLifecycle over that Workspace. Declaration order is construction order, and each member
// takes the one before it.
class LifecycleTest : public ::testing::Test
{
  protected:
    QString path( const char *name ) const { return dir.file( name ); }

    //! A project file with the given parameters and points (x, y as stored: south-north, west-east).
    void makeProject( const QString &file, const std::function<void( SqliteDb & )> &fill )
    {
      // createFile sets up the project file, fill writes parameters and points into it, and close
      // finishes the file before the lifecycle opens it.
      SqliteDb db;
      DeviceProject::createFile( file, db );
      fill( db );
      db.close();
    }

    static void addPoint( SqliteDb &db, qint64 id, const char *nr, std::optional<double> x, std::optional<double> y, int tg )
    {
      // The ten values are positional, so they follow the table's column order: 4 and 5 are the
      // stored coordinates, 9 is tg, and the rest are null or empty. A std::nullopt coordinate
      // reads back as missing, as OpenReadsParametersAndPointsWithTheSwapRule shows.
      SqliteStatement st = db.prepare( "INSERT INTO points VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" );
      st.bind( 1, id ).bind( 2, QString( nr ) ).bind( 3, QString( "c" ) ).bind( 4, x ).bind( 5, y );
      st.bindNull( 6 ).bindNull( 7 ).bindNull( 8 ).bind( 9, tg ).bind( 10, QString() );
      st.run();
    }

    test::TempDataDir dir;
    ScriptedPrompter prompter;
    Workspace ws { prompter };
    ProjectLifecycle lifecycle { ws };
};

TEST_F( LifecycleTest, NewCreatesAnEmptyProjectAndOpensIt )
{
  PointRow r;
  r.nr = "1";
  ws.points().recreate();
  ws.points().append( r );
  // Create does not switch projects by itself; the point added above is still there until open
  // replaces the table.
  ASSERT_TRUE( lifecycle.create( path( "a.vermo" ) ) );
  ASSERT_TRUE( lifecycle.open( path( "a.vermo" ) ) );
  EXPECT_EQ( ws.projectPath(), path( "a.vermo" ) );
  EXPECT_EQ( ws.points().count(), 0 );
  EXPECT_EQ( ws.map().epsg(), 0 );
  EXPECT_FALSE( ws.modified() );
  // Opening reads the project and does not keep its connection open.
  EXPECT_FALSE( ws.connection().isOpen() );
  // No map side file is left in the data folder by create or open.
  EXPECT_FALSE( QFileInfo::exists( dir.file( "proj.ttkgp" ) ) );
}

TEST_F( LifecycleTest, NewOnAnExistingFileAsksFirst )
{
  test::writeFile( path( "b.vermo" ), "keep me" );
  MainWindow window( ws, prompter );
  window.show();
  prompter.fileAnswers << path( "b.vermo" );
  // The first answer, false, refuses the overwrite, so the file keeps its bytes and no project is
  // opened.
  prompter.confirmAnswers << false;
  test::clickButton( &window, "newButton" );
  EXPECT_EQ( test::readFile( path( "b.vermo" ) ), QByteArray( "keep me" ) );
  EXPECT_TRUE( ws.projectPath().isEmpty() );
  EXPECT_TRUE( prompter.errors.isEmpty() );

  prompter.fileAnswers << path( "b.vermo" );
  prompter.confirmAnswers << true;
  test::clickButton( &window, "newButton" );
  // The overwrite question is asked once per attempt, two in all.
  EXPECT_EQ( prompter.questions.count( "File already exists!. Delete existing file?" ), 2 );
  EXPECT_EQ( ws.projectPath(), path( "b.vermo" ) );
  SqliteDb db;
  // The overwritten file now opens as a project without throwing.
  EXPECT_NO_THROW( DeviceProject::openForReading( path( "b.vermo" ), db ) );
}

TEST_F( LifecycleTest, OpenReadsParametersAndPointsWithTheSwapRule )
{
  makeProject( path( "p.vermo" ), []( SqliteDb &db ) {
    param_write_int( db, "dxy", 4 );
    param_write_int( db, "dh", 1 );
    param_write_int( db, "swapxy", 1 );
    addPoint( db, 7, "7", std::nullopt, 5.5, 2 );
    addPoint( db, 3, "3", 6000000.0, 7000000.0, 1 );
  } );
  ws.setSwap( true );
  // Both flags are set first to show that opening resets them from the file.
  ws.setModified( true );
  ASSERT_TRUE( lifecycle.open( path( "p.vermo" ) ) );
  EXPECT_FALSE( ws.swap() ); // swapxy 1 unticks
  EXPECT_EQ( ws.xyDecimals, 4 );
  EXPECT_EQ( ws.heightDecimals, 1 );
  EXPECT_FALSE( ws.modified() );
  ASSERT_EQ( ws.points().count(), 2 );
  // Row 0 is point 3 although it was inserted after point 7.
  const PointRow p3 = ws.points().row( 0 );
  EXPECT_EQ( p3.id, 3 );
  EXPECT_TRUE( p3.tg );
  // Stored (6000000, 7000000) becomes x 7000000 and y 6000000 with swap unticked.
  EXPECT_EQ( p3.x, 7000000.0 ); // unticked: the stored y goes to x
  EXPECT_EQ( p3.y, 6000000.0 );
  const PointRow p7 = ws.points().row( 1 );
  EXPECT_FALSE( p7.tg ); // only 1 tags
  EXPECT_EQ( p7.x, 5.5 );
  // Point 7 was stored with no x and y 5.5, so after the same exchange x is 5.5 and y is missing.
  EXPECT_FALSE( p7.y.has_value() );
}

// A stored map that can't be read, or that is far too large to be a
// surveyor's: the project opens with its points in their stored system, the
// warning names the project, and a save leaves the stored map as it was.
TEST_F( LifecycleTest, AStoredMapThatCantBeReadIsKeptAndTheSystemStays )
{
  struct Case { const char *what; QByteArray ttkgp; const char *warning; };
  const Case cases[] = {
    { "damaged", "<qgis><projectlayers><maplayer", "can't be opened; a save leaves it as it is." },
    { "too large", "<qgis>" + QByteArray( 65 * 1024 * 1024, ' ' ) + "</qgis>", "is larger than 64 MB and is not opened" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    const QString file = path( "stored.vermo" );
    // Each case starts without the previous case's file.
    QFile::remove( file );
    makeProject( file, [&]( SqliteDb &db ) {
      param_write_int( db, "epsg", 2180 );
      param_write_str( db, "ttkgp", QString::fromUtf8( c.ttkgp ) );
      addPoint( db, 1, "1", 500100.0, 400100.0, 0 );
    } );
    ASSERT_TRUE( lifecycle.open( file ) );
    ASSERT_EQ( lifecycle.warnings().size(), 1 );
    EXPECT_TRUE( lifecycle.warnings()[0].contains( c.warning ) ) << lifecycle.warnings()[0].left( 300 ).toStdString();
    EXPECT_TRUE( lifecycle.warnings()[0].contains( file ) ) << "names the project";
    EXPECT_FALSE( lifecycle.warnings()[0].contains( "vermo-map-" ) ) << "not a temporary file";
    EXPECT_EQ( ws.map().epsg(), 2180 );
    EXPECT_TRUE( ws.storedMapKept() );

    // A save with default options must write the stored map text back byte for byte, keep epsg
    // 2180 and keep the point's coordinates.
    SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
    Progress quiet;
    ASSERT_TRUE( run.prepare() ) << run.errorMessage().toStdString();
    ASSERT_EQ( run.run( quiet ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
    SqliteDb db( file, SqliteDb::Mode::ReadOnly );
    EXPECT_EQ( param_read_str( db, "ttkgp", QString() ).toUtf8(), c.ttkgp );
    EXPECT_EQ( param_read_int( db, "epsg", 0 ), 2180 );
    EXPECT_EQ( test::rows( db, "SELECT count(*) FROM points WHERE lat IS NOT NULL" ), QStringList { "1" } );
  }
}

TEST_F( LifecycleTest, SwapParameterTable )
{
  // LANGUAGE is saved and put back at the end. EXPECT failures do not return early, so the restore
  // always runs.
  const QByteArray saved = qgetenv( "LANGUAGE" );
  qputenv( "LANGUAGE", "pl_PL" );
  // Parameter 0 gave true under pl_PL and false under en_US, so it depends on the language.
  EXPECT_TRUE( ProjectLifecycle::swapFromParameter( 0, false ) );
  qputenv( "LANGUAGE", "en_US" );
  EXPECT_FALSE( ProjectLifecycle::swapFromParameter( 0, true ) );
  // Under en_US, 1 gives false and 2 gives true whatever the second argument is; 7 returns the
  // second argument.
  EXPECT_FALSE( ProjectLifecycle::swapFromParameter( 1, true ) );
  EXPECT_TRUE( ProjectLifecycle::swapFromParameter( 2, false ) );
  EXPECT_TRUE( ProjectLifecycle::swapFromParameter( 7, true ) );
  EXPECT_FALSE( ProjectLifecycle::swapFromParameter( 7, false ) );
  qputenv( "LANGUAGE", saved );
}

TEST_F( LifecycleTest, FailedOpenSaysSoAndKeepsEverything )
{
  // A project is opened first so that each failed open has something to close.
  makeProject( path( "good.vermo" ), []( SqliteDb &db ) { addPoint( db, 1, "1", 1.0, 2.0, 0 ); } );
  ASSERT_TRUE( lifecycle.open( path( "good.vermo" ) ) );

  // Damaged files of every kind: the open fails with a message, the open
  // project is closed (no silent Save into nothing), the points stay, and
  // the file on disk is not touched.
  test::writeFile( path( "text.vermo" ), "this is not a database" );
  // The first 1000 bytes of a valid project make a truncated database.
  QByteArray truncated = test::readFile( path( "good.vermo" ) ).left( 1000 );
  test::writeFile( path( "truncated.vermo" ), truncated );
  {
    // A database with a points table but no parameters. The block closes it before open reads it.
    SqliteDb db( path( "noparams.vermo" ), SqliteDb::Mode::ReadWriteCreate );
    db.exec( "CREATE TABLE points (id INTEGER);" );
  }
  const QStringList bad = { path( "missing.vermo" ), path( "text.vermo" ), path( "truncated.vermo" ), path( "noparams.vermo" ) };
  for ( const QString &file : bad )
  {
    const QByteArray before = test::readFile( file );
    EXPECT_FALSE( lifecycle.open( file ) ) << file.toStdString();
    EXPECT_TRUE( lifecycle.lastError().startsWith( "Can't open project" ) ) << file.toStdString();
    EXPECT_TRUE( prompter.errors.isEmpty() );
    EXPECT_TRUE( ws.projectPath().isEmpty() );
    EXPECT_EQ( ws.points().count(), 1 );
    // The failed open must not write to the file; the next line checks that no journal is left
    // behind.
    EXPECT_EQ( test::readFile( file ), before );
    EXPECT_FALSE( QFileInfo::exists( file + "-journal" ) );
  }
}

TEST_F( LifecycleTest, GuardsOfNewAndOpen )
{
  MainWindow window( ws, prompter );
  window.show();
  ws.setModified( true );
  // The refusal to close the modified project stops before the file dialog, so the close question
  // is the only one asked.
  prompter.confirmAnswers << false;
  test::clickButton( &window, "openButton" );
  EXPECT_EQ( prompter.questions, QStringList( { "Changes not saved. Close current project?" } ) );
  EXPECT_TRUE( ws.projectPath().isEmpty() );

  // Yes goes on to the file dialog; a chosen name creates and opens the project.
  prompter.confirmAnswers << true;
  prompter.fileAnswers << path( "n.vermo" );
  test::clickButton( &window, "newButton" );
  EXPECT_EQ( ws.projectPath(), path( "n.vermo" ) );
  EXPECT_TRUE( test::projectTabs( window )->isVisible() );
  EXPECT_EQ( window.windowTitle(), "Vermo [" + path( "n.vermo" ) + "]" );
  EXPECT_FALSE( ws.modified() );

  // A failed open leaves no project and the plain caption.
  test::writeFile( path( "x.vermo" ), "junk" );
  // No confirmation is queued because after New the workspace is unmodified and no close question
  // is expected.
  prompter.fileAnswers << path( "x.vermo" );
  test::clickButton( &window, "openButton" );
  EXPECT_TRUE( ws.projectPath().isEmpty() );
  EXPECT_EQ( window.windowTitle(), "Vermo" );
}

TEST_F( LifecycleTest, SaveNeedsACoordinateSystem )
{
  MainWindow window( ws, prompter );
  window.show();
  // A new project has EPSG 0, so Save stops with the message instead of writing.
  ASSERT_TRUE( lifecycle.create( path( "s.vermo" ) ) && lifecycle.open( path( "s.vermo" ) ) );
  test::clickButton( &window, "saveButton" );
  EXPECT_EQ( prompter.informations, QStringList( { "Please set CS for points" } ) );
}

} // namespace

namespace {

TEST_F( LifecycleTest, AStoredMapNamingRemoteSourcesAsksBeforeLoadingThem )
{
  // The map of a project from elsewhere: a local layer and one on a server.
  QString text;
  {
    // A QgsProject of its own keeps the workspace's map untouched while the side file is written.
    QgsProject p;
    MapDocument m( p, prompter );
    m.setCrsChooser( []( int, const QString & ) { return 2180; } );
    ASSERT_EQ( m.add_layer( test::fixture( "map/parcels.shp" ) ), MapDocument::AddStatus::Added );
    ASSERT_EQ( m.add_layer( test::fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
    m.save( path( "elsewhere.ttkgp" ) );
    text = QString::fromUtf8( test::readFile( path( "elsewhere.ttkgp" ) ) );
    // The second layer's local path is swapped for a remote /vsicurl source, so the stored map
    // names one local and one remote layer.
    text.replace( test::fixture( "map/wells.geojson" ), "/vsicurl/http://127.0.0.1:9/wells.geojson" );
  }
  makeProject( path( "mail.vermo" ), [&]( SqliteDb &db ) { param_write_str( db, "ttkgp", text ); } );

  // The queued false declines loading the remote layer.
  prompter.confirmAnswers << false;
  ASSERT_TRUE( lifecycle.open( path( "mail.vermo" ) ) );
  ASSERT_EQ( prompter.questions.size(), 1 );
  EXPECT_TRUE( prompter.questions[0].contains( "/vsicurl/http://127.0.0.1:9/wells.geojson" ) );
  // The layer on the server stays in the map, not loaded.
  ASSERT_EQ( ws.map().layers().size(), 2 );
  ASSERT_EQ( ws.map().notLoadedLayers().size(), 1 );
  EXPECT_EQ( ws.map().notLoadedLayers().first()->name(), "wells.geojson" );
  for ( QgsMapLayer *layer : ws.map().layers() )
    EXPECT_EQ( layer->isValid(), layer->name() == "parcels.shp" ) << layer->name().toStdString();
  EXPECT_EQ( ws.map().epsg(), 2180 );
  // The restore went through a file of its own, not one in the data folder.
  EXPECT_FALSE( QFileInfo::exists( dir.file( "proj.ttkgp" ) ) );
}

} // namespace
