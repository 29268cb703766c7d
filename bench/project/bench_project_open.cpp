// How long Open takes to load 1,000,000 points into the points table, and
// how much memory the whole open needs at its peak.
//
// The project file is built in a child process so that its memory does not
// count; the parent then does what Open does with the file: open it, check
// it, read the parameters and load the points.
//
// Usage: bench_project_open [POINTS] [FOLDER]   (defaults 1000000, temp folder)

#include "BenchSupport.h"
#include "project/DeviceProject.h"
#include "project/PointsReader.h"
#include "project/PointsTable.h"
#include "project/ProjectParams.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vermo;

namespace {

// Adds user and system CPU time of the whole process: for example, utime 1 s 500000 µs and stime 0
// s 200000 µs give 1.7 s.
double cpuSeconds()
{
  rusage usage {};
  getrusage( RUSAGE_SELF, &usage );
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + ( usage.ru_utime.tv_usec + usage.ru_stime.tv_usec ) / 1e6;
}

// Points spread over a 30 km square of EPSG 2180, with heights, codes and
// positions, numbered like a real survey (prefixes and suffixes here and there).
void buildProject( const QString &path, int count )
{
  SqliteDb db;
  DeviceProject::createFile( path, db );
  // The open below reads swapxy as true only when it equals 2, so this file is opened with the
  // swap on.
  param_write_int( db, "epsg", 2180 );
  param_write_int( db, "swapxy", 2 );
  param_write_int( db, "dxy", 2 );
  param_write_int( db, "dh", 3 );
  // All inserts go into one transaction, committed at the end. An exception thrown before the
  // commit leaves it unreached, and the child then exits with 1.
  SqliteTransaction transaction( db );
  SqliteStatement insert = db.prepare( "INSERT INTO points VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" );
  for ( int i = 1; i <= count; ++i )
  {
    const QString nr = i % 7 == 0 ? QStringLiteral( "S%1a" ).arg( i ) : QString::number( i );
    insert.bind( 1, qint64( i ) );
    insert.bind( 2, nr );
    insert.bind( 3, i % 3 == 0 ? QStringLiteral( "granica" ) : QStringLiteral( "pikieta %1" ).arg( i % 50 ) );
    insert.bind( 4, 500000.0 + ( i % 30011 ) * 1.0013 );
    insert.bind( 5, 600000.0 + ( i / 30011 ) * 0.9871 );
    // Every tenth point gets a NULL height, so loading meets empty optional values.
    if ( i % 10 == 0 )
      insert.bindNull( 6 );
    else
      insert.bind( 6, 100.0 + ( i % 997 ) * 0.013 );
    insert.bind( 7, 52.0 + ( i % 30011 ) * 0.00001 );
    insert.bind( 8, 21.0 + ( i / 30011 ) * 0.00001 );
    insert.bind( 9, i % 100 == 0 ? 1 : 0 );
    // The tenth column is the number right-aligned in 40 characters followed by 20 spaces: i = 5
    // gives 39 spaces, "5", then 20 spaces, 60 characters in all.
    insert.bind( 10, QStringLiteral( "%1" ).arg( i, 40 ) + QString( 20, ' ' ) );
    insert.run();
  }
  transaction.commit();
}

} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const int count = argc > 1 ? atoi( argv[1] ) : 1000000;
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit( argv[2] ) : temp.path();
  const QString path = QDir( folder ).filePath( QStringLiteral( "bench_open_%1.vermo" ).arg( count ) );

  // An existing file at the path is reused and not rebuilt, so a folder given on the command line
  // keeps the project between runs of the same count.
  if ( !QFile::exists( path ) )
  {
    QElapsedTimer build;
    build.start();
    // The child builds the file and leaves with _exit, which ends it without running exit handlers
    // or destructors of the objects it copied from the parent, such as the application object.
    const pid_t child = fork();
    if ( child == 0 )
    {
      try
      {
        buildProject( path, count );
      }
      catch ( const std::exception &e )
      {
        std::fprintf( stderr, "building the project failed: %s\n", e.what() );
        _exit( 1 );
      }
      _exit( 0 );
    }
    int status = 0;
    waitpid( child, &status, 0 );
    // A child killed by a signal, or one that exits with anything but 0, ends the benchmark with 1
    // before any timing.
    if ( !WIFEXITED( status ) || WEXITSTATUS( status ) != 0 )
      return 1;
    std::printf( "project with %d points built in %.2f s (%.1f MiB file)\n", count, build.elapsed() / 1000.0,
                 QFileInfo( path ).size() / 1048576.0 );
  }

  // The peak before the open is printed beside the final peak, so the part added by the open can
  // be read off.
  const double before = peakMiB();
  PointsTable points;
  QElapsedTimer timer;
  timer.start();
  const double cpuBefore = cpuSeconds();
  qint64 loadMs = 0;
  try
  {
    SqliteDb db;
    DeviceProject::openForReading( path, db );
    const int epsg = param_read_int( db, "epsg", 0 );
    const int dxy = param_read_int( db, "dxy", 2 );
    const int dh = param_read_int( db, "dh", 3 );
    // A missing swapxy gives the default 0, hence no swap. Only the stored value 2 turns it on.
    const bool swap = param_read_int( db, "swapxy", 0 ) == 2;
    // The three parameters are read only to time what Open does; their values are not used
    // further.
    Q_UNUSED( epsg ) Q_UNUSED( dxy ) Q_UNUSED( dh )
    QElapsedTimer load;
    load.start();
    // Only this call is counted in loadMs, while totalMs also covers opening the file and reading
    // the parameters.
    open_points( db, swap, points );
    loadMs = load.elapsed();
  }
  catch ( const std::exception &e )
  {
    std::fprintf( stderr, "open failed: %s\n", e.what() );
    return 1;
  }
  const qint64 totalMs = timer.elapsed();
  const double cpu = cpuSeconds() - cpuBefore;
  const double peak = peakMiB();

  std::printf( "points loaded:        %d\n", points.count() );
  std::printf( "open_points:          %.3f s\n", loadMs / 1000.0 );
  // OK is printed when the whole open stays under 3000 ms.
  std::printf( "whole open:           %.3f s   (target < 3 s)  %s\n", totalMs / 1000.0, totalMs < 3000 ? "OK" : "OVER" );
  std::printf( "whole open, CPU time: %.3f s   (wall time suffers when the machine is busy)\n", cpu );
  std::printf( "peak memory:          %.1f MiB (%.1f MiB before the open; target < 1024 MiB)  %s\n", peak, before,
               peak < 1024 ? "OK" : "OVER" );
  // The rate is computed from open_points' time alone, not from the whole open.
  std::printf( "points per second:    %.0f\n", points.count() / ( loadMs / 1000.0 ) );

  // Where the time goes: reading the file alone, and the points table alone.
  try
  {
    SqliteDb db;
    DeviceProject::openForReading( path, db );
    QElapsedTimer t;
    t.start();
    // The rows are read in id order into plain PointRow values; the sort column is selected but
    // not copied.
    SqliteStatement st = db.prepare( "SELECT id, nr, code, x, y, h, lat, lon, sort, tg FROM points ORDER BY id" );
    std::vector<PointRow> rows;
    // The file name holds the count, so reserving count rows normally avoids any regrowth of the
    // vector.
    rows.reserve( count );
    while ( st.step() )
    {
      PointRow r;
      r.id = st.columnInt64( 0 );
      r.nr = st.columnText( 1 );
      r.code = st.columnText( 2 );
      r.x = st.columnOptionalDouble( 3 );
      r.y = st.columnOptionalDouble( 4 );
      r.h = st.columnOptionalDouble( 5 );
      r.lat = st.columnOptionalDouble( 6 );
      r.lon = st.columnOptionalDouble( 7 );
      // tg is true only when the stored value is exactly 1.
      r.tg = st.columnInt( 9 ) == 1;
      rows.push_back( std::move( r ) );
    }
    std::printf( "  reading the rows:   %.3f s\n", t.restart() / 1000.0 );
    PointsTable other;
    other.recreate();
    {
      // The ready rows are moved in under BulkLoad, so this time is the table's share alone, free
      // of SQLite reading.
      BulkLoad bulk( other );
      for ( PointRow &r : rows )
        other.append( std::move( r ) );
      bulk.commit();
    }
    std::printf( "  points table alone: %.3f s (appends of ready rows)\n", t.elapsed() / 1000.0 );
  }
  catch ( const std::exception &e )
  {
    // A failed breakdown is only reported. The program still returns 0, since the main figures are
    // already printed.
    std::fprintf( stderr, "breakdown failed: %s\n", e.what() );
  }
  return 0;
}
