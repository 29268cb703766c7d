// A Save run started from the main window, driven as a person drives it:
// clicks reach the widgets through their windows, so a click on a window
// that a modal dialog blocks is lost as it would be on screen.
#include "project/DeviceProject.h"
#include "ExportTestSupport.h"
#include "MainWindowParts.h"
#include "app/ProjectLifecycle.h"
#include "ScriptedPrompter.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "ClickAsAPerson.h"
#include "SaveDialogParts.h"
#include "TestSupport.h"
#include "app/Workspace.h"
#include "base/JobProgressDialog.h"
#include "export/SaveProjectDialog.h"
#include "transfer/SendProjectDialog.h"
#include "export/TileGrid.h"
#include "map/MapDocument.h"
#include "map/WebLayers.h"
#include "map/WebSource.h"
#include "project/ProjectParams.h"
#include "WebTestServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QWindow>
#include <QDomDocument>
#include <functional>
#include <gtest/gtest.h>
#include <qgslayertree.h>
#include <qgslayertreemodel.h>
#include <qgslayertreeview.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

using namespace vermo;

namespace {

void typeInto( QSpinBox *box, const char *text )
{
  box->setFocus();
  box->selectAll();
  QTest::keyClicks( box, text );
  // Tab, not Enter: Enter in the dialog presses its default button, Save.
  QTest::keyClick( box, Qt::Key_Tab );
}

class SaveFromWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      projectFile = dir.file( QStringLiteral( "site.vermo" ) );
      {
        SqliteDb db;
        DeviceProject::createFile( projectFile, db );
        for ( int i = 1; i <= 5; ++i )
        {
          SqliteStatement st = db.prepare( "INSERT INTO points (nr, x, y) VALUES (?, ?, ?);" );
          st.bind( 1, QString::number( i ) ).bind( 2, 500000.0 + i ).bind( 3, 450000.0 + i );
          st.run();
        }
      }
      mainWindow.resize( 900, 600 );
      mainWindow.show();
      ASSERT_TRUE( openAsAPerson( projectFile ) ); // Save and Send come alive
      prompter.questions.clear();
      ASSERT_EQ( ws.points().count(), 5 );
      ws.map().setEpsg( 2180 );
      ws.map().project()->addMapLayer(
        test::memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:2180" ), {},
                           { { QStringLiteral( "POLYGON((400000 500000, 500000 500000, 500000 600000, 400000 600000, 400000 500000))" ), {} } },
                           Qt::black, QStringLiteral( "parcels" ) )
          .release() );
      // A point typed since the last save: a complete run would store six.
      PointRow r;
      r.nr = QStringLiteral( "6" );
      r.x = 500006;
      r.y = 450006;
      ws.points().append( r );
    }

    //! Opens \a path with the Open button and the file dialog, saying Yes to
    //! losing unsaved changes; true when it is the open project then.
    bool openAsAPerson( const QString &path )
    {
      if ( ws.modified() )
        prompter.confirmAnswers.prepend( true ); // "Changes not saved. Close current project?"
      prompter.fileAnswers << path;
      test::clickButton( &mainWindow, "openButton" );
      return prompter.fileAnswers.isEmpty() && ws.projectPath() == path;
    }

    void TearDown() override { ws.map().clear(); }

    int storedPoints()
    {
      SqliteDb db( projectFile, SqliteDb::Mode::ReadOnly );
      SqliteStatement st = db.prepare( "SELECT count(*) FROM points;" );
      st.step();
      return st.columnInt( 0 );
    }

    /**
     * Presses the main window's Save; in the dialog ticks tiles over the
     * whole map, levels 10 to 13, and presses Save. \a duringTiles is called
     * once the progress window shows the tiles being made.
     */
    void saveWithTiles( const std::function<void( SaveProjectDialog * )> &duringTiles, const std::function<void()> &start = {} )
    {
      SaveProjectDialog *seen = nullptr;
      QTimer watch;
      watch.setInterval( 10 );
      bool acted = false;
      QObject::connect( &watch, &QTimer::timeout, [&] {
        if ( acted || !seen || !seen->progressWindow()->isVisible()
             || !seen->progressWindow()->findChild<QLabel *>( QStringLiteral( "stepLabel" ) )->text().contains( '/' ) )
          return;
        acted = true;
        duringTiles( seen );
      } );
      // Should the run never stop, the test stops it and fails instead of hanging.
      QTimer failsafe;
      failsafe.setSingleShot( true );
      QObject::connect( &failsafe, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the run could not be stopped";
        if ( seen )
          seen->progressWindow()->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) )->click();
      } );
      failsafe.start( 20000 );
      QTimer::singleShot( 0, [&] {
        seen = qobject_cast<SaveProjectDialog *>( QApplication::activeModalWidget() );
        ASSERT_NE( seen, nullptr );
        if ( !test::ui( *seen ).tiles->isChecked() )
          test::clickAsAPerson( test::ui( *seen ).tiles );
        test::clickAsAPerson( test::ui( *seen ).wholeMap );
        typeInto( test::ui( *seen ).minZoom, "10" );
        typeInto( test::ui( *seen ).maxZoom, "13" );
        ASSERT_EQ( seen->options().zoomMin, 10 );
        ASSERT_EQ( seen->options().zoomMax, 13 );
        ASSERT_TRUE( seen->options().tiles );
        ASSERT_TRUE( seen->options().wholeMap );
        watch.start();
        test::clickAsAPerson( test::ui( *seen ).save );
      } );
      if ( start )
        start();
      else
        test::clickButton( &mainWindow, "saveButton" );
      EXPECT_TRUE( acted ) << "the tiles were never seen running";
    }

    test::TempDataDir dir;
    ScriptedPrompter prompter;
    Workspace ws { prompter };
    MainWindow mainWindow { ws, prompter };
    QString projectFile;
};

// The Save dialog's "Also write an MBTiles file" copies the run's tiles
// beside the project; the Save button's menu copies them where the user says.
TEST_F( SaveFromWindowTest, MbtilesFromTheSaveDialogAndTheSaveMenu )
{
  const auto tilesIn = []( const QString &path, const char *sql ) {
    SqliteDb db( path, SqliteDb::Mode::ReadOnly );
    SqliteStatement st = db.prepare( sql );
    st.step();
    return st.columnInt( 0 );
  };
  QString shownPath;
  QTimer::singleShot( 0, [&] {
    auto *dlg = qobject_cast<SaveProjectDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( dlg, nullptr );
    EXPECT_FALSE( test::ui( *dlg ).mbtilesPath->isEnabled() );
    test::clickAsAPerson( test::ui( *dlg ).mbtiles );
    EXPECT_TRUE( test::ui( *dlg ).mbtilesPath->isEnabled() );
    shownPath = test::ui( *dlg ).mbtilesPath->text();
    test::clickAsAPerson( test::ui( *dlg ).tiles );
    test::clickAsAPerson( test::ui( *dlg ).wholeMap );
    typeInto( test::ui( *dlg ).minZoom, "9" );
    typeInto( test::ui( *dlg ).maxZoom, "10" );
    test::clickAsAPerson( test::ui( *dlg ).save );
  } );
  test::clickButton( &mainWindow, "saveButton" );
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
  const QString beside = dir.file( QStringLiteral( "site.mbtiles" ) );
  EXPECT_EQ( shownPath, beside );
  const int stored = tilesIn( projectFile, "SELECT count(*) FROM tiles" );
  ASSERT_GT( stored, 0 );
  EXPECT_EQ( tilesIn( beside, "SELECT count(*) FROM tiles" ), stored );
  EXPECT_EQ( tilesIn( beside, "SELECT count(*) FROM metadata WHERE name = 'maxzoom' AND value = '10'" ), 1 );

  // The menu of the Save button, opened on its arrow and chosen with the keys;
  // the project opened through the window, which enables the button.
  ASSERT_TRUE( openAsAPerson( projectFile ) );
  const QString chosen = dir.file( QStringLiteral( "for QField.mbtiles" ) );
  prompter.fileAnswers.enqueue( chosen );
  auto *button = test::part<QToolButton>( &mainWindow, "saveButton" );
  ASSERT_NE( button, nullptr );
  bool chose = false;
  // A timer of this test's own: it never fires into the next one.
  QTimer inMenu;
  inMenu.setSingleShot( true );
  QObject::connect( &inMenu, &QTimer::timeout, [&] {
    QWidget *menu = QApplication::activePopupWidget();
    ASSERT_EQ( menu, static_cast<QWidget *>( test::part<QMenu>( &mainWindow, "saveMenu" ) ) );
    QTest::keyClick( menu, Qt::Key_Down );
    QTest::keyClick( menu, Qt::Key_Return );
    chose = true;
  } );
  inMenu.start( 50 );
  QTest::mouseClick( button, Qt::LeftButton, Qt::NoModifier, QPoint( button->width() - 3, button->height() / 2 ) );
  // The press opens the menu and returns once the choice has run.
  EXPECT_TRUE( chose );
  ASSERT_TRUE( QFileInfo::exists( chosen ) );
  EXPECT_EQ( tilesIn( chosen, "SELECT count(*) FROM tiles" ), stored );
  EXPECT_TRUE( mainWindow.saveSummaryText().contains( QStringLiteral( "for QField.mbtiles" ) ) ) << mainWindow.saveSummaryText().toStdString();
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
}

TEST_F( SaveFromWindowTest, CancelOnTheProgressWindowStopsTheRunAndKeepsTheFilesPoints )
{
  JobProgressDialog *progress = nullptr;
  QString titleDuringTiles;
  saveWithTiles( [&]( SaveProjectDialog *dlg ) {
    progress = dlg->progressWindow();
    titleDuringTiles = progress->windowTitle();
    test::clickAsAPerson( progress->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ) );
  } );
  EXPECT_EQ( titleDuringTiles, "Saving tiles" ) << "the progress window names the step that runs";
  EXPECT_EQ( storedPoints(), 5 ) << "the run went on to replace the points";
  // The status bar says the save was cancelled and names only what reached the file.
  EXPECT_TRUE( mainWindow.saveSummaryText().startsWith( "Save cancelled; written: 4 segments, 0 labels, " ) )
    << mainWindow.saveSummaryText().toStdString();
  EXPECT_FALSE( mainWindow.saveSummaryText().contains( "points" ) ) << mainWindow.saveSummaryText().toStdString();
  EXPECT_TRUE( ws.modified() );
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
  EXPECT_EQ( QApplication::activeModalWidget(), nullptr ) << "the dialog closed after the stopped run";
}

// Notes whether the Send dialog came up, and closes it with its Close button.
struct SendDialogWatch
{
    bool shown = false;
    QTimer timer;
    SendDialogWatch()
    {
      QObject::connect( &timer, &QTimer::timeout, [this] {
        if ( auto *dlg = qobject_cast<SendProjectDialog *>( QApplication::activeModalWidget() ) )
        {
          shown = true;
          QTest::mouseClick( dlg->findChild<QPushButton *>( QStringLiteral( "closeButton" ) ), Qt::LeftButton );
        }
      } );
      timer.start( 20 );
    }
};

// Send asks to save first; a save stopped by Cancel sends nothing and says why.
TEST_F( SaveFromWindowTest, SendAfterACancelledSaveSendsNothing )
{
  auto *sendButton = test::part<QToolButton>( &mainWindow, "sendButton" );
  ASSERT_NE( sendButton, nullptr );
  SendDialogWatch sendDialog;
  prompter.confirmAnswers << true; // "Save changes?"
  saveWithTiles( [&]( SaveProjectDialog *dlg ) { test::clickAsAPerson( dlg->progressWindow()->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ) ); },
                 [&] { test::clickAsAPerson( sendButton ); } );
  EXPECT_EQ( prompter.questions, QStringList { "Save changes?" } );
  EXPECT_FALSE( sendDialog.shown ) << "the device would have got a file the save did not finish";
  EXPECT_EQ( prompter.informations,
             QStringList { "The project was not sent: its save did not finish. Save it, then send it." } );
  EXPECT_EQ( storedPoints(), 5 );
}

// A save stopped half-way leaves a file no finished save made: Send refuses
// it even when the user declines to save again.
TEST_F( SaveFromWindowTest, SendWithoutSavingAgainAfterACancelledSaveSendsNothing )
{
  auto *sendButton = test::part<QToolButton>( &mainWindow, "sendButton" );
  ASSERT_NE( sendButton, nullptr );
  SendDialogWatch sendDialog;
  saveWithTiles( [&]( SaveProjectDialog *dlg ) { test::clickAsAPerson( dlg->progressWindow()->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ) ); } );
  ASSERT_TRUE( mainWindow.saveSummaryText().startsWith( "Save cancelled; written: " ) ) << mainWindow.saveSummaryText().toStdString();
  prompter.confirmAnswers << false; // "Save changes?" No
  test::clickAsAPerson( sendButton );
  EXPECT_FALSE( sendDialog.shown ) << "the device would have got a file the save did not finish";
  EXPECT_EQ( prompter.informations,
             QStringList { "The project was not sent: its save did not finish. Save it, then send it." } );
}

TEST_F( SaveFromWindowTest, TheDialogTakesNothingDuringItsRunAndClosingItCancels )
{
  bool disabled = false;
  saveWithTiles( [&]( SaveProjectDialog *dlg ) {
    disabled = !test::ui( *dlg ).save->isEnabled() && !test::ui( *dlg ).close->isEnabled() && !test::ui( *dlg ).points->isEnabled();
    // Save again, in the dialog and in the main window: neither starts a run.
    test::clickAsAPerson( test::ui( *dlg ).save );
    test::clickButton( &mainWindow, "saveButton" );
    EXPECT_TRUE( dlg->isVisible() );
    // Closing the dialog's window is Cancel.
    dlg->close();
  } );
  EXPECT_TRUE( disabled );
  EXPECT_EQ( storedPoints(), 5 );
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
  EXPECT_FALSE( ws.connection().isOpen() );
  // The project is still whole and a full save goes through afterwards.
  QTimer::singleShot( 0, [&] {
    auto *dlg = qobject_cast<SaveProjectDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( dlg, nullptr );
    // The last run's choices come back for this project.
    EXPECT_TRUE( test::ui( *dlg ).tiles->isChecked() );
    EXPECT_TRUE( test::ui( *dlg ).wholeMap->isChecked() );
    EXPECT_EQ( test::ui( *dlg ).minZoom->value(), 10 );
    EXPECT_EQ( test::ui( *dlg ).maxZoom->value(), 13 );
    test::clickAsAPerson( test::ui( *dlg ).tiles );
    test::clickAsAPerson( test::ui( *dlg ).save );
  } );
  EXPECT_TRUE( mainWindow.windowTitle().endsWith( QStringLiteral( "site.vermo]*" ) ) ) << mainWindow.windowTitle().toStdString();
  test::clickButton( &mainWindow, "saveButton" );
  EXPECT_EQ( storedPoints(), 6 );
  EXPECT_FALSE( ws.modified() );
  // The caption loses its mark; the status bar says what was written.
  EXPECT_TRUE( mainWindow.windowTitle().endsWith( QStringLiteral( "site.vermo]" ) ) ) << mainWindow.windowTitle().toStdString();
  EXPECT_EQ( mainWindow.saveSummaryText(), QStringLiteral( "Saved: 6 points, 4 segments, 0 labels" ) );
  EXPECT_EQ( mainWindow.pointsCountText(), QStringLiteral( "Points: 6" ) );
  // At the window's usual size the whole summary shows, beside the count.
  QApplication::processEvents();
  QLabel *summary = nullptr, *count = nullptr;
  for ( QLabel *label : mainWindow.statusBar()->findChildren<QLabel *>() )
  {
    if ( label->text() == mainWindow.saveSummaryText() )
      summary = label;
    if ( label->text() == mainWindow.pointsCountText() )
      count = label;
  }
  ASSERT_TRUE( summary && count );
  EXPECT_GE( summary->contentsRect().width(), summary->fontMetrics().horizontalAdvance( summary->text() ) );
  EXPECT_FALSE( summary->geometry().intersects( count->geometry() ) );
}

} // namespace

namespace {

// Presses Save in the main window and, in the dialog, Save again without
// tiles.
void saveWithoutTiles( MainWindow &mainWindow )
{
  QTimer::singleShot( 0, [&] {
    auto *dlg = qobject_cast<SaveProjectDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( dlg, nullptr );
    if ( test::ui( *dlg ).tiles->isChecked() )
      test::clickAsAPerson( test::ui( *dlg ).tiles );
    test::clickAsAPerson( test::ui( *dlg ).save );
  } );
  test::clickButton( &mainWindow, "saveButton" );
}

// The sets are the workspace's own: each test starts on the built-in ones.
using ApproximateSetsTest = SaveFromWindowTest;

} // namespace

TEST_F( ApproximateSetsTest, A1965ZoneOnBuiltInSetsIsMarkedInTheLabelAndTheSummary )
{
  const QString mark = QStringLiteral( "(approximate)" );
  // A desktop's label font: the offscreen platform's default is so wide that
  // the fixed-width label shows hardly twenty characters.
  QFont small = test::part<QLabel>( &mainWindow, "crsLabel" )->font();
  small.setPixelSize( 10 );
  test::part<QLabel>( &mainWindow, "crsLabel" )->setFont( small );
  EXPECT_FALSE( test::part<QLabel>( &mainWindow, "crsLabel" )->text().contains( mark ) ) << "EPSG 2180 is no 1965 zone";

  ws.map().setEpsg( 3120 );
  EXPECT_TRUE( test::part<QLabel>( &mainWindow, "crsLabel" )->text().startsWith( QStringLiteral( "EPSG: 3120 " ) + mark ) ) << test::part<QLabel>( &mainWindow, "crsLabel" )->text().toStdString();
  EXPECT_TRUE( test::part<QLabel>( &mainWindow, "crsLabel" )->toolTip().contains( QStringLiteral( "cs65.txt" ) ) ) << test::part<QLabel>( &mainWindow, "crsLabel" )->toolTip().toStdString();
  saveWithoutTiles( mainWindow );
  EXPECT_TRUE( mainWindow.saveSummaryText().startsWith( QStringLiteral( "Saved: 6 points" ) ) ) << mainWindow.saveSummaryText().toStdString();
  EXPECT_TRUE( mainWindow.saveSummaryText().contains( QStringLiteral( "1965 zone 1 runs on approximate built-in coefficients" ) ) )
    << mainWindow.saveSummaryText().toStdString();

  // Zone I's set put into the data folder while the program runs counts from
  // the next Save on: the mark and the warning go.
  test::writeFile( dir.file( QStringLiteral( "cs65.txt" ) ), "1 2 0 0 0 0\n1 2 1 0 315755.75275317 0\n1 2 0 1 0 315755.725269754\n" );
  saveWithoutTiles( mainWindow );
  EXPECT_FALSE( test::part<QLabel>( &mainWindow, "crsLabel" )->text().contains( mark ) ) << test::part<QLabel>( &mainWindow, "crsLabel" )->text().toStdString();
  EXPECT_TRUE( mainWindow.saveSummaryText().startsWith( QStringLiteral( "Saved: 6 points" ) ) ) << mainWindow.saveSummaryText().toStdString();
  EXPECT_FALSE( mainWindow.saveSummaryText().contains( QStringLiteral( "approximate" ) ) ) << mainWindow.saveSummaryText().toStdString();
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();

  // A damaged file is reported once, at the Save that finds it; the built-in sets are back.
  test::writeFile( dir.file( QStringLiteral( "cs65.txt" ) ), "1 2 0 0 0\n" );
  saveWithoutTiles( mainWindow );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors.first().contains( QStringLiteral( "line 1" ) ) ) << prompter.errors.first().toStdString();
  EXPECT_TRUE( test::part<QLabel>( &mainWindow, "crsLabel" )->text().contains( mark ) );
  saveWithoutTiles( mainWindow );
  EXPECT_EQ( prompter.errors.size(), 1 );
}

namespace {

// The entries of the stored map of \a projectFile on 127.0.0.1, each as the text of its source.
QStringList storedWebSources( const QString &projectFile )
{
  SqliteDb db( projectFile, SqliteDb::Mode::ReadOnly );
  QDomDocument doc;
  if ( !doc.setContent( param_read_str( db, QStringLiteral( "ttkgp" ), QString() ) ) )
    return { QStringLiteral( "no map project" ) };
  QStringList sources;
  const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
  for ( int i = 0; i < layers.size(); ++i )
  {
    const QDomElement layer = layers.at( i ).toElement();
    const QString source = layer.firstChildElement( QStringLiteral( "datasource" ) ).text();
    if ( source.contains( QLatin1String( "127.0.0.1" ) ) )
      sources << layer.firstChildElement( QStringLiteral( "provider" ) ).text() + ' ' + source;
  }
  return sources;
}

} // namespace

// A web map the user does not let in when the project opens stays in the
// map the window's Save stores, save after save, and nothing is asked of
// its server.
TEST_F( SaveFromWindowTest, AWebMapLeftOutOnOpeningStaysInTheStoredMap )
{
  test::WebTestServer server;
  {
    const MercatorRect b = TileGrid::bounds( TileId { 560, 328, 10 } );
    const QString picture = dir.file( QStringLiteral( "picture.tif" ) );
    test::WebTestServer::writePicture( picture, b.xMin + 1000, b.yMin + 1000, b.xMax - 1000, b.yMax - 1000, 16, 16 );
    QgsProject project;
    MapDocument map( project, prompter );
    ASSERT_EQ( map.add_layer( picture ), MapDocument::AddStatus::Added );
    QString error;
    const std::optional<WebSource> source = WebSource::fromSpec( QStringLiteral( "xyz:" ) + server.xyzUrl(), &error );
    ASSERT_TRUE( source ) << error.toStdString();
    ASSERT_TRUE( WebLayers::add( map, *source, QStringLiteral( "ortho" ), &error ) ) << error.toStdString();
    const QString stored = dir.file( QStringLiteral( "stored.qgs" ) );
    map.save( stored );
    SqliteDb db( projectFile, SqliteDb::Mode::ReadWrite );
    param_write_str( db, QStringLiteral( "ttkgp" ), QString::fromUtf8( test::readFile( stored ) ) );
  }
  const QStringList before = storedWebSources( projectFile );
  ASSERT_EQ( before.size(), 1 );

  auto *saveButton = test::part<QToolButton>( &mainWindow, "saveButton" );
  ASSERT_NE( saveButton, nullptr );
  // Save, and in the dialog Save with tiles of levels 9 to 10 over the whole map.
  const auto saveWithTilesOfTheWholeMap = [&] {
    QTimer::singleShot( 0, [&] {
      auto *dlg = qobject_cast<SaveProjectDialog *>( QApplication::activeModalWidget() );
      ASSERT_NE( dlg, nullptr );
      if ( !test::ui( *dlg ).tiles->isChecked() )
        test::clickAsAPerson( test::ui( *dlg ).tiles );
      test::clickAsAPerson( test::ui( *dlg ).wholeMap );
      typeInto( test::ui( *dlg ).minZoom, "9" );
      typeInto( test::ui( *dlg ).maxZoom, "10" );
      test::clickAsAPerson( test::ui( *dlg ).save );
    } );
    QTest::mouseClick( saveButton, Qt::LeftButton, Qt::NoModifier, QPoint( saveButton->width() / 3, saveButton->height() / 2 ) );
  };

  for ( int opening = 1; opening <= 2; ++opening )
  {
    SCOPED_TRACE( opening );
    // Load these layers? No.
    prompter.confirmAnswers << false;
    // Before it the question about unsaved changes, when there are any, and
    // the file dialog.
    const int questions = prompter.questions.size() + ( ws.modified() ? 1 : 0 ) + 1;
    ASSERT_TRUE( openAsAPerson( projectFile ) );
    ASSERT_EQ( prompter.questions.size(), questions + 1 );
    EXPECT_TRUE( prompter.questions.last().contains( QLatin1String( "ortho" ) ) ) << prompter.questions.last().toStdString();
    ASSERT_EQ( ws.map().notLoadedLayers().size(), 1 );
    EXPECT_TRUE( ws.map().unavailableLayers().isEmpty() );
    // The legend says why it draws nothing.
    auto *legend = mainWindow.findChild<QgsLayerTreeView *>( QStringLiteral( "GIS_ControlLegend" ) );
    ASSERT_NE( legend, nullptr );
    QgsLayerTreeLayer *entry = ws.map().project()->layerTreeRoot()->findLayer( ws.map().notLoadedLayers().first() );
    ASSERT_NE( entry, nullptr );
    EXPECT_EQ( legend->layerTreeModel()->node2index( entry ).data().toString(), QStringLiteral( "ortho (not loaded from the network)" ) );
    for ( int save = 1; save <= 2; ++save )
    {
      SCOPED_TRACE( save );
      saveWithTilesOfTheWholeMap();
      EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
      EXPECT_TRUE( prompter.informations.isEmpty() ) << prompter.informations.join( '\n' ).toStdString();
      EXPECT_TRUE( mainWindow.saveSummaryText().startsWith( QLatin1String( "Saved:" ) ) ) << mainWindow.saveSummaryText().toStdString();
      EXPECT_EQ( storedWebSources( projectFile ), before );
    }
  }
  EXPECT_EQ( server.requests(), 0 );
}
