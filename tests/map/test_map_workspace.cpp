// The Map tab headless: the enabling rule of the actions, adding files,
// zooming, the status texts, the Info mode with its window and the search
// window.
#include "map/FeatureLabel.h"
#include "map/DxfLayers.h"
#include "map/DxfReader.h"
#include "map/FeatureInfoWindow.h"
#include "base/JobProgressDialog.h"
#include "base/Translation.h"
#include "map/MapDocument.h"
#include "map/MapWorkspace.h"
#include "map/MapToolMeasure.h"
#include "map/PointsLayer.h"
#include "project/PointsTable.h"
#include "ScriptedPrompter.h"
#include "map/FeatureSearchWindow.h"
#include "PaintCounter.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPalette>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

#include <cpl_conv.h>

#include <qgslayertree.h>
#include <qgslayertreemodel.h>
#include <qgslayertreeview.h>
#include <qgsmapcanvas.h>
#include <qgsmaptopixel.h>
#include <qgsscalecombobox.h>
#include <qgsscalewidget.h>
#include <qgsproject.h>
#include <qgspallabeling.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

using namespace vermo;
using vermo::test::fixture;

namespace {

// The parts of the Search window a person uses, found by what they are.
struct SearchParts
{
    // Each part is found by object name, so renaming a widget inside the Search window breaks
    // every test that builds this struct.
    explicit SearchParts( const FeatureSearchWindow *window )
      : layer( window->findChild<QComboBox *>( QStringLiteral( "layerBox" ) ) )
      , field( window->findChild<QComboBox *>( QStringLiteral( "fieldBox" ) ) )
      , operation( window->findChild<QComboBox *>( QStringLiteral( "operationBox" ) ) )
      , value( window->findChild<QLineEdit *>( QStringLiteral( "valueEdit" ) ) )
      , fullExtent( window->findChild<QRadioButton *>( QStringLiteral( "fullExtentButton" ) ) )
      , search( window->findChild<QPushButton *>( QStringLiteral( "searchButton" ) ) )
      , zoomTo( window->findChild<QPushButton *>( QStringLiteral( "zoomToButton" ) ) )
    {
      // A missing part is reported as a failure of the test that builds the struct.
      EXPECT_TRUE( layer && field && operation && value && fullExtent && search && zoomTo );
    }
    QComboBox *layer;
    QComboBox *field;
    QComboBox *operation;
    QLineEdit *value;
    QRadioButton *fullExtent;
    QPushButton *search;
    QPushButton *zoomTo;
};

// Rasters opened by the tests leave no .aux.xml beside the fixtures.
const bool kNoAuxFiles = [] { CPLSetConfigOption( "GDAL_PAM_ENABLED", "NO" ); return true; }();

class MapWorkspaceTest : public ::testing::Test
{
  protected:
    // The workspace is shown at 800 by 600, and pending events run, so the canvas has its size
    // before any test turns map coordinates into pixels.
    void SetUp() override
    {
      workspace.resize( 800, 600 );
      workspace.show();
      QApplication::processEvents();
    }
    // The Search and Info windows are hidden so none stays shown after the test.
    void TearDown() override
    {
      workspace.searchWindow()->hide();
      workspace.infoWindow()->hide();
    }

    // The canvas transform gives fractional pixels, and each is rounded to the nearest one. For
    // example, 12.6 becomes 13.
    QPoint pixelOf( const QgsPointXY &at ) const
    {
      const QgsPointXY p = workspace.canvas()->getCoordinateTransform()->transform( at );
      return QPoint( qRound( p.x() ), qRound( p.y() ) );
    }
    void clickAt( const QgsPointXY &at, Qt::MouseButton button = Qt::LeftButton )
    {
      QTest::mouseClick( workspace.canvas()->viewport(), button, Qt::NoModifier, pixelOf( at ) );
    }

    // Waits for the canvas to draw what it shows now.
    void settle()
    {
      workspace.canvas()->refresh();
      // At least three 20 ms waits are made. After that the loop stops as soon as the canvas is
      // not drawing, and at most 50 waits (one second) are made.
      for ( int i = 0; i < 50 && ( workspace.canvas()->isDrawing() || i < 3 ); ++i )
        QTest::qWait( 20 );
    }

    // Members are built in order: prompter, project, the document using both, then the workspace
    // using the document. They are destroyed in reverse, so the workspace goes first.
    ScriptedPrompter prompter;
    QgsProject project;
    MapDocument map { project, prompter };
    MapWorkspace workspace { map, prompter };
};

// An empty map has all three actions disabled, one layer enables them, and New map disables them
// again. The spy is made before any change, so its count covers both the added file and the New
// map click.
TEST_F( MapWorkspaceTest, ActionsAreEnabledOnlyWhileTheMapHoldsALayer )
{
  QSignalSpy changed( &workspace, &MapWorkspace::mapChanged );
  for ( QAction *a : { workspace.addLayersAction(), workspace.newMapAction(), workspace.searchAction() } )
    EXPECT_FALSE( a->isEnabled() );
  // Comparing against sequences built from portable text checks the bound keys and not how the
  // platform displays them.
  EXPECT_EQ( workspace.addLayersAction()->shortcut(), QKeySequence( "Ctrl+A" ) );
  EXPECT_EQ( workspace.newMapAction()->shortcut(), QKeySequence( "Ctrl+Q" ) );
  EXPECT_EQ( workspace.searchAction()->shortcut(), QKeySequence( "Ctrl+S" ) );

  workspace.addLayers( { fixture( "map/parcels.shp" ) } );
  for ( QAction *a : { workspace.addLayersAction(), workspace.newMapAction(), workspace.searchAction() } )
    EXPECT_TRUE( a->isEnabled() );

  // New map must leave the document with no layers and an EPSG code of 0. An empty map has no
  // coordinate system of its own.
  workspace.button( "New map" )->click();
  EXPECT_FALSE( map.hasLayers() );
  EXPECT_EQ( map.epsg(), 0 );
  for ( QAction *a : { workspace.addLayersAction(), workspace.newMapAction(), workspace.searchAction() } )
    EXPECT_FALSE( a->isEnabled() );
  EXPECT_EQ( changed.count(), 2 ); // the added file and the new map
}

// Three files are chosen in one dialog. The CRS chooser answers 2180, then 0 for the second file,
// then 4326. Only the two files with a nonzero answer become layers, and the map keeps the system
// given by the first answer.
TEST_F( MapWorkspaceTest, ThreeFilesWithTheSecondSystemDialogCancelled )
{
  QList<int> answers { 2180, 0, 4326 };
  // Each call takes the next queued answer. The later check that the list is empty shows the
  // chooser was asked exactly three times, once per file.
  map.setCrsChooser( [&]( int, const QString & ) { return answers.takeFirst(); } );
  QSignalSpy changed( &workspace, &MapWorkspace::mapChanged );
  QSignalSpy status( &workspace, &MapWorkspace::statusText );
  // The next file dialog run through the scripted prompter returns these three paths in this
  // order.
  prompter.filesAnswers << QStringList { fixture( "map/parcels.shp" ), fixture( "map/plan.dxf" ), fixture( "map/wells.geojson" ) };

  workspace.button( "Add layer" )->click();

  EXPECT_TRUE( answers.isEmpty() );
  // mapChanged is emitted once per chosen file, even for the one whose system dialog was
  // cancelled.
  EXPECT_EQ( changed.count(), 3 ); // modified for every chosen file
  EXPECT_EQ( map.layers().size(), 2 );
  // The document stays at 2180 even though the third file was answered with 4326. The canvas is
  // then checked to show the same system.
  EXPECT_EQ( map.epsg(), 2180 );
  EXPECT_EQ( workspace.canvas()->mapSettings().destinationCrs().authid(), "EPSG:2180" );
  ASSERT_FALSE( status.isEmpty() );
  // The last status message goes to the file panel and names the last file read, wells.geojson,
  // with the trailing space shown in the expected text.
  EXPECT_EQ( status.last().at( 0 ).toInt(), int( MapWorkspace::FilePanel ) );
  EXPECT_EQ( status.last().at( 1 ).toString(), "wells.geojson " );
  EXPECT_TRUE( prompter.errors.isEmpty() );

  // a cancelled file dialog changes nothing
  changed.clear();
  // No further answers were queued for the prompter. This click must then emit no mapChanged.
  QTest::mouseClick( workspace.button( "Add layer" ), Qt::LeftButton );
  EXPECT_EQ( changed.count(), 0 );
}

TEST_F( MapWorkspaceTest, ZoomInThenOutReturnsToTheSameZoom )
{
  workspace.addLayers( { fixture( "map/parcels.shp" ) } );
  workspace.button( "Show all" )->click();
  const double start = workspace.canvas()->mapUnitsPerPixel();
  // The parcels fixture spans 280 by 80 map units from (500000, 250000). Show all must keep all of
  // it in view.
  EXPECT_TRUE( workspace.canvas()->extent().contains( QgsRectangle( 500000, 250000, 500280, 250080 ) ) );
  const QgsPointXY centre = workspace.canvas()->center();
  workspace.button( "Zoom in" )->click();
  EXPECT_NEAR( workspace.canvas()->mapUnitsPerPixel(), start / 2, start * 1e-9 );
  workspace.button( "Zoom out" )->click();
  EXPECT_NEAR( workspace.canvas()->mapUnitsPerPixel(), start, start * 1e-9 );
  EXPECT_NEAR( workspace.canvas()->center().x(), centre.x(), 1e-6 );

  // on an empty map the buttons change nothing visible and raise nothing
  QTest::mouseClick( workspace.button( "New map" ), Qt::LeftButton );
  // On the emptied map the zoom buttons must not fail. The only check is that the prompter
  // received no error.
  QTest::mouseClick( workspace.button( "Zoom in" ), Qt::LeftButton );
  QTest::mouseClick( workspace.button( "Zoom out" ), Qt::LeftButton );
  QTest::mouseClick( workspace.button( "Show all" ), Qt::LeftButton );
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

TEST_F( MapWorkspaceTest, StatusTexts )
{
  // busyText gives a whole percentage: 1 of 3 gives 33 and 3 of 3 gives 100. A total of 0 gives an
  // empty text, so a zero count never reaches the division.
  EXPECT_EQ( MapWorkspace::busyText( 1, 3 ), "Busy 33%" );
  EXPECT_EQ( MapWorkspace::busyText( 3, 3 ), "Busy 100%" );
  EXPECT_EQ( MapWorkspace::busyText( 5, 0 ), "" );
  // Both axes are written with four decimals. 500123.45678 rounds to 500123.4568, and -12.5 is
  // padded to -12.5000.
  EXPECT_EQ( MapWorkspace::positionText( QgsPointXY( 500123.45678, -12.5 ) ), "X : 500123.4568 | Y : -12.5000" );

  QSignalSpy status( &workspace, &MapWorkspace::statusText );
  // With no layer, moving over the canvas sends no status at all.
  QTest::mouseMove( workspace.canvas()->viewport(), workspace.canvas()->viewport()->rect().center() ); // empty map: panel 1 unchanged
  EXPECT_EQ( status.count(), 0 );
  workspace.addLayers( { fixture( "map/parcels.shp" ) } );
  status.clear();
  // Once a layer exists, one move must send exactly one status, and it goes to the position panel.
  QTest::mouseMove( workspace.canvas()->viewport(), workspace.canvas()->viewport()->rect().center() + QPoint( 7, 5 ) );
  ASSERT_EQ( status.count(), 1 );
  EXPECT_EQ( status.first().at( 0 ).toInt(), int( MapWorkspace::PositionPanel ) );
}

// Only Info mode opens the feature window. A click in the default zoom mode must leave it hidden.
TEST_F( MapWorkspaceTest, InfoModeShowsTheClickedFeature )
{
  workspace.addLayers( { fixture( "map/parcels.shp" ) } );
  QTest::mouseClick( workspace.button( "Show all" ), Qt::LeftButton );
  FeatureInfoWindow *info = workspace.infoWindow();

  clickAt( QgsPointXY( 500040, 250040 ) ); // zoom mode: no info
  EXPECT_FALSE( info->isVisible() );
  // The zoom-mode click may have changed the view. Show all restores it so the same map
  // coordinates land on the same parcels again.
  QTest::mouseClick( workspace.button( "Show all" ), Qt::LeftButton );

  QTest::mouseClick( workspace.button( "Info" ), Qt::LeftButton );
  EXPECT_EQ( workspace.mouseMode(), MapWorkspace::MouseMode::Info );
  EXPECT_TRUE( workspace.button( "Info" )->isChecked() );
  // The click hits the first parcel. The title pairs the layer name with the value of its NAZWA
  // field, which is also the first row of the attribute table.
  clickAt( QgsPointXY( 500040, 250040 ) );
  ASSERT_TRUE( info->isVisible() );
  // The layer's name and the parcel's own name, not a bare feature number.
  EXPECT_EQ( info->windowTitle(), "parcels.shp: Kowalski's field" );
  EXPECT_EQ( info->attributes()->item( 0, 0 )->text(), "NAZWA" );
  EXPECT_EQ( info->attributes()->item( 0, 1 )->text(), "Kowalski's field" );
  // With no edit triggers the table can be read but not edited in place.
  EXPECT_EQ( info->attributes()->editTriggers(), QAbstractItemView::NoEditTriggers );

  clickAt( QgsPointXY( 500240, 250040 ) );
  EXPECT_EQ( info->windowTitle(), QStringLiteral( "parcels.shp: Wiśniewski" ) );
  // A click where no feature lies leaves the window showing the previous feature.
  clickAt( QgsPointXY( 500290, 250075 ) ); // nothing there
  EXPECT_EQ( info->windowTitle(), QStringLiteral( "parcels.shp: Wiśniewski" ) );

  // After the user closes the window, the next Info click opens it again with the newly hit
  // feature.
  info->close();
  clickAt( QgsPointXY( 500140, 250040 ) );
  EXPECT_TRUE( info->isVisible() );
  EXPECT_EQ( info->windowTitle(), "parcels.shp: Nowak" );
}

// What the caption calls a feature: the map's label, a naming or numbering
// field, else its number in the layer; decimal values as the grid writes them.
TEST( FeatureLabels, LabelNameNumberOrFeatureNumber )
{
  // A memory layer with a string field, an integer NR field and a double DLUG field. The feature
  // is created with id 7 so the fallback caption can be recognised.
  QgsVectorLayer layer( "Point?field=kod:string&field=NR:integer&field=DLUG:double", "plan", "memory" );
  QgsFeature f( layer.fields(), 7 );
  f.setAttributes( QgsAttributes() << QVariant( "ab" ) << QVariant( 12 ) << QVariant( 1234.5 ) );
  // With no labeling set, the integer NR value 12 names the feature.
  EXPECT_EQ( FeatureLabel::caption( layer, f ), "plan: 12" );
  f.setAttributes( QgsAttributes() << QVariant( "ab" ) << QVariant() << QVariant( 1234.5 ) );
  // With NR null, the caption falls back to the feature's id, 7.
  EXPECT_EQ( FeatureLabel::caption( layer, f ), "plan: feature 7" );

  QgsPalLayerSettings labels;
  labels.fieldName = "kod";
  // Once labeling on kod is enabled, the label field wins over NR, giving "ab".
  layer.setLabeling( new QgsVectorLayerSimpleLabeling( labels ) );
  layer.setLabelsEnabled( true );
  EXPECT_EQ( FeatureLabel::caption( layer, f ), "plan: ab" );

  const struct
  {
      QLocale locale;
      const char *text;
  } cases[] = { { QLocale::c(), "1,234.5" }, { QLocale( QLocale::Polish, QLocale::Poland ), "1\u00a0234,5" } };
  for ( const auto &c : cases )
  {
    QLocale::setDefault( c.locale );
    EXPECT_EQ( FeatureLabel::valueText( layer.fields().at( 2 ), 1234.5 ), QString::fromUtf8( c.text ) );
    // The integer field's 2021 comes out with no group separator in both locales.
    EXPECT_EQ( FeatureLabel::valueText( layer.fields().at( 1 ), 2021 ), "2021" ); // whole numbers as they are
  }
  // The default locale is process-wide. It is reset to C so later tests format numbers as they
  // expect.
  QLocale::setDefault( QLocale::c() );
}

// The Search and Info windows open beside the map or over its right edge,
// never over the bars and tools above it.
TEST_F( MapWorkspaceTest, ToolWindowsOpenBesideTheMap )
{
  // Both tool windows are opened: Info by clicking a parcel in Info mode, Search through its
  // action.
  workspace.addLayers( { fixture( "map/parcels.shp" ) } );
  QTest::mouseClick( workspace.button( "Show all" ), Qt::LeftButton );
  workspace.button( "Info" )->click();
  clickAt( QgsPointXY( 500040, 250040 ) );
  workspace.searchAction()->trigger();
  // The canvas rectangle in global coordinates. The band above it runs from the workspace's
  // top-left corner across its full width down to one pixel above the canvas.
  const QRect map( workspace.canvas()->mapToGlobal( QPoint( 0, 0 ) ), workspace.canvas()->size() );
  const QRect above( workspace.mapToGlobal( QPoint( 0, 0 ) ), QPoint( workspace.mapToGlobal( QPoint( workspace.width(), 0 ) ).x(), map.top() - 1 ) );
  for ( QWidget *w : { static_cast<QWidget *>( workspace.infoWindow() ), static_cast<QWidget *>( workspace.searchWindow() ) } )
  {
    SCOPED_TRACE( w->objectName().toStdString() );
    ASSERT_TRUE( w->isVisible() );
    // Each window's frame must start no higher than the canvas top, stay clear of the band above
    // it, and begin no further left than the canvas.
    EXPECT_GE( w->frameGeometry().top(), map.top() );
    EXPECT_FALSE( w->frameGeometry().intersects( above ) );
    EXPECT_TRUE( w->frameGeometry().left() >= map.left() ) << "not over the legend";
  }

  // Moved by the user, a window stays where it was put.
  workspace.searchWindow()->move( 5, 5 );
  workspace.searchAction()->trigger();
  EXPECT_EQ( workspace.searchWindow()->pos(), QPoint( 5, 5 ) );
}

TEST_F( MapWorkspaceTest, SearchBuildsTheQueryAndReportsBadOnes )
{
  // A raster and two vector layers are added. Search lists only the two vector layers, with the
  // last added, wells.geojson, first.
  workspace.addLayers( { fixture( "map/ortho.tif" ), fixture( "map/parcels.shp" ), fixture( "map/wells.geojson" ) } );
  workspace.searchAction()->trigger();
  FeatureSearchWindow *search = workspace.searchWindow();
  const SearchParts ui( search );
  ASSERT_TRUE( search->isVisible() );
  ASSERT_EQ( ui.layer->count(), 2 ); // the raster is not listed
  EXPECT_EQ( ui.layer->itemText( 0 ), "wells.geojson" );
  EXPECT_EQ( ui.operation->currentText(), "=" );
  EXPECT_TRUE( ui.search->isEnabled() );

  ui.layer->setFocus();
  // Down on the focused box selects the second layer, parcels. Its field list then starts with
  // NAZWA.
  QTest::keyClick( ui.layer, Qt::Key_Down ); // the second layer
  ASSERT_EQ( ui.field->itemText( 0 ), "NAZWA" );
  // Full extent searches the whole layer, not only what the view shows.
  QTest::mouseClick( ui.fullExtent, Qt::LeftButton );
  ui.value->setText( "Kowalski's field" );
  QTest::keyClick( ui.value, Qt::Key_Return );
  // A string field's value is quoted, and the apostrophe inside it is doubled. One parcel matches.
  EXPECT_EQ( search->lastQuery(), "NAZWA='Kowalski''s field'" );
  EXPECT_EQ( search->lastFound(), 1 );

  ui.field->setCurrentText( "AREA" );
  ui.operation->setCurrentText( ">=" );
  ui.value->setText( "6401" );
  QTest::mouseClick( ui.search, Qt::LeftButton );
  // A number field's value is written unquoted. AREA at or above 6401 matches two parcels, which
  // the found panel also reports.
  EXPECT_EQ( search->lastQuery(), "AREA>=6401" );
  EXPECT_EQ( search->lastFound(), 2 );
  EXPECT_EQ( search->findChild<QLabel *>( "foundPanel" )->text(), "Found: 2" );

  // "Zoom to" shows the two found parcels and no more.
  QTest::mouseClick( workspace.button( "Zoom in" ), Qt::LeftButton );
  QTest::mouseClick( workspace.button( "Zoom in" ), Qt::LeftButton );
  QTest::mouseClick( workspace.button( "Zoom in" ), Qt::LeftButton );
  workspace.canvas()->setCenter( QgsPointXY( 400000, 200000 ) );
  ASSERT_TRUE( ui.zoomTo->isEnabled() );
  QTest::mouseClick( ui.zoomTo, Qt::LeftButton );
  const QgsRectangle shown = workspace.canvas()->extent();
  // The view must reach the found parcels yet stay under 1000 units wide, so it is not the full
  // extent.
  EXPECT_TRUE( shown.intersects( QgsRectangle( 500100, 250000, 500280, 250080 ) ) ) << shown.toString().toStdString();
  EXPECT_LT( shown.width(), 1000 );

  // Two numbers in one value are refused with exactly one error. The window stays open, and since
  // nothing is found, Zoom to is disabled.
  ui.value->setText( "6401 6402" );
  QTest::mouseClick( ui.search, Qt::LeftButton );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( search->isVisible() );
  EXPECT_FALSE( ui.zoomTo->isEnabled() ); // nothing found this time

  // Neither the refused search nor an empty value replaces the last query, so it still reads
  // AREA>=6401.
  ui.value->clear(); // an empty value does nothing
  QTest::mouseClick( ui.search, Qt::LeftButton );
  EXPECT_EQ( search->lastQuery(), "AREA>=6401" );

  // Closing keeps the view the user chose.
  QTest::mouseClick( workspace.button( "Show all" ), Qt::LeftButton );
  QTest::mouseClick( workspace.button( "Zoom in" ), Qt::LeftButton );
  QTest::mouseClick( workspace.button( "Zoom in" ), Qt::LeftButton );
  const QgsRectangle chosen = workspace.canvas()->extent();
  search->close();
  EXPECT_EQ( workspace.canvas()->extent(), chosen );
}

// A word typed for a number field is refused with what the field holds,
// not with a parser's talk of a missing field; a comma is a decimal mark.
TEST_F( MapWorkspaceTest, SearchOfANumberFieldTakesNumbersOnly )
{
  // Each typed value goes to the AREA field with the default = operator over the full extent.
  workspace.addLayers( { fixture( "map/parcels.shp" ) } );
  workspace.searchAction()->trigger();
  FeatureSearchWindow *search = workspace.searchWindow();
  const SearchParts ui( search );
  QTest::mouseClick( ui.fullExtent, Qt::LeftButton );
  ui.field->setCurrentText( "AREA" );
  const struct
  {
      const char *typed;
      // A null query marks a value that must be refused with exactly one error naming the field
      // and the typed text.
      const char *query; // nullptr: refused
      int found;
  } cases[] = {
    { "abc", nullptr, 0 },
    { "6400 m", nullptr, 0 },
    { "6401 6402", nullptr, 0 },
    { "1.000,5", nullptr, 0 },
    { "6401", "AREA=6401", 1 },
    { "6400,0", "AREA=6400.0", 1 },
    { " 6402 ", "AREA=6402", 1 },
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE( c.typed );
    prompter.errors.clear();
    // Selecting all first makes the typed text replace the previous case's value.
    ui.value->selectAll();
    QTest::keyClicks( ui.value, c.typed );
    QTest::keyClick( ui.value, Qt::Key_Return );
    if ( !c.query )
    {
      ASSERT_EQ( prompter.errors.size(), 1 );
      EXPECT_EQ( prompter.errors.first(), QString( "The field AREA holds numbers: \"%1\" is not a number" ).arg( c.typed ) );
      continue;
    }
    EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( ' ' ).toStdString();
    EXPECT_EQ( search->lastQuery(), c.query );
    EXPECT_EQ( search->lastFound(), c.found );
  }
}

// Found features stay marked until the next search or Esc, on the map or in
// the window; the window keeps its contents while the Map tab is away.
TEST_F( MapWorkspaceTest, FoundFeaturesStayHighlightedUntilTheNextSearchOrEsc )
{
  // Selection on the parcels layer is what marks the found features. The checks read its selected
  // ids.
  workspace.addLayers( { fixture( "map/parcels.shp" ) } );
  QgsVectorLayer *parcels = map.vectorLayers().first();
  workspace.searchAction()->trigger();
  FeatureSearchWindow *search = workspace.searchWindow();
  const SearchParts ui( search );
  QTest::mouseClick( ui.fullExtent, Qt::LeftButton );
  ui.field->setCurrentText( "AREA" );
  ui.operation->setCurrentText( ">=" );
  QTest::keyClicks( ui.value, "6401" );
  QTest::mouseClick( ui.search, Qt::LeftButton );
  // Waiting past the brief flash shows the selection stays afterwards: ids 1 and 2 for AREA>=6401.
  QTest::qWait( 1500 ); // longer than the flash
  EXPECT_EQ( parcels->selectedFeatureIds(), QgsFeatureIds( { 1, 2 } ) );

  // A new search replaces the earlier marks. With <6401 only id 0 stays selected.
  ui.operation->setCurrentText( "<" );
  QTest::mouseClick( ui.search, Qt::LeftButton );
  EXPECT_EQ( parcels->selectedFeatureIds(), QgsFeatureIds( { 0 } ) );

  // Esc in the value field clears the selection and the found panel.
  QTest::keyClick( ui.value, Qt::Key_Escape );
  EXPECT_TRUE( parcels->selectedFeatureIds().isEmpty() );
  EXPECT_EQ( search->findChild<QLabel *>( "foundPanel" )->text(), "" );

  QTest::mouseClick( ui.search, Qt::LeftButton );
  EXPECT_EQ( parcels->selectedFeatureIds(), QgsFeatureIds( { 0 } ) );
  // Esc on the map, where the user looks at them.
  QApplication::setActiveWindow( &workspace );
  workspace.canvas()->setFocus();
  QTest::keyClick( workspace.canvas(), Qt::Key_Escape );
  EXPECT_TRUE( parcels->selectedFeatureIds().isEmpty() );

  // Hidden with the tab, the window comes back as it was.
  QTest::mouseClick( ui.search, Qt::LeftButton );
  // The window hides with the workspace. Shown again, it keeps its value, its operator and the
  // selection from the last search.
  workspace.hide();
  EXPECT_FALSE( search->isVisible() );
  workspace.show();
  ASSERT_TRUE( search->isVisible() );
  EXPECT_EQ( ui.value->text(), "6401" );
  EXPECT_EQ( ui.operation->currentText(), "<" );
  EXPECT_EQ( parcels->selectedFeatureIds(), QgsFeatureIds( { 0 } ) );

  // A map changed meanwhile is listed anew.
  workspace.hide();
  // A layer added while the workspace is hidden is listed once it shows again, giving two layers
  // in the box.
  map.add_layer( fixture( "map/wells.geojson" ) );
  workspace.show();
  ASSERT_TRUE( search->isVisible() );
  EXPECT_EQ( ui.layer->count(), 2 );
}

// The workspace is destroyed inside the block while both tool windows are visible. The document
// outlives it and must still hold its layer.
TEST( MapWorkspaceLifetime, ClosesWithItsWindowsOpen )
{
  ScriptedPrompter prompter;
  QgsProject project;
  MapDocument map( project, prompter );
  {
    MapWorkspace workspace( map, prompter );
    workspace.show();
    workspace.addLayers( { fixture( "map/parcels.shp" ) } );
    workspace.searchAction()->trigger();
    QTest::mouseClick( workspace.button( "Info" ), Qt::LeftButton );
    const QgsPointXY parcel = workspace.canvas()->getCoordinateTransform()->transform( QgsPointXY( 500040, 250040 ) );
    // The map point is converted by the canvas transform and rounded to a pixel, which is the same
    // conversion pixelOf makes in the fixture.
    QTest::mouseClick( workspace.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, parcel.toQPointF().toPoint() );
    ASSERT_TRUE( workspace.searchWindow()->isVisible() );
    ASSERT_TRUE( workspace.infoWindow()->isVisible() );
  }
  EXPECT_TRUE( map.hasLayers() );
}

// With only a raster, both lists are empty and Search is disabled. Return in the value field runs
// no query, so lastQuery stays empty.
TEST_F( MapWorkspaceTest, SearchOnRastersOnlyIsDisabled )
{
  workspace.addLayers( { fixture( "map/ortho.tif" ) } );
  workspace.searchAction()->trigger();
  FeatureSearchWindow *search = workspace.searchWindow();
  const SearchParts ui( search );
  EXPECT_EQ( ui.layer->count(), 0 );
  EXPECT_EQ( ui.field->count(), 0 );
  EXPECT_FALSE( ui.search->isEnabled() );
  ui.value->setText( "1" );
  QTest::keyClick( ui.value, Qt::Key_Return );
  EXPECT_TRUE( search->lastQuery().isEmpty() );
}

TEST_F( MapWorkspaceTest, OpenMapFileShowsItsNameOrTheError )
{
  QSignalSpy status( &workspace, &MapWorkspace::statusText );
  // Opening the DXF succeeds, puts its file name in the file panel and gives the document four
  // layers.
  EXPECT_TRUE( workspace.openMapFile( fixture( "map/plan.dxf" ) ) );
  EXPECT_EQ( status.last().at( 1 ).toString(), "plan.dxf" );
  EXPECT_EQ( map.layers().size(), 4 );
  EXPECT_TRUE( workspace.searchAction()->isEnabled() );
  // Waits for the canvas to finish drawing before the next open replaces its layers.
  settle();

  // A missing file makes openMapFile return false and report one error starting with the text
  // shown. The document is left empty, with Search disabled.
  EXPECT_FALSE( workspace.openMapFile( fixture( "map/none.shp" ) ) );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors.first().startsWith( "File can't be open\r" ) );
  EXPECT_FALSE( map.hasLayers() );
  EXPECT_FALSE( workspace.searchAction()->isEnabled() );
}

// A map saved by a separate project and document keeps its visible extent of 80 by 80 units.
// Opening it here must show that extent, not the full 280 by 80.
TEST_F( MapWorkspaceTest, AMapOpenedElsewhereShowsItsSavedView )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "map.ttkgp" );
  {
    QgsProject other;
    MapDocument saved( other, prompter );
    saved.add_layer( test::fixture( "map/parcels.shp" ) );
    saved.setVisibleExtent( QgsRectangle( 500100, 250000, 500180, 250080 ) );
    // The inner project and document are destroyed at the end of the block, so only the saved file
    // carries the view.
    saved.save( path );
  }
  map.open_map( path ); // as the project life cycle does
  const QgsRectangle shown = workspace.canvas()->extent();
  EXPECT_TRUE( shown.contains( QgsRectangle( 500100, 250000, 500180, 250080 ) ) );
  EXPECT_LT( shown.width(), 200 ); // not the full extent of 280 x 80
  EXPECT_EQ( workspace.canvas()->mapSettings().destinationCrs().authid(), "EPSG:2180" );
  EXPECT_TRUE( workspace.searchAction()->isEnabled() );

  // Clearing the document disables Search, just as New map does.
  map.clear(); // as a new project does
  EXPECT_FALSE( workspace.searchAction()->isEnabled() );
}

// The points table over the map: drawn on top of the layers, yet no layer
// of the map document (not saved, not exported), hidden from its legend.
class PointsOnMapTest : public MapWorkspaceTest
{
  protected:
    // Two table rows are stored with the northing in x and the easting in y. Passing true to
    // showPoints swaps them, so P1 lands at map (500040, 250040) and P2 at (500240, 250060).
    void SetUp() override
    {
      MapWorkspaceTest::SetUp();
      table.recreate();
      PointRow r;
      r.nr = "P1";
      r.x = 250040; // northing: the swap box is ticked
      r.y = 500040;
      table.append( r );
      r.nr = "P2";
      r.x = 250060;
      r.y = 500240;
      table.append( r );
      workspace.addLayers( { fixture( "map/parcels.shp" ) } );
      workspace.showPoints( table, true );
      settle();
    }

    // The layer underneath the workspace's points layer object, used for its CRS, features and
    // selection.
    QgsVectorLayer *pointsLayer() const { return workspace.pointsLayer()->layer(); }
    PointsTable table;
};

TEST_F( PointsOnMapTest, DrawnOnTopButNoPartOfTheMap )
{
  // The canvas shows two layers with the points first. First is the topmost drawn.
  const QList<QgsMapLayer *> shown = workspace.canvas()->layers();
  ASSERT_EQ( shown.size(), 2 );
  EXPECT_EQ( shown.first(), pointsLayer() );
  // The points layer is absent from the project and from the document's one layer, which is why
  // saving leaves it out.
  EXPECT_FALSE( project.mapLayers().values().contains( pointsLayer() ) );
  EXPECT_EQ( map.layers().size(), 1 );
  EXPECT_EQ( pointsLayer()->crs().authid(), "EPSG:2180" );
  EXPECT_EQ( pointsLayer()->featureCount(), 2 );
  // positionOf returns the swapped position: table x 250040 and y 500040 become map (500040,
  // 250040).
  EXPECT_EQ( workspace.pointsLayer()->positionOf( table.row( 0 ).id ), QgsPointXY( 500040, 250040 ) );

  // The saved map knows nothing of it.
  QTemporaryDir dir;
  map.save( dir.filePath( "map.qgs" ) );
  QFile saved( dir.filePath( "map.qgs" ) );
  ASSERT_TRUE( saved.open( QIODevice::ReadOnly ) );
  // The saved project must not contain the word memory, so no memory-provider layer is written to
  // it.
  EXPECT_FALSE( saved.readAll().contains( "memory" ) );

  // New map: the points stay, the map's layers go.
  workspace.button( "New map" )->click();
  // New map removes the document's layers but keeps the points. With no system left, the points'
  // CRS becomes invalid.
  EXPECT_EQ( workspace.canvas()->layers(), QList<QgsMapLayer *>( { pointsLayer() } ) );
  EXPECT_FALSE( pointsLayer()->crs().isValid() );

  // A map project opened sets the points' system with the map's.
  map.open_map( dir.filePath( "map.qgs" ) );
  EXPECT_EQ( pointsLayer()->crs().authid(), "EPSG:2180" );
  EXPECT_EQ( workspace.canvas()->layers().first(), pointsLayer() );

  // The swap box moves them.
  workspace.setSwapped( false );
  EXPECT_EQ( workspace.pointsLayer()->positionOf( table.row( 0 ).id ), QgsPointXY( 250040, 500040 ) );
}

TEST_F( PointsOnMapTest, TheirLegendEntryHidesAndShowsThem )
{
  QgsLayerTreeView *legend = workspace.pointsLegend();
  ASSERT_TRUE( legend->isVisible() );
  // Space on the points entry's first row toggles its visibility. The canvas drops to one layer,
  // then gets the points back on top.
  legend->setCurrentIndex( legend->model()->index( 0, 0 ) );
  QTest::keyClick( legend, Qt::Key_Space );
  EXPECT_FALSE( workspace.canvas()->layers().contains( pointsLayer() ) );
  EXPECT_EQ( workspace.canvas()->layers().size(), 1 );
  QTest::keyClick( legend, Qt::Key_Space );
  EXPECT_EQ( workspace.canvas()->layers().first(), pointsLayer() );
}

TEST_F( PointsOnMapTest, ShowPointHighlightsAndPansOnlyWhenOutsideTheView )
{
  const qint64 p1 = table.row( 0 ).id;
  const qint64 p2 = table.row( 1 ).id;
  // The view spans eastings 500000 to 500100. P1 at 500040 lies inside it, and P2 at 500240 lies
  // outside.
  workspace.canvas()->setExtent( QgsRectangle( 500000, 250000, 500100, 250080 ) );
  const QgsPointXY centre = workspace.canvas()->center();

  // A point already in view is selected without panning, so the centre stays exactly equal.
  workspace.showPoint( p1 ); // in view: highlighted, the view stays
  EXPECT_EQ( pointsLayer()->selectedFeatureIds(), QgsFeatureIds( { workspace.pointsLayer()->featureOf( p1 ) } ) );
  EXPECT_EQ( workspace.canvas()->center(), centre );

  // A point outside the view is selected and the canvas pans so it is contained.
  workspace.showPoint( p2 ); // outside: the map pans to it
  EXPECT_TRUE( workspace.canvas()->extent().contains( QgsPointXY( 500240, 250060 ) ) );
  EXPECT_EQ( pointsLayer()->selectedFeatureIds(), QgsFeatureIds( { workspace.pointsLayer()->featureOf( p2 ) } ) );

  // zoomToPoint centres on P1 at a scale of about 1:500.
  workspace.zoomToPoint( p1 );
  EXPECT_NEAR( workspace.canvas()->center().x(), 500040, 0.01 );
  EXPECT_NEAR( workspace.canvas()->scale(), 500, 1 );
}

TEST_F( PointsOnMapTest, AClickOnAPointInInfoModeReportsIt )
{
  QSignalSpy clicked( &workspace, &MapWorkspace::pointClicked );
  workspace.button( "Info" )->click();
  // The click lands one map unit from P2 and still picks it. pointClicked carries P2's row id.
  QTest::mouseClick( workspace.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixelOf( QgsPointXY( 500241, 250061 ) ) );
  ASSERT_EQ( clicked.count(), 1 );
  EXPECT_EQ( clicked.first().at( 0 ).toLongLong(), table.row( 1 ).id );
  FeatureInfoWindow *info = workspace.infoWindow();
  ASSERT_TRUE( info->isVisible() );
  // The grid's columns, X and Y as the grid writes them (x is the northing here).
  EXPECT_EQ( info->windowTitle(), "Points: P2" );
  // The rows are pairs of column name and value. X shows the table's x, 250060, written with
  // grouping and two decimals. Empty H and code give empty texts.
  const QStringList expected = { "No", "P2", "X", "250,060.00", "Y", "500,240.00", "H", "", "Desc./Code", "" };
  QStringList shown;
  for ( int row = 0; row < info->attributes()->rowCount(); ++row )
    shown << info->attributes()->item( row, 0 )->text() << info->attributes()->item( row, 1 )->text();
  EXPECT_EQ( shown, expected );

  // Beside the points, the map's features are found as before.
  QTest::mouseClick( workspace.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixelOf( QgsPointXY( 500140, 250020 ) ) );
  EXPECT_EQ( clicked.count(), 1 );
  EXPECT_EQ( info->windowTitle(), "parcels.shp: Nowak" );
}

TEST( PointInfo, WrittenAsTheGridWritesThemInEitherLanguage )
{
  PointRow row;
  row.nr = "12";
  row.x = 5500000.1;
  row.y = 6500000.257;
  row.h = 101.5;
  row.code = "slup";
  // Each case sets the default locale and gives the expected texts for x, y and h. The rows are
  // number, X, Y, H and code, in that order.
  for ( const auto &c : test::gridNumberCases() )
  {
    QLocale::setDefault( c.locale );
    const auto rows = MapWorkspace::pointInfoRows( row );
    ASSERT_EQ( rows.size(), 5 );
    EXPECT_EQ( rows.at( 1 ).second, QString::fromUtf8( c.x ) );
    EXPECT_EQ( rows.at( 2 ).second, QString::fromUtf8( c.y ) );
    EXPECT_EQ( rows.at( 3 ).second, QString::fromUtf8( c.h ) );
    EXPECT_EQ( rows.at( 4 ).second, "slup" );
  }
  // Restores the process-wide default locale for the tests that follow.
  QLocale::setDefault( QLocale::c() );
}

TEST_F( PointsOnMapTest, ReadoutNamesTheAxesAsTheGridDoes )
{
  // With the flag true, X and Y exchange so the readout names the axes the way the table does.
  // With false, the easting is X.
  EXPECT_EQ( MapWorkspace::positionText( QgsPointXY( 500040, 250040 ), true ), "X : 250040.0000 | Y : 500040.0000" );
  EXPECT_EQ( MapWorkspace::positionText( QgsPointXY( 500040, 250040 ), false ), "X : 500040.0000 | Y : 250040.0000" );
  QSignalSpy status( &workspace, &MapWorkspace::statusText );
  QTest::mouseMove( workspace.canvas()->viewport(), pixelOf( QgsPointXY( 500040, 250040 ) ) );
  ASSERT_FALSE( status.isEmpty() );
  EXPECT_EQ( status.last().at( 0 ).toInt(), int( MapWorkspace::PositionPanel ) );
  // The fixture swaps the points, so the readout over (500040, 250040) starts with the northing, X
  // : 2500….
  EXPECT_TRUE( status.last().at( 1 ).toString().startsWith( "X : 2500" ) ) << status.last().at( 1 ).toString().toStdString();
}

TEST_F( PointsOnMapTest, ScaleIsShownAndTakesATypedOne )
{
  QgsScaleWidget *scale = workspace.scaleWidget();
  // The scale widget mirrors the canvas to within 1.
  EXPECT_NEAR( scale->scale(), workspace.canvas()->scale(), 1 );
  QLineEdit *edit = scale->findChild<QgsScaleComboBox *>()->lineEdit();
  edit->selectAll();
  // A typed 1:2000 followed by Return sets the canvas scale. One Zoom in then halves it to about
  // 1:1000 in the widget.
  QTest::keyClicks( edit, "1:2000" );
  QTest::keyClick( edit, Qt::Key_Return );
  EXPECT_NEAR( workspace.canvas()->scale(), 2000, 1 );
  QTest::mouseClick( workspace.button( "Zoom in" ), Qt::LeftButton );
  EXPECT_NEAR( scale->scale(), 1000, 1 );
}

TEST_F( PointsOnMapTest, MeasuresDistanceAndAreaAndEscClears )
{
  QSignalSpy status( &workspace, &MapWorkspace::statusText );
  workspace.canvas()->setExtent( QgsRectangle( 500000, 250000, 500300, 250100 ) );
  QWidget *viewport = workspace.canvas()->viewport();
  // Before a Measure button is pressed, the canvas tool is not a measuring one.
  auto *tool = dynamic_cast<MapToolMeasure *>( workspace.canvas()->mapTool() );
  EXPECT_EQ( tool, nullptr );

  workspace.button( "Measure distance" )->click();
  tool = dynamic_cast<MapToolMeasure *>( workspace.canvas()->mapTool() );
  ASSERT_NE( tool, nullptr );
  // a to b runs 60 units north and b to c runs 80 units east, for a distance of 140.
  const QPoint a = pixelOf( QgsPointXY( 500000, 250000 ) );
  const QPoint b = pixelOf( QgsPointXY( 500000, 250060 ) );
  const QPoint c = pixelOf( QgsPointXY( 500080, 250060 ) );
  for ( const QPoint &p : { a, b, c } )
    QTest::mouseClick( viewport, Qt::LeftButton, Qt::NoModifier, p );
  // The right click ends the line at c. The tolerance of three pixels in map units allows for
  // rounding each click to a pixel.
  QTest::mouseClick( viewport, Qt::RightButton, Qt::NoModifier, c );
  const double pixel = workspace.canvas()->mapUnitsPerPixel();
  EXPECT_NEAR( tool->measure(), 140, 3 * pixel );
  EXPECT_TRUE( status.last().at( 1 ).toString().startsWith( "Distance: 1" ) ) << status.last().at( 1 ).toString().toStdString();
  EXPECT_TRUE( status.last().at( 1 ).toString().endsWith( " m" ) );

  // Esc drops the vertices and clears the status text.
  QTest::keyClick( viewport, Qt::Key_Escape );
  EXPECT_TRUE( tool->vertices().isEmpty() );
  EXPECT_EQ( status.last().at( 1 ).toString(), "" );

  workspace.button( "Measure area" )->click();
  tool = dynamic_cast<MapToolMeasure *>( workspace.canvas()->mapTool() );
  ASSERT_NE( tool, nullptr );
  // The same three points as a polygon form a right triangle with legs 60 and 80. Its area is 2400
  // and its perimeter is 60 + 80 + 100 = 240. The area tolerance scales with side length times
  // pixel error.
  for ( const QPoint &p : { a, b, c } )
    QTest::mouseClick( viewport, Qt::LeftButton, Qt::NoModifier, p );
  EXPECT_NEAR( tool->measure(), 60 * 80 / 2.0, 200 * pixel );
  EXPECT_NEAR( tool->perimeter(), 60 + 80 + 100, 3 * pixel );
  EXPECT_TRUE( status.last().at( 1 ).toString().startsWith( "Area: " ) );
}

TEST( MeasureTexts, AreaInSquareMetresAndHectaresWithThePerimeter )
{
  QLocale::setDefault( QLocale::c() );
  // Distance is written with two decimals in metres: 140.004 becomes 140.00.
  EXPECT_EQ( MapToolMeasure::distanceText( 140.004 ), "Distance: 140.00 m" );
  // Area is shown in m² with grouping and in hectares, m² / 10000, to four decimals: 12345.678
  // gives 1.2346 ha and 2400 gives 0.2400 ha.
  EXPECT_EQ( MapToolMeasure::areaText( 12345.678, 456.78 ), QStringLiteral( "Area: 12,345.68 m² (1.2346 ha), perimeter: 456.78 m" ) );
  EXPECT_EQ( MapToolMeasure::areaText( 2400, 240 ), QStringLiteral( "Area: 2,400.00 m² (0.2400 ha), perimeter: 240.00 m" ) );
}

// A click within a few pixels of a point of the table or a vertex of the
// map takes that very point: the measure runs between known points.
TEST_F( PointsOnMapTest, MeasuringSnapsToPointsAndVertices )
{
  // The view starts a little before the parcels' corner so that every aimed point lies inside it.
  workspace.canvas()->setExtent( QgsRectangle( 499990, 249990, 500300, 250100 ) );
  QWidget *viewport = workspace.canvas()->viewport();
  QTest::mouseClick( workspace.button( "Measure area" ), Qt::LeftButton );
  auto *tool = dynamic_cast<MapToolMeasure *>( workspace.canvas()->mapTool() );
  ASSERT_NE( tool, nullptr );
  // Each click is 3 pixels right and 2 up from its target, close enough to snap.
  const QPoint off( 3, -2 ); // a few pixels beside what is aimed at
  // P1 of the table, then two corners of the first parcel.
  for ( const QgsPointXY &aim : { QgsPointXY( 500040, 250040 ), QgsPointXY( 500080, 250000 ), QgsPointXY( 500080, 250080 ) } )
  {
    // The pointer is moved to the spot before the click at the same spot.
    QTest::mouseMove( viewport, pixelOf( aim ) + off );
    QTest::mouseClick( viewport, Qt::LeftButton, Qt::NoModifier, pixelOf( aim ) + off );
  }
  const QVector<QgsPointXY> expected = { QgsPointXY( 500040, 250040 ), QgsPointXY( 500080, 250000 ), QgsPointXY( 500080, 250080 ) };
  // The stored vertices are the exact aimed points, not the clicked pixels. The triangle has an
  // 80-unit side on easting 500080 and lies 40 units from it, so its area is 80 × 40 / 2 = 1600.
  EXPECT_EQ( tool->vertices(), expected );
  EXPECT_DOUBLE_EQ( tool->measure(), 1600 );
  // Two sides are hypot(40, 40) ≈ 56.57 each, giving a perimeter of about 193.14.
  EXPECT_NEAR( tool->perimeter(), 80 + 2 * std::hypot( 40.0, 40.0 ), 1e-6 );

  // Far from anything, the click stays where it was made.
  QTest::keyClick( viewport, Qt::Key_Escape );
  // This point is 10 units west and 30 south of the nearest parcel corner, too far to snap. The
  // vertex stays within one pixel of the click.
  const QgsPointXY open( 500290, 250050 );
  QTest::mouseClick( viewport, Qt::LeftButton, Qt::NoModifier, pixelOf( open ) );
  ASSERT_EQ( tool->vertices().size(), 1 );
  EXPECT_NEAR( tool->vertices().first().x(), open.x(), workspace.canvas()->mapUnitsPerPixel() );
  EXPECT_NE( tool->vertices().first(), QgsPointXY( 500280, 250080 ) );
}

// Own objects rather than the fixture, so the map can be set to EPSG 4326 before anything is
// added.
TEST( MeasureOnTheEllipsoid, AGeographicSystemGivesMetres )
{
  ScriptedPrompter prompter;
  QgsProject project;
  MapDocument map( project, prompter );
  MapWorkspace workspace( map, prompter );
  map.setEpsg( 4326 );
  workspace.resize( 600, 400 );
  workspace.show();
  workspace.canvas()->setExtent( QgsRectangle( 20.9, 51.9, 21.1, 52.1 ) );
  workspace.button( "Measure distance" )->click();
  auto *tool = dynamic_cast<MapToolMeasure *>( workspace.canvas()->mapTool() );
  ASSERT_NE( tool, nullptr );
  const auto pixel = [&]( double lon, double lat ) {
    const QgsPointXY p = workspace.canvas()->getCoordinateTransform()->transform( QgsPointXY( lon, lat ) );
    return QPoint( qRound( p.x() ), qRound( p.y() ) );
  };
  // Two clicks on one meridian, 0.1 degree of latitude apart.
  QTest::mouseClick( workspace.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel( 21.0, 51.95 ) );
  QTest::mouseClick( workspace.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel( 21.0, 52.05 ) );
  // A tenth of a degree of latitude is about 11.1 km.
  EXPECT_NEAR( tool->measure(), 11130, 60 );
}

} // namespace

#ifdef Q_OS_UNIX
TEST_F( MapWorkspaceTest, ALongReadKeepsTheMapDrawingAndCancelLeavesItAsItWas )
{
  // A vector layer is added first, and its count is recorded. The cancelled read must leave the
  // document with exactly that many layers.
  ASSERT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
  const int layersBefore = map.layers().size();
  // A drawing reader that takes its time, as one on a very large drawing does.
  QTemporaryDir dir;
  const QString script = dir.filePath( "slow-reader.sh" );
  // The reader program is replaced by a script that sleeps 30 seconds, so the read lasts until it
  // is cancelled.
  test::writeFile( script, "#!/bin/sh\nexec sleep 30\n" );
  QFile::setPermissions( script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  DxfReader slowReader;
  slowReader.setProgram( script );
  map.setDxfReader( slowReader );

  test::PaintCounter counter;
  workspace.canvas()->viewport()->installEventFilter( &counter );
  int paintsWhileReading = -1;
  bool progressShown = false;
  QTimer look;
  look.setSingleShot( true );
  QTimer cancel;
  cancel.setSingleShot( true );
  int paintsAtLook = 0;
  // The timers can only fire while the click's read is running if events are processed meanwhile.
  // The first one records whether the progress window shows, counts paints so far, asks for a
  // repaint, and starts the cancel timer.
  QObject::connect( &look, &QTimer::timeout, [&] {
    progressShown = workspace.progressWindow()->isVisible();
    paintsAtLook = counter.paints;
    workspace.canvas()->viewport()->update();
    cancel.start( 500 );
  } );
  // Paints between the two timers show the canvas kept drawing during the read. Then Cancel is
  // clicked in the progress window.
  QObject::connect( &cancel, &QTimer::timeout, [&] {
    paintsWhileReading = counter.paints - paintsAtLook;
    QTest::mouseClick( workspace.progressWindow()->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ), Qt::LeftButton );
  } );
  look.start( 500 );
  prompter.filesAnswers.enqueue( { fixture( "map/plan.dxf" ) } );
  QElapsedTimer took;
  took.start();
  QTest::mouseClick( workspace.button( gt( "Add layer" ) ), Qt::LeftButton );

  EXPECT_TRUE( progressShown );
  EXPECT_GT( paintsWhileReading, 0 );
  // Finishing in under 10 seconds means Cancel ended the 30-second read. The progress window is
  // hidden, the layer count is unchanged, and no error was reported.
  EXPECT_LT( took.elapsed(), 10000 );
  EXPECT_FALSE( workspace.progressWindow()->isVisible() );
  EXPECT_EQ( map.layers().size(), layersBefore );
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
}
#endif

#ifdef Q_OS_UNIX
TEST_F( MapWorkspaceTest, AStoredMapsLongDrawingIsReadUnderTheProgressWindowAndCancelKeepsTheRest )
{
  QTemporaryDir dir;
  // The drawing is copied into the temporary folder so the saved map refers to a copy beside it.
  ASSERT_TRUE( QFile::copy( fixture( "map/plan.dxf" ), dir.filePath( "plan.dxf" ) ) );
  const QString path = dir.filePath( "map.ttkgp" );
  {
    QgsProject other;
    MapDocument saved( other, prompter );
    ASSERT_EQ( saved.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
    ASSERT_EQ( saved.add_layer( dir.filePath( "plan.dxf" ) ), MapDocument::AddStatus::Added );
    saved.save( path );
  }
  // The stored bytes are kept so the test can later show that opening did not rewrite the file.
  const QByteArray stored = test::readFile( path );
  QTemporaryDir scripts;
  const QString script = scripts.filePath( "slow-reader.sh" );
  test::writeFile( script, "#!/bin/sh\nexec sleep 30\n" );
  QFile::setPermissions( script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  DxfReader slowReader;
  slowReader.setProgram( script );
  map.setDxfReader( slowReader );

  bool progressShown = false;
  QTimer cancel;
  cancel.setSingleShot( true );
  QObject::connect( &cancel, &QTimer::timeout, [&] {
    progressShown = workspace.progressWindow()->isVisible();
    QTest::mouseClick( workspace.progressWindow()->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ), Qt::LeftButton );
  } );
  // Cancel is pressed half a second into opening, while the slow reader still runs.
  cancel.start( 500 );
  QElapsedTimer took;
  took.start();
  const bool opened = workspace.openMapFile( path );
  // The default reader is set back before the second open.
  map.setDxfReader( DxfReader() );

  // A cancelled drawing does not fail the open as a whole.
  ASSERT_TRUE( opened );
  EXPECT_TRUE( progressShown );
  EXPECT_LT( took.elapsed(), 10000 );
  EXPECT_FALSE( workspace.progressWindow()->isVisible() );
  // The other layers are read; the drawing is kept as stored, greyed, empty.
  int drawingLayers = 0;
  bool wellsRead = false;
  for ( QgsMapLayer *layer : map.layers() )
  {
    // Each drawing layer must be marked unavailable and hold no features. The other vector layer
    // must be valid and have features.
    if ( DxfLayers::isDxfLayer( layer ) )
    {
      ++drawingLayers;
      EXPECT_TRUE( map.isUnavailable( layer ) ) << layer->name().toStdString();
      EXPECT_EQ( qobject_cast<QgsVectorLayer *>( layer )->featureCount(), 0 );
    }
    else if ( auto *vector = qobject_cast<QgsVectorLayer *>( layer ) )
      wellsRead = wellsRead || ( vector->isValid() && vector->featureCount() > 0 );
  }
  EXPECT_GT( drawingLayers, 0 );
  EXPECT_TRUE( wellsRead );
  // Exactly one information message tells of the cancel and names the drawing's path in native
  // separators.
  ASSERT_EQ( prompter.informations.size(), 1 );
  EXPECT_TRUE( prompter.informations[0].contains( "Reading the map was cancelled" ) );
  EXPECT_TRUE( prompter.informations[0].contains( QDir::toNativeSeparators( dir.filePath( "plan.dxf" ) ) ) );
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
  // Opening wrote nothing.
  EXPECT_EQ( test::readFile( path ), stored );

  // Read without Cancel, the drawing is there.
  prompter.informations.clear();
  // Opened again with the default reader, no information is shown and the drawing layers hold
  // features.
  ASSERT_TRUE( workspace.openMapFile( path ) );
  EXPECT_TRUE( prompter.informations.isEmpty() ) << prompter.informations.join( '\n' ).toStdString();
  qint64 drawn = 0;
  for ( QgsMapLayer *layer : map.layers() )
    if ( DxfLayers::isDxfLayer( layer ) )
    {
      EXPECT_FALSE( map.isUnavailable( layer ) );
      drawn += qobject_cast<QgsVectorLayer *>( layer )->featureCount();
    }
  EXPECT_GT( drawn, 0 );
}
#endif

TEST_F( MapWorkspaceTest, ALayerWhoseFileWasNotFoundIsGreyedAndFoundAgainFromTheLegend )
{
  QTemporaryDir dir;
  // The shapefile's five files are copied so they can be moved after the map is saved.
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir.filePath( QStringLiteral( "parcels." ) + ext ) );
  const QString path = dir.filePath( "map.ttkgp" );
  {
    QgsProject other;
    MapDocument saved( other, prompter );
    ASSERT_EQ( saved.add_layer( dir.filePath( "parcels.shp" ) ), MapDocument::AddStatus::Added );
    saved.save( path );
  }
  QDir( dir.path() ).mkdir( "moved" );
  // The files are moved into a subfolder, so the saved path no longer finds them.
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::rename( dir.filePath( QStringLiteral( "parcels." ) + ext ), dir.filePath( QStringLiteral( "moved/parcels." ) + ext ) );

  // The open still succeeds and reports the missing file in one information message.
  ASSERT_TRUE( workspace.openMapFile( path ) );
  ASSERT_EQ( prompter.informations.size(), 1 );
  QgsVectorLayer *parcels = map.vectorLayer( "parcels.shp" );
  ASSERT_NE( parcels, nullptr );
  QAbstractItemModel *model = workspace.legend()->model();
  const QModelIndex row = workspace.legend()->node2index( project.layerTreeRoot()->findLayer( parcels ) );
  ASSERT_TRUE( row.isValid() );
  // The legend row shows the old path in native separators and uses the palette's disabled text
  // colour.
  EXPECT_TRUE( model->data( row ).toString().contains( QDir::toNativeSeparators( dir.filePath( "parcels.shp" ) ) ) );
  const QColor shown = model->data( row, Qt::ForegroundRole ).value<QBrush>().color();
  EXPECT_EQ( shown, QPalette().color( QPalette::Disabled, QPalette::Text ) );

  // Right-click on the layer, "Find the file ...", the file in its new place.
  prompter.fileAnswers.enqueue( dir.filePath( "moved/parcels.shp" ) );
  QWidget *viewport = workspace.legend()->viewport();
  // On the name, which runs past the legend's edge with the path.
  const QPoint at( viewport->width() - 20, workspace.legend()->visualRect( row ).center().y() );
  QTest::mouseClick( viewport, Qt::LeftButton, Qt::NoModifier, at );
  QString firstEntry;
  QTimer inMenu;
  inMenu.setSingleShot( true );
  // The context menu blocks inside sendEvent, so this timer runs while it is open. It reads the
  // first entry, then presses Down and Return in the menu.
  QObject::connect( &inMenu, &QTimer::timeout, [&] {
    auto *menu = qobject_cast<QMenu *>( QApplication::activePopupWidget() );
    ASSERT_NE( menu, nullptr );
    firstEntry = menu->actions().value( 0 )->text();
    QTest::keyClick( menu, Qt::Key_Down );
    QTest::keyClick( menu, Qt::Key_Return );
  } );
  inMenu.start( 50 );
  QContextMenuEvent rightClick( QContextMenuEvent::Mouse, at, viewport->mapToGlobal( at ) );
  QApplication::sendEvent( viewport, &rightClick );

  // The first entry was Find the file, and choosing an entry raised no error.
  EXPECT_EQ( firstEntry, gt( "Find the file ..." ) );
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
  // The layer is looked up again by name, so the checks see whatever layer the document now holds
  // under it.
  parcels = map.vectorLayer( "parcels.shp" );
  ASSERT_NE( parcels, nullptr );
  EXPECT_TRUE( parcels->isValid() );
  EXPECT_GT( parcels->featureCount(), 0 );
  EXPECT_FALSE( map.isUnavailable( parcels ) );
  const QModelIndex again = workspace.legend()->node2index( project.layerTreeRoot()->findLayer( parcels ) );
  // Once the file is found, the layer is valid, not unavailable, and its legend text is back to
  // the bare file name.
  EXPECT_EQ( model->data( again ).toString(), "parcels.shp" );
}
