// Counting the point numbers that more than one row has, through single
// edits and whole-table changes.
#include "project/DuplicateNumbers.h"
#include "project/PointsTable.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vermo;

namespace {

PointRow point( const QString &nr )
{
  PointRow r;
  r.nr = nr;
  return r;
}

TEST( DuplicateNumbers, FollowTheTableRowByRow )
{
  PointsTable table;
  table.recreate();
  for ( const char *nr : { "1", "2", "2", "", "" } )
    table.append( point( nr ) );
  DuplicateNumbers duplicates( table );
  QSignalSpy changed( &duplicates, &DuplicateNumbers::changed );
  EXPECT_EQ( duplicates.count(), 2 ); // empty numbers are no numbers
  EXPECT_TRUE( duplicates.isDuplicate( "2" ) );
  EXPECT_FALSE( duplicates.isDuplicate( "1" ) );
  EXPECT_FALSE( duplicates.isDuplicate( "" ) );

  table.append( point( "2" ) );
  EXPECT_EQ( duplicates.count(), 3 );
  table.append( point( "7" ) );
  EXPECT_EQ( duplicates.count(), 3 );
  EXPECT_EQ( changed.count(), 1 ); // a unique new number changes no mark

  // Renumbering one "2" to "1" makes both numbers duplicates.
  const int two = table.positionOf( table.row( 1 ).id );
  PointRow r = table.row( two );
  ASSERT_EQ( r.nr, "2" );
  r.nr = "1";
  table.update( two, r );
  EXPECT_EQ( duplicates.count(), 4 );
  EXPECT_TRUE( duplicates.isDuplicate( "1" ) );
  EXPECT_FALSE( duplicates.isDuplicate( "12" ) );

  // Deleting rows takes them out of the count.
  table.remove( table.positionOf( r.id ) );
  EXPECT_EQ( duplicates.count(), 2 );
  EXPECT_FALSE( duplicates.isDuplicate( "1" ) );

  // A load and "Remove all points" recount.
  {
    BulkLoad load( table );
    table.append( point( "7" ) );
    table.append( point( "7" ) );
    load.commit();
  }
  EXPECT_EQ( duplicates.count(), 5 );
  table.clear();
  EXPECT_EQ( duplicates.count(), 0 );
}

} // namespace
