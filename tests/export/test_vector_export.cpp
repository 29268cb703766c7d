// Vector export: edges of lines and polygons as rows of lines (each edge
// once per layer), colours and widths from the symbol or the DXF fields, the
// zoom level from the length, and DXF texts as rows of txt.
#include "ExportTestSupport.h"
#include "ScriptedPrompter.h"
#include "base/SqliteDb.h"
#include "TestSupport.h"
#include "export/VectorExport.h"
#include "map/MapDocument.h"

#include <gtest/gtest.h>
#include <qgscategorizedsymbolrenderer.h>
#include <qgslayertree.h>
#include <qgslinesymbol.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using namespace vermo::test;

namespace {

// A stand-in for the WGS 84 conversion that keeps the numbers readable:
// latitude = the northing, longitude = the easting, no position for
// coordinates that are not positive (as the real conversion).
void readablePosition( double north, double east, double &lat, double &lon )
{
  // Both outputs become -1 even when only one coordinate fails: (X=-5, Y=10) gives (-1, -1), which
  // is the first end that PointsWithoutPositionAndMultiPoints expects in its lines row.
  if ( north <= 0 || east <= 0 )
  {
    lat = lon = -1;
    return;
  }
  // Northing is the WKT Y and easting the WKT X, so POINT(200 100) comes out as lat 100, lon 200;
  // every expected row in these tests is written in that (Y, X) order.
  lat = north;
  lon = east;
}

// Each test gets its own temp dir, a device project database and an empty QgsProject in EPSG:2180.
// Tests add layers with add, run exportAll once, and then read the lines and txt tables through
// db.
class VectorExportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      // The map CRS set here is the one that layers in other systems are reprojected to before
      // edges are measured, as PolygonOutlineColourAndLayersInAnotherSystem checks.
      createDeviceProject( dir.file( QStringLiteral( "p.vermo" ) ), db );
      project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 2180 ) );
    }

    // The project takes ownership of the released layer, so the test keeps no pointer that would
    // delete it a second time.
    void add( std::unique_ptr<QgsVectorLayer> layer ) { project.addMapLayer( layer.release() ); }

    void exportAll()
    {
      // The exporter passes whole arrays of count northings and eastings and expects lat and lon
      // filled at the same indices; each index is converted on its own.
      VectorExport ex( db, []( size_t count, const double *north, const double *east, double *lat, double *lon ) {
        for ( size_t i = 0; i < count; ++i )
          readablePosition( north[i], east[i], lat[i], lon[i] );
      } );
      // Captions are gathered in the order the exporter reports them, so tests can check both
      // which layers ran and in what order; stats are read only after the run ends.
      ex.exportVectors( project, [this]( const QString &c ) { captions << c; } );
      stats = ex.stats();
    }

    // Ordering by id gives insertion order, so the expected lists show the order in which edges
    // are written, joined with '|'.
    QStringList lines() { return rows( db, "SELECT x1, y1, x2, y2, r, g, b, zoom, width, type, style, ord FROM lines ORDER BY id" ); }
    QStringList ends() { return rows( db, "SELECT x1, y1, x2, y2 FROM lines ORDER BY id" ); }

    TempDataDir dir;
    SqliteDb db;
    QgsProject project;
    QStringList captions;
    VectorExport::Stats stats;
};

} // namespace

// The second square's left edge runs 200 200 to 200 100, which is the first square's right edge
// walked backwards, so it is found again and not written. That gives 4 + 3 rows.
TEST_F( VectorExportTest, TwoAdjacentSquaresShareOneEdge )
{
  add( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "POLYGON((100 100, 200 100, 200 200, 100 200, 100 100))" ), {} },
                      { QStringLiteral( "POLYGON((200 100, 300 100, 300 200, 200 200, 200 100))" ), {} } },
                    QColor( 10, 20, 30 ) ) );
  exportAll();
  // Vertex (X, Y) becomes (lat, lon) = (Y, X) with the readable stand-in.
  EXPECT_EQ( lines(), ( QStringList {
                        "100.0|100.0|100.0|200.0|10|20|30|10|1|0|0|1",
                        "100.0|200.0|200.0|200.0|10|20|30|10|1|0|0|1",
                        "200.0|200.0|200.0|100.0|10|20|30|10|1|0|0|1",
                        "100.0|100.0|200.0|100.0|10|20|30|10|1|0|0|1", // closing edge of the first square
                        "100.0|200.0|100.0|300.0|10|20|30|10|1|0|0|1",
                        "100.0|300.0|200.0|300.0|10|20|30|10|1|0|0|1",
                        "200.0|300.0|200.0|200.0|10|20|30|10|1|0|0|1",
                      } ) );
  // Eight edges are walked and one repeats, so 7 are written and 1 counted as skipped.
  EXPECT_EQ( stats.segments, 7 );
  EXPECT_EQ( stats.skipped, 1 );
  EXPECT_EQ( captions, QStringList { "Exporting layer: layer" } );
}

// The closing edge is written from the ring's first vertex to its last, as the third row and the
// fourth row of the previous test show.
TEST_F( VectorExportTest, RingsLinesAndRepeatedVertices )
{
  add( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "POLYGON((10 10, 20 10, 20 20, 10 10))" ), {} } }, Qt::black, "ring" ) );
  exportAll();
  EXPECT_EQ( ends(), ( QStringList { "10.0|10.0|10.0|20.0", "10.0|20.0|20.0|20.0", "10.0|10.0|20.0|20.0" } ) ) << "AB, BC, CA";

  // The table and the layer list are both cleared, so the second export neither sees the triangle
  // again nor mixes its rows into ends().
  db.exec( "DELETE FROM lines;" );
  project.removeAllMapLayers();
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "LINESTRING(10 10, 20 10, 20 10, 30 10)" ), {} } } ) );
  exportAll();
  EXPECT_EQ( ends(), ( QStringList { "10.0|10.0|10.0|20.0", "10.0|20.0|10.0|30.0" } ) ) << "AB, BC: the repeated B is dropped";
}

// The hole's edges count like the outer ring's: the square gives 4, the hole 3 and the second
// triangle 3.
TEST_F( VectorExportTest, MultiPartsHolesAndCurvesEdgeByEdge )
{
  add( memoryLayer( QStringLiteral( "MultiPolygon" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "MULTIPOLYGON(((10 10, 50 10, 50 50, 10 50, 10 10), (20 20, 30 20, 30 30, 20 20)),"
                                        "((60 60, 70 60, 70 70, 60 60)))" ),
                        {} } } ) );
  exportAll();
  EXPECT_EQ( stats.segments, 4 + 3 + 3 );

  db.exec( "DELETE FROM lines;" );
  project.removeAllMapLayers();
  // The arc passes through (100,100), (200,200) and (300,100), so its centre is (200,100) and its
  // radius 100; that is why each end is checked at distance 100 from X=200, Y=100.
  add( memoryLayer( QStringLiteral( "CompoundCurve" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "CIRCULARSTRING(100 100, 200 200, 300 100)" ), {} } } ) );
  exportAll();
  // The arc is cut into many short straight edges whose ends lie on the circle.
  EXPECT_GT( stats.segments, 10 );
  for ( const QString &row : ends() )
  {
    const QStringList v = row.split( '|' );
    // Offsets 0 and 2 pick the (lat, lon) pair of the start and then of the end.
    for ( int i = 0; i < 4; i += 2 )
    {
      const double north = v[i].toDouble(), east = v[i + 1].toDouble();
      EXPECT_NEAR( std::hypot( east - 200, north - 100 ), 100.0, 1e-6 );
    }
  }
}

// The edge is written once for each layer even though the second walk is the first reversed, so
// duplicates are only looked for within one layer.
TEST_F( VectorExportTest, TheSameEdgeInTwoLayersIsWrittenForEach )
{
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "LINESTRING(10 10, 20 10)" ), {} } }, Qt::red, "bottom" ) );
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "LINESTRING(20 10, 10 10)" ), {} } }, Qt::blue, "top" ) );
  exportAll();
  // The layer on top of the list is exported first and numbered 1.
  EXPECT_EQ( captions, ( QStringList { "Exporting layer: top", "Exporting layer: bottom" } ) );
  // The top layer is exported first as ord 1 in blue, the bottom one as ord 2 in red; the 10 m
  // edge falls in the 8 to 16 band, which is zoom 13.
  EXPECT_EQ( lines(), ( QStringList { "10.0|20.0|10.0|10.0|0|0|255|13|1|0|0|1", "10.0|10.0|10.0|20.0|255|0|0|13|1|0|0|2" } ) );
}

TEST_F( VectorExportTest, ALayerOfThousandsOfEdgesStillFindsEachOneAgain )
{
  // One zigzag of 3000 edges, the same zigzag walked backwards, and the
  // backward walk once more with one new edge: the layer's edge store grows
  // several times while the first feature is read and must still know every
  // edge it holds.
  const int edges = 3000;
  QStringList forward, backward;
  // Point i is (100+i, 100 or 101 by parity), so every edge of the forward walk is distinct. The
  // backward list holds the same points reversed and ends at (100 100).
  for ( int i = 0; i <= edges; ++i )
  {
    forward << QStringLiteral( "%1 %2" ).arg( 100 + i ).arg( 100 + i % 2 );
    backward.prepend( forward.last() );
  }
  const QString wktForward = QStringLiteral( "LINESTRING(%1)" ).arg( forward.join( ", " ) );
  const QString wktBackward = QStringLiteral( "LINESTRING(%1)" ).arg( backward.join( ", " ) );
  // The longer walk repeats all 3000 backward edges and then adds (100 100) to (99 99), which must
  // be the last row written.
  const QString wktLonger = QStringLiteral( "LINESTRING(%1, 99 99)" ).arg( backward.join( ", " ) );
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { wktForward, {} }, { wktBackward, {} }, { wktLonger, {} } } ) );
  {
    SqliteTransaction transaction( db ); // as the saving run does: one commit, not thousands
    exportAll();
    transaction.commit();
  }
  // 3000 forward edges plus the one new edge are written; the backward walk and the longer walk
  // each repeat 3000 edges, giving 6000 skipped.
  EXPECT_EQ( stats.segments, edges + 1 );
  EXPECT_EQ( stats.skipped, 2 * edges );
  const QStringList written = ends();
  ASSERT_EQ( written.size(), edges + 1 );
  EXPECT_EQ( written.first(), "100.0|100.0|101.0|101.0" );
  EXPECT_EQ( written.last(), "100.0|100.0|99.0|99.0" );
}

// The hidden layer is added last, so it sits on top and would be numbered 1; the shown layer's ord
// of 1 proves that the hidden layer took no number.
TEST_F( VectorExportTest, HiddenAndNonVectorLayersTakeNoNumber )
{
  auto hidden = memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                             { { QStringLiteral( "LINESTRING(10 10, 20 10)" ), {} } }, Qt::red, "hidden" );
  // The id is read before the layer is moved into the project, because hidden is empty afterwards.
  const QString id = hidden->id();
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "LINESTRING(30 30, 40 30)" ), {} } }, Qt::red, "shown" ) );
  add( std::move( hidden ) );
  project.layerTreeRoot()->findLayer( id )->setItemVisibilityChecked( false );
  exportAll();
  EXPECT_EQ( captions, QStringList { "Exporting layer: shown" } );
  EXPECT_EQ( rows( db, "SELECT ord FROM lines" ), QStringList { "1" } );
}

TEST( VectorExportZoom, LevelFromLength )
{
  // Lengths of 128 and more map to 0; [64,128) maps to 10, and each halving below that adds one
  // level: [32,64) is 11, down to [0.25,0.5) at 18. Anything shorter, including 0, is 19.
  const std::pair<double, int> cases[] = {
    { 1000, 0 }, { 128, 0 }, { 127.99, 10 }, { 100, 10 }, { 64, 10 }, { 63.9, 11 }, { 32, 11 }, { 16, 12 },
    { 8, 13 },   { 4, 14 },  { 2, 15 },      { 1, 16 },   { 0.5, 17 }, { 0.25, 18 }, { 0.2, 19 }, { 0, 19 },
  };
  for ( const auto &c : cases )
    EXPECT_EQ( VectorExport::zoomForLength( c.first ), c.second ) << c.first;
}

// Lengths of 100, 128 and 0.2 test the real export against the band edges of the table above: 10,
// 0 and 19.
TEST_F( VectorExportTest, ZoomOfRealSegments )
{
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "LINESTRING(1000 1000, 1100 1000)" ), {} },
                      { QStringLiteral( "LINESTRING(2000 2000, 2128 2000)" ), {} },
                      { QStringLiteral( "LINESTRING(3000 3000, 3000 3000.2)" ), {} } } ) );
  exportAll();
  EXPECT_EQ( rows( db, "SELECT zoom FROM lines ORDER BY id" ), ( QStringList { "10", "0", "19" } ) );
}

// The lower-case dxf_weight field still supplies widths, so the field name is matched without
// regard to case; DXF_WEIGHT in a later test is matched too.
TEST_F( VectorExportTest, ColoursAndWidthsFromDxfFields )
{
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ),
                    { QStringLiteral( "DXF_COLOR:integer" ), QStringLiteral( "dxf_weight:string" ) },
                    {
                      { QStringLiteral( "LINESTRING(10 10, 20 10)" ), { 7, QStringLiteral( "3" ) } },   // white: black
                      { QStringLiteral( "LINESTRING(10 20, 20 20)" ), { 1, QStringLiteral( "0" ) } },   // red, width 1
                      { QStringLiteral( "LINESTRING(10 30, 20 30)" ), { 12, QStringLiteral( "-2" ) } }, // palette shade
                      { QStringLiteral( "LINESTRING(10 40, 20 40)" ), { 255, QStringLiteral( "" ) } },  // white: black
                      { QStringLiteral( "LINESTRING(10 50, 20 50)" ), { QVariant(), QVariant() } },      // no value: layer's
                      { QStringLiteral( "LINESTRING(10 60, 20 60)" ), { 300, QStringLiteral( "2" ) } },  // no palette entry
                    },
                    QColor( 0, 128, 0 ) ) );
  exportAll();
  // Colours 7 and 255 become black, and 12 becomes 204,0,0. A null colour or 300 falls back to the
  // layer's green. A weight of 0, -2, empty or null gives width 1, while 3 and 2 are kept.
  EXPECT_EQ( rows( db, "SELECT r, g, b, width FROM lines ORDER BY id" ),
             ( QStringList { "0|0|0|3", "255|0|0|1", "204|0|0|1", "0|0|0|1", "0|128|0|1", "0|128|0|2" } ) );
}

// Black replaces white only for DXF colour numbers; a white symbol colour with no DXF field stays
// 255,255,255.
TEST_F( VectorExportTest, SymbolColourWithoutDxfFieldsEvenWhite )
{
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "LINESTRING(10 10, 20 10)" ), {} } }, Qt::white ) );
  exportAll();
  EXPECT_EQ( rows( db, "SELECT r, g, b FROM lines" ), QStringList { "255|255|255" } );
}

// Each feature takes the colour of the category whose value matches its kind field: #ff8000 gives
// 255,128,0 and #0000ff gives 0,0,255.
TEST_F( VectorExportTest, CategorisedRendererGivesEachFeatureItsSymbol )
{
  auto layer = memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), { QStringLiteral( "kind:string" ) },
                            { { QStringLiteral( "LINESTRING(10 10, 20 10)" ), { "road" } },
                              { QStringLiteral( "LINESTRING(10 20, 20 20)" ), { "river" } } } );
  QgsCategoryList categories;
  categories << QgsRendererCategory( "road", QgsLineSymbol::createSimple( { { "line_color", "#ff8000" } } ), "road" )
             << QgsRendererCategory( "river", QgsLineSymbol::createSimple( { { "line_color", "#0000ff" } } ), "river" );
  layer->setRenderer( new QgsCategorizedSymbolRenderer( "kind", categories ) );
  add( std::move( layer ) );
  exportAll();
  EXPECT_EQ( rows( db, "SELECT r, g, b FROM lines ORDER BY id" ), ( QStringList { "255|128|0", "0|0|255" } ) );
}

TEST_F( VectorExportTest, PolygonOutlineColourAndLayersInAnotherSystem )
{
  // A layer in EPSG 4326 on a map in EPSG 2180 is exported in map units.
  add( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:4326" ), {},
                    { { QStringLiteral( "POLYGON((19 52, 19.001 52, 19.001 52.001, 19 52))" ), {} } },
                    QColor( 1, 2, 3 ) ) );
  exportAll();
  const QStringList r = rows( db, "SELECT x1, y1, r, g, b, zoom FROM lines ORDER BY id" );
  // The triangle's closed ring gives three edges after reprojection.
  ASSERT_EQ( r.size(), 3 );
  const QStringList first = r[0].split( '|' );
  // (52 N, 19 E) in EPSG 2180.
  EXPECT_NEAR( first[0].toDouble(), 459309.2094, 1e-3 ); // cs2cs EPSG:4326 EPSG:2180
  EXPECT_NEAR( first[1].toDouble(), 500000.0, 1e-3 );
  // The outline colour; the first edge, 0.001 degree of longitude, is about 69 m long.
  EXPECT_EQ( first.mid( 2 ), ( QStringList { "1", "2", "3", "10" } ) );
}

// From the top down the layers are single (ord 1), pts (ord 2) and the line (ord 3); a lone point
// writes no row, yet it still takes number 1.
TEST_F( VectorExportTest, PointsWithoutPositionAndMultiPoints )
{
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "LINESTRING(-5 10, 20 10)" ), {} } } ) );
  add( memoryLayer( QStringLiteral( "MultiPoint" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "MULTIPOINT((10 10), (20 20), (20 20), (30 10))" ), {} } }, Qt::red, "pts" ) );
  add( memoryLayer( QStringLiteral( "Point" ), QStringLiteral( "EPSG:2180" ), {},
                    { { QStringLiteral( "POINT(10 10)" ), {} } }, Qt::red, "single" ) );
  exportAll();
  // The repeated (20 20) of the multipoint is dropped, giving two edges. The line's end at X=-5
  // has no position, and its length of 25 falls in the [16,32) band, so its zoom is 12.
  EXPECT_EQ( lines(), ( QStringList {
                        "10.0|10.0|20.0|20.0|255|0|0|13|1|0|0|2", // a multipoint is joined like a line
                        "20.0|20.0|10.0|30.0|255|0|0|13|1|0|0|2",
                        "-1.0|-1.0|10.0|20.0|0|0|0|12|1|0|0|3", // no position: -1, -1
                      } ) );
}

// Only rows with type TEXT, a non-empty label and a positive height become txt rows. A missing
// angle gives 0 and the angle's sign is flipped (30 to -30, -45 to 45). Colour 7 turns black, and
// a null colour gives 0,0,0 here.
TEST_F( VectorExportTest, DxfTextsBecomeLabels )
{
  const QStringList fields { "DXF_TYPE:string", "DXF_LABEL:string", "DXF_LABEL_HEIGHT:double",
                             "DXF_LABEL_ANGLE:double", "DXF_COLOR:integer" };
  add( memoryLayer( QStringLiteral( "Point" ), QStringLiteral( "EPSG:2180" ), fields,
                    {
                      { QStringLiteral( "POINT(100 200)" ), { "TEXT", "K1", 2.5, 30.0, 1 } },
                      { QStringLiteral( "POINT(100 300)" ), { "TEXT", "K2", 0.0, 30.0, 1 } },       // height 0: none
                      { QStringLiteral( "POINT(100 400)" ), { "POINT", "K3", 2.5, 30.0, 1 } },      // not a text
                      { QStringLiteral( "POINT(100 500)" ), { "TEXT", "", 2.5, 30.0, 1 } },         // empty text
                      { QStringLiteral( "POINT(100 600)" ), { "TEXT", "Żółw", 1.0, QVariant(), 7 } }, // no angle
                      { QStringLiteral( "POINT(100 700)" ), { "TEXT", "K5", QVariant(), 10.0, 3 } }, // no height
                      { QStringLiteral( "POINT(100 800)" ), { "TEXT", "K6", 1.5, -45.0, QVariant() } },
                    } ) );
  exportAll();
  // x and y hold latitude and longitude, so POINT(100 200) becomes x 200, y 100.
  EXPECT_EQ( rows( db, "SELECT x, y, h, t, r, g, b, angle, align FROM txt ORDER BY id" ),
             ( QStringList {
               "200.0|100.0|2.5|K1|255|0|0|-30.0|1",
               "600.0|100.0|1.0|Żółw|0|0|0|0.0|1",
               "800.0|100.0|1.5|K6|0|0|0|45.0|1",
             } ) );
  EXPECT_EQ( stats.labels, 3 );
  // A point layer writes no lines even when it holds texts.
  EXPECT_TRUE( rows( db, "SELECT * FROM lines" ).isEmpty() );
}

// exportAll does not catch errors, so the exception from a weight that cannot be parsed reaches
// the test; its message names the layer and the field as they stand.
TEST_F( VectorExportTest, TextThatIsNoNumberStopsWithTheLayerAndField )
{
  add( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), { QStringLiteral( "DXF_WEIGHT:string" ) },
                    { { QStringLiteral( "LINESTRING(10 10, 20 10)" ), { "thick" } } }, Qt::black, "walls" ) );
  try
  {
    // The only row fails, so the export throws before anything can make it return normally.
    exportAll();
    FAIL() << "no error";
  }
  catch ( const std::exception &e )
  {
    EXPECT_EQ( QString::fromUtf8( e.what() ), QStringLiteral( "Layer walls, field DXF_WEIGHT: \"thick\" is not a number" ) );
  }
}

TEST_F( VectorExportTest, ADxfLayerSwitchedOffInTheLegendIsLeftOut )
{
  ScriptedPrompter prompter;
  MapDocument map( project, prompter );
  // The chooser answers 2180 to every question, so adding the DXF needs no prompt; the map
  // document splits it into the named layers seen in the captions.
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( fixture( "map/plan.dxf" ) ), MapDocument::AddStatus::Added );
  for ( QgsLayerTreeLayer *leaf : project.layerTreeRoot()->findLayers() )
    if ( leaf->name() == "ROADS" )
      leaf->setItemVisibilityChecked( false );
  exportAll();
  // The three remaining layers are exported in their legend order, and ROADS is missing because
  // its leaf is unchecked.
  EXPECT_EQ( captions, ( QStringList { "Exporting layer: NAMES", "Exporting layer: PARCELS - lines", "Exporting layer: PARCELS - areas" } ) );
}
