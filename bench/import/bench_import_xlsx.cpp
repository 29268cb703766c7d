// How long importing a 100,000-row .xlsx workbook into the points table
// takes, and the peak memory of the run. The workbook is made by openpyxl
// (make_xlsx.py beside this file) unless one is given.
//
// Usage: bench_import_xlsx [ROWS] [FILE.xlsx]   (default 100000, generated)

#include "BenchSupport.h"
#include "import/ImportTemplate.h"
#include "import/PointImport.h"
#include "project/PointsTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace vermo;

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const int rows = argc > 1 ? atoi( argv[1] ) : 100000;
  QTemporaryDir temp;
  QString path = argc > 2 ? QString::fromLocal8Bit( argv[2] ) : QString();
  if ( path.isEmpty() )
  {
    path = QDir( temp.path() ).filePath( QStringLiteral( "bench_%1.xlsx" ).arg( rows ) );
    const QString python = QFileInfo::exists( "/usr/bin/python3" ) ? QStringLiteral( "/usr/bin/python3" ) : QStringLiteral( "python3" );
    const int rc = QProcess::execute( python, { QStringLiteral( VERMO_BENCH_DIR "/make_xlsx.py" ), path, QString::number( rows ) } );
    if ( rc != 0 || !QFileInfo::exists( path ) )
    {
      std::fprintf( stderr, "bench_import_xlsx: can't make the workbook (needs python3-openpyxl)\n" );
      return 1;
    }
  }

  ImportTemplate t;
  t.positions = { { "1", "5", "2", "3", "4" } };
  t.sheet = 1;

  PointsTable points;
  points.recreate();
  QElapsedTimer timer;
  timer.start();
  const ImportOutcome out = importPointFiles( { path }, t, points );
  const double seconds = timer.nsecsElapsed() / 1e9;
  std::printf( "xlsx import: %d points in %.3f s (%.0f rows/s), peak memory %.1f MiB%s\n", points.count(), seconds,
               points.count() / seconds, peakMiB(), out.error.isEmpty() ? "" : qPrintable( " (failed: " + out.error + ")" ) );
  return out.error.isEmpty() ? 0 : 1;
}
