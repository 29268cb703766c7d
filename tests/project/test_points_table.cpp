#include "project/PointsTable.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

using namespace vermo;

namespace {

PointRow point( const QString &nr, std::optional<double> x = std::nullopt )
{
  PointRow r;
  r.nr = nr;
  r.x = x;
  return r;
}

QStringList numbers( const PointsTable &t )
{
  QStringList list;
  for ( int i = 0; i < t.count(); ++i )
    list << t.row( i ).nr;
  return list;
}

class PointsTableTest : public ::testing::Test
{
  protected:
    void SetUp() override { table.recreate(); }
    PointsTable table;
};

TEST_F( PointsTableTest, RowsStayInKeyOrderAcrossAppendsEditsAndBulkLoads )
{
  for ( const char *nr : { "100", "2a", "99", "2", "A1", "AB1" } )
    table.append( point( nr ) );
  EXPECT_EQ( numbers( table ), QStringList( { "2", "2a", "99", "100", "A1", "AB1" } ) );

  // Renumbering moves the row to its new place.
  QSignalSpy moved( &table, &PointsTable::rowMoved );
  PointRow r = table.row( 0 );
  r.nr = "101";
  EXPECT_EQ( table.update( 0, r ), 3 );
  EXPECT_EQ( moved.count(), 1 );
  EXPECT_EQ( numbers( table ), QStringList( { "2a", "99", "100", "101", "A1", "AB1" } ) );

  {
    BulkLoad bulk( table );
    table.append( point( "1" ) );
    table.append( point( "50" ) );
    bulk.commit();
  }
  EXPECT_EQ( numbers( table ), QStringList( { "1", "2a", "50", "99", "100", "101", "A1", "AB1" } ) );
}

// A load prepared and sorted elsewhere is merged in, its rows taking the
// ids of their places in the load, as appends in that order would.
TEST_F( PointsTableTest, ASortedLoadMergesInWithIdsInTheOrderOfItsPlaces )
{
  for ( const char *nr : { "5", "2", "" } )
    table.append( point( nr ) );
  const qint64 next = table.nextId();
  std::vector<PointRow> load;
  qint64 place = 0;
  for ( const char *nr : { "9", "", "1", "5", "3" } )
  {
    PointRow r = point( nr );
    PointsTable::prepare( r );
    r.id = ++place;
    load.push_back( r );
  }
  std::sort( load.begin(), load.end(), PointsTable::inKeyOrder );
  QSignalSpy posted( &table, &PointsTable::posted );
  table.appendSortedLoad( std::move( load ) );
  EXPECT_EQ( posted.count(), 1 );
  EXPECT_EQ( numbers( table ), QStringList( { "1", "2", "3", "5", "5", "9", "", "" } ) );
  // "5" of the load after the "5" that was there; ids by place in the load.
  EXPECT_EQ( table.row( 4 ).id, next + 3 );
  EXPECT_EQ( table.row( 5 ).id, next );
  EXPECT_EQ( table.row( 0 ).id, next + 2 );
  EXPECT_EQ( table.positionOf( next + 1 ), 7 );
  EXPECT_EQ( table.nextId(), next + 5 );
  // Then an append goes on from there and finds its place.
  EXPECT_EQ( table.append( point( "4" ) ), 3 );
  EXPECT_EQ( table.row( 3 ).id, next + 5 );
}

// A load that fails part-way (memory running out on a runaway file) rolls
// back and keeps the points that were there; nothing can end the program
// while the failure is on its way out.
TEST_F( PointsTableTest, FailedBulkLoadKeepsThePointsThatWereThere )
{
  table.append( point( "1" ) );
  table.append( point( "3" ) );
  QSignalSpy posted( &table, &PointsTable::posted );
  try
  {
    BulkLoad bulk( table );
    table.append( point( "2" ) );
    table.append( point( "4" ) );
    throw std::bad_alloc();
  }
  catch ( const std::bad_alloc & )
  {
  }
  EXPECT_EQ( numbers( table ), QStringList( { "1", "3" } ) );
  EXPECT_EQ( posted.count(), 0 );
  // The table works on: the key index is back and new loads commit.
  {
    BulkLoad bulk( table );
    table.append( point( "2" ) );
    bulk.commit();
  }
  table.append( point( "0" ) );
  EXPECT_EQ( numbers( table ), QStringList( { "0", "1", "2", "3" } ) );
}

TEST_F( PointsTableTest, ClearingTheNumberKeepsTheKeyAndThePlace )
{
  table.append( point( "5" ) );
  table.append( point( "7" ) );
  table.append( point( "9" ) );
  PointRow r = table.row( 1 );
  const QString key = r.sort;
  r.nr.clear();
  EXPECT_EQ( table.update( 1, r ), 1 );
  EXPECT_EQ( table.row( 1 ).sort, key );
  EXPECT_EQ( table.row( 1 ).nr, QString() );
}

TEST_F( PointsTableTest, RowsWithoutKeyComeLastAndForEachWalksTheSameOrder )
{
  table.append( point( QString(), 1.0 ) );
  table.append( point( "3" ) );
  table.append( point( "10" ) );
  table.append( point( "2b" ) );
  EXPECT_EQ( numbers( table ), QStringList( { "2b", "3", "10", "" } ) );
  QStringList walked;
  table.forEach( [&]( const PointRow &r ) { walked << r.nr; } );
  EXPECT_EQ( walked, numbers( table ) );
}

TEST_F( PointsTableTest, ForEachHandsOverEveryTextAsStored )
{
  // Long and short texts in turn, letters beyond ASCII, empty and missing
  // ones: the walk reuses its row, and copies kept by the visitor must not
  // change with the rows after them.
  const QList<QPair<QString, QString>> rows {
    { "1000000012", "" }, { "2", QString() }, { QString::fromUtf8( "Ł3" ), QString::fromUtf8( "słup" ) },
    { "4", "PKT" }, { "5", QString::fromUtf8( "ż" ) }, { "6", "" },
  };
  for ( const auto &r : rows )
  {
    PointRow p = point( r.first );
    p.code = r.second;
    table.append( p );
  }
  QList<PointRow> kept;
  table.forEach( [&]( const PointRow &r ) { kept << r; } );
  ASSERT_EQ( kept.size(), table.count() );
  for ( int i = 0; i < kept.size(); ++i )
  {
    const PointRow stored = table.row( i );
    EXPECT_EQ( kept[i].nr, stored.nr ) << i;
    EXPECT_EQ( kept[i].code, stored.code ) << i;
    EXPECT_EQ( kept[i].code.isNull(), stored.code.isNull() ) << i;
    EXPECT_EQ( kept[i].sort, stored.sort ) << i;
  }
  EXPECT_EQ( kept[0].nr, "2" );
  EXPECT_TRUE( kept[0].code.isNull() );
  EXPECT_EQ( kept[1].code, QString::fromUtf8( "PKT" ) );
  EXPECT_EQ( kept[3].nr, "6" );
  EXPECT_TRUE( kept[3].code.isEmpty() && !kept[3].code.isNull() );
  EXPECT_EQ( kept[5].nr, QString::fromUtf8( "Ł3" ) );
  EXPECT_EQ( kept[5].code, QString::fromUtf8( "słup" ) );
}

TEST_F( PointsTableTest, PostsCutTextsAndKeepNulls )
{
  QSignalSpy posted( &table, &PointsTable::posted );
  PointRow r = point( QString( 60, 'n' ), 1.5 );
  r.code = QString( 70, 'c' );
  r.id = 42;
  table.append( r );
  const PointRow back = table.row( 0 );
  EXPECT_EQ( back.id, 42 );
  EXPECT_EQ( back.nr.size(), 50 );
  EXPECT_EQ( back.code.size(), 50 );
  EXPECT_EQ( back.x, 1.5 );
  EXPECT_FALSE( back.y.has_value() );
  EXPECT_FALSE( back.h.has_value() );
  EXPECT_EQ( posted.count(), 1 );
  // What is not a finite number is held as missing.
  PointRow odd = point( "odd", std::numeric_limits<double>::quiet_NaN() );
  odd.y = std::numeric_limits<double>::infinity();
  odd.h = 2.0;
  table.update( 0, odd );
  EXPECT_FALSE( table.row( 0 ).x.has_value() );
  EXPECT_FALSE( table.row( 0 ).y.has_value() );
  EXPECT_EQ( table.row( 0 ).h, 2.0 );
  table.update( 0, back );
  // The next new row takes the next free id.
  table.append( point( "x" ) );
  EXPECT_EQ( table.row( table.positionOf( 43 ) ).nr, "x" );
}

TEST_F( PointsTableTest, RemoveAndClear )
{
  table.append( point( "1" ) );
  table.append( point( "2" ) );
  table.remove( 0 );
  EXPECT_EQ( numbers( table ), QStringList( { "2" } ) );
  table.clear();
  EXPECT_EQ( table.count(), 0 );
  table.recreate();
  EXPECT_EQ( table.count(), 0 );
}

// Each id is held once: a row that would take an id in use is refused, and
// a whole new set of rows with a repeated id leaves the table as it was.
TEST_F( PointsTableTest, AnIdInUseIsRefusedAndTheTableStaysAsItWas )
{
  PointRow first = point( "5" );
  first.id = 7;
  table.append( first );
  table.append( point( "3" ) ); // id 8
  PointRow again = point( "9" );
  again.id = 7;
  EXPECT_THROW( table.append( again ), std::exception );
  {
    BulkLoad bulk( table );
    EXPECT_THROW( table.append( again ), std::exception );
    bulk.commit();
  }
  EXPECT_EQ( numbers( table ), QStringList( { "3", "5" } ) );

  QSignalSpy reset( &table, &PointsTable::tableReset );
  std::vector<PointRow> rows = { point( "1" ), point( "2" ), point( "4" ) };
  rows[0].id = 20;
  rows[2].id = 20;
  EXPECT_THROW( table.replaceAll( rows ), std::exception );
  EXPECT_EQ( reset.count(), 0 );
  EXPECT_EQ( numbers( table ), QStringList( { "3", "5" } ) );
  EXPECT_EQ( table.positionOf( 7 ), 1 );
  EXPECT_EQ( table.nextId(), 9 );

  // Ids as given, new ones counted on from the highest; every row found by its id.
  rows[2].id = 0;
  table.replaceAll( rows );
  EXPECT_EQ( numbers( table ), QStringList( { "1", "2", "4" } ) );
  for ( const qint64 id : { 20, 21, 22 } )
    EXPECT_EQ( table.idAt( table.positionOf( id ) ), id );
  EXPECT_EQ( table.positionOf( 7 ), -1 );
  EXPECT_EQ( table.nextId(), 23 );
}

} // namespace
