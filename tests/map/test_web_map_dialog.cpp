// "Add web map…" on the Map tab, with real clicks and keys against a
// server on 127.0.0.1: a ready-made map from web-maps.ini (its capabilities
// read on Add while the dialog repaints, a read that can be stopped or that
// fails with its reason), the user's own WMS with its layers read from the
// service (a read that waits can be stopped), a wrong address kept in the dialog; the layer goes below the file layers and its attribution shows
// at the map's corner. The legend's menu offers the dialog too.
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "WebTestServer.h"
#include "map/MapDocument.h"
#include "map/MapWorkspace.h"
#include "map/WebMapDialog.h"
#include "map/WebLayers.h"
#include "map/WebMapPresets.h"
#include "map/WebSource.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>

#include <qgslayertree.h>
#include <qgslayertreeview.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsrasterdataprovider.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using namespace vermo::test;

namespace {

class WebMapDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      map.setEpsg( 3857 );
      drawing = new QgsVectorLayer( QStringLiteral( "LineString?crs=EPSG:3857" ), QStringLiteral( "drawing" ), QStringLiteral( "memory" ) );
      project.addMapLayer( drawing );
      workspace.resize( 800, 600 );
      workspace.show();
      QApplication::processEvents();
    }

    // Clicks "Add web map…" and works the dialog with \a steps while it is open.
    void inDialog( const std::function<void( WebMapDialog & )> &steps )
    {
      bool seen = false;
      QTimer::singleShot( 0, [&] {
        auto *dialog = qobject_cast<WebMapDialog *>( QApplication::activeModalWidget() );
        ASSERT_TRUE( dialog );
        seen = true;
        steps( *dialog );
        if ( dialog->isVisible() )
          QTest::mouseClick( dialog->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Cancel ), Qt::LeftButton );
      } );
      auto *button = workspace.findChild<QToolButton *>( QStringLiteral( "mActionAddWmsLayer" ) );
      ASSERT_TRUE( button );
      QTest::mouseClick( button, Qt::LeftButton );
      EXPECT_TRUE( seen );
    }

    static void choose( QComboBox &combo, const QString &text )
    {
      QTest::keyClick( &combo, Qt::Key_Home );
      for ( int i = 0; i < combo.count() && combo.currentText() != text; ++i )
        QTest::keyClick( &combo, Qt::Key_Down );
      ASSERT_EQ( combo.currentText(), text );
    }

    static void clickItem( QListWidget &list, const QString &name )
    {
      for ( int i = 0; i < list.count(); ++i )
        if ( list.item( i )->data( Qt::UserRole ).toString() == name )
        {
          QTest::mouseClick( list.viewport(), Qt::LeftButton, {}, list.visualItemRect( list.item( i ) ).center() );
          return;
        }
      FAIL() << "no layer " << name.toStdString();
    }

    // Clicks "Read layers" and waits until the read has ended.
    static void readLayers( WebMapDialog &dialog )
    {
      auto *read = dialog.findChild<QPushButton *>( QStringLiteral( "webMapRead" ) );
      QTest::mouseClick( read, Qt::LeftButton );
      EXPECT_TRUE( QTest::qWaitFor( [read] { return read->text() == QLatin1String( "Read layers" ); }, 15000 ) );
    }

    static void clickAdd( WebMapDialog &dialog )
    {
      QTest::mouseClick( dialog.findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok ), Qt::LeftButton );
    }

    // Clicks Add and waits until the dialog has closed.
    static void clickAddAndWait( WebMapDialog &dialog )
    {
      clickAdd( dialog );
      EXPECT_TRUE( QTest::qWaitFor( [&dialog] { return !dialog.isVisible(); }, 15000 ) )
        << dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) )->text().toStdString();
    }

    // web-maps.ini with one ready-made WMTS map of the test server's \a layer, its system not given.
    void writeOrthoPreset( const QString &layer = QStringLiteral( "ortho" ) )
    {
      writeFile( data.file( QLatin1String( WebMapPresets::kFileName ) ),
                 QStringLiteral( "[ortho]\nname=Loopback orthophoto\nsource=wmts:%1#layer=%2&tileMatrixSet=google\n"
                                 "attribution=Loopback office\n" )
                   .arg( server.wmtsUrl(), layer )
                   .toUtf8() );
    }

    QgsRasterLayer *webLayer()
    {
      for ( QgsMapLayer *layer : project.mapLayers() )
        if ( WebSource::isWebLayer( *layer ) )
          return qobject_cast<QgsRasterLayer *>( layer );
      return nullptr;
    }

    TempDataDir data;
    WebTestServer server;
    ScriptedPrompter prompter;
    QgsProject project;
    MapDocument map { project, prompter };
    MapWorkspace workspace { map, prompter };
    QgsVectorLayer *drawing = nullptr;
};

} // namespace

TEST_F( WebMapDialogTest, OwnWmsWithItsLayerReadFromTheServiceGoesBelowTheDrawing )
{
  inDialog( [this]( WebMapDialog &dialog ) {
    choose( *dialog.findChild<QComboBox *>( QStringLiteral( "webMapChoice" ) ), QStringLiteral( "Own WMS address" ) );
    QTest::keyClicks( dialog.findChild<QLineEdit *>( QStringLiteral( "webMapAddress" ) ), server.wmsUrl() );
    readLayers( dialog );
    auto *layers = dialog.findChild<QListWidget *>( QStringLiteral( "webMapLayers" ) );
    ASSERT_EQ( layers->count(), 2 ) << dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) )->text().toStdString();
    clickItem( *layers, QStringLiteral( "parcels" ) );
    EXPECT_EQ( dialog.findChild<QComboBox *>( QStringLiteral( "webMapCrs" ) )->currentText(), QStringLiteral( "EPSG:3857" ) );
    EXPECT_EQ( dialog.findChild<QComboBox *>( QStringLiteral( "webMapFormat" ) )->currentText(), QStringLiteral( "image/png" ) );
    clickAddAndWait( dialog );
  } );
  QgsRasterLayer *web = webLayer();
  ASSERT_TRUE( web ) << prompter.errors.join( '\n' ).toStdString();
  const std::optional<WebSource> source = WebSource::fromLayer( *web );
  ASSERT_TRUE( source );
  EXPECT_EQ( source->kind, WebSource::Kind::Wms );
  EXPECT_EQ( source->layers, QStringList { QStringLiteral( "parcels" ) } );
  EXPECT_EQ( source->requestCrs(), QStringLiteral( "EPSG:3857" ) );
  const QList<QgsMapLayer *> order = project.layerTreeRoot()->layerOrder();
  ASSERT_EQ( order.size(), 2 );
  EXPECT_EQ( order.last(), web ) << "the web map lies under the drawing";
  EXPECT_EQ( web->attribution(), QStringLiteral( "Test survey office" ) );
  auto *attribution = workspace.canvas()->findChild<QLabel *>( QStringLiteral( "mapAttribution" ) );
  ASSERT_TRUE( attribution );
  EXPECT_TRUE( attribution->isVisible() );
  EXPECT_EQ( attribution->text(), QStringLiteral( "Test survey office" ) );
}

TEST_F( WebMapDialogTest, APresetFromTheDataFolderIsAddedWithItsAttribution )
{
  writeOrthoPreset();
  inDialog( []( WebMapDialog &dialog ) {
    EXPECT_EQ( dialog.findChild<QComboBox *>( QStringLiteral( "webMapChoice" ) )->currentText(), QStringLiteral( "Loopback orthophoto" ) );
    clickAddAndWait( dialog );
  } );
  QgsRasterLayer *web = webLayer();
  ASSERT_TRUE( web ) << prompter.errors.join( '\n' ).toStdString();
  EXPECT_EQ( web->name(), QStringLiteral( "Loopback orthophoto" ) );
  EXPECT_EQ( web->attribution(), QStringLiteral( "Loopback office" ) );
  const std::optional<WebSource> source = WebSource::fromLayer( *web );
  ASSERT_TRUE( source );
  EXPECT_EQ( source->kind, WebSource::Kind::Wmts );
  EXPECT_EQ( source->tileMatrixSet, QStringLiteral( "google" ) );
  EXPECT_EQ( source->crs, QStringLiteral( "urn:ogc:def:crs:EPSG::3857" ) ) << "the system was read from the capabilities";
}

TEST_F( WebMapDialogTest, AWrongAddressOrAServiceThatFailsKeepsTheDialogOpenWithTheReason )
{
  inDialog( [this]( WebMapDialog &dialog ) {
    auto *address = dialog.findChild<QLineEdit *>( QStringLiteral( "webMapAddress" ) );
    auto *problem = dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) );
    choose( *dialog.findChild<QComboBox *>( QStringLiteral( "webMapChoice" ) ), QStringLiteral( "Own XYZ address ({z}/{x}/{y})" ) );
    QTest::keyClicks( address, QStringLiteral( "http://127.0.0.1:9/{z}/{x}.png" ) );
    clickAdd( dialog );
    EXPECT_TRUE( dialog.isVisible() );
    EXPECT_TRUE( problem->text().contains( QLatin1String( "{x}, {y}" ) ) ) << problem->text().toStdString();

    choose( *dialog.findChild<QComboBox *>( QStringLiteral( "webMapChoice" ) ), QStringLiteral( "Own WMTS address (capabilities)" ) );
    server.setAnswer( WebTestServer::Answer::Status500 );
    QTest::keyClicks( address, server.wmtsUrl() );
    readLayers( dialog );
    EXPECT_TRUE( problem->text().contains( QLatin1String( "HTTP 500" ) ) ) << problem->text().toStdString();
    clickAdd( dialog );
    EXPECT_TRUE( dialog.isVisible() );
  } );
  EXPECT_FALSE( webLayer() );
  EXPECT_EQ( project.mapLayers().size(), 1 );
}

// A service that never answers: the dialog stays usable while its layers
// are read, the same button stops the read, and Cancel closes the dialog
// while the server still keeps the request.
TEST_F( WebMapDialogTest, ReadingTheLayersOfAServiceThatNeverAnswersCanBeStopped )
{
  server.setAnswer( WebTestServer::Answer::Hang );
  bool closedWhileReading = false;
  inDialog( [&]( WebMapDialog &dialog ) {
    choose( *dialog.findChild<QComboBox *>( QStringLiteral( "webMapChoice" ) ), QStringLiteral( "Own WMS address" ) );
    QTest::keyClicks( dialog.findChild<QLineEdit *>( QStringLiteral( "webMapAddress" ) ), server.wmsUrl() );
    auto *read = dialog.findChild<QPushButton *>( QStringLiteral( "webMapRead" ) );
    auto *problem = dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) );
    auto *layers = dialog.findChild<QListWidget *>( QStringLiteral( "webMapLayers" ) );
    QTest::mouseClick( read, Qt::LeftButton );
    // The click is over while the server holds the request.
    EXPECT_EQ( read->text(), QStringLiteral( "Stop reading" ) );
    ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() == 1; }, 5000 ) );
    // Add waits for the layers.
    clickAdd( dialog );
    EXPECT_TRUE( dialog.isVisible() );
    QTest::mouseClick( read, Qt::LeftButton );
    EXPECT_EQ( read->text(), QStringLiteral( "Read layers" ) );
    EXPECT_EQ( problem->text(), QStringLiteral( "Reading the layers was stopped." ) );
    EXPECT_EQ( layers->count(), 0 );
    EXPECT_TRUE( dialog.isVisible() );

    QTest::mouseClick( read, Qt::LeftButton );
    ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() == 2; }, 5000 ) );
    QTest::mouseClick( dialog.findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Cancel ), Qt::LeftButton );
    closedWhileReading = !dialog.isVisible();
  } );
  EXPECT_TRUE( closedWhileReading );
  EXPECT_FALSE( webLayer() );
  EXPECT_EQ( project.mapLayers().size(), 1 );
}

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
  public:
    int paints = 0;

  protected:
    bool eventFilter( QObject *, QEvent *event ) override
    {
      if ( event->type() == QEvent::Paint )
        ++paints;
      return false;
    }
};

} // namespace

// A ready-made WMTS map names no system: Add reads the service's
// capabilities while the dialog stays open and keeps painting, and adds the
// layer when they come.
TEST_F( WebMapDialogTest, AddingAPresetWaitsForItsCapabilitiesWhileTheDialogRepaints )
{
  writeOrthoPreset();
  server.setLatencyMs( 1500 );
  inDialog( [this]( WebMapDialog &dialog ) {
    auto *problem = dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) );
    auto *read = dialog.findChild<QPushButton *>( QStringLiteral( "webMapRead" ) );
    EXPECT_FALSE( read->isEnabled() ) << "a ready-made map has no layers to read";
    PaintCounter painted;
    problem->installEventFilter( &painted );
    clickAdd( dialog );
    // The click is over before the server has answered.
    EXPECT_TRUE( dialog.isVisible() );
    EXPECT_EQ( problem->text(), QStringLiteral( "Reading the service's capabilities…" ) );
    EXPECT_EQ( read->text(), QStringLiteral( "Stop reading" ) );
    EXPECT_TRUE( read->isEnabled() );
    EXPECT_FALSE( webLayer() );
    // While the server holds its answer the dialog paints what it says.
    EXPECT_TRUE( QTest::qWaitFor( [&] { return painted.paints > 0; }, 5000 ) );
    EXPECT_TRUE( dialog.isVisible() );
    EXPECT_EQ( read->text(), QStringLiteral( "Stop reading" ) );
    // A second click on Add does not start another read.
    clickAdd( dialog );
    EXPECT_TRUE( QTest::qWaitFor( [&dialog] { return !dialog.isVisible(); }, 15000 ) ) << problem->text().toStdString();
    problem->removeEventFilter( &painted );
  } );
  QgsRasterLayer *web = webLayer();
  ASSERT_TRUE( web ) << prompter.errors.join( '\n' ).toStdString();
  EXPECT_EQ( web->name(), QStringLiteral( "Loopback orthophoto" ) );
  const std::optional<WebSource> source = WebSource::fromLayer( *web );
  ASSERT_TRUE( source );
  EXPECT_EQ( source->crs, QStringLiteral( "urn:ogc:def:crs:EPSG::3857" ) );
  EXPECT_EQ( project.layerTreeRoot()->layerOrder().last(), web );
  // The layer itself asks the WMTS service for WMTS capabilities, never for a WMS's.
  for ( const QString &path : server.paths() )
    EXPECT_FALSE( path.contains( QLatin1String( "SERVICE=WMS&" ), Qt::CaseInsensitive ) ) << path.toStdString();
}

// What Add waits for can be stopped at once, and a read that fails says why;
// the dialog stays open and nothing is added.
TEST_F( WebMapDialogTest, AddingAPresetWhoseCapabilitiesFailOrAreStoppedAddsNothing )
{
  struct Case
  {
    const char *what;
    WebTestServer::Answer answer;
    const char *layer;
    bool stop; //!< whether the Read button is clicked while the server hangs
    const char *said;
  };
  const Case cases[] = {
    { "stopped", WebTestServer::Answer::Hang, "ortho", true, "Adding the web map was stopped." },
    { "server error", WebTestServer::Answer::Status500, "ortho", false, "HTTP 500" },
    { "not capabilities", WebTestServer::Answer::Html, "ortho", false, "no WMTS capabilities" },
    { "no such layer", WebTestServer::Answer::Tile, "nosuch", false, "no layer \"nosuch\"" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    writeOrthoPreset( QString::fromLatin1( c.layer ) );
    server.setAnswer( c.answer );
    const int before = server.requests();
    inDialog( [&]( WebMapDialog &dialog ) {
      auto *problem = dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) );
      auto *read = dialog.findChild<QPushButton *>( QStringLiteral( "webMapRead" ) );
      clickAdd( dialog );
      if ( c.stop )
      {
        ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() == before + 1; }, 5000 ) );
        QTest::mouseClick( read, Qt::LeftButton );
        EXPECT_EQ( problem->text(), QString::fromUtf8( c.said ) );
      }
      else
        EXPECT_TRUE( QTest::qWaitFor( [&] { return problem->text().contains( QString::fromUtf8( c.said ) ); }, 15000 ) )
          << problem->text().toStdString();
      EXPECT_EQ( read->text(), QStringLiteral( "Read layers" ) );
      EXPECT_FALSE( read->isEnabled() );
      EXPECT_TRUE( dialog.isVisible() );
    } );
    EXPECT_FALSE( webLayer() );
    EXPECT_EQ( project.mapLayers().size(), 1 );
    EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
  }
}

// Cancel while Add waits for a server that never answers closes the dialog at once.
TEST_F( WebMapDialogTest, CancelWhileAddWaitsClosesTheDialog )
{
  writeOrthoPreset();
  server.setAnswer( WebTestServer::Answer::Hang );
  bool closed = false;
  inDialog( [&]( WebMapDialog &dialog ) {
    clickAdd( dialog );
    ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() == 1; }, 5000 ) );
    QTest::mouseClick( dialog.findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Cancel ), Qt::LeftButton );
    closed = !dialog.isVisible();
  } );
  EXPECT_TRUE( closed );
  EXPECT_FALSE( webLayer() );
  EXPECT_EQ( project.mapLayers().size(), 1 );
}

TEST( WebMapPresets, TheBuiltInFileIsWrittenIntoTheDataFolderOnFirstUse )
{
  TempDataDir data;
  const std::vector<WebMapPresets::Preset> presets = WebMapPresets::load();
  const QByteArray written = readFile( data.file( QLatin1String( WebMapPresets::kFileName ) ) );
  EXPECT_EQ( written, WebMapPresets::builtIn() );
  ASSERT_EQ( presets.size(), 2u );
  EXPECT_EQ( presets[0].source.kind, WebSource::Kind::Wmts );
  EXPECT_EQ( presets[0].source.layers, QStringList { QStringLiteral( "ORTOFOTOMAPA" ) } );
  EXPECT_EQ( presets[1].source.kind, WebSource::Kind::Wms );
  EXPECT_EQ( presets[1].source.layers, ( QStringList { QStringLiteral( "dzialki" ), QStringLiteral( "numery_dzialek" ) } ) );
  EXPECT_FALSE( presets[1].source.attribution.isEmpty() );
  // The Polish names for the Polish window.
  EXPECT_TRUE( WebMapPresets::parse( written, QStringLiteral( "pl" ) )[0].name.startsWith( QStringLiteral( "Ortofotomapa" ) ) );
}

TEST_F( WebMapDialogTest, TheLegendsMenuOffersAddWebMap )
{
  QgsLayerTreeView *legend = nullptr;
  for ( QgsLayerTreeView *view : workspace.findChildren<QgsLayerTreeView *>() )
    if ( view->objectName() != QLatin1String( "PointsLegend" ) )
      legend = view;
  ASSERT_TRUE( legend );
  bool menuSeen = false, dialogSeen = false;
  QTimer::singleShot( 0, [&] {
    auto *menu = qobject_cast<QMenu *>( QApplication::activePopupWidget() );
    ASSERT_TRUE( menu );
    menuSeen = true;
    QAction *add = menu->findChild<QAction *>( QStringLiteral( "addWebMap" ) );
    ASSERT_TRUE( add );
    EXPECT_EQ( add->text(), QStringLiteral( "Add web map…" ) );
    QTimer::singleShot( 0, [&] {
      auto *dialog = qobject_cast<WebMapDialog *>( QApplication::activeModalWidget() );
      ASSERT_TRUE( dialog );
      dialogSeen = true;
      QTest::mouseClick( dialog->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Cancel ), Qt::LeftButton );
    } );
    QTest::mouseClick( menu, Qt::LeftButton, {}, menu->actionGeometry( add ).center() );
  } );
  // What a right click on the empty part of the legend sends.
  const QPoint below( 10, legend->viewport()->height() - 10 );
  QContextMenuEvent click( QContextMenuEvent::Mouse, below, legend->viewport()->mapToGlobal( below ) );
  QApplication::sendEvent( legend->viewport(), &click );
  EXPECT_TRUE( menuSeen );
  EXPECT_TRUE( dialogSeen );
  EXPECT_FALSE( webLayer() );
}

namespace {

// Works the dialog up to a chosen layer "parcels" of the test server's WMS, its layers read.
void chooseParcels( WebMapDialog &dialog, const QString &wmsUrl )
{
  auto *choice = dialog.findChild<QComboBox *>( QStringLiteral( "webMapChoice" ) );
  QTest::keyClick( choice, Qt::Key_End );
  for ( int i = 0; i < choice->count() && choice->currentText() != QLatin1String( "Own WMS address" ); ++i )
    QTest::keyClick( choice, Qt::Key_Up );
  ASSERT_EQ( choice->currentText(), QStringLiteral( "Own WMS address" ) );
  QTest::keyClicks( dialog.findChild<QLineEdit *>( QStringLiteral( "webMapAddress" ) ), wmsUrl );
  auto *read = dialog.findChild<QPushButton *>( QStringLiteral( "webMapRead" ) );
  QTest::mouseClick( read, Qt::LeftButton );
  ASSERT_TRUE( QTest::qWaitFor( [read] { return read->text() == QLatin1String( "Read layers" ); }, 15000 ) );
  auto *layers = dialog.findChild<QListWidget *>( QStringLiteral( "webMapLayers" ) );
  for ( int i = 0; i < layers->count(); ++i )
    if ( layers->item( i )->data( Qt::UserRole ).toString() == QLatin1String( "parcels" ) )
      QTest::mouseClick( layers->viewport(), Qt::LeftButton, {}, layers->visualItemRect( layers->item( i ) ).center() );
  ASSERT_EQ( layers->selectedItems().size(), 1 );
}

} // namespace

// QGIS's provider reads the service's capabilities again while the layer is
// made: Add returns at once, the window's event loop keeps running (a timer
// fires, the dialog paints) while the server holds that answer, and the layer
// comes to the map whole, living on the window's thread.
TEST_F( WebMapDialogTest, TheLayerIsMadeWhileTheWindowKeepsRunning )
{
  int ticks = 0;
  int ticksWhileMaking = 0;
  inDialog( [&]( WebMapDialog &dialog ) {
    chooseParcels( dialog, server.wmsUrl() );
    const int before = server.requests();
    server.setCapabilitiesLatencyMs( 1500 );
    auto *problem = dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) );
    auto *read = dialog.findChild<QPushButton *>( QStringLiteral( "webMapRead" ) );
    PaintCounter painted;
    problem->installEventFilter( &painted );
    QTimer ticker;
    QObject::connect( &ticker, &QTimer::timeout, [&] { ++ticks; } );
    ticker.start( 20 );
    clickAdd( dialog );
    // The click is over before the server has answered.
    EXPECT_TRUE( dialog.isVisible() );
    EXPECT_FALSE( webLayer() );
    EXPECT_EQ( problem->text(), QStringLiteral( "Opening the web map…" ) );
    EXPECT_EQ( read->text(), QStringLiteral( "Stop reading" ) );
    ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() > before; }, 5000 ) ) << server.paths().join( '\n' ).toStdString() << problem->text().toStdString();
    const int ticksAtRequest = ticks;
    EXPECT_TRUE( QTest::qWaitFor( [&] { return painted.paints > 0 && ticks > ticksAtRequest + 5; }, 1000 ) );
    EXPECT_TRUE( dialog.isVisible() ) << "the server still holds its answer";
    ticksWhileMaking = ticks - ticksAtRequest;
    // A second click on Add makes no second layer.
    clickAdd( dialog );
    EXPECT_TRUE( QTest::qWaitFor( [&dialog] { return !dialog.isVisible(); }, 15000 ) ) << problem->text().toStdString();
    problem->removeEventFilter( &painted );
  } );
  EXPECT_GT( ticksWhileMaking, 5 );
  QgsRasterLayer *web = webLayer();
  ASSERT_TRUE( web ) << prompter.errors.join( '\n' ).toStdString();
  EXPECT_TRUE( web->isValid() );
  EXPECT_EQ( web->thread(), QThread::currentThread() );
  ASSERT_TRUE( web->dataProvider() );
  EXPECT_EQ( web->dataProvider()->thread(), QThread::currentThread() );
  for ( const QObject *child : web->findChildren<QObject *>() )
    EXPECT_EQ( child->thread(), QThread::currentThread() ) << child->metaObject()->className();
  EXPECT_EQ( project.layerTreeRoot()->layerOrder().last(), web );
  EXPECT_EQ( project.mapLayers().size(), 2 );
  EXPECT_EQ( web->name(), QStringLiteral( "parcels" ) );
  EXPECT_EQ( web->attribution(), QStringLiteral( "Test survey office" ) );
  const std::optional<WebSource> source = WebSource::fromLayer( *web );
  ASSERT_TRUE( source );
  EXPECT_EQ( source->url, server.wmsUrl() );
  EXPECT_EQ( source->layers, QStringList { QStringLiteral( "parcels" ) } );
}

// While the layer is made the Read button stops it and Cancel closes the
// dialog, both at once; a provider that fails says why. Nothing reaches the
// map, even when the server answers later.
TEST_F( WebMapDialogTest, MakingTheLayerCanBeStoppedOrCancelledAndAFailureSaysWhy )
{
  enum class Then
  {
    Stop,
    Cancel,
    Wait,
  };
  struct Case
  {
    const char *what;
    WebTestServer::Answer answer;
    Then then;
    const char *said; //!< what the dialog says after, when it stays open
  };
  const Case cases[] = {
    { "stopped", WebTestServer::Answer::Hang, Then::Stop, "Adding the web map was stopped." },
    { "cancelled", WebTestServer::Answer::Hang, Then::Cancel, "" },
    { "server error", WebTestServer::Answer::Status500, Then::Wait, "can't be read" },
    { "not capabilities", WebTestServer::Answer::Html, Then::Wait, "can't be read" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    server.setAnswer( WebTestServer::Answer::Tile );
    server.setCapabilitiesLatencyMs( 0 );
    bool closed = false;
    // An address of its own for each case: QGIS keeps capabilities it has read.
    const QString address = server.wmsUrl() + QStringLiteral( "?case=%1" ).arg( &c - cases );
    inDialog( [&]( WebMapDialog &dialog ) {
      chooseParcels( dialog, address );
      server.setAnswer( c.answer );
      server.setCapabilitiesLatencyMs( 300 );
      const int before = server.requests();
      auto *problem = dialog.findChild<QLabel *>( QStringLiteral( "webMapProblem" ) );
      auto *read = dialog.findChild<QPushButton *>( QStringLiteral( "webMapRead" ) );
      clickAdd( dialog );
      ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() > before; }, 5000 ) );
      switch ( c.then )
      {
        case Then::Stop:
          QTest::mouseClick( read, Qt::LeftButton );
          EXPECT_EQ( problem->text(), QString::fromUtf8( c.said ) );
          break;
        case Then::Cancel:
          QTest::mouseClick( dialog.findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Cancel ), Qt::LeftButton );
          closed = !dialog.isVisible();
          return;
        case Then::Wait:
          EXPECT_TRUE( QTest::qWaitFor( [&] { return problem->text().contains( QString::fromUtf8( c.said ) ); }, 15000 ) )
            << problem->text().toStdString();
          break;
      }
      EXPECT_EQ( read->text(), QStringLiteral( "Read layers" ) );
      EXPECT_TRUE( dialog.isVisible() );
      EXPECT_FALSE( webLayer() );
      if ( c.then != Then::Stop )
        return;
      // Stopped, the dialog is as before: Add again makes the layer.
      server.setAnswer( WebTestServer::Answer::Tile );
      clickAddAndWait( dialog );
    } );
    if ( c.then == Then::Cancel )
      EXPECT_TRUE( closed ) << "Cancel closes the dialog at once";
    // The cancelled making ends without reaching the map.
    QTest::qWait( 500 );
    EXPECT_EQ( bool( webLayer() ), c.then == Then::Stop ) << prompter.errors.join( '\n' ).toStdString();
    EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
    project.removeMapLayers( QStringList { webLayer() ? webLayer()->id() : QString() } );
    ASSERT_EQ( project.mapLayers().size(), 1 );
  }
}

// A WMTS whose capabilities are a file named other than WMTSCapabilities.xml:
// the layer reads them as WMTS capabilities and draws.
TEST_F( WebMapDialogTest, AWmtsCapabilitiesFileOfAnyNameIsAdded )
{
  inDialog( [this]( WebMapDialog &dialog ) {
    choose( *dialog.findChild<QComboBox *>( QStringLiteral( "webMapChoice" ) ), QStringLiteral( "Own WMTS address (capabilities)" ) );
    QTest::keyClicks( dialog.findChild<QLineEdit *>( QStringLiteral( "webMapAddress" ) ), server.wmtsFileUrl() );
    readLayers( dialog );
    clickItem( *dialog.findChild<QListWidget *>( QStringLiteral( "webMapLayers" ) ), QStringLiteral( "ortho" ) );
    EXPECT_EQ( dialog.findChild<QComboBox *>( QStringLiteral( "webMapMatrixSet" ) )->currentText(), QStringLiteral( "google" ) );
    clickAddAndWait( dialog );
  } );
  QgsRasterLayer *web = webLayer();
  ASSERT_TRUE( web ) << prompter.errors.join( '\n' ).toStdString();
  const std::optional<WebSource> source = WebSource::fromLayer( *web );
  ASSERT_TRUE( source );
  EXPECT_EQ( source->kind, WebSource::Kind::Wmts );
  EXPECT_TRUE( source->url.startsWith( server.wmtsFileUrl() ) ) << source->url.toStdString();
  for ( const QString &path : server.paths() )
    EXPECT_FALSE( path.contains( QLatin1String( "SERVICE=WMS" ), Qt::CaseInsensitive ) ) << path.toStdString();
  // It draws the service's tiles.
  QgsMapSettings settings;
  settings.setLayers( { web } );
  settings.setDestinationCrs( QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
  settings.setOutputSize( QSize( 256, 256 ) );
  settings.setExtent( QgsRectangle( -20037508.34, -20037508.34, 20037508.34, 20037508.34 ) );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  const QImage drawn = job.renderedImage();
  EXPECT_NE( drawn.pixelColor( 128, 128 ), QColor( Qt::white ) );
  EXPECT_GT( drawn.pixelColor( 128, 128 ).alpha(), 0 );
}

namespace {

// A stored map of a points file (above) and the test server's WMS layer
// "parcels" (below, hidden), written to \a path.
void writeMapWithWms( const QString &path, const QString &pointsFile, const QString &wmsUrl )
{
  writeFile( pointsFile, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"nr":"1"},)"
                         R"("geometry":{"type":"Point","coordinates":[2300000,6800000]}}]})" );
  ScriptedPrompter prompter;
  QgsProject project;
  MapDocument map( project, prompter );
  map.setEpsg( 3857 );
  project.addMapLayer( new QgsVectorLayer( pointsFile, QStringLiteral( "points" ), QStringLiteral( "ogr" ) ) );
  QString error;
  const std::optional<WebSource> source = WebSource::fromSpec( QStringLiteral( "wms:%1#layers=parcels" ).arg( wmsUrl ), &error );
  ASSERT_TRUE( source ) << error.toStdString();
  QgsRasterLayer *web = WebLayers::add( map, *source, QStringLiteral( "Parcels" ), &error );
  ASSERT_TRUE( web ) << error.toStdString();
  web->setAttribution( QStringLiteral( "Test survey office" ) );
  project.layerTreeRoot()->findLayer( web )->setItemVisibilityChecked( false );
  ASSERT_TRUE( project.write( path ) );
}

} // namespace

// A stored map whose WMS answers slowly opens with its points at once: the
// web layer is made meanwhile and then takes its place (its id, its place
// under the points, hidden as stored, its attribution); one that fails says
// why and stays in the map as stored; one whose map is closed meanwhile
// never comes.
TEST_F( WebMapDialogTest, AStoredMapOpensWithItsPointsWhileItsWebLayerIsMade )
{
  enum class Then
  {
    Comes,
    Fails,
    MapClosed,
  };
  struct Case
  {
    const char *what;
    WebTestServer::Answer answer;
    Then then;
  };
  const Case cases[] = {
    { "comes", WebTestServer::Answer::Tile, Then::Comes },
    { "fails", WebTestServer::Answer::Status500, Then::Fails },
    { "map closed", WebTestServer::Answer::Tile, Then::MapClosed },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    server.setAnswer( WebTestServer::Answer::Tile );
    server.setCapabilitiesLatencyMs( 0 );
    const QString stored = data.file( QStringLiteral( "stored%1.qgs" ).arg( &c - cases ) );
    writeMapWithWms( stored, data.file( QStringLiteral( "points.geojson" ) ), server.wmsUrl() + QStringLiteral( "?made=%1" ).arg( &c - cases ) );
    // QGIS keeps the capabilities it has read: the stored map names an address it has not read.
    writeFile( stored, readFile( stored ).replace( "made", "opened" ) );
    server.setAnswer( c.answer );
    server.setCapabilitiesLatencyMs( 1000 );
    const int before = server.requests();
    prompter.confirmAnswers << true << false; // load the web layers; not for good
    prompter.informations.clear();
    ASSERT_TRUE( map.open_map( stored ) );
    // Open has returned before the server answered: the points are there, the web layer waits.
    QgsMapLayer *points = project.mapLayersByName( QStringLiteral( "points" ) ).value( 0 );
    ASSERT_TRUE( points );
    EXPECT_TRUE( points->isValid() );
    EXPECT_EQ( qobject_cast<QgsVectorLayer *>( points )->featureCount(), 1 );
    ASSERT_EQ( project.mapLayers().size(), 2 );
    EXPECT_FALSE( webLayer() );
    QgsMapLayer *standIn = project.mapLayersByName( QStringLiteral( "Parcels" ) ).value( 0 );
    ASSERT_TRUE( standIn );
    EXPECT_TRUE( map.isNotLoaded( standIn ) );
    const QString id = standIn->id();
    ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() > before; }, 5000 ) );
    EXPECT_FALSE( webLayer() ) << "the server has not answered yet";
    switch ( c.then )
    {
      case Then::Comes:
      {
        ASSERT_TRUE( QTest::qWaitFor( [&] { return webLayer() != nullptr; }, 15000 ) ) << prompter.informations.join( '\n' ).toStdString();
        QgsRasterLayer *web = webLayer();
        EXPECT_TRUE( web->isValid() );
        EXPECT_EQ( web->id(), id );
        EXPECT_EQ( web->name(), QStringLiteral( "Parcels" ) );
        EXPECT_EQ( web->attribution(), QStringLiteral( "Test survey office" ) );
        EXPECT_EQ( web->thread(), QThread::currentThread() );
        EXPECT_FALSE( map.isNotLoaded( web ) );
        EXPECT_EQ( project.mapLayers().size(), 2 );
        const QList<QgsLayerTreeLayer *> entries = project.layerTreeRoot()->findLayers();
        ASSERT_EQ( entries.size(), 2 );
        EXPECT_EQ( entries[0]->layer(), points );
        EXPECT_EQ( entries[1]->layer(), web );
        EXPECT_FALSE( entries[1]->itemVisibilityChecked() );
        // Saved again, the map names the web layer as it did.
        const QString again = data.file( QStringLiteral( "again.qgs" ) );
        map.save( again );
        EXPECT_TRUE( readFile( again ).contains( "layers=parcels" ) );
        EXPECT_TRUE( readFile( again ).contains( ">wms</provider>" ) );
        break;
      }
      case Then::Fails:
        ASSERT_TRUE( QTest::qWaitFor( [&] { return !prompter.informations.isEmpty(); }, 15000 ) );
        EXPECT_TRUE( prompter.informations.last().contains( QLatin1String( "can't be read" ) ) ) << prompter.informations.last().toStdString();
        EXPECT_EQ( project.mapLayer( id ), standIn );
        EXPECT_TRUE( map.isNotLoaded( standIn ) );
        break;
      case Then::MapClosed:
        map.clear();
        QTest::qWait( 1500 );
        EXPECT_TRUE( project.mapLayers().isEmpty() );
        break;
    }
    EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
    map.clear();
  }
}

// A stored map added to the one open brings its points at once and its
// slow WMS layer later, in the added map's group; saved meanwhile, the map
// names the web layer as the added map stored it.
TEST_F( WebMapDialogTest, AStoredMapAddedBringsItsWebLayerLater )
{
  server.setCapabilitiesLatencyMs( 0 );
  const QString stored = data.file( QStringLiteral( "added.qgs" ) );
  writeMapWithWms( stored, data.file( QStringLiteral( "points.geojson" ) ), server.wmsUrl() + QStringLiteral( "?made=1" ) );
  // QGIS keeps the capabilities it has read: the stored map names an address it has not read.
  writeFile( stored, readFile( stored ).replace( "made", "added" ) );
  server.setCapabilitiesLatencyMs( 1000 );
  const int before = server.requests();
  prompter.confirmAnswers << true << false; // load the web layers; not for good

  ASSERT_EQ( map.add_layer( stored ), MapDocument::AddStatus::Added );
  QgsMapLayer *points = project.mapLayersByName( QStringLiteral( "points" ) ).value( 0 );
  ASSERT_TRUE( points );
  EXPECT_TRUE( points->isValid() );
  EXPECT_FALSE( webLayer() );
  QgsMapLayer *standIn = project.mapLayersByName( QStringLiteral( "Parcels" ) ).value( 0 );
  ASSERT_TRUE( standIn ) << "the web layer keeps its place while it is made";
  EXPECT_TRUE( map.isNotLoaded( standIn ) );
  const QString id = standIn->id();
  ASSERT_TRUE( QTest::qWaitFor( [&] { return server.requests() > before; }, 5000 ) );

  const QString meanwhile = data.file( QStringLiteral( "meanwhile.qgs" ) );
  map.save( meanwhile );
  EXPECT_TRUE( readFile( meanwhile ).contains( "layers=parcels" ) );
  EXPECT_TRUE( readFile( meanwhile ).contains( ">wms</provider>" ) );

  ASSERT_TRUE( QTest::qWaitFor( [&] { return webLayer() != nullptr; }, 15000 ) ) << prompter.informations.join( '\n' ).toStdString();
  QgsRasterLayer *web = webLayer();
  EXPECT_TRUE( web->isValid() );
  EXPECT_EQ( web->id(), id );
  EXPECT_EQ( web->attribution(), QStringLiteral( "Test survey office" ) );
  EXPECT_FALSE( map.isNotLoaded( web ) );
  EXPECT_EQ( project.mapLayers().size(), 3 ) << "the drawing, the points and the web layer";
  QgsLayerTreeLayer *entry = project.layerTreeRoot()->findLayer( web );
  ASSERT_TRUE( entry );
  ASSERT_TRUE( entry->parent() != project.layerTreeRoot() );
  EXPECT_EQ( entry->parent()->children().size(), 2 ) << "in the added map's group, beside its points";
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
}
