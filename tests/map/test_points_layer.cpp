// The points table drawn on the map: where each point stands for both
// states of the swap box, which points are left out, and how the layer
// follows single edits and whole-table changes.
#include "map/PointsLayer.h"
#include "project/PointsTable.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <qgscoordinatereferencesystem.h>
#include <qgsfeatureiterator.h>
#include <qgsgeometry.h>
#include <qgsvectorlayer.h>

#include <cmath>

using namespace vermo;

namespace {

// Only the number and the two coordinates are set; a nullopt coordinate is a value the row lacks.
PointRow point( const QString &nr, std::optional<double> x, std::optional<double> y )
{
  PointRow r;
  r.nr = nr;
  r.x = x;
  r.y = y;
  return r;
}

// Number -> position of every feature of the layer.
QMap<QString, QgsPointXY> drawn( const PointsLayer &points )
{
  // Keys come from the number attribute, so features sharing a number would keep only the last one
  // read. QMap keeps its keys sorted, and the keys() comparisons below rely on that order.
  QMap<QString, QgsPointXY> map;
  QgsFeatureIterator it = points.layer()->getFeatures();
  QgsFeature f;
  while ( it.nextFeature( f ) )
    map.insert( f.attribute( PointsLayer::FieldNr ).toString(), f.geometry().asPoint() );
  return map;
}

// Ticked, x becomes the northing and y the easting. For example, x 5600100.5 and y 7500200.25 give
// east 7500200.25 and north 5600100.5; unticked keeps x as the easting.
TEST( PointsLayerPosition, FollowsTheSwapBoxAsTheDeviceDoes )
{
  // NaN is made at run time so that a coordinate which is not a number can be given as a case.
  const double nan = std::nan( "" );
  struct Case
  {
      const char *what;
      std::optional<double> x, y;
      bool swapped;
      bool placed;
      double east, north;
  } const cases[] = {
    { "ticked: x is the northing", 5600100.5, 7500200.25, true, true, 7500200.25, 5600100.5 },
    { "unticked: x is the easting", 7500200.25, 5600100.5, false, true, 7500200.25, 5600100.5 },
    { "x missing", std::nullopt, 7500200.0, true, false, 0, 0 },
    { "y missing", 5600100.0, std::nullopt, false, false, 0, 0 },
    { "zero has no position on the device", 0.0, 7500200.0, true, false, 0, 0 },
    { "negative has none either", 5600100.0, -1.0, false, false, 0, 0 },
    { "not a number", nan, 7500200.0, true, false, 0, 0 },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    const std::optional<QgsPointXY> at = PointsLayer::mapPosition( point( "1", c.x, c.y ), c.swapped );
    // ASSERT ends the whole test at the first wrong case, before the position is read;
    // SCOPED_TRACE names that case.
    ASSERT_EQ( at.has_value(), c.placed );
    if ( at )
    {
      // The exact compare holds because the .5 and .25 values are exact in binary.
      EXPECT_EQ( at->x(), c.east );
      EXPECT_EQ( at->y(), c.north );
    }
  }
}

class PointsLayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      // Row 3 has no x, so only rows 1 and 2 can ever be drawn from this setup.
      table.recreate();
      table.append( point( "1", 5600000, 7500000 ) );
      table.append( point( "2", 5600010, 7500020 ) );
      table.append( point( "3", std::nullopt, 7500030 ) );
    }
    PointsTable table;
};

TEST_F( PointsLayerTest, DrawsThePointsWithCoordinatesWhereTheSwapPutsThem )
{
  // The second argument is the swap box, ticked here, so row 2 (x 5600010, y 7500020) lands at
  // (7500020, 5600010).
  PointsLayer points( table, true );
  points.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 2177 ) );
  EXPECT_EQ( points.layer()->crs().authid(), "EPSG:2177" );
  EXPECT_EQ( points.layer()->name(), "Points" );
  const QMap<QString, QgsPointXY> ticked = drawn( points );
  ASSERT_EQ( ticked.keys(), QStringList( { "1", "2" } ) );
  EXPECT_EQ( ticked["2"], QgsPointXY( 7500020, 5600010 ) );
  EXPECT_EQ( points.drawnCount(), 2 );

  // The spy starts after construction, so only the one swap change is counted; the feature count
  // stays 2.
  QSignalSpy changed( &points, &PointsLayer::changed );
  points.setSwapped( false );
  EXPECT_EQ( changed.count(), 1 );
  EXPECT_EQ( drawn( points )["2"], QgsPointXY( 5600010, 7500020 ) );
  EXPECT_EQ( points.layer()->featureCount(), 2 );
}

TEST_F( PointsLayerTest, FollowsPostsMovesAndDeletesOneFeatureAtATime )
{
  PointsLayer points( table, false );
  QSignalSpy changed( &points, &PointsLayer::changed );
  // The feature id is taken before any edit, so the renumbering below can be checked to keep it.
  const QgsFeatureId firstFeature = points.featureOf( table.row( 0 ).id );

  // A new point appears.
  table.append( point( "4", 100, 200 ) );
  EXPECT_EQ( drawn( points )["4"], QgsPointXY( 100, 200 ) );

  // A point that gets its missing coordinate appears, one that loses it goes.
  PointRow third = table.row( 2 );
  third.x = 300;
  table.update( 2, third );
  EXPECT_EQ( drawn( points )["3"], QgsPointXY( 300, 7500030 ) );
  PointRow second = table.row( 1 );
  second.y.reset();
  table.update( 1, second );
  EXPECT_FALSE( drawn( points ).contains( "2" ) );

  // A renumbered point moves in the table and keeps its feature.
  PointRow first = table.row( 0 );
  first.nr = "10";
  first.x = 111;
  const int moved = table.update( 0, first );
  // A nonzero result from update is taken here as the renumbered row having moved in the table.
  EXPECT_NE( moved, 0 );
  EXPECT_EQ( points.featureOf( first.id ), firstFeature );
  EXPECT_EQ( drawn( points )["10"], QgsPointXY( 111, 7500000 ) );
  EXPECT_FALSE( drawn( points ).contains( "1" ) );

  // A deleted point goes; the others stay where they are.
  table.remove( table.positionOf( first.id ) );
  EXPECT_EQ( drawn( points ).keys(), QStringList( { "3", "4" } ) );
  EXPECT_EQ( points.featureOf( first.id ), FID_NULL );
  // Five changes: the append, the three updates and the remove, one signal each.
  EXPECT_EQ( changed.count(), 5 );

  // "Remove all points" and a load change the whole layer.
  table.clear();
  EXPECT_EQ( points.layer()->featureCount(), 0 );
  {
    // All 50 rows go in under one BulkLoad; the counts are checked after commit and the end of its
    // scope, and row 50 sits at (1000+50, 2000+50).
    BulkLoad load( table );
    for ( int i = 1; i <= 50; ++i )
      table.append( point( QString::number( i ), 1000 + i, 2000 + i ) );
    load.commit();
  }
  EXPECT_EQ( points.drawnCount(), 50 );
  EXPECT_EQ( drawn( points )["50"], QgsPointXY( 1050, 2050 ) );
}

TEST_F( PointsLayerTest, PointAtFindsTheNearestWithinTheTolerance )
{
  // Unswapped, the search runs on x and y as stored.
  PointsLayer points( table, false );
  const qint64 one = table.row( 0 ).id;
  const qint64 two = table.row( 1 ).id;
  // The point is about 1.4 from row 1, within 5. The next one is about 2.8 from row 2 and 19.7
  // from row 1; both are inside 50 and the nearer wins. The third lies about 141 and 120 away, so
  // nothing is within 5 and 0 comes back.
  EXPECT_EQ( points.pointAt( QgsPointXY( 5600001, 7500001 ), 5 ), one );
  EXPECT_EQ( points.pointAt( QgsPointXY( 5600008, 7500018 ), 50 ), two );
  EXPECT_EQ( points.pointAt( QgsPointXY( 5600100, 7500100 ), 5 ), 0 );
  EXPECT_EQ( points.positionOf( two ), QgsPointXY( 5600010, 7500020 ) );
  EXPECT_FALSE( points.positionOf( table.row( 2 ).id ).has_value() ); // no coordinates
}

} // namespace
