// The "Save project" dialog: its start state, the spin-control rules, the
// info refresh, Close writing nothing, Save running the run and Cancel
// while the run copies a large map writing nothing.
#include "ExportTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "ScriptedPrompter.h"
#include "base/SqliteDb.h"
#include "ClickAsAPerson.h"
#include "SaveDialogParts.h"
#include "TestSupport.h"
#include "app/Workspace.h"
#include "export/SaveProjectDialog.h"
#include "base/JobProgressDialog.h"
#include "export/TileSizeEstimate.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include "export/WebOptionsDialog.h"
#include "map/WebLayers.h"
#include "map/WebSource.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qgsvectordataprovider.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>


#include <algorithm>
#include <cmath>
#include <vector>
#include <qgsvectorlayer.h>

using namespace vermo;
using namespace vermo::test;

namespace {

class SaveProjectDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      projectPath = dir.file( QStringLiteral( "site.vermo" ) );
      openNewDeviceProject( ws, projectPath );
      ws.map().setEpsg( 2180 );
      ws.points().recreate();
      ws.map().project()->addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                                                    { { QStringLiteral( "LINESTRING(400000 500000, 400100 500000)" ), {} } } )
                                         .release() );
    }
    void TearDown() override { ws.map().clear(); }

    ScriptedPrompter prompter;
    TempDataDir dir;
    Workspace ws { prompter };
    QString projectPath;
};

} // namespace

TEST_F( SaveProjectDialogTest, StartState )
{
  ws.connection().exec( "INSERT INTO tiles VALUES (1, 1, 5, x'00');" );
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  EXPECT_EQ( dlg.windowTitle(), QStringLiteral( "Save project" ) );
  EXPECT_TRUE( test::ui( dlg ).points->isChecked() );
  EXPECT_TRUE( test::ui( dlg ).vectors->isChecked() );
  EXPECT_FALSE( test::ui( dlg ).tiles->isChecked() );
  EXPECT_TRUE( test::ui( dlg ).visibleExtent->isChecked() );
  EXPECT_EQ( test::ui( dlg ).minZoom->value(), 15 );
  EXPECT_EQ( test::ui( dlg ).maxZoom->value(), 21 );
  EXPECT_EQ( test::ui( dlg ).minZoom->maximum(), 18 );
  EXPECT_TRUE( test::ui( dlg ).minZoom->isEnabled() ) << "enabled although tiles are off, until the box is clicked";
  // The estimate is there at once: a 100 m line at levels 15..21.
  EXPECT_EQ( test::ui( dlg ).tileCount->text(), QStringLiteral( "Approx. number of tiles:  7" ) );
  EXPECT_TRUE( test::ui( dlg ).diskSpace->text().startsWith( "Disk space: about " ) ) << test::ui( dlg ).diskSpace->text().toStdString();
  EXPECT_TRUE( test::ui( dlg ).png->isChecked() );
  EXPECT_EQ( dlg.options().format, TileFormat::Png );

  test::ui( dlg ).tiles->click();
  EXPECT_TRUE( test::ui( dlg ).maxZoom->isEnabled() );
  test::ui( dlg ).tiles->click();
  EXPECT_FALSE( test::ui( dlg ).maxZoom->isEnabled() );
}

TEST_F( SaveProjectDialogTest, SpinControlsKeepMinBelowMax )
{
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  test::ui( dlg ).minZoom->setValue( 17 );
  EXPECT_EQ( test::ui( dlg ).maxZoom->minimum(), 17 );
  test::ui( dlg ).maxZoom->setValue( 18 );
  EXPECT_EQ( test::ui( dlg ).minZoom->maximum(), 18 );
  test::ui( dlg ).maxZoom->setValue( 10 ); // below its lower bound: held at 17
  EXPECT_EQ( test::ui( dlg ).maxZoom->value(), 17 );
  EXPECT_EQ( test::ui( dlg ).minZoom->maximum(), 17 );
}

// A number typed into one box never moves the other on its way.
TEST_F( SaveProjectDialogTest, TypingALevelLeavesTheOtherBoxAlone )
{
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  QApplication::setActiveWindow( &dlg );
  test::ui( dlg ).tiles->click();
  ASSERT_EQ( test::ui( dlg ).minZoom->value(), 15 );
  test::ui( dlg ).maxZoom->setFocus();
  test::ui( dlg ).maxZoom->selectAll();
  // Each keystroke on its own first: "1" must not pull Min down.
  QTest::keyClick( test::ui( dlg ).maxZoom, Qt::Key_1 );
  EXPECT_EQ( test::ui( dlg ).minZoom->value(), 15 );
  QTest::keyClick( test::ui( dlg ).maxZoom, Qt::Key_7 );
  QTest::keyClick( test::ui( dlg ).maxZoom, Qt::Key_Tab ); // Enter would press Save
  EXPECT_EQ( test::ui( dlg ).maxZoom->value(), 17 );
  EXPECT_EQ( test::ui( dlg ).minZoom->value(), 15 );
  test::ui( dlg ).minZoom->setFocus();
  test::ui( dlg ).minZoom->selectAll();
  QTest::keyClicks( test::ui( dlg ).minZoom, "16" );
  QTest::keyClick( test::ui( dlg ).minZoom, Qt::Key_Tab );
  EXPECT_EQ( test::ui( dlg ).minZoom->value(), 16 );
  EXPECT_EQ( test::ui( dlg ).maxZoom->value(), 17 );
  EXPECT_EQ( dlg.options().zoomMin, 16 );
  EXPECT_EQ( dlg.options().zoomMax, 17 );
}

TEST_F( SaveProjectDialogTest, RefreshShowsTheEstimate )
{
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  test::ui( dlg ).wholeMap->setChecked( true );
  test::ui( dlg ).minZoom->setValue( 1 );
  test::ui( dlg ).maxZoom->setValue( 3 );
  test::ui( dlg ).refresh->click();
  // A 100 m line: one tile per level 0..3, its east and south neighbours untouched.
  EXPECT_EQ( test::ui( dlg ).tileCount->text(), QStringLiteral( "Approx. number of tiles:  4" ) );
  EXPECT_TRUE( test::ui( dlg ).diskSpace->text().startsWith( QStringLiteral( "Disk space: about " ) ) ) << test::ui( dlg ).diskSpace->text().toStdString();
  EXPECT_TRUE( test::ui( dlg ).diskSpace->text().endsWith( QStringLiteral( " kB" ) ) ) << test::ui( dlg ).diskSpace->text().toStdString();
  EXPECT_FALSE( QFileInfo::exists( dir.file( QStringLiteral( "site.ttkgp" ) ) ) ) << "counting writes nothing";
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

// A level typed and not yet left counts when the refresh button is
// clicked (the button takes no focus, so the box is still being edited).
TEST_F( SaveProjectDialogTest, RefreshCountsTheLevelStillBeingTyped )
{
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  QApplication::setActiveWindow( &dlg );
  test::ui( dlg ).tiles->click();
  QTest::mouseClick( test::ui( dlg ).wholeMap, Qt::LeftButton );
  test::ui( dlg ).minZoom->setFocus();
  test::ui( dlg ).minZoom->selectAll();
  QTest::keyClick( test::ui( dlg ).minZoom, Qt::Key_1 );
  test::ui( dlg ).maxZoom->setFocus();
  test::ui( dlg ).maxZoom->selectAll();
  QTest::keyClick( test::ui( dlg ).maxZoom, Qt::Key_3 );
  ASSERT_TRUE( test::ui( dlg ).maxZoom->hasFocus() );
  QTest::mouseClick( test::ui( dlg ).refresh, Qt::LeftButton );
  EXPECT_EQ( test::ui( dlg ).tileCount->text(), QStringLiteral( "Approx. number of tiles:  4" ) ) << "levels 0..3, one tile each";
  EXPECT_EQ( dlg.options().zoomMin, 1 );
  EXPECT_EQ( dlg.options().zoomMax, 3 );
}

TEST_F( SaveProjectDialogTest, CloseWritesNothingAndSaveRuns )
{
  {
    SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
    QTimer::singleShot( 0, test::ui( dlg ).close, &QPushButton::click );
    EXPECT_EQ( dlg.exec(), QDialog::Rejected );
    EXPECT_FALSE( dlg.outcome().has_value() );
  }
  EXPECT_EQ( rows( ws.connection(), "SELECT count(*) FROM params" ), QStringList { "0" } );
  EXPECT_FALSE( QFileInfo::exists( dir.file( QStringLiteral( "site.ttkgp" ) ) ) );

  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  test::ui( dlg ).points->setChecked( false );
  QTimer::singleShot( 0, test::ui( dlg ).save, &QPushButton::click );
  EXPECT_EQ( dlg.exec(), QDialog::Accepted );
  EXPECT_EQ( dlg.outcome(), SaveRun::Outcome::Done );
  EXPECT_EQ( dlg.windowTitle(), QStringLiteral( "Save project" ) ) << "the progress window names the steps";
  EXPECT_EQ( rows( ws.connection(), "SELECT count(*) FROM lines" ), QStringList { "1" } );
  EXPECT_EQ( rows( ws.connection(), "SELECT count(*) FROM params" ), QStringList { "10" } );
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

TEST_F( SaveProjectDialogTest, AnErrorIsShownAfterTheDialogCloses )
{
  ws.map().project()->addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ),
                                                { QStringLiteral( "DXF_WEIGHT:string" ) },
                                                { { QStringLiteral( "LINESTRING(400000 500000, 400100 500000)" ), { "x" } } },
                                                Qt::black, QStringLiteral( "cad" ) )
                                     .release() );
  // runSaveDialog shows the dialog modally: Save is pressed once it is up.
  QTimer::singleShot( 0, [] {
    for ( QWidget *w : QApplication::topLevelWidgets() )
      if ( auto *dlg = qobject_cast<SaveProjectDialog *>( w ) )
        test::ui( *dlg ).save->click();
  } );
  EXPECT_EQ( runSaveDialog( ws.saveInputs(), prompter, nullptr ), SaveRun::Outcome::PartlyWritten );
  // The message says what reached the file: the failed vector step was taken back.
  EXPECT_EQ( prompter.errors, QStringList { "Layer cad, field DXF_WEIGHT: \"x\" is not a number\n"
                                            "Saved in the project: parameters. The step that failed was taken back whole." } );
  EXPECT_EQ( rows( ws.connection(), "SELECT count(*) FROM params" ), QStringList { "10" } );
}

// The dialog says how many vectors the project holds; keeping them is a
// choice made by a click, and only while the map goes out as vectors.
TEST_F( SaveProjectDialogTest, KeepingTheVectorsAlreadyThereIsAChoice )
{
  ws.connection().exec( "INSERT INTO lines (x1, y1, x2, y2) VALUES (52, 17, 52.1, 17.1), (52, 17, 52.2, 17.2);"
                        "INSERT INTO txt (x, y, t) VALUES (52, 17, 'a');" );
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  EXPECT_EQ( test::ui( dlg ).vectorsHeld->text(), QStringLiteral( "The project holds 2 segments and 1 labels." ) );
  EXPECT_FALSE( test::ui( dlg ).keepVectors->isChecked() );
  EXPECT_FALSE( dlg.options().keepVectors );
  QTest::mouseClick( test::ui( dlg ).keepVectors, Qt::LeftButton, Qt::NoModifier, QPoint( 5, test::ui( dlg ).keepVectors->height() / 2 ) );
  EXPECT_TRUE( dlg.options().keepVectors );
  QTest::mouseClick( test::ui( dlg ).vectors, Qt::LeftButton, Qt::NoModifier, QPoint( 5, test::ui( dlg ).vectors->height() / 2 ) );
  EXPECT_FALSE( test::ui( dlg ).keepVectors->isEnabled() );
}

// The estimate follows the levels and the area as they change, without the
// refresh button.
TEST_F( SaveProjectDialogTest, TheEstimateFollowsEveryChoice )
{
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  QApplication::setActiveWindow( &dlg );
  QTest::mouseClick( test::ui( dlg ).tiles, Qt::LeftButton );
  QTest::mouseClick( test::ui( dlg ).wholeMap, Qt::LeftButton );
  test::ui( dlg ).minZoom->setFocus();
  test::ui( dlg ).minZoom->selectAll();
  QTest::keyClick( test::ui( dlg ).minZoom, Qt::Key_1 );
  QTest::keyClick( test::ui( dlg ).minZoom, Qt::Key_Tab );
  test::ui( dlg ).maxZoom->selectAll();
  QTest::keyClick( test::ui( dlg ).maxZoom, Qt::Key_3 );
  QTest::keyClick( test::ui( dlg ).maxZoom, Qt::Key_Tab );
  EXPECT_EQ( test::ui( dlg ).tileCount->text(), QStringLiteral( "Approx. number of tiles:  4" ) ) << "levels 0..3, one tile each";
  QTest::keyClick( test::ui( dlg ).maxZoom, Qt::Key_Up );
  EXPECT_EQ( test::ui( dlg ).tileCount->text(), QStringLiteral( "Approx. number of tiles:  5" ) );
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

namespace {

// A small orthophoto of 100 x 100 m at (400000, 500000) in EPSG 2180:
// soft shades with a little grain, as an aerial photograph has.
void writePhoto( const QString &path )
{
  const int side = 400;
  std::vector<unsigned char> pixels( size_t( side ) * side * 3 );
  unsigned grain = 12345;
  for ( int y = 0; y < side; ++y )
    for ( int x = 0; x < side; ++x )
      for ( int c = 0; c < 3; ++c )
      {
        grain = grain * 1103515245u + 12345u;
        const double shade = 110 + 40 * std::sin( x * 0.031 + c ) * std::cos( y * 0.023 ) + int( ( grain >> 16 ) % 13 ) - 6;
        pixels[( size_t( y ) * side + x ) * 3 + c] = static_cast<unsigned char>( std::clamp( shade, 0.0, 255.0 ) );
      }
  test::writeRgbTiff( path, 2180, { 400000, 0.25, 0, 500100, 0, -0.25 }, side, side, pixels );
}

// The size in kB of an estimate's text ("about 12 kB" or "about 3 MB"), or -1.
double kilobytes( const QString &text )
{
  const QStringList words = text.split( QLatin1Char( ' ' ) );
  if ( words.size() != 3 || words.at( 0 ) != QLatin1String( "about" ) )
    return -1;
  const double n = words.at( 1 ).toDouble();
  return words.at( 2 ) == QLatin1String( "MB" ) ? n * 1024 : words.at( 2 ) == QLatin1String( "kB" ) ? n : -1;
}

} // namespace

// Beside each format the dialog says what its tiles would cost for the map
// at hand; an orthophoto's JPEG tiles are the smaller, and the format a
// person clicks is the one the run gets, with its own disk space.
TEST_F( SaveProjectDialogTest, EachFormatSaysWhatItsTilesWouldCost )
{
  const QString photo = dir.file( QStringLiteral( "photo.tif" ) );
  writePhoto( photo );
  ws.map().project()->addMapLayer( new QgsRasterLayer( photo, QStringLiteral( "photo" ), QStringLiteral( "gdal" ) ) );
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  QApplication::setActiveWindow( &dlg );
  ASSERT_TRUE( test::ui( dlg ).png->isVisible() );

  // "about 40 kB, about 1 s": the size, then the time.
  const QString png = test::ui( dlg ).pngCost->text(), jpeg = test::ui( dlg ).jpegCost->text();
  ASSERT_EQ( png.split( QStringLiteral( ", " ) ).size(), 2 ) << png.toStdString();
  ASSERT_EQ( jpeg.split( QStringLiteral( ", " ) ).size(), 2 ) << jpeg.toStdString();
  const QString pngSize = png.section( QStringLiteral( ", " ), 0, 0 ), jpegSize = jpeg.section( QStringLiteral( ", " ), 0, 0 );
  EXPECT_TRUE( png.section( QStringLiteral( ", " ), 1 ).startsWith( QLatin1String( "about " ) ) ) << png.toStdString();
  EXPECT_GT( kilobytes( jpegSize ), 0 ) << jpeg.toStdString();
  EXPECT_LT( kilobytes( jpegSize ), kilobytes( pngSize ) ) << jpeg.toStdString() << " / " << png.toStdString();
  EXPECT_EQ( test::ui( dlg ).diskSpace->text(), QStringLiteral( "Disk space: " ) + pngSize );

  QTest::mouseClick( test::ui( dlg ).jpeg, Qt::LeftButton, {}, QPoint( 5, test::ui( dlg ).jpeg->height() / 2 ) );
  EXPECT_EQ( dlg.options().format, TileFormat::Jpeg );
  EXPECT_EQ( test::ui( dlg ).diskSpace->text(), QStringLiteral( "Disk space: " ) + jpegSize );
  EXPECT_EQ( test::ui( dlg ).jpegCost->text(), jpeg ) << "choosing a format draws nothing again";

  QTest::mouseClick( test::ui( dlg ).png, Qt::LeftButton, {}, QPoint( 5, test::ui( dlg ).png->height() / 2 ) );
  EXPECT_EQ( dlg.options().format, TileFormat::Png );
  EXPECT_EQ( test::ui( dlg ).diskSpace->text(), QStringLiteral( "Disk space: " ) + pngSize );
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

// A map that gives empty tiles is estimated smaller than one full of lines:
// the figure comes from the map, not from a fixed size per tile.
TEST( TileSizeEstimate, SmallerForEmptierTilesAndWordedAsAnEstimate )
{
  const auto estimateFor = []( const QStringList &wkts ) {
    QgsProject project;
    project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ) );
    std::vector<FeatureSpec> features;
    for ( const QString &wkt : wkts )
      features.push_back( { wkt, {} } );
    project.addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:3857" ), {}, features ).release() );
    const MercatorRect area { 0, 0, 2000, 2000 };
    return TileSizeEstimate::estimate( project, area, area, ZoomRange { 16, 17 }, TileFormat::Png );
  };
  QStringList dense;
  for ( int i = 0; i <= 2000; i += 20 )
    dense << QStringLiteral( "LINESTRING(%1 0, %2 2000)" ).arg( i ).arg( 2000 - i );
  const TileSizeEstimate::Figures sparse = estimateFor( { "LINESTRING(0 0, 0 2000)" } );
  const TileSizeEstimate::Figures full = estimateFor( dense );
  EXPECT_EQ( sparse.tiles, full.tiles );
  EXPECT_GT( sparse.tiles, 0 );
  EXPECT_EQ( full.sampled, TileSizeEstimate::kSamples );
  EXPECT_GT( full.bytes, 2 * sparse.bytes );

  const struct
  {
      double value;
      const char *text;
  } sizes[] = { { 300, "about 1 kB" }, { 5000, "about 5 kB" }, { 3.4 * 1048576, "about 3 MB" },
                { 354.4 * 1048576, "about 350 MB" }, { 5478.0 * 1048576, "about 5500 MB" } };
  for ( const auto &c : sizes )
    EXPECT_EQ( TileSizeEstimate::sizeText( c.value ), QString::fromUtf8( c.text ) ) << c.value;
  EXPECT_EQ( TileSizeEstimate::durationText( 20 ), "about 20 s" );
  EXPECT_EQ( TileSizeEstimate::durationText( 600 ), "about 10 min" );
  EXPECT_EQ( TileSizeEstimate::durationText( 4 * 3600 ), "about 4 h" );
}

// A long run is asked for first, with its size and time; No writes nothing.
TEST_F( SaveProjectDialogTest, ALongRunIsAskedForFirst )
{
  ws.map().project()->addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                                                { { QStringLiteral( "LINESTRING(400000 500000, 500000 600000)" ), {} } } )
                                     .release() );
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  QTest::mouseClick( test::ui( dlg ).tiles, Qt::LeftButton );
  QTest::mouseClick( test::ui( dlg ).wholeMap, Qt::LeftButton );
  test::ui( dlg ).minZoom->setValue( 15 );
  test::ui( dlg ).maxZoom->setValue( 16 );
  prompter.confirmAnswers << false;
  QTest::mouseClick( test::ui( dlg ).save, Qt::LeftButton );
  ASSERT_EQ( prompter.questions.size(), 1 );
  EXPECT_TRUE( prompter.questions.first().startsWith( "This save draws " ) ) << prompter.questions.first().toStdString();
  EXPECT_TRUE( prompter.questions.first().contains( " MB of disk space), which takes about " ) ) << prompter.questions.first().toStdString();
  EXPECT_FALSE( dlg.outcome().has_value() ) << "No: nothing ran";
  EXPECT_EQ( rows( ws.connection(), "SELECT count(*) FROM params" ), QStringList { "0" } );
}

TEST_F( SaveProjectDialogTest, TheWebRequestsOfTheTilesAreToldBeforeTheRun )
{
  {
    SaveProjectDialog plain( ws.saveInputs(), std::nullopt, prompter );
    EXPECT_TRUE( plain.findChild<QLabel *>( QStringLiteral( "webRequestsLabel" ) )->isHidden() ) << "no web map, no line";
  }
  QString error;
  const std::optional<WebSource> source = WebSource::fromSpec( QStringLiteral( "xyz:http://127.0.0.1:9/{z}/{x}/{y}.png" ), &error );
  ASSERT_TRUE( source ) << error.toStdString();
  ASSERT_TRUE( WebLayers::add( ws.map(), *source, QString(), &error ) ) << error.toStdString();
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  const QLabel *web = dlg.findChild<QLabel *>( QStringLiteral( "webRequestsLabel" ) );
  ASSERT_TRUE( web );
  EXPECT_FALSE( web->isHidden() );
  // The 100 m line's one tile per level at 15..21: 7 source tiles (20 and 21 cut from 19's).
  EXPECT_TRUE( web->text().startsWith( QLatin1String( "Web maps: about 7 requests, " ) ) ) << web->text().toStdString();
}

TEST_F( SaveProjectDialogTest, WebOptionsAreEditedFromTheSaveDialogAndUsedByItsRun )
{
  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  auto *button = dlg.findChild<QPushButton *>( QStringLiteral( "webOptionsButton" ) );
  ASSERT_TRUE( button );
  bool seen = false;
  QTimer::singleShot( 0, [&seen] {
    auto *options = qobject_cast<WebOptionsDialog *>( QApplication::activeModalWidget() );
    ASSERT_TRUE( options );
    seen = true;
    EXPECT_EQ( options->findChild<QSpinBox *>( QStringLiteral( "webTimeout" ) )->value(), 20 ) << "the default";
    // Typed as a person does: select the box's text, type over it.
    const auto typeInto = [options]( const char *name, const QString &text ) {
      QAbstractSpinBox *box = options->findChild<QAbstractSpinBox *>( QLatin1String( name ) );
      box->setFocus();
      QTest::keyClick( box, Qt::Key_A, Qt::ControlModifier );
      QTest::keyClicks( box, text );
    };
    typeInto( "webTimeout", QStringLiteral( "45" ) );
    typeInto( "webTries", QStringLiteral( "5" ) );
    typeInto( "webCacheDays", QStringLiteral( "30" ) );
    QTest::keyClicks( options->findChild<QLineEdit *>( QStringLiteral( "webCacheFolder" ) ), QStringLiteral( "/tmp/vermo-cache" ) );
    QTest::mouseClick( options->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok ), Qt::LeftButton );
  } );
  QTest::mouseClick( button, Qt::LeftButton );
  ASSERT_TRUE( seen );
  const QByteArray ini = readFile( dir.file( QStringLiteral( "options.ini" ) ) );
  for ( const char *line : { "timeout=45", "tries=5", "cache_days=30", "cache_folder=/tmp/vermo-cache", "rate=8", "connections=4" } )
    EXPECT_TRUE( ini.contains( line ) ) << line << " in " << ini.toStdString();
  const SaveOptions o = dlg.options();
  EXPECT_EQ( o.web.timeoutSeconds, 45 );
  EXPECT_EQ( o.web.tries, 5 );
  EXPECT_EQ( o.web.freshDays, 30 );
  EXPECT_EQ( o.web.cacheFolder, QStringLiteral( "/tmp/vermo-cache" ) );
}

namespace {

QByteArray fileBytes( const QString &path )
{
  QFile f( path );
  return f.open( QIODevice::ReadOnly ) ? f.readAll() : QByteArray();
}

} // namespace

// The tile step's copy of a large map is made under the progress window:
// a Cancel clicked meanwhile ends the run with nothing written.
TEST_F( SaveProjectDialogTest, CancelWhileTheMapIsCopiedForTheTilesWritesNothing )
{
  // 200,000 short lines over 2 x 2 km: seconds of copying.
  auto layer = memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {}, {} );
  QgsFeatureList features;
  for ( int i = 0; i < 200000; ++i )
  {
    const double x = 400000 + ( i % 500 ) * 4.0, y = 500000 + ( i / 500 ) * 5.0;
    QgsFeature f;
    f.setGeometry( QgsGeometry::fromPolylineXY( { QgsPointXY( x, y ), QgsPointXY( x + 3, y + 2 ) } ) );
    features << f;
  }
  ASSERT_TRUE( layer->dataProvider()->addFeatures( features ) );
  ws.map().project()->addMapLayer( layer.release() );
  const QByteArray before = fileBytes( projectPath );
  ASSERT_FALSE( before.isEmpty() );

  SaveProjectDialog dlg( ws.saveInputs(), std::nullopt, prompter );
  dlg.show();
  test::clickAsAPerson( test::ui( dlg ).tiles );
  test::clickAsAPerson( test::ui( dlg ).wholeMap );
  test::ui( dlg ).minZoom->setValue( 12 );
  test::ui( dlg ).maxZoom->setValue( 13 );
  // Cancel as soon as the progress window says the map is being prepared.
  bool cancelled = false;
  QTimer watch;
  watch.setInterval( 5 );
  QObject::connect( &watch, &QTimer::timeout, [&] {
    JobProgressDialog *progress = dlg.progressWindow();
    if ( !cancelled && progress->isVisible() && progress->windowTitle() == QLatin1String( "Preparing the map for the tiles" ) )
    {
      cancelled = true;
      test::clickAsAPerson( progress->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ) );
    }
  } );
  watch.start();
  QSignalSpy finished( &dlg, &SaveProjectDialog::runFinished );
  test::clickAsAPerson( test::ui( dlg ).save );
  ASSERT_TRUE( finished.count() > 0 || finished.wait( 120000 ) );
  watch.stop();

  EXPECT_TRUE( cancelled ) << "the preparation was never seen";
  EXPECT_EQ( dlg.outcome(), SaveRun::Outcome::Stopped );
  EXPECT_FALSE( dlg.summary().committed );
  EXPECT_TRUE( dlg.isVisible() ) << "nothing saved: the dialog stays for another try";
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
  EXPECT_EQ( rows( ws.connection(), "SELECT count(*) FROM params" ), QStringList { "0" } );
  EXPECT_EQ( rows( ws.connection(), "SELECT count(*) FROM tiles" ), QStringList { "0" } );
  EXPECT_TRUE( fileBytes( projectPath ) == before ) << "the project file is as it was";
}

// The window beneath a Save dialog asks it whether a save runs: only while
// the run goes, and only over that window; Save clicked again meanwhile
// starts nothing.
TEST_F( SaveProjectDialogTest, TheWindowBeneathKnowsWhileItsDialogSaves )
{
  ws.map().project()->addMapLayer(
    memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:2180" ), {},
                 { { QStringLiteral( "POLYGON((400000 500000, 500000 500000, 500000 600000, 400000 600000, 400000 500000))" ), {} } } )
      .release() );
  QWidget window, otherWindow;
  window.show();
  auto *dlg = new SaveProjectDialog( ws.saveInputs(), std::nullopt, prompter, &window );
  dlg->show();
  test::clickAsAPerson( test::ui( *dlg ).tiles );
  test::clickAsAPerson( test::ui( *dlg ).wholeMap );
  test::ui( *dlg ).minZoom->setValue( 10 );
  test::ui( *dlg ).maxZoom->setValue( 13 );
  EXPECT_FALSE( SaveProjectDialog::savingOver( &window ) ) << "open, not saving";

  bool seen = false, whileSaving = false, overOther = true;
  QTimer watch;
  watch.setInterval( 5 );
  QObject::connect( &watch, &QTimer::timeout, [&] {
    JobProgressDialog *progress = dlg->progressWindow();
    if ( seen || !progress->isVisible() || !progress->findChild<QLabel *>( QStringLiteral( "stepLabel" ) )->text().contains( '/' ) )
      return;
    seen = true;
    whileSaving = SaveProjectDialog::savingOver( &window );
    overOther = SaveProjectDialog::savingOver( &otherWindow );
    QTest::mouseClick( test::ui( *dlg ).save, Qt::LeftButton );
    test::clickAsAPerson( progress->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ) );
  } );
  watch.start();
  QSignalSpy finished( dlg, &SaveProjectDialog::runFinished );
  test::clickAsAPerson( test::ui( *dlg ).save );
  ASSERT_TRUE( finished.count() > 0 || finished.wait( 120000 ) );
  watch.stop();
  QTest::qWait( 50 ); // a second run, had one started, would end here

  ASSERT_TRUE( seen ) << "the tiles were never seen running";
  EXPECT_TRUE( whileSaving );
  EXPECT_FALSE( overOther );
  EXPECT_EQ( finished.count(), 1 ) << "one run";
  EXPECT_EQ( dlg->outcome(), SaveRun::Outcome::Stopped );
  EXPECT_FALSE( SaveProjectDialog::savingOver( &window ) ) << "the run ended";
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
}
