// Creating a device project and telling a project from anything else.
#include "project/DeviceProject.h"
#include "project/ProjectError.h"
#include "ProjectTestSupport.h"
#include "base/SqliteError.h"
#include "base/SqliteStatement.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vermo;
using namespace vermo::test;

namespace {

// The contract with the field device, as its documentation gives it.
const QStringList kCreation {
  "PRAGMA locking_mode=exclusive;",
  "CREATE TABLE tiles (\"x\" INTEGER,\"y\" INTEGER,\"z\" INTEGER,\"t\" BLOB);",
  "CREATE INDEX xyz ON tiles (x, y, z);",
  "CREATE TABLE points (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"nr\" text, \"code\" text, \"x\" real,\"y\" real,\"h\" real, \"lat\" real,\"lon\" real, \"tg\" integer, \"sort\" text);",
  "CREATE INDEX inr ON points (sort);",
  "CREATE TABLE lines (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"x1\" real,\"y1\" real,\"x2\" real, \"y2\" real, r integer, g integer, b integer, zoom integer, width integer, type integer, style integer, ord integer);",
  "CREATE INDEX ixy ON lines (zoom, x1, y1, x2, y2);",
  "CREATE INDEX iord ON lines (ord);",
  "CREATE TABLE txt (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"x\" real,\"y\" real,\"h\" real, \"t\" text, r integer, g integer, b integer, angle real, align integer);",
  "CREATE INDEX itxtxy ON txt (x,y);",
  "CREATE TABLE params (\"name\" text,\"v_str\" text, \"v_float\" real, \"v_int\" INTEGER);",
  "CREATE INDEX iname ON params (name);",
};

// Trace callback for SQLITE_TRACE_STMT: the last argument is the statement's UTF-8 text, appended
// to the QStringList passed as the context pointer.
int recordStatement( unsigned, void *context, void *, void *sql )
{
  static_cast<QStringList *>( context )->append( QString::fromUtf8( static_cast<const char *>( sql ) ) );
  return 0;
}

// Each test gets its own temporary directory, removed with the fixture; path() only joins a file
// name into it.
class DeviceProjectTest : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    QString path( const QString &name ) const { return dir.filePath( name ); }
};

TEST_F( DeviceProjectTest, CreationRunsTheStatementsOneByOneInOrderThenVacuum )
{
  SqliteDb db( path( "a.vermo" ), SqliteDb::Mode::ReadWriteCreate );
  QStringList ran;
  // The trace is installed just around create(), so nothing the connection ran when it was opened
  // is recorded.
  sqlite3_trace_v2( db.handle(), SQLITE_TRACE_STMT, recordStatement, &ran );
  DeviceProject::create( db );
  // Clearing the trace is needed because `ran` is declared after `db` and is destroyed first; a
  // live callback would otherwise write into a destroyed list.
  sqlite3_trace_v2( db.handle(), 0, nullptr, nullptr );

  // kCreation holds 12 statements, so at least 13 recorded ones are needed: indices 0 to 11 must
  // match it and index 12 must be the VACUUM. The ASSERT also keeps at() from reading past the
  // end.
  ASSERT_GE( ran.size(), kCreation.size() + 1 );
  EXPECT_EQ( ran.mid( 0, kCreation.size() ), kCreation );
  EXPECT_EQ( ran.at( kCreation.size() ), "VACUUM;" );
}

TEST_F( DeviceProjectTest, NewFileHoldsExactlyTheSchemaAndNoRows )
{
  makeProject( path( "a.vermo" ) );
  SqliteDb db( path( "a.vermo" ), SqliteDb::Mode::ReadOnly );

  // Every table and index as stored, compared statement by statement.
  QStringList expected;
  for ( const QString &s : kCreation.mid( 1 ) )
    expected << s.chopped( 1 ); // SQLite keeps the text without the ';'
  expected << "CREATE TABLE sqlite_sequence(name,seq)"; // made by AUTOINCREMENT
  QStringList stored;
  for ( const QVariantList &r : rows( db, "SELECT sql FROM sqlite_master" ) )
    stored << r.at( 0 ).toString();
  expected.sort();
  stored.sort();
  EXPECT_EQ( stored, expected );

  for ( const char *sql : { "SELECT count(*) FROM points", "SELECT count(*) FROM lines", "SELECT count(*) FROM txt",
                            "SELECT count(*) FROM tiles", "SELECT count(*) FROM params" } )
    EXPECT_EQ( rows( db, sql ).at( 0 ).at( 0 ).toInt(), 0 ) << sql;
  // max() over an empty table yields NULL, which rows() turns into an invalid QVariant.
  EXPECT_FALSE( rows( db, "SELECT max(z) FROM tiles;" ).at( 0 ).at( 0 ).isValid() );
  EXPECT_EQ( rows( db, "PRAGMA encoding" ).at( 0 ).at( 0 ).toString(), "UTF-8" );
}

TEST_F( DeviceProjectTest, NewFileIsNotLockedOnceTheConnectionCloses )
{
  // createFile opens `creator` itself and leaves it open, so the exclusive lock taken while the
  // schema was written is still held.
  SqliteDb creator;
  DeviceProject::createFile( path( "a.vermo" ), creator );
  // The exclusive locking mode holds the file while the creating connection lives.
  {
    SqliteDb other( path( "a.vermo" ), SqliteDb::Mode::ReadOnly );
    // Opening succeeds, but the first read needs a lock, and with `creator` still holding the file
    // that read fails.
    EXPECT_THROW( other.exec( "SELECT count(*) FROM params" ), SqliteError );
  }
  // Closing the creating connection gives up the exclusive lock, so a second connection can now
  // write.
  creator.close();
  SqliteDb other( path( "a.vermo" ), SqliteDb::Mode::ReadWrite );
  EXPECT_NO_THROW( other.exec( "INSERT INTO params VALUES ('a', '', 0.0, 1)" ) );
}

TEST_F( DeviceProjectTest, CreateFileRefusesAnExistingFileAndLeavesItAlone )
{
  writeFile( path( "a.vermo" ), "keep me" );
  SqliteDb db;
  EXPECT_THROW( DeviceProject::createFile( path( "a.vermo" ), db ), ProjectError );
  EXPECT_EQ( readFile( path( "a.vermo" ) ), QByteArray( "keep me" ) );
  // A refused creation leaves the passed connection unopened.
  EXPECT_FALSE( db.isOpen() );
}

TEST_F( DeviceProjectTest, FailedCreationLeavesNoHalfBuiltFile )
{
  SqliteDb db;
  // A missing folder fails at the SQLite level, so the error is SqliteError and not ProjectError.
  EXPECT_THROW( DeviceProject::createFile( path( "no/such/folder/a.vermo" ), db ), SqliteError );
  EXPECT_FALSE( QFile::exists( path( "no/such/folder/a.vermo" ) ) );
}

TEST_F( DeviceProjectTest, OnlyAProjectPassesTheCheckAndNothingOnDiskChanges )
{
  makeProject( path( "good.vermo" ) );
  // The braces scope the connection, so it is closed before the file is opened for writing below.
  EXPECT_NO_THROW( {
    SqliteDb db;
    DeviceProject::openForReading( path( "good.vermo" ), db );
  } );

  // A project with enough points to span many pages, for the truncated copy.
  {
    SqliteDb db( path( "good.vermo" ), SqliteDb::Mode::ReadWrite );
    // The recursive CTE counts i from 1 to 3000 and inserts one point per value, which makes the
    // file span many pages.
    db.exec( "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
             "INSERT INTO points SELECT i, 'P'||i, 'code', i, i, i, 52, 21, 0, '' FROM n" );
  }
  const QByteArray good = readFile( path( "good.vermo" ) );
  QByteArray scrambled = good;
  // Each byte is XORed with (37 * i + 11) cut to a char, so the mask changes from byte to byte.
  // For example, byte 0 is XORed with 11 and byte 1 with 48, which also destroys the SQLite
  // header.
  for ( int i = 0; i < scrambled.size(); ++i )
    scrambled[i] = static_cast<char>( scrambled[i] ^ ( 37 * i + 11 ) );

  struct Case
  {
      const char *name;
      QByteArray bytes;
      // If this is null, the bytes are written as the whole file.
      const char *sql; //!< run on a fresh project instead of writing bytes
  };
  const QList<Case> cases {
    { "text.vermo", "This is a list of points, not a database.\n", nullptr },
    { "scrambled.vermo", scrambled, nullptr }, // as an encrypted file looks
    { "header-only.vermo", good.left( 100 ), nullptr },
    { "no-params.vermo", {}, "DROP TABLE params" },
    { "no-points.vermo", {}, "DROP TABLE points" },
    { "empty.vermo", QByteArray(), nullptr },
  };
  for ( const Case &c : cases )
  {
    const QString file = path( c.name );
    // These cases start as a real project and lose one required table, so only the schema check
    // can reject them.
    if ( c.sql )
    {
      makeProject( file );
      execOn( file, c.sql );
    }
    else
    {
      writeFile( file, c.bytes );
    }
    // The bytes are captured before the check so the test can show that the check writes nothing
    // to the file.
    const QByteArray before = readFile( file );
    SqliteDb db;
    try
    {
      DeviceProject::openForReading( file, db );
      ADD_FAILURE() << c.name << " passed the check";
    }
    catch ( const ProjectError &e )
    {
      EXPECT_TRUE( e.message().startsWith( "The file is not a Vermo project" ) ) << c.name << ": " << e.what();
    }
    EXPECT_FALSE( db.isOpen() ) << c.name;
    EXPECT_EQ( readFile( file ), before ) << c.name;
    // No rollback journal may be left next to the file either.
    EXPECT_FALSE( QFile::exists( file + "-journal" ) ) << c.name;
  }

  SqliteDb db;
  // A missing file is refused with ProjectError, and the check must not create it as an empty
  // database.
  EXPECT_THROW( DeviceProject::openForReading( path( "missing.vermo" ), db ), ProjectError );
  EXPECT_FALSE( QFile::exists( path( "missing.vermo" ) ) );
}

} // namespace

namespace {

TEST_F( DeviceProjectTest, AFileWithMoreInItsSchemaIsRefusedNamingWhat )
{
  // `foreign` is the text the message must name: each extra object as "kind name", joined by ", "
  // (two objects give "table extra, trigger t2").
  struct Case { const char *name, *sql, *foreign; };
  const Case cases[] = {
    { "trigger.vermo", "CREATE TRIGGER t AFTER INSERT ON lines BEGIN DELETE FROM points; END;", "trigger t" },
    { "view.vermo", "CREATE VIEW v AS SELECT * FROM points;", "view v" },
    { "table.vermo", "CREATE TABLE extra (a);", "table extra" },
    { "index.vermo", "CREATE INDEX ilat ON points (lat);", "index ilat" },
    { "two.vermo", "CREATE TABLE extra (a); CREATE TRIGGER t2 AFTER DELETE ON extra BEGIN SELECT 1; END;",
      "table extra, trigger t2" },
  };
  for ( const Case &c : cases )
  {
    const QString file = path( c.name );
    makeProject( file );
    execOn( file, c.sql );
    SqliteDb db;
    try
    {
      DeviceProject::openForReading( file, db );
      ADD_FAILURE() << c.name << " passed the check";
    }
    catch ( const ProjectError &e )
    {
      // The message is compared in full, so the wording and the joined list of objects must match
      // exactly.
      EXPECT_EQ( e.message(), QStringLiteral( "The file holds more than a Vermo project (%1); it is not opened, so that "
                                              "nothing it carries can run." ).arg( c.foreign ) ) << c.name;
    }
    EXPECT_FALSE( db.isOpen() );
  }

  // The table Android adds on the device is the device's own.
  makeProject( path( "android.vermo" ) );
  // The inserted point shows that the check looks only at the schema, not at whether the tables
  // are empty.
  execOn( path( "android.vermo" ), "CREATE TABLE android_metadata (locale TEXT); INSERT INTO points (nr) VALUES ('1');" );
  SqliteDb db;
  EXPECT_NO_THROW( DeviceProject::openForReading( path( "android.vermo" ), db ) );
  EXPECT_TRUE( DeviceProject::foreignSchemaObjects( db ).isEmpty() );
}

TEST_F( DeviceProjectTest, ConnectionsAreDefensiveAndTrustNoSchema )
{
  makeProject( path( "p.vermo" ) );
  SqliteDb db( path( "p.vermo" ), SqliteDb::Mode::ReadWrite );
  // Both start at -1. Passing -1 as the new value only queries the setting, and the current value
  // is written into the int.
  int defensive = -1, trusted = -1;
  sqlite3_db_config( db.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive );
  sqlite3_db_config( db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted );
  EXPECT_EQ( defensive, 1 );
  EXPECT_EQ( trusted, 0 );
  // The schema can't be written behind SQLite's back.
  EXPECT_THROW( db.exec( "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'x' WHERE name = 'points';" ), SqliteError );
}

} // namespace
