// How long importing a 1,000,000-line text file into the points table takes
// (reading, splitting, parsing and appending, as the import button does it),
// and the peak memory of the whole run.
//
// Usage: bench_import_text [LINES] [FOLDER]   (defaults 1000000, temp folder)

#include "BenchSupport.h"
#include "import/ImportTemplate.h"
#include "import/PointFileReader.h"
#include "import/PointImport.h"
#include "project/PointsTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace vermo;

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const int lines = argc > 1 ? atoi( argv[1] ) : 1000000;
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit( argv[2] ) : temp.path();
  const QString path = QDir( folder ).filePath( QStringLiteral( "bench_import_%1.csv" ).arg( lines ) );

  // A CSV as a design office sends it: decimal commas, quoted codes, some
  // numbers with letters, some lines without a height.
  {
    QFile f( path );
    if ( !f.open( QIODevice::WriteOnly ) )
      return 1;
    QByteArray chunk;
    for ( int i = 1; i <= lines; ++i )
    {
      const QString nr = i % 7 == 0 ? QStringLiteral( "S%1a" ).arg( i ) : QString::number( i );
      const QString h = i % 10 == 0 ? QString() : QStringLiteral( "%1,%2" ).arg( 100 + i % 997 ).arg( i % 1000, 3, 10, QLatin1Char( '0' ) );
      chunk += QStringLiteral( "%1;%2,%3;%4,%5;%6;\"pikieta %7\"\r\n" )
                 .arg( nr )
                 .arg( 5500000 + i % 30011 )
                 .arg( i % 100, 2, 10, QLatin1Char( '0' ) )
                 .arg( 7400000 + i / 30011 )
                 .arg( i % 1000, 3, 10, QLatin1Char( '0' ) )
                 .arg( h )
                 .arg( i % 50 )
                 .toUtf8();
      if ( chunk.size() > ( 1 << 20 ) )
      {
        f.write( chunk );
        chunk.clear();
      }
    }
    f.write( chunk );
  }

  ImportTemplate t;
  t.positions = { { "1", "5", "2", "3", "4" } };
  t.tab = false;
  t.other = true;
  t.otherChar = ";";

  // The reading alone (split and parse, no table), to see where time goes.
  QElapsedTimer timer;
  timer.start();
  qint64 rows = 0;
  PointFileReader::read( path, t, [&rows]( const ImportRow & ) { ++rows; } );
  std::printf( "reading alone: %lld rows in %.3f s\n", static_cast<long long>( rows ), timer.nsecsElapsed() / 1e9 );

  // The window reads on a worker and appends on its own thread: each half alone.
  {
    PointsTable halves;
    halves.recreate();
    timer.restart();
    std::optional<ReadPoints> read = readPointFiles( { path }, t, []( qint64, qint64 ) { return true; } );
    const double reading = timer.nsecsElapsed() / 1e9;
    timer.restart();
    appendReadPoints( std::move( *read ), halves );
    std::printf( "worker's reading into rows: %.3f s; window's append of %d rows: %.3f s\n", reading, halves.count(),
                 timer.nsecsElapsed() / 1e9 );
  }

  PointsTable points;
  points.recreate();
  timer.restart();
  const ImportOutcome out = importPointFiles( { path }, t, points );
  const double seconds = timer.nsecsElapsed() / 1e9;
  std::printf( "text import: %d lines, %d points in %.3f s (%.0f lines/s), peak memory %.1f MiB%s\n", lines, points.count(),
               seconds, lines / seconds, peakMiB(), out.error.isEmpty() ? "" : " (failed)" );
  QFile::remove( path );
  return out.added == lines ? 0 : 1;
}
