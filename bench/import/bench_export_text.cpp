// How long exporting 1,000,000 points to a text file takes, and the peak
// memory of the run (the points table itself included).
//
// Usage: bench_export_text [POINTS] [FOLDER]   (defaults 1000000, temp folder)

#include "BenchSupport.h"
#include "import/PointExport.h"
#include "project/PointsTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace vermo;

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const int count = argc > 1 ? atoi( argv[1] ) : 1000000;
  QTemporaryDir temp;
  // When a folder is given, the temporary folder is still made but goes unused; the file name
  // carries the count, so runs of different sizes in one folder do not overwrite each other.
  const QString folder = argc > 2 ? QString::fromLocal8Bit( argv[2] ) : temp.path();
  const QString path = QDir( folder ).filePath( QStringLiteral( "bench_export_%1.txt" ).arg( count ) );

  PointsTable points;
  points.recreate();
  QElapsedTimer fill;
  fill.start();
  {
    // The rows are appended through a BulkLoad held for this scope, and commit() is called before
    // the scope ends.
    BulkLoad bulk( points );
    for ( int i = 1; i <= count; ++i )
    {
      PointRow r;
      // Every seventh number carries letters, as in a real survey: i = 14 gives "S14a", while i =
      // 15 gives "15".
      r.nr = i % 7 == 0 ? QStringLiteral( "S%1a" ).arg( i ) : QString::number( i );
      // The points form a grid 30011 columns wide: i = 30012 gives x = 5500000 + 1 × 1.0013 and y
      // = 7400000 + 1 × 0.9871.
      r.x = 5500000.0 + ( i % 30011 ) * 1.0013;
      r.y = 7400000.0 + ( i / 30011 ) * 0.9871;
      // Every tenth row keeps no height (i = 10, 20, …), so the export also meets rows without h.
      if ( i % 10 )
        r.h = 100.0 + ( i % 997 ) * 0.013;
      r.code = i % 3 == 0 ? QStringLiteral( "granica" ) : QStringLiteral( "pikieta %1" ).arg( i % 50 );
      r.tg = i % 100 == 0;
      points.append( r );
    }
    bulk.commit();
  }

  std::printf( "filling the points table (bulk load, for comparison): %d rows in %.3f s\n", count, fill.nsecsElapsed() / 1e9 );

  // The walk over the table alone, to see where time goes.
  QElapsedTimer timer;
  timer.start();
  qint64 walked = 0;
  // Only counts rows, so the time of the export below can be set against the table's own iteration
  // cost.
  points.forEach( [&walked]( const PointRow & ) { ++walked; } );
  std::printf( "walking the table alone: %lld rows in %.3f s\n", static_cast<long long>( walked ), timer.nsecsElapsed() / 1e9 );

  timer.restart();
  QString error;
  const bool ok = exportPoints( points, path, &error );
  const double seconds = timer.nsecsElapsed() / 1e9;
  // peakMiB() is the peak of the whole process, so it includes the filled points table. On
  // failure, the error text is appended to the line.
  std::printf( "export: %d points in %.3f s (%.0f points/s), %.1f MiB written, peak memory %.1f MiB%s\n", count, seconds,
               count / seconds, QFileInfo( path ).size() / 1048576.0, peakMiB(), ok ? "" : qPrintable( " (failed: " + error + ")" ) );
  // The file is removed even from a folder given on the command line.
  QFile::remove( path );
  return ok ? 0 : 1;
}
