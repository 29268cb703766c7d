// The points grid and the map in step, driven through the real widgets: the
// points follow what is typed and deleted in the grid for both states of the
// swap box, a row chosen in the grid is shown on the map, a point clicked on
// the map becomes the current row, and numbers used twice are marked.
#include "app/PointsGrid.h"
#include "app/PointsModel.h"
#include "app/Workspace.h"
#include "map/FeatureInfoWindow.h"
#include "map/MapWorkspace.h"
#include "map/FeatureSearchWindow.h"
#include "map/PointsLayer.h"
#include "project/PointsTable.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "MainWindowParts.h"

#include <QAbstractButton>
#include <QGraphicsScene>
#include <qgsvertexmarker.h>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <qgsmapcanvas.h>
#include <qgsmaptopixel.h>
#include <qgsvectorlayer.h>

using namespace vermo;

namespace {

// Fixture for each test: an empty points table with swap ticked and a map EPSG set, and a shown
// MainWindow over that Workspace whose widgets are looked up once. The members are built in
// declaration order, so prompter must come before ws, which takes it.
class PointsOnMapWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      // The C locale makes the grid parse and show numbers the same way on every machine, so typed
      // values such as "5600100" and "12,5" mean what the tests expect.
      QLocale::setDefault( QLocale::c() );
      // The box starts ticked. PointsFollowTheGridForBothSwapStates clicks it only when a case
      // needs the other state.
      ws.setSwap( true );
      ws.map().setEpsg( 2177 );
      // The table is emptied before the window is built, so the grid and the points layer start
      // with no rows.
      ws.points().recreate();
      mainWindow = std::make_unique<MainWindow>( ws, prompter );
      mainWindow->resize( 900, 600 );
      mainWindow->show();
      // As after opening a project: the tabs instead of the start page.
      test::showProjectTabs( *mainWindow );
      // Key clicks sent by QTest reach the focus widget only when this window is active.
      QApplication::setActiveWindow( mainWindow.get() );
      tabs = test::projectTabs( *mainWindow );
      pointsTab = test::part<QWidget>( mainWindow.get(), "pointsTab" );
      map = test::mapWorkspace( *mainWindow );
      swapBox = test::part<QCheckBox>( mainWindow.get(), "swapBox" );
      grid = test::pointsGrid( *mainWindow );
      // The cast holds only while the grid's model is the PointsModel itself; every model->index()
      // call in the tests depends on that.
      model = static_cast<PointsModel *>( grid->model() );
      canvas = map->canvas();
    }

    QgsVectorLayer *layer() const { return map->pointsLayer()->layer(); }
    // The map position drawn for a row, found by the row's id. It is empty when the layer holds no
    // feature for that id, for example while Y is still missing.
    std::optional<QgsPointXY> drawnAt( int row ) const { return map->pointsLayer()->positionOf( ws.points().row( row ).id ); }

    void addPoint( const char *nr, double x, double y )
    {
      PointRow r;
      r.nr = nr;
      r.x = x;
      r.y = y;
      ws.points().append( r );
    }

    // Once a key has opened a cell editor inside the grid, that editor has focus and must receive
    // the next characters; otherwise keys go to the grid itself.
    QWidget *keyTarget() const
    {
      QWidget *focus = QApplication::focusWidget();
      return focus && grid->isAncestorOf( focus ) ? focus : grid;
    }
    void key( int k, Qt::KeyboardModifiers mods = Qt::NoModifier ) { QTest::keyClick( keyTarget(), static_cast<Qt::Key>( k ), mods ); }
    void type( const QString &text )
    {
      // toLatin1 is enough only for Latin-1 text; the tests type digits and commas.
      for ( const QChar c : text )
        QTest::keyClick( keyTarget(), c.toLatin1() );
    }
    // The centre is in viewport coordinates, which is what clicks on grid->viewport() need.
    QPoint cellCenter( int row, int column ) { return grid->visualRect( model->index( row, column ) ).center(); }

    ScriptedPrompter prompter;
    Workspace ws { prompter };
    std::unique_ptr<MainWindow> mainWindow;
    QTabWidget *tabs = nullptr;
    QWidget *pointsTab = nullptr;
    MapWorkspace *map = nullptr;
    QCheckBox *swapBox = nullptr;
    PointsGrid *grid = nullptr;
    PointsModel *model = nullptr;
    QgsMapCanvas *canvas = nullptr;
};

// Typed X 5600100 and Y 7500200 are drawn at (7500200, 5600100) when the box is ticked and at
// (5600100, 7500200) when it is not: ticked, the map's easting comes from the typed Y.
TEST_F( PointsOnMapWindowTest, PointsFollowTheGridForBothSwapStates )
{
  struct Case
  {
      const char *what;
      bool swapped;
      QgsPointXY expected;
  } const cases[] = {
    { "ticked: X is the northing", true, QgsPointXY( 7500200, 5600100 ) },
    { "unticked: X is the easting", false, QgsPointXY( 5600100, 7500200 ) },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    // The point from the previous case is removed so the feature counts start at zero.
    ws.points().recreate();
    if ( swapBox->isChecked() != c.swapped )
      QTest::mouseClick( swapBox, Qt::LeftButton, Qt::NoModifier, QPoint( 8, swapBox->height() / 2 ) );
    ASSERT_EQ( ws.swap(), c.swapped );
    EXPECT_EQ( layer()->featureCount(), 0 );

    grid->setFocus();
    // The test expects Down and then the typed keys to start the first row, with each Return
    // moving on so that the three values land in Nr, X and Y.
    key( Qt::Key_Down );
    type( "7" );
    key( Qt::Key_Return );
    type( "5600100" );
    key( Qt::Key_Return );
    // With only X filled, the row exists but has no feature on the layer.
    EXPECT_EQ( layer()->featureCount(), 0 ); // no Y yet: not drawn
    type( "7500200" );
    key( Qt::Key_Return );
    ASSERT_EQ( ws.points().count(), 1 );
    ASSERT_EQ( layer()->featureCount(), 1 );
    EXPECT_EQ( drawnAt( 0 ), c.expected );

    // Ctrl+Delete asks for confirmation; the queued true accepts it.
    prompter.confirmAnswers << true;
    grid->setCurrentIndex( model->index( 0, PointsModel::ColNr ) );
    key( Qt::Key_Delete, Qt::ControlModifier );
    EXPECT_EQ( ws.points().count(), 0 );
    EXPECT_EQ( layer()->featureCount(), 0 );
  }
}

TEST_F( PointsOnMapWindowTest, AGridRowShowsItsPointOnTheMap )
{
  // With swap ticked these are drawn at (7500000, 5600000) and (7504000, 5603000).
  addPoint( "1", 5600000, 7500000 );
  addPoint( "2", 5603000, 7504000 );
  tabs->setCurrentWidget( map );
  // The canvas gets its size in this first layout; setExtent before it would act on a canvas with
  // no size.
  QApplication::processEvents(); // the tab's first layout
  // The view covers 7499900..7500100 by 5599900..5600100, which holds point 1 but not point 2. The
  // check after the click therefore proves that the view moved.
  canvas->setExtent( QgsRectangle( 7499900, 5599900, 7500100, 5600100 ) );
  tabs->setCurrentWidget( pointsTab );

  grid->setFocus();
  // A click on the Code cell of row 1 (point "2") makes it the current row without opening an
  // editor on the number.
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 1, PointsModel::ColCode ) );
  EXPECT_TRUE( canvas->extent().contains( QgsPointXY( 7504000, 5603000 ) ) ) << canvas->extent().toString().toStdString();
  // The selection on the layer is exactly the one feature of the chosen row.
  EXPECT_EQ( layer()->selectedFeatureIds(), QgsFeatureIds( { map->pointsLayer()->featureOf( ws.points().row( 1 ).id ) } ) );

  // A double click on the row's indicator zooms to the point on the Map tab.
  QHeaderView *indicator = grid->verticalHeader();
  // The middle of row 0's header section, in the header viewport's coordinates.
  const QPoint first( indicator->width() / 2, indicator->sectionViewportPosition( 0 ) + indicator->sectionSize( 0 ) / 2 );
  QTest::mouseDClick( indicator->viewport(), Qt::LeftButton, Qt::NoModifier, first );
  EXPECT_EQ( tabs->currentWidget(), map );
  EXPECT_NEAR( canvas->center().x(), 7500000, 0.01 );
  EXPECT_NEAR( canvas->center().y(), 5600000, 0.01 );
  // The double click must zoom in as well as centre: the scale has to fall to 501 or below.
  EXPECT_LE( canvas->scale(), 501 );
}

TEST_F( PointsOnMapWindowTest, APointClickedOnTheMapBecomesTheCurrentRow )
{
  // The three points lie within about 100 map units of each other, so the click must pick the
  // nearest one and not just any feature in reach.
  addPoint( "1", 5600000, 7500000 );
  addPoint( "2", 5600050, 7500080 );
  addPoint( "3", 5600090, 7500010 );
  tabs->setCurrentWidget( map );
  QApplication::processEvents(); // the tab's first layout
  canvas->setExtent( QgsRectangle( 7499950, 5599950, 7500150, 5600150 ) );
  map->button( "Info" )->click();
  // The map-to-pixel transform reflects the extent just set, so it has to be read after setExtent.
  const QgsPointXY pixel = canvas->getCoordinateTransform()->transform( QgsPointXY( 7500080, 5600050 ) );
  QTest::mouseClick( canvas->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( qRound( pixel.x() ), qRound( pixel.y() ) ) );
  ASSERT_TRUE( grid->currentIndex().isValid() );
  // Row 1 is point "2", whose map position was clicked.
  EXPECT_EQ( grid->currentIndex().row(), 1 );
  EXPECT_EQ( ws.points().row( grid->currentIndex().row() ).nr, "2" );
}

// Info and Search are tools of the Map tab: they leave with it and come
// back with it, showing what they showed.
TEST_F( PointsOnMapWindowTest, InfoAndSearchBelongToTheMapTab )
{
  addPoint( "7", 5600000, 7500000 );
  // The chooser returns the layer's own EPSG, so adding the shapefile asks no question.
  ws.map().setCrsChooser( []( int layerEpsg, const QString & ) { return layerEpsg; } );
  ws.map().add_layer( vermo::test::fixture( "map/parcels.shp" ) );
  QTabBar *tabBar = tabs->tabBar();
  // Clicking the tab bar follows the path a person's click takes, unlike setCurrentWidget.
  const auto clickTab = [&]( int index ) { QTest::mouseClick( tabBar, Qt::LeftButton, Qt::NoModifier, tabBar->tabRect( index ).center() ); };
  clickTab( 1 );
  ASSERT_EQ( tabs->currentWidget(), map );
  QApplication::processEvents();
  // A view of 100 units around point 7; the checks at the end use it to show that the view was not
  // refit.
  canvas->setExtent( QgsRectangle( 7499950, 5599950, 7500050, 5600050 ) );
  QTest::mouseClick( map->button( "Info" ), Qt::LeftButton );
  const QgsPointXY pixel = canvas->getCoordinateTransform()->transform( QgsPointXY( 7500000, 5600000 ) );
  QTest::mouseClick( canvas->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( qRound( pixel.x() ), qRound( pixel.y() ) ) );
  // Ctrl+S on the main window is expected to open the search window here.
  QTest::keyClick( mainWindow.get(), Qt::Key_S, Qt::ControlModifier );
  FeatureInfoWindow *info = map->infoWindow();
  FeatureSearchWindow *search = map->searchWindow();
  ASSERT_TRUE( info->isVisible() );
  ASSERT_TRUE( search->isVisible() );
  // The title is the layer name followed by the clicked point's number.
  EXPECT_EQ( info->windowTitle(), "Points: 7" );
  auto *value = search->findChild<QLineEdit *>( QStringLiteral( "valueEdit" ) );
  ASSERT_NE( value, nullptr );
  QTest::keyClicks( value, "Nowak" );

  clickTab( 0 );
  EXPECT_EQ( tabs->currentWidget(), pointsTab );
  EXPECT_FALSE( info->isVisible() );
  EXPECT_FALSE( search->isVisible() );

  clickTab( 1 );
  EXPECT_TRUE( info->isVisible() );
  EXPECT_TRUE( search->isVisible() );
  EXPECT_EQ( info->windowTitle(), "Points: 7" );
  EXPECT_EQ( value->text(), "Nowak" );
  // The view stayed where it was.
  EXPECT_TRUE( canvas->extent().contains( QgsPointXY( 7500000, 5600000 ) ) );
  // A width under 1000 shows that the view was not refit to the points or the parcels on return.
  EXPECT_LT( canvas->extent().width(), 1000 );

  // Closed by the user, a window stays closed over both tabs.
  info->close();
  clickTab( 0 );
  clickTab( 1 );
  EXPECT_FALSE( info->isVisible() );
  EXPECT_TRUE( search->isVisible() );
}

TEST_F( PointsOnMapWindowTest, DuplicateNumbersAreMarkedAndCounted )
{
  auto *count = mainWindow->findChild<QAbstractButton *>( "duplicatesCount" );
  ASSERT_NE( count, nullptr );
  // Rows 1 and 2 share "2", so the count is 2 and only those rows' Nr cells get a background.
  for ( const char *nr : { "1", "2", "2", "3" } )
    addPoint( nr, 5600000, 7500000 );
  // The count and the marks are updated through the event loop, so it has to run before the
  // checks.
  QApplication::processEvents();
  EXPECT_EQ( count->text(), "Duplicate numbers: 2" );
  for ( int row = 0; row < 4; ++row )
  {
    const bool marked = row == 1 || row == 2;
    EXPECT_EQ( model->index( row, PointsModel::ColNr ).data( Qt::BackgroundRole ).isValid(), marked ) << row;
  }
  // Only the number column is marked, not the rest of the row.
  EXPECT_FALSE( model->index( 1, PointsModel::ColX ).data( Qt::BackgroundRole ).isValid() );

  // Typing a third "2" counts it; renumbering two of them clears the mark.
  grid->setFocus();
  // Row 3 changes from "3" to "2", so three rows now share "2".
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 3, PointsModel::ColNr ) );
  type( "2" );
  key( Qt::Key_Return );
  QApplication::processEvents();
  EXPECT_EQ( count->text(), "Duplicate numbers: 3" );
  // Both passes click row 1. The expected empty count after the loop means the renumbered row
  // moves away from row 1, leaving another "2" there for the second pass.
  for ( int i = 0; i < 2; ++i )
  {
    QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 1, PointsModel::ColNr ) );
    type( QString::number( 5 + i ) );
    key( Qt::Key_Return );
  }
  QApplication::processEvents();
  // An empty text means no number is used twice.
  EXPECT_EQ( count->text(), "" );
  EXPECT_FALSE( model->index( 0, PointsModel::ColNr ).data( Qt::BackgroundRole ).isValid() );
}

TEST_F( PointsOnMapWindowTest, TheFirstVisitShowsEverythingAndTheCurrentPointWearsARing )
{
  addPoint( "1", 5600000, 7500000 );
  addPoint( "2", 5600050, 7500080 );
  // The Map tab was never shown: its first visit fits the points in.
  tabs->setCurrentWidget( map );
  QApplication::processEvents();
  EXPECT_TRUE( canvas->extent().contains( QgsPointXY( 7500000, 5600000 ) ) ) << canvas->extent().toString().toStdString();
  EXPECT_TRUE( canvas->extent().contains( QgsPointXY( 7500080, 5600050 ) ) ) << canvas->extent().toString().toStdString();

  // The visible vertex markers in the canvas scene; hidden ones are skipped because markers may
  // stay in the scene when not shown.
  const auto rings = [this] {
    QList<QgsVertexMarker *> shown;
    for ( QGraphicsItem *item : canvas->scene()->items() )
      if ( auto *m = dynamic_cast<QgsVertexMarker *>( item ) )
        if ( m->isVisible() )
          shown << m;
    return shown;
  };
  // With no current row, no ring is shown.
  EXPECT_TRUE( rings().isEmpty() );
  grid->setFocus();
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect( model->index( 1, PointsModel::ColCode ) ).center() );
  // Both markers must sit on point "2" at (7500080, 5600050).
  ASSERT_EQ( rings().size(), 2 ) << "a light ring under a dark one";
  for ( QgsVertexMarker *m : rings() )
  {
    EXPECT_NEAR( m->center().x(), 7500080, 0.01 );
    EXPECT_NEAR( m->center().y(), 5600050, 0.01 );
  }
  // The whole row is highlighted, not one cell.
  EXPECT_EQ( grid->selectionModel()->selectedIndexes().size(), PointsModel::ColumnCount );
}

} // namespace
