// Files dropped on the main window: a project opens (after the question
// about unsaved changes), layer files dropped on the map are added, point
// files dropped on the grid go to the import; anything else is refused.
#include "app/FileDrops.h"
#include "app/PointsGrid.h"
#include "app/ProjectLifecycle.h"
#include "app/Workspace.h"
#include "import/TemplateListDialog.h"
#include "map/MapWorkspace.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "MainWindowParts.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <qgsmapcanvas.h>

using namespace vermo;

namespace {

class FileDropsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      ws.points().recreate();
      mainWindow = std::make_unique<MainWindow>( ws, prompter );
      mainWindow->resize( 900, 600 );
      mainWindow->show();
      test::showProjectTabs( *mainWindow );
      ws.map().setCrsChooser( []( int, const QString & ) { return 2180; } );
    }
    // The map is the platform's one project: the next test starts without these layers.
    void TearDown() override { ws.map().clear(); }

    // Drags \a files over \a target and drops them there, as a file manager
    // does; returns whether the target took the drag.
    bool drop( QWidget *target, const QStringList &files )
    {
      QMimeData mime;
      QList<QUrl> urls;
      for ( const QString &f : files )
        urls << QUrl::fromLocalFile( f );
      mime.setUrls( urls );
      const QPoint at( target->width() / 2, target->height() / 2 );
      QDragEnterEvent enter( at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier );
      QApplication::sendEvent( target, &enter );
      if ( !enter.isAccepted() )
        return false;
      QDropEvent dropped( at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier );
      QApplication::sendEvent( target, &dropped );
      QApplication::processEvents(); // the action starts after the drop
      return dropped.isAccepted();
    }

    QString writeFile( const QString &name, const QByteArray &content = "1 100 200\n" )
    {
      QFile f( dir.file( name ) );
      f.open( QIODevice::WriteOnly );
      f.write( content );
      return f.fileName();
    }

    QWidget *gridTarget() const { return test::pointsGrid( *mainWindow )->viewport(); }
    QWidget *mapTarget() const { return test::mapWorkspace( *mainWindow )->canvas()->viewport(); }

    test::TempDataDir dir;
    ScriptedPrompter prompter;
    Workspace ws { prompter };
    std::unique_ptr<MainWindow> mainWindow;
};

TEST_F( FileDropsTest, AProjectOpensWhereverItIsDroppedAfterTheQuestion )
{
  const QString project = dir.file( "job.vermo" );
  {
    Workspace other( prompter );
    ASSERT_TRUE( ProjectLifecycle( other ).create( project ) );
  }
  ws.setModified( true );
  prompter.confirmAnswers << false << true;
  EXPECT_TRUE( drop( gridTarget(), { writeFile( "a.txt" ), project } ) );
  EXPECT_EQ( prompter.questions, QStringList( { "Changes not saved. Close current project?" } ) );
  EXPECT_TRUE( ws.projectPath().isEmpty() ); // answered No

  EXPECT_TRUE( drop( mainWindow.get(), { project } ) );
  EXPECT_EQ( ws.projectPath(), project );
}

TEST_F( FileDropsTest, LayerFilesDroppedOnTheMapAreAdded )
{
  EXPECT_TRUE( drop( mapTarget(), { test::fixture( "map/parcels.shp" ), test::fixture( "map/wells.geojson" ) } ) );
  EXPECT_EQ( ws.map().layers().size(), 2 );
  EXPECT_EQ( ws.map().epsg(), 2180 );
  EXPECT_TRUE( ws.modified() );

  // Not on the grid, and not on the window around them.
  EXPECT_FALSE( drop( gridTarget(), { test::fixture( "map/parcels.shp" ) } ) );
  EXPECT_FALSE( drop( mainWindow.get(), { test::fixture( "map/parcels.shp" ) } ) );
  EXPECT_EQ( ws.map().layers().size(), 2 );
}

TEST_F( FileDropsTest, PointFilesDroppedOnTheGridGoToTheImport )
{
  const QString points = writeFile( "points.csv" );
  const QString sheet = writeFile( "more.XLSX", "" );
  QString shownFiles;
  // The dialog comes up once the drop has ended; look for it until then.
  QTimer watcher;
  int looks = 0;
  QObject::connect( &watcher, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<TemplateListDialog *>( QApplication::activeModalWidget() );
    if ( !dialog )
    {
      if ( ++looks > 200 )
      {
        watcher.stop();
        ADD_FAILURE() << "no template list";
      }
      return;
    }
    watcher.stop();
    shownFiles = dialog->files().join( '|' );
    QTest::mouseClick( dialog->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ), Qt::LeftButton ); // cancelled: nothing is imported
  } );
  watcher.start( 10 );
  EXPECT_TRUE( drop( gridTarget(), { points, writeFile( "notes.pdf" ), sheet } ) );
  for ( int i = 0; i < 300 && watcher.isActive(); ++i )
    QTest::qWait( 10 );
  EXPECT_EQ( shownFiles, points + "|" + sheet );
  EXPECT_EQ( ws.points().count(), 0 );

  // Files the import cannot read are refused.
  EXPECT_FALSE( drop( gridTarget(), { writeFile( "notes.pdf" ) } ) );
  FileDrops *drops = mainWindow->findChild<FileDrops *>();
  ASSERT_NE( drops, nullptr );
  EXPECT_EQ( drops->actionFor( gridTarget(), { QUrl( "https://example.com/a.txt" ) } ), FileDrops::Action::None );
  EXPECT_EQ( drops->actionFor( gridTarget(), { QUrl::fromLocalFile( dir.file( "missing.txt" ) ) } ), FileDrops::Action::None );
}

} // namespace
