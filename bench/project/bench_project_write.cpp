// The points writer with 1,000,000 points against a bare insert of the same
// rows: what the writer costs above SQLite's own floor (reading the points
// table, computing the sort keys and positions).
//
// Usage: bench_project_write [POINTS]   (default 1000000)

#include "DeviceProject.h"
#include "PointNumber.h"
#include "PointRow.h"
#include "PointsTable.h"
#include "PointsWriter.h"
#include "SqliteDb.h"
#include "SqliteStatement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace vermo;

namespace {

// Builds row i the same way the other benchmarks do: id = i, every hundredth tg, every seventh
// number with letters, every tenth without a height, x and y on a 30011-column grid.
PointRow point( int i )
{
  PointRow r;
  r.id = i;
  r.tg = i % 100 == 0;
  r.nr = i % 7 == 0 ? QStringLiteral( "S%1a" ).arg( i ) : QString::number( i );
  r.code = i % 3 == 0 ? QStringLiteral( "granica" ) : QStringLiteral( "pikieta %1" ).arg( i % 50 );
  r.x = 500000.0 + ( i % 30011 ) * 1.0013;
  r.y = 600000.0 + ( i / 30011 ) * 0.9871;
  if ( i % 10 != 0 )
    r.h = 100.0 + ( i % 997 ) * 0.013;
  return r;
}

// A cheap affine stand-in for the projection, so that the figure is the writer's own.
GeoPosition position( double x, double y )
{
  // A non-positive coordinate gives an empty position. main passes value_or(0), so a row missing x
  // or y would land here.
  if ( x <= 0 || y <= 0 )
    return {};
  // For x = 500000 and y = 600000 this gives lat 54.0 and lon 20.0.
  return { 49.0 + x * 1e-5, 14.0 + y * 1e-5 };
}

} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const int count = argc > 1 ? atoi( argv[1] ) : 1000000;
  QTemporaryDir temp;

  PointsTable pkt;
  pkt.recreate();
  {
    BulkLoad bulk( pkt );
    for ( int i = 1; i <= count; ++i )
      pkt.append( point( i ) );
  }

  try
  {
    SqliteDb db;
    DeviceProject::createFile( temp.filePath( "writer.vermo" ), db );
    QElapsedTimer timer;
    timer.start();
    {
      SqliteTransaction transaction( db );
      // The writer runs inside its own transaction, like the bare insert below, so both figures
      // cover one commit.
      write_points( db, pkt, true, position );
      transaction.commit();
    }
    const double writerS = timer.elapsed() / 1000.0;

    // The same rows, values ready in memory, straight into SQLite.
    struct Values
    {
        PointRow row;
        QString sort;
        GeoPosition pos;
    };
    std::vector<Values> values;
    values.reserve( count );
    // Sort keys and positions are computed here, outside the timer, so the bare figure holds only
    // SQLite's work.
    pkt.forEach( [&values]( const PointRow &r ) {
      values.push_back( { r, sort2( r.nr ), position( r.x.value_or( 0 ), r.y.value_or( 0 ) ) } );
    } );
    SqliteDb bare;
    DeviceProject::createFile( temp.filePath( "bare.vermo" ), bare );
    timer.restart();
    {
      SqliteTransaction transaction( bare );
      bare.prepare( "DELETE from points;" ).run();
      SqliteStatement insert = bare.prepare( "INSERT INTO points VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" );
      for ( const Values &v : values )
      {
        insert.bind( 1, v.row.id );
        insert.bind( 2, v.row.nr );
        insert.bind( 3, v.row.code );
        insert.bind( 4, v.row.x );
        insert.bind( 5, v.row.y );
        insert.bind( 6, v.row.h );
        insert.bind( 7, v.pos.lat );
        insert.bind( 8, v.pos.lon );
        insert.bind( 9, v.row.tg ? 1 : 0 );
        // sort2(nr), computed in advance, is bound as the tenth value.
        insert.bind( 10, v.sort );
        insert.run();
      }
      transaction.commit();
    }
    const double bareS = timer.elapsed() / 1000.0;

    std::printf( "points:               %d\n", count );
    std::printf( "points writer:        %.3f s  %.0f points/s\n", writerS, count / writerS );
    std::printf( "bare insert:          %.3f s  %.0f points/s\n", bareS, count / bareS );
    // A ratio above 1 is what the writer costs beyond SQLite: for example, 3.0 s against 1.5 s
    // gives 2.00.
    std::printf( "writer / bare:        %.2f\n", writerS / bareS );
  }
  catch ( const std::exception &e )
  {
    // Any exception thrown while writing, from either file, ends the run with 1 and no figures.
    std::fprintf( stderr, "failed: %s\n", e.what() );
    return 1;
  }
  return 0;
}
