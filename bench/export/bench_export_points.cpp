// The points step of the Save-project run with 1,000,000 points in EPSG
// 2180 (the real WGS 84 conversion) against a bare insert of the same rows
// into points.
//
// Usage: bench_export_points [POINTS [RUNS]]   (default 1000000 points, best of 3 runs)

#include "BenchApp.h"
#include "Stopwatch.h"
#include "project/DeviceProject.h"
#include "project/PointNumber.h"
#include "project/PointsTable.h"
#include "export/SaveRun.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vermo;

namespace {


PointRow point( int i )
{
  PointRow r;
  r.id = i;
  r.tg = i % 100 == 0;
  r.nr = i % 7 == 0 ? QStringLiteral( "S%1a" ).arg( i ) : QString::number( i );
  r.code = i % 3 == 0 ? QStringLiteral( "granica" ) : QStringLiteral( "pikieta %1" ).arg( i % 50 );
  // Northing first (swap box ticked), spread over a few kilometres of Poland.
  r.x = 500000.0 + ( i % 3001 ) * 1.0013;
  r.y = 600000.0 + ( i / 3001 ) * 0.9871;
  if ( i % 10 != 0 )
    r.h = 100.0 + ( i % 997 ) * 0.013;
  return r;
}

} // namespace

int main( int argc, char **argv )
{
  bench::BenchApp app( argc, argv );
  const int count = argc > 1 ? atoi( argv[1] ) : 1000000;
  QTemporaryDir temp;

  PointsTable points;
  points.recreate();
  {
    BulkLoad bulk( points );
    for ( int i = 1; i <= count; ++i )
      points.append( point( i ) );
    bulk.commit();
  }

  // The machine is shared and noisy: each side runs several times, in
  // turn, and the best run of each is compared.
  const int runs = argc > 2 ? std::max( 1, atoi( argv[2] ) ) : 3;
  try
  {
    struct Row
    {
        qint64 id;
        QString nr, code, sort;
        double x, y, lat, lon;
        std::optional<double> h;
        int tg;
    };
    std::vector<Row> rows;
    // The run writes a copy of the table taken on the window's thread.
    const std::vector<PointRow> snapshot = points.rows();
    bench::BestTime writerBest, bareBest;
    for ( int run = 0; run < runs; ++run )
    {
      const QString writerPath = temp.filePath( QStringLiteral( "writer%1.vermo" ).arg( run ) );
      SqliteDb db;
      DeviceProject::createFile( writerPath, db );
      bench::Stopwatch timer;
      timer.start();
      {
        SqliteTransaction transaction( db );
        SaveRun::writePoints( db, snapshot, 2180, true, Cs65Parameters() );
        transaction.commit();
      }
      writerBest.keep( timer );

      // The same rows, values ready in memory.
      if ( rows.empty() )
      {
        rows.reserve( count );
        SqliteStatement st = db.prepare( "SELECT id, nr, code, x, y, h, lat, lon, tg, sort FROM points ORDER BY rowid" );
        while ( st.step() )
          rows.push_back( Row { st.columnInt64( 0 ), st.columnText( 1 ), st.columnText( 2 ), st.columnText( 9 ),
                                st.columnDouble( 3 ), st.columnDouble( 4 ), st.columnDouble( 6 ), st.columnDouble( 7 ),
                                st.columnOptionalDouble( 5 ), st.columnInt( 8 ) } );
      }
      db.close();
      QFile::remove( writerPath );

      const QString barePath = temp.filePath( QStringLiteral( "bare%1.vermo" ).arg( run ) );
      SqliteDb bare;
      DeviceProject::createFile( barePath, bare );
      timer.start();
      {
        SqliteTransaction transaction( bare );
        bare.prepare( "DELETE from points;" ).run();
        SqliteStatement insert = bare.prepare( "INSERT INTO points VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" );
        for ( const Row &r : rows )
        {
          insert.bind( 1, r.id );
          insert.bind( 2, r.nr );
          insert.bind( 3, r.code );
          insert.bind( 4, r.x );
          insert.bind( 5, r.y );
          insert.bind( 6, r.h );
          insert.bind( 7, r.lat );
          insert.bind( 8, r.lon );
          insert.bind( 9, r.tg );
          insert.bind( 10, r.sort );
          insert.run();
        }
        transaction.commit();
      }
      bareBest.keep( timer );
      bare.close();
      QFile::remove( barePath );
    }
    const double writerS = writerBest.wall, writerCpu = writerBest.cpu, bareS = bareBest.wall, bareCpu = bareBest.cpu;

    std::printf( "points:               %d (EPSG 2180), best of %d runs each\n", count, runs );
    std::printf( "points step:          %.3f s  %.0f points/s  (cpu %.3f s)\n", writerS, count / writerS, writerCpu );
    std::printf( "bare insert:          %.3f s  %.0f points/s  (cpu %.3f s)\n", bareS, count / bareS, bareCpu );
    std::printf( "step / bare:          %.2f  (target <= 1.50; cpu %.2f)\n", writerS / bareS, writerCpu / bareCpu );
  }
  catch ( const std::exception &e )
  {
    std::fprintf( stderr, "bench_export_points: %s\n", e.what() );
    return 1;
  }
  return 0;
}
