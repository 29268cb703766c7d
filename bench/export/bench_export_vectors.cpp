// The vector export of 1,000,000 segments (100,000 ten-edge lines in EPSG
// 2180, positions by the real WGS 84 conversion) against a bare insert of
// the very same rows into lines: what the export costs above SQLite.
//
// Usage: bench_export_vectors [LINES [RUNS]]   (default 100000 lines of ten
// edges each, best of 3 runs)

#include "BenchApp.h"
#include "Stopwatch.h"
#include "project/DeviceProject.h"
#include "export/SaveRun.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <qgsgeometry.h>
#include <qgslinestring.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vermo;

// Measures what the vector export costs above SQLite by timing it against a plain insert of the
// very rows it wrote. It builds an in-memory EPSG 2180 line layer in a project, then runs each
// side in turn for the requested number of runs, each into a freshly created project file that is
// deleted afterwards. After the first export the written rows are read back into memory, so every
// bare insert replays identical values. The best wall and CPU times of each side are printed with
// their ratio, and any std::exception ends the program with exit code 1.
int main( int argc, char **argv )
{
  bench::BenchApp app( argc, argv );
  // A non-numeric argument makes atoi return 0, which builds an empty layer.
  const int lines = argc > 1 ? atoi( argv[1] ) : 100000;
  QTemporaryDir temp;

  // A fixed street-like network: each line wanders east in ten steps.
  QgsProject project;
  project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 2180 ) );
  auto *layer = new QgsVectorLayer( QStringLiteral( "LineString?crs=EPSG:2180" ), QStringLiteral( "net" ), QStringLiteral( "memory" ) );
  {
    QgsFeatureList features;
    features.reserve( lines );
    for ( int i = 0; i < lines; ++i )
    {
      QVector<double> xs, ys;
      const double x0 = 400000.0 + ( i % 400 ) * 37.0;
      const double y0 = 500000.0 + ( i / 400 ) * 23.0;
      for ( int k = 0; k <= 10; ++k )
      {
        // Eleven vertices give ten segments; the x jitter is at most 16 × 0.01 = 0.16 m, so a line
        // spans about 31 m and stays clear of its 37 m neighbour.
        xs << x0 + k * 3.1 + ( ( i * 7 + k * 13 ) % 17 ) * 0.01;
        // The y offset cycles through 19 steps of 0.37 m, up to 6.66 m.
        ys << y0 + ( ( i * 11 + k * 5 ) % 19 ) * 0.37;
      }
      QgsFeature f;
      f.setGeometry( QgsGeometry( new QgsLineString( xs, ys ) ) );
      features << f;
    }
    // All features go to the provider in one call.
    layer->dataProvider()->addFeatures( features );
  }
  project.addMapLayer( layer );

  // The machine is shared and noisy: each side runs several times, in
  // turn, and the best run of each is compared.
  const int runs = argc > 2 ? std::max( 1, atoi( argv[2] ) ) : 3;
  try
  {
    struct Row
    {
        double x1, y1, x2, y2;
        int r, g, b, zoom, width, type, style, ord;
    };
    std::vector<Row> rows;
    // Overwritten each run; the printed segment count and the row reservation come from it.
    VectorExport::Stats stats;
    bench::BestTime exportBest, bareBest;
    for ( int run = 0; run < runs; ++run )
    {
      const QString exportPath = temp.filePath( QStringLiteral( "export%1.vermo" ).arg( run ) );
      SqliteDb db;
      DeviceProject::createFile( exportPath, db );
      bench::Stopwatch timer;
      timer.start();
      {
        // The commit sits inside the timed span, so both sides pay for writing to disk.
        SqliteTransaction transaction( db );
        stats = SaveRun::exportVectors( db, project, 2180, Cs65Parameters() );
        transaction.commit();
      }
      // Taken before the read-back below, so the read-back is not counted in the export time.
      exportBest.keep( timer );

      // The same rows, values ready in memory.
      if ( rows.empty() )
      {
        // Filled only once, from the first run's file.
        rows.reserve( static_cast<size_t>( stats.segments ) );
        // Ordering by id keeps the rows in the order the export wrote them.
        SqliteStatement st = db.prepare( "SELECT x1, y1, x2, y2, r, g, b, zoom, width, type, style, ord FROM lines ORDER BY id" );
        while ( st.step() )
          rows.push_back( Row { st.columnDouble( 0 ), st.columnDouble( 1 ), st.columnDouble( 2 ), st.columnDouble( 3 ),
                                st.columnInt( 4 ), st.columnInt( 5 ), st.columnInt( 6 ), st.columnInt( 7 ), st.columnInt( 8 ),
                                st.columnInt( 9 ), st.columnInt( 10 ), st.columnInt( 11 ) } );
      }
      // The connection is closed before its file is removed.
      db.close();
      QFile::remove( exportPath );

      const QString barePath = temp.filePath( QStringLiteral( "bare%1.vermo" ).arg( run ) );
      SqliteDb bare;
      DeviceProject::createFile( barePath, bare );
      timer.start();
      {
        SqliteTransaction transaction( bare );
        // One statement is prepared and rebound for each row, so only binding and stepping are
        // timed.
        SqliteStatement insert = bare.prepare( "INSERT INTO lines VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" );
        for ( const Row &r : rows )
        {
          // The statement takes thirteen values: the twelve read back plus this leading one, bound
          // null.
          insert.bindNull( 1 );
          insert.bind( 2, r.x1 );
          insert.bind( 3, r.y1 );
          insert.bind( 4, r.x2 );
          insert.bind( 5, r.y2 );
          insert.bind( 6, r.r );
          insert.bind( 7, r.g );
          insert.bind( 8, r.b );
          insert.bind( 9, r.zoom );
          insert.bind( 10, r.width );
          insert.bind( 11, r.type );
          insert.bind( 12, r.style );
          insert.bind( 13, r.ord );
          insert.run();
        }
        transaction.commit();
      }
      bareBest.keep( timer );
      bare.close();
      QFile::remove( barePath );
    }
    const double exportS = exportBest.wall, exportCpu = exportBest.cpu, bareS = bareBest.wall, bareCpu = bareBest.cpu;

    std::printf( "segments:             %lld, best of %d runs each\n", static_cast<long long>( stats.segments ), runs );
    std::printf( "vector export:        %.3f s  %.0f segments/s  (cpu %.3f s)\n", exportS, stats.segments / exportS, exportCpu );
    std::printf( "bare insert:          %.3f s  %.0f segments/s  (cpu %.3f s)\n", bareS, stats.segments / bareS, bareCpu );
    // Above 1 the export is slower; an export of 3.0 s against a bare 2.0 s gives 1.50, exactly
    // the target.
    std::printf( "export / bare:        %.2f  (target <= 1.50; cpu %.2f)\n", exportS / bareS, exportCpu / bareCpu );
  }
  catch ( const std::exception &e )
  {
    std::fprintf( stderr, "bench_export_vectors: %s\n", e.what() );
    return 1;
  }
  return 0;
}
