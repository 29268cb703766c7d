// Named parameters: one row per name, the value in the column of its kind.
#include "project/ProjectError.h"
#include "project/ProjectParams.h"
#include "ProjectTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vermo;
using namespace vermo::test;

namespace {

// Each test gets a fresh project in its own temporary directory, opened read-write.
class ProjectParamsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      makeProject( dir.filePath( "p.vermo" ) );
      db.open( dir.filePath( "p.vermo" ), SqliteDb::Mode::ReadWrite );
    }
    // Rows come back in insertion order, so each expected list follows the order of the writes.
    QList<QVariantList> params() { return rows( db, "SELECT name, v_str, v_float, v_int FROM params ORDER BY rowid" ); }

    QTemporaryDir dir;
    SqliteDb db;
};

TEST_F( ProjectParamsTest, EachKindFillsItsOwnColumnAndZeroesTheOthers )
{
  param_write_int( db, "epsg", 2180 );
  param_write_str( db, "ttkgp", QString::fromUtf8( "mapa \xc5\x82\xc4\x85ka\r\n" ) );
  param_write_float( db, "lon_min", 14.122 );
  // A null QString is stored as empty text, as the last expected row shows.
  param_write_str( db, "empty", QString() );

  const QList<QVariantList> expected {
    { "epsg", "", 0.0, 2180 },
    { "ttkgp", QString::fromUtf8( "mapa \xc5\x82\xc4\x85ka\r\n" ), 0.0, 0 },
    { "lon_min", "", 14.122, 0 },
    { "empty", "", 0.0, 0 }, // empty text, never NULL
  };
  const QList<QVariantList> stored = params();
  ASSERT_EQ( stored.size(), expected.size() );
  // Both the storage class and the value of each column are checked, so a zero written into
  // another kind's column must still be an integer or a real, never NULL.
  for ( int i = 0; i < stored.size(); ++i )
  {
    EXPECT_EQ( stored[i][0].toString(), expected[i][0].toString() );
    EXPECT_EQ( stored[i][1].type(), QVariant::String ) << i;
    EXPECT_EQ( stored[i][1].toString(), expected[i][1].toString() ) << i;
    EXPECT_EQ( stored[i][2].type(), QVariant::Double ) << i;
    EXPECT_EQ( stored[i][2].toDouble(), expected[i][2].toDouble() ) << i;
    EXPECT_EQ( stored[i][3].type(), QVariant::LongLong ) << i;
    EXPECT_EQ( stored[i][3].toLongLong(), expected[i][3].toLongLong() ) << i;
  }
}

TEST_F( ProjectParamsTest, WritingAgainUpdatesTheOneRowInPlace )
{
  param_write_int( db, "epsg", 2180 );
  param_write_int( db, "epsg", 2177 );
  param_write_str( db, "ttkgp", "a" );
  param_write_str( db, "ttkgp", "b" );
  param_write_float( db, "lat_max", 1.5 );
  param_write_float( db, "lat_max", -2.25 );

  const QList<QVariantList> expected {
    { "epsg", "", 0.0, 2177LL },
    { "ttkgp", "b", 0.0, 0LL },
    { "lat_max", "", -2.25, 0LL },
  };
  // Six writes to three names leave three rows, each holding the second value.
  EXPECT_EQ( params(), expected );

  // An update touches only the column of its kind.
  param_write_str( db, "epsg", "text" );
  EXPECT_EQ( params().at( 0 ), ( QVariantList { "epsg", "text", 0.0, 2177LL } ) );
}

TEST_F( ProjectParamsTest, ReadersGiveTheValueNullAsZeroOrTheDefault )
{
  // A name with no row returns the caller's default.
  EXPECT_EQ( param_read_int( db, "dxy", 2 ), 2 );
  EXPECT_EQ( param_read_str( db, "ttkgp", "none" ), "none" );

  param_write_int( db, "dh", 4 );
  param_write_str( db, "ttkgp", QString::fromUtf8( "\xc5\xbc\xc3\xb3\xc5\x82w" ) );
  EXPECT_EQ( param_read_int( db, "dh", 3 ), 4 );
  EXPECT_EQ( param_read_str( db, "ttkgp", "" ), QString::fromUtf8( "\xc5\xbc\xc3\xb3\xc5\x82w" ) );
  // A text key read as an integer gives its (zero) v_int, not the default.
  EXPECT_EQ( param_read_int( db, "ttkgp", 9 ), 0 );

  db.exec( "INSERT INTO params VALUES ('swapxy', NULL, NULL, NULL)" );
  // A row whose columns are NULL gives 0 or empty text, not the default; the default is used only
  // when the row is missing.
  EXPECT_EQ( param_read_int( db, "swapxy", 7 ), 0 );
  EXPECT_EQ( param_read_str( db, "swapxy", "x" ), "" );

  // A key stored twice by some other tool: the first row counts, and a write updates both.
  db.exec( "INSERT INTO params VALUES ('epsg', '', 0.0, 2176); INSERT INTO params VALUES ('epsg', '', 0.0, 2178)" );
  EXPECT_EQ( param_read_int( db, "epsg", 0 ), 2176 );
  param_write_int( db, "epsg", 2180 );
  // Both duplicate rows now hold the new value.
  EXPECT_EQ( rows( db, "SELECT v_int FROM params WHERE name='epsg'" ), ( QList<QVariantList> { { 2180LL }, { 2180LL } } ) );
}

TEST_F( ProjectParamsTest, ValuesOfTheWrongTypeGiveAClearError )
{
  // Each v_int is something the integer reader refuses: text, a fraction, 99999999999 (beyond the
  // 32-bit range) and a BLOB; ttkgp has a BLOB in v_str.
  db.exec( "INSERT INTO params VALUES ('epsg', '', 0.0, 'EPSG:2180');"
           "INSERT INTO params VALUES ('dxy', '', 0.0, 2.5);"
           "INSERT INTO params VALUES ('dh', '', 0.0, 99999999999);"
           "INSERT INTO params VALUES ('ttkgp', x'00ff', 0.0, 0);"
           "INSERT INTO params VALUES ('swapxy', '', 0.0, x'02');" );
  // ttkgp is left out here because its v_int is a plain 0; it is checked through the text reader
  // below.
  for ( const char *key : { "epsg", "dxy", "dh", "swapxy" } )
  {
    try
    {
      param_read_int( db, key, 0 );
      ADD_FAILURE() << key;
    }
    catch ( const ProjectError &e )
    {
      // The message has to name the key it failed on.
      EXPECT_TRUE( e.message().contains( key ) ) << e.what();
    }
  }
  EXPECT_THROW( param_read_str( db, "ttkgp", "" ), ProjectError );

  // What a column without a type may hold and still means a whole number.
  db.exec( "CREATE TABLE loose (name, v_str, v_float, v_int);"
           "ALTER TABLE params RENAME TO params_old; ALTER TABLE loose RENAME TO params;"
           "INSERT INTO params VALUES ('epsg', '', 0.0, ' 2180 '), ('dxy', '', 0.0, 3.0)" );
  // Because the untyped table stores values as inserted, the reader sees ' 2180 ' as text and 3.0
  // as a real, and accepts both as whole numbers.
  EXPECT_EQ( param_read_int( db, "epsg", 0 ), 2180 );
  EXPECT_EQ( param_read_int( db, "dxy", 0 ), 3 );
}

} // namespace
