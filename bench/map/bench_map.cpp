// Prints how long a big DXF drawing takes to become map layers (the part
// that runs on the GUI thread) and to be drawn once (the part QGIS runs in
// the background), and the memory the process holds afterwards.
//
// Then the same for the points table drawn over the map: building the
// points layer from the table (GUI thread), one edit, and one drawing.
//
//   bench_map [--add-only] [LINES [TEXTS [POINTS]]]     defaults: 200000 lines, 20000 texts, 100000 points
//
// With --add-only it only adds the drawing to the map: run it under
// /usr/bin/time -v to see the peak memory of taking a drawing in.
#include "map/DxfLayers.h"
#include "map/DxfReader.h"
#include "map/MapDocument.h"
#include "base/StderrPrompter.h"
#include "map/PointsLayer.h"
#include "project/PointsTable.h"
#include "base/MapPlatform.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <qgsapplication.h>
#include <qgsmaprendererparalleljob.h>
#include <qgsmapsettings.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <cstdio>

namespace {


long residentKb()
{
  QFile f( QStringLiteral( "/proc/self/status" ) );
  if ( !f.open( QIODevice::ReadOnly ) )
    return -1;
  for ( const QByteArray &line : f.readAll().split( '\n' ) )
    if ( line.startsWith( "VmRSS:" ) )
      return line.mid( 6 ).trimmed().split( ' ' ).first().toLong();
  return -1;
}

} // namespace

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QgsApplication app( argc, argv, false );
  const vermo::MapPlatform mapPlatform;
  const bool addOnly = argc > 1 && QByteArray( argv[1] ) == "--add-only";
  if ( addOnly )
  {
    --argc;
    ++argv;
  }
  const int lines = argc > 1 ? atoi( argv[1] ) : 200000;
  const int texts = argc > 2 ? atoi( argv[2] ) : 20000;
  const int points = argc > 3 ? atoi( argv[3] ) : 100000;

  QTemporaryDir dir;
  const QString path = dir.filePath( QStringLiteral( "big.dxf" ) );
  writeDrawing( path, lines, texts );
  printf( "drawing: %d lines, %d texts, %.1f MB\n", lines, texts, QFile( path ).size() / 1e6 );

  if ( !addOnly )
  {
    QElapsedTimer r;
    r.start();
    const QVector<vermo::DxfEntity> entities = vermo::DxfReader().read( path );
    printf( "GDAL read alone: %lld ms, %d entities\n", r.elapsed(), int( entities.size() ) );
  }

  vermo::StderrPrompter prompter;
  QgsProject project;
  vermo::MapDocument map( project, prompter );
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  QElapsedTimer t;
  t.start();
  map.add_layer( path );
  printf( "read into layers: %lld ms, %d layers, RSS %ld kB\n", t.elapsed(), int( map.layers().size() ), residentKb() );
  if ( addOnly )
  {
    return 0;
  }

  QgsMapSettings settings;
  settings.setLayers( map.layers() );
  settings.setDestinationCrs( project.crs() );
  settings.setOutputSize( QSize( 1600, 1000 ) );
  settings.setExtent( map.fullExtent() );
  t.restart();
  QgsMapRendererParallelJob job( settings );
  job.start();
  job.waitForFinished();
  printf( "drawn once (background in the canvas): %lld ms, RSS %ld kB\n", t.elapsed(), residentKb() );

  vermo::PointsTable table;
  table.recreate();
  {
    vermo::BulkLoad load( table );
    for ( int i = 0; i < points; ++i )
    {
      vermo::PointRow r;
      r.nr = QString::number( i + 1 );
      r.x = 5000.0 + ( i / 1000 ) * 10.0; // northing, the swap box ticked
      r.y = 1000.0 + ( i % 1000 ) * 10.0;
      table.append( r );
    }
    load.commit();
  }
  t.restart();
  vermo::PointsLayer pointsLayer( table, true );
  pointsLayer.setCrs( project.crs() );
  printf( "points layer built (GUI thread): %d points in %lld ms, RSS %ld kB\n", pointsLayer.drawnCount(), t.elapsed(), residentKb() );
  t.restart();
  vermo::PointRow moved = table.row( points / 2 );
  moved.x = *moved.x + 1;
  table.update( points / 2, moved );
  table.remove( 0 );
  printf( "one point moved and one deleted (GUI thread): %lld ms\n", t.elapsed() );

  QList<QgsMapLayer *> withPoints = map.layers();
  withPoints.prepend( pointsLayer.layer() );
  settings.setLayers( withPoints );
  t.restart();
  QgsMapRendererParallelJob pointsJob( settings );
  pointsJob.start();
  pointsJob.waitForFinished();
  printf( "drawn with the points (background in the canvas): %lld ms\n", t.elapsed() );

  return 0;
}
