// Loading a project's points into the points table.
#include "project/PointNumber.h"
#include "project/PointsReader.h"
#include "project/PointsTable.h"
#include "project/ProjectError.h"
#include "ProjectTestSupport.h"
#include "base/SqliteError.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vermo;
using namespace vermo::test;

namespace {

// SetUp builds an empty project at p.vermo and an empty table. insert() writes through its own
// connection, and load() reads the file read-only into `table` with the given swap flag.
class PointsReaderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      makeProject( file() );
      table.recreate();
    }
    QString file() const { return dir.filePath( "p.vermo" ); }
    void insert( const char *sql ) { execOn( file(), sql ); }
    void load( bool swap )
    {
      SqliteDb db( file(), SqliteDb::Mode::ReadOnly );
      // The read-only connection closes when load() returns, so the next insert() can write.
      open_points( db, swap, table );
    }
    PointRow byId( qint64 id ) const { return table.row( table.positionOf( id ) ); }

    QTemporaryDir dir;
    PointsTable table;
};

TEST_F( PointsReaderTest, TheSwapBoxDecidesWhereTheStoredXGoes )
{
  // Stored x runs south to north.
  insert( "INSERT INTO points VALUES (7, '12', 'pole', 600000, 400000, 101.5, 52.1, 19.2, 1, 'old key')" );

  // Ticked: stored x 600000 becomes r.x. Unticked (below): stored y 400000 becomes r.x.
  load( true );
  ASSERT_EQ( table.count(), 1 );
  PointRow r = table.row( 0 );
  EXPECT_EQ( r.id, 7 );
  EXPECT_EQ( r.nr, "12" );
  EXPECT_EQ( r.code, "pole" );
  EXPECT_EQ( r.x, 600000.0 );
  EXPECT_EQ( r.y, 400000.0 );
  EXPECT_EQ( r.h, 101.5 );
  EXPECT_EQ( r.lat, 52.1 );
  EXPECT_EQ( r.lon, 19.2 );
  EXPECT_TRUE( r.tg );
  // The stored sort text 'old key' is ignored because the row has a number.
  EXPECT_EQ( r.sort, pointNumberSortKey( "12" ) ); // a number gets its key anew

  load( false );
  ASSERT_EQ( table.count(), 1 );
  r = table.row( 0 );
  EXPECT_EQ( r.x, 400000.0 );
  EXPECT_EQ( r.y, 600000.0 );
}

TEST_F( PointsReaderTest, NullsStayMissingAndOnlyOneTags )
{
  // The rows cover these cases: tg 2 is not a tag; empty texts in real columns count as missing; a
  // NULL number keeps the stored key; tg stored as the real 1.0 still counts as tagged.
  insert( "INSERT INTO points VALUES (1, '1', NULL, NULL, 5.5, NULL, NULL, NULL, 2, '');"
          "INSERT INTO points VALUES (2, '2', '', '', '', '', '', '', 0, '');"
          "INSERT INTO points VALUES (3, NULL, 'no number', 1, 2, 3, 4, 5, NULL, 'kept key');"
          "INSERT INTO points VALUES (4, '', 'c', 1, 2, 3, 4, 5, 1.0, NULL);" );
  load( false );
  ASSERT_EQ( table.count(), 4 );

  const PointRow a = byId( 1 );
  EXPECT_EQ( a.x, 5.5 ); // unticked: stored y is the table's x
  // On std::optional, EXPECT_FALSE checks that no value is held.
  EXPECT_FALSE( a.y );
  EXPECT_FALSE( a.h );
  EXPECT_FALSE( a.lat );
  EXPECT_FALSE( a.lon );
  EXPECT_FALSE( a.tg ); // 2 is not 1
  EXPECT_TRUE( a.code.isEmpty() );

  const PointRow b = byId( 2 );
  EXPECT_FALSE( b.x || b.y || b.h || b.lat || b.lon ); // empty text reads as missing

  // Without a number the stored key stays.
  EXPECT_EQ( byId( 3 ).sort, "kept key" );
  EXPECT_FALSE( byId( 3 ).tg );
  EXPECT_TRUE( byId( 4 ).tg );
}

TEST_F( PointsReaderTest, LoadReplacesTheTableInIdOrderWithTheStoredIds )
{
  // This row is in the table before the load and must not survive it.
  table.append( PointRow { 0, false, "old", "", 1.0, 2.0 } );
  insert( "INSERT INTO points VALUES (30, '3', '', 1, 1, NULL, NULL, NULL, 0, '');"
          "INSERT INTO points VALUES (10, '10', '', 1, 1, NULL, NULL, NULL, 0, '');"
          "INSERT INTO points VALUES (20, '1', '', 1, 1, NULL, NULL, NULL, 0, '')" );
  load( true );
  QStringList numbers;
  QList<qint64> ids;
  table.forEach( [&]( const PointRow &r ) {
    numbers << r.nr;
    ids << r.id;
  } );
  // The rows come out in point-number key order ("1" < "3" < "10"), not in file order, and each
  // keeps the id it had in the file.
  EXPECT_EQ( numbers, QStringList( { "1", "3", "10" } ) );
  EXPECT_EQ( ids, QList<qint64>( { 20, 30, 10 } ) );

  // A new row after the load takes the next free id.
  table.append( PointRow { 0, false, "11" } );
  // The highest loaded id is 30, so the next append takes 31.
  EXPECT_EQ( byId( 31 ).nr, "11" );
}

TEST_F( PointsReaderTest, WrongTypesGiveAClearErrorAndLeaveTheTableAsItWas )
{
  // A file written by some other tool: columns without the declared types.
  execOn( file(), "DROP TABLE points; CREATE TABLE points (id, nr, code, x, y, h, lat, lon, tg, sort)" );
  const PointRow kept { 0, true, "kept", "", 1.0, 2.0, 3.0 };

  struct Case
  {
      const char *values;
      const char *expected; //!< part of the message
  };
  const QList<Case> cases {
    { "(1, '1', '', 'north', 2, 3, 4, 5, 0, '')", "\"x\"" },
    { "(1, '1', '', x'0102', 2, 3, 4, 5, 0, '')", "\"x\"" },
    { "(1, '1', '', 1, '2,5', 3, 4, 5, 0, '')", "\"y\"" },
    { "(1, '1', '', 1, 2, x'33', 4, 5, 0, '')", "\"h\"" },
    { "(1, '1', '', 1, 2, 3, 'n/a', 5, 0, '')", "\"lat\"" },
    { "(1, '1', '', 1, 2, 3, 4, x'00', 0, '')", "\"lon\"" },
    { "(NULL, '1', '', 1, 2, 3, 4, 5, 0, '')", "no valid id" },
    { "('seven', '1', '', 1, 2, 3, 4, 5, 0, '')", "no valid id" },
    { "(1, x'31', '', 1, 2, 3, 4, 5, 0, '')", "\"nr\"" },
    { "(1, '1', x'31', 1, 2, 3, 4, 5, 0, '')", "\"code\"" },
    { "(1, '1', '', 1, 2, 3, 4, 5, 'yes', '')", "\"tg\"" },
    { "(1, '', '', 1, 2, 3, 4, 5, 0, x'20')", "\"sort\"" },
    { "(0, '1', '', 1, 2, 3, 4, 5, 0, '')", "same id 0" },
    { "(5, '1', '', 1, 2, 3, 4, 5, 0, ''), (3, '2', '', 1, 2, 3, 4, 5, 0, ''), (5, '3', '', 1, 2, 3, 4, 5, 0, '')",
      "same id 5" },
  };
  for ( const Case &c : cases )
  {
    table.recreate();
    table.append( kept );
    // Every case starts from a stored row with id 0. That is why inserting id 0 again gives "same
    // id 0", and the last case repeats 5 on top of it.
    execOn( file(), "DELETE FROM points; INSERT INTO points VALUES (0, '0', '', 1, 1, 1, 1, 1, 0, '')" );
    execOn( file(), QByteArray( "INSERT INTO points VALUES " ).append( c.values ).constData() );
    try
    {
      load( true );
      ADD_FAILURE() << c.values << " was loaded";
    }
    catch ( const ProjectError &e )
    {
      EXPECT_TRUE( e.message().contains( c.expected ) ) << c.values << ": " << e.what();
    }
    // A refused file leaves the one kept row in place.
    ASSERT_EQ( table.count(), 1 ) << c.values;
    EXPECT_EQ( table.row( 0 ).nr, "kept" ) << c.values;
  }

  // Numbers kept as text by such a file still read as numbers.
  execOn( file(), "DELETE FROM points; INSERT INTO points VALUES (1, 2, '', ' 5.25', '6', 7, 8, 9, '1', '')" );
  load( true );
  EXPECT_EQ( table.row( 0 ).x, 5.25 );
  EXPECT_EQ( table.row( 0 ).y, 6.0 );
  EXPECT_EQ( table.row( 0 ).nr, "2" );
}

TEST_F( PointsReaderTest, ADamagedFileFailsWithoutTouchingTheTable )
{
  insert( "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
          "INSERT INTO points SELECT i, 'P'||i, 'some code', i, i, i, 52, 21, 0, '' FROM n" );
  QFile f( file() );
  // Cutting the file to half its size removes pages that the table's b-tree points to, so reading
  // it fails inside SQLite.
  ASSERT_TRUE( f.resize( f.size() / 2 ) );

  table.append( PointRow { 0, false, "kept" } );
  const QByteArray before = readFile( file() );
  EXPECT_THROW( load( false ), SqliteError );
  // The failed read leaves the file byte for byte as it was.
  EXPECT_EQ( readFile( file() ), before );
  ASSERT_EQ( table.count(), 1 );
  EXPECT_EQ( table.row( 0 ).nr, "kept" );

  // Without the columns the device writes.
  SqliteDb db( file() + "2", SqliteDb::Mode::ReadWriteCreate );
  db.exec( "CREATE TABLE points (id, nr)" );
  EXPECT_THROW( open_points( db, true, table ), SqliteError );
  EXPECT_EQ( table.count(), 1 );
}

} // namespace
