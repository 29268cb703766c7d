#include "app/ProjectLifecycle.h"

#include "project/AxisOrder.h"
#include "project/DeviceProject.h"
#include "project/PointRow.h"
#include "project/PointsReader.h"
#include "project/ProjectError.h"
#include "project/ProjectParams.h"
#include "base/SqliteError.h"
#include "base/SqliteStatement.h"
#include "base/TempMapFiles.h"
#include "base/Translation.h"
#include "app/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace vermo {

namespace {

// Map project text beyond this is no map a surveyor made; it is not parsed.
constexpr qint64 kMaxStoredMapBytes = 64 * 1024 * 1024;

qint64 storedMapBytes( SqliteDb &db )
{
  SqliteStatement st = db.prepare( "SELECT max(length(CAST(v_str AS BLOB))) FROM params WHERE name = 'ttkgp';" );
  return st.step() ? st.columnInt64( 0 ) : 0;
}

} // namespace

bool ProjectLifecycle::fail( const char *what, const QString &reason )
{
  mError = gt( what ) + QStringLiteral( "\n" ) + reason;
  mWs.connection().close();
  mWs.setProjectPath( QString() );
  return false;
}

bool ProjectLifecycle::swapFromParameter( int swapxy, bool current )
{
  return AxisOrder::fromParameter( swapxy, current );
}

bool ProjectLifecycle::create( const QString &path )
{
  mError.clear();
  mWarnings.clear();
  if ( QFileInfo::exists( path ) )
  {
    QFile::remove( path );
    if ( QFileInfo::exists( path ) )
      return fail( "Can't create project", gt( "The existing file can't be deleted." ) );
  }
  try
  {
    DeviceProject::createFile( path, mWs.connection() );
  }
  catch ( const ProjectError &e )
  {
    return fail( "Can't create project", e.message() );
  }
  catch ( const SqliteError &e )
  {
    return fail( "Can't create project", QString::fromUtf8( e.what() ) );
  }
  mWs.setProjectPath( path );
  return true;
}

bool ProjectLifecycle::open( const QString &path )
{
  mError.clear();
  mWarnings.clear();
  SqliteDb &db = mWs.connection();
  StoredProject stored;
  stored.swap = mWs.swap();
  try
  {
    // Everything is read and checked before anything on screen changes,
    // so a damaged file leaves the points and the map as they were.
    DeviceProject::openForReading( path, db );
    stored.epsg = param_read_int( db, QStringLiteral( "epsg" ), 0 );
    stored.xyDecimals = param_read_int( db, QStringLiteral( "dxy" ), 2 );
    stored.heightDecimals = param_read_int( db, QStringLiteral( "dh" ), 3 );
    const int swapxy = param_read_int( db, QStringLiteral( "swapxy" ), 0 );
    stored.mapTooLarge = storedMapBytes( db ) > kMaxStoredMapBytes;
    if ( !stored.mapTooLarge )
      stored.map = param_read_str( db, QStringLiteral( "ttkgp" ), QString() );
    stored.swap = swapFromParameter( swapxy, stored.swap );
    stored.points = read_points( db, stored.swap );
  }
  catch ( const ProjectError &e )
  {
    return fail( "Can't open project", e.message() );
  }
  catch ( const SqliteError &e )
  {
    return fail( "Can't open project", QString::fromUtf8( e.what() ) );
  }
  db.close();
  try
  {
    // All or nothing: a table that can't take the rows keeps the ones it had.
    mWs.points().replaceAll( std::move( stored.points ) );
  }
  catch ( const std::exception &e )
  {
    return fail( "Can't open project", QString::fromUtf8( e.what() ) );
  }

  mWs.setProjectPath( path );
  mWs.xyDecimals = stored.xyDecimals;
  mWs.heightDecimals = stored.heightDecimals;
  mWs.setSwap( stored.swap );
  restoreStoredMap( path, stored );
  // The points keep the system the project stored, whatever became of its map.
  if ( mWs.map().epsg() == 0 && stored.epsg > 0 )
    mWs.map().setEpsg( stored.epsg );

  mWs.setModified( false );
  return true;
}

void ProjectLifecycle::restoreStoredMap( const QString &path, const StoredProject &stored )
{
  // The stored map replaces whatever the map showed; its own text names the
  // map's system. Without a stored map the map is empty and has no system.
  mWs.map().clear();
  mWs.setStoredMapKept( false );
  if ( stored.mapTooLarge )
  {
    mWarnings << gt( "The map stored in the project %1 is larger than %2 MB and is not opened; a save leaves it as it is." )
                   .arg( QDir::toNativeSeparators( path ) )
                   .arg( kMaxStoredMapBytes / ( 1024 * 1024 ) );
    mWs.setStoredMapKept( true );
    return;
  }
  if ( stored.map.isEmpty() )
    return;
  // A file of this process's own: two windows restoring at once don't
  // overwrite each other's map.
  QTemporaryFile temp( TempMapFiles::fileTemplate() );
  QString error;
  if ( !temp.open() || temp.write( stored.map.toUtf8() + "\n" ) < 0 || !temp.flush() )
    error = temp.errorString();
  temp.close();
  // open_map reports missing layer files itself and asks before it loads
  // anything from the network; a map it can't read is told here, as the
  // project's.
  if ( error.isEmpty() && !mWs.map().open_map( temp.fileName(), QFileInfo( path ).absolutePath(), &error ) )
    error.replace( temp.fileName(), QDir::toNativeSeparators( path ) );
  if ( !error.isEmpty() )
  {
    mWarnings << gt( "The map stored in the project %1 can't be opened; a save leaves it as it is." )
                     .arg( QDir::toNativeSeparators( path ) )
                   + QStringLiteral( "\n" ) + error;
    mWs.setStoredMapKept( true );
  }
}

} // namespace vermo
