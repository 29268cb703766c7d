#include "project/DeviceProject.h"

#include "project/ProjectError.h"
#include "base/SqliteDb.h"
#include "base/SqliteError.h"
#include "base/SqliteStatement.h"
#include "base/Translation.h"

#include <QFile>
#include <QFileInfo>

namespace vermo {

const QStringList &DeviceProject::creationStatements()
{
  // The field device reads these tables by name and column position: keep
  // the text byte for byte.
  static const QStringList list {
    QStringLiteral( "PRAGMA locking_mode=exclusive;" ),
    QStringLiteral( "CREATE TABLE tiles (\"x\" INTEGER,\"y\" INTEGER,\"z\" INTEGER,\"t\" BLOB);" ),
    QStringLiteral( "CREATE INDEX xyz ON tiles (x, y, z);" ),
    QStringLiteral( "CREATE TABLE points (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"nr\" text, \"code\" text, "
                    "\"x\" real,\"y\" real,\"h\" real, \"lat\" real,\"lon\" real, \"tg\" integer, \"sort\" text);" ),
    QStringLiteral( "CREATE INDEX inr ON points (sort);" ),
    QStringLiteral( "CREATE TABLE lines (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"x1\" real,\"y1\" real,\"x2\" real, "
                    "\"y2\" real, r integer, g integer, b integer, zoom integer, width integer, type integer, "
                    "style integer, ord integer);" ),
    QStringLiteral( "CREATE INDEX ixy ON lines (zoom, x1, y1, x2, y2);" ),
    QStringLiteral( "CREATE INDEX iord ON lines (ord);" ),
    QStringLiteral( "CREATE TABLE txt (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"x\" real,\"y\" real,\"h\" real, "
                    "\"t\" text, r integer, g integer, b integer, angle real, align integer);" ),
    QStringLiteral( "CREATE INDEX itxtxy ON txt (x,y);" ),
    QStringLiteral( "CREATE TABLE params (\"name\" text,\"v_str\" text, \"v_float\" real, \"v_int\" INTEGER);" ),
    QStringLiteral( "CREATE INDEX iname ON params (name);" ),
  };
  return list;
}

void DeviceProject::create( SqliteDb &db )
{
  for ( const QString &statement : creationStatements() )
    db.exec( statement.toUtf8().constData() );
  db.exec( "VACUUM;" );
}

void DeviceProject::createFile( const QString &path, SqliteDb &db )
{
  db.close();
  if ( QFileInfo::exists( path ) )
    throw ProjectError( gt( "The file %1 already exists." ).arg( path ) );
  try
  {
    db.open( path, SqliteDb::Mode::ReadWriteCreate );
    create( db );
  }
  catch ( ... )
  {
    // The file is ours alone: a half-built project must not pass for one later.
    db.close();
    QFile::remove( path );
    QFile::remove( path + QStringLiteral( "-journal" ) );
    throw;
  }
}

bool DeviceProject::hasTable( SqliteDb &db, const QString &name )
{
  SqliteStatement st = db.prepare( "SELECT name FROM sqlite_master WHERE type='table' AND name=?;" );
  st.bind( 1, name );
  return st.step();
}

QStringList DeviceProject::foreignSchemaObjects( SqliteDb &db )
{
  // The project's own tables and indexes, SQLite's counter of AUTOINCREMENT
  // keys, and the table Android's database classes add on the device.
  static const QStringList tables { "tiles", "points", "lines", "txt", "params", "sqlite_sequence", "android_metadata" };
  static const QStringList indexes { "xyz", "inr", "ixy", "iord", "itxtxy", "iname" };
  QStringList foreign;
  SqliteStatement st = db.prepare( "SELECT type, name FROM sqlite_master ORDER BY type, name;" );
  while ( st.step() )
  {
    const QString type = st.columnText( 0 );
    const QString name = st.columnText( 1 );
    if ( ( type == QLatin1String( "table" ) && tables.contains( name ) ) || ( type == QLatin1String( "index" ) && indexes.contains( name ) ) )
      continue;
    foreign << type + QLatin1Char( ' ' ) + name;
  }
  return foreign;
}

void DeviceProject::check( SqliteDb &db )
{
  try
  {
    for ( const char *table : { "params", "points" } )
    {
      if ( !hasTable( db, QString::fromLatin1( table ) ) )
        throw ProjectError( gt( "The file is not a Vermo project: the table \"%1\" is missing." ).arg( table ) );
    }
    // Triggers fire during a save, views and other objects may call code:
    // only what a device project holds is accepted.
    const QStringList foreign = foreignSchemaObjects( db );
    if ( !foreign.isEmpty() )
      throw ProjectError( gt( "The file holds more than a Vermo project (%1); it is not opened, so that nothing it "
                              "carries can run." ).arg( foreign.join( QStringLiteral( ", " ) ) ) );
  }
  catch ( const SqliteError &e )
  {
    // "file is not a database", "database disk image is malformed", ...
    throw ProjectError( gt( "The file is not a Vermo project: %1" ).arg( QString::fromUtf8( e.what() ) ) );
  }
}

void DeviceProject::openForReading( const QString &path, SqliteDb &db )
{
  db.close();
  if ( !QFileInfo( path ).isFile() )
    throw ProjectError( gt( "The file %1 does not exist." ).arg( path ) );
  try
  {
    // Read-write, although only read: a save cut off by a crash leaves a
    // hot journal, which only a connection that may write can roll back.
    db.open( path, SqliteDb::Mode::ReadWrite );
  }
  catch ( const SqliteError &e )
  {
    throw ProjectError( gt( "Can't open the file %1: %2" ).arg( path, QString::fromUtf8( e.what() ) ) );
  }
  try
  {
    check( db );
  }
  catch ( ... )
  {
    db.close();
    throw;
  }
}

} // namespace vermo
