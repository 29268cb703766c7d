// The tile step of the Save-project run on a fixed 20,000-parcel map (EPSG
// 2180, about 4 x 3 km) at zoom levels 14 to 17: tiles per second and bytes
// per tile. With --compare-qgis the same map and levels also go through
// QGIS's own "Generate XYZ tiles (MBTiles)" algorithm and both times are
// printed with their ratio.
//
// Usage: bench_export_tiles [--min Z] [--max Z] [--threads N] [--compare-qgis] [--keep DIR]

#include "BenchApp.h"
#include "DeviceProject.h"
#include "MapExtents.h"
#include "Progress.h"
#include "SqliteDb.h"
#include "TileExport.h"
#include "TileRenderer.h"
#include "TileStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgsgeometry.h>
#include <qgspolygon.h>
#include <qgslinestring.h>
#include <qgsproject.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorfilewriter.h>
#include <qgsvectorlayer.h>

#include <cstdio>

using namespace vermo;

namespace {

// 200 x 100 parcels of about 20 x 30 m with corners moved a little, always
// the same.
QgsVectorLayer *makeParcels()
{
  auto *layer = new QgsVectorLayer( QStringLiteral( "Polygon?crs=EPSG:2180&field=nr:integer" ), QStringLiteral( "parcels" ),
                                    QStringLiteral( "memory" ) );
  QgsVectorLayer &memory = *layer;
  const auto corner = []( int c, int r, double &x, double &y ) {
    const unsigned h = ( static_cast<unsigned>( c ) * 73856093u ) ^ ( static_cast<unsigned>( r ) * 19349663u );
    x = 637000.0 + c * 20.0 + ( ( h % 1000 ) / 1000.0 - 0.5 ) * 4.0;
    y = 486000.0 + r * 30.0 + ( ( ( h / 1000 ) % 1000 ) / 1000.0 - 0.5 ) * 6.0;
  };
  QgsFeatureList features;
  int nr = 0;
  for ( int r = 0; r < 100; ++r )
    for ( int c = 0; c < 200; ++c )
    {
      QVector<double> xs( 5 ), ys( 5 );
      corner( c, r, xs[0], ys[0] );
      corner( c + 1, r, xs[1], ys[1] );
      corner( c + 1, r + 1, xs[2], ys[2] );
      corner( c, r + 1, xs[3], ys[3] );
      xs[4] = xs[0];
      ys[4] = ys[0];
      auto *poly = new QgsPolygon( new QgsLineString( xs, ys ) );
      QgsFeature f( memory.fields() );
      f.setGeometry( QgsGeometry( poly ) );
      f.setAttribute( 0, ++nr );
      features << f;
    }
  memory.dataProvider()->addFeatures( features );
  return layer;
}

// The same map as a shapefile, for the peer that reads the map from a project file.
bool writeShapefile( QgsVectorLayer *layer, const QString &path )
{
  QgsVectorFileWriter::SaveVectorOptions options;
  options.driverName = QStringLiteral( "ESRI Shapefile" );
  QString error;
  const auto rc = QgsVectorFileWriter::writeAsVectorFormatV3( layer, path, QgsCoordinateTransformContext(), options, &error );
  if ( rc != QgsVectorFileWriter::NoError )
    std::fprintf( stderr, "can't write %s: %s\n", qPrintable( path ), qPrintable( error ) );
  return rc == QgsVectorFileWriter::NoError;
}

QString findQgisProcess()
{
  for ( const QString &p : { QStringLiteral( "/usr/bin/qgis_process.bin" ), QStringLiteral( "/usr/lib/qgis/qgis_process.bin" ) } )
    if ( QFileInfo( p ).isExecutable() )
      return p;
  return QStandardPaths::findExecutable( QStringLiteral( "qgis_process.bin" ) );
}

} // namespace

int main( int argc, char **argv )
{
  bench::BenchApp app( argc, argv );
  int zmin = 14, zmax = 17;
  bool compare = false;
  int threads = 0;
  QString keep;
  for ( int i = 1; i < argc; ++i )
  {
    const QString a = QString::fromLocal8Bit( argv[i] );
    if ( a == QLatin1String( "--min" ) && i + 1 < argc )
      zmin = atoi( argv[++i] );
    else if ( a == QLatin1String( "--max" ) && i + 1 < argc )
      zmax = atoi( argv[++i] );
    else if ( a == QLatin1String( "--threads" ) && i + 1 < argc )
      threads = atoi( argv[++i] );
    else if ( a == QLatin1String( "--compare-qgis" ) )
      compare = true;
    else if ( a == QLatin1String( "--keep" ) && i + 1 < argc )
      keep = QString::fromLocal8Bit( argv[++i] );
  }

  QTemporaryDir temp;
  const QString dir = keep.isEmpty() ? temp.path() : keep;
  QDir().mkpath( dir );
  QgsProject project;
  project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 2180 ) );
  QgsVectorLayer *layer = makeParcels();
  if ( compare )
  {
    const QString shp = dir + QStringLiteral( "/parcels.shp" );
    if ( !writeShapefile( layer, shp ) )
      return 1;
    delete layer;
    layer = new QgsVectorLayer( shp, QStringLiteral( "parcels" ), QStringLiteral( "ogr" ) );
  }
  auto *fill = new QgsSimpleFillSymbolLayer( QColor( 255, 244, 214 ), Qt::SolidPattern, QColor( 120, 60, 20 ), Qt::SolidLine, 0.26 );
  layer->setRenderer( new QgsSingleSymbolRenderer( new QgsFillSymbol( QgsSymbolLayerList() << fill ) ) );
  project.addMapLayer( layer );

  const MapExtents::TileAreas areas = MapExtents::tileAreas( project, true, std::nullopt );
  const ZoomRange zooms { zmin, zmax };
  const qint64 total = TileGrid::countTiles( areas.area, areas.extent, zooms );

  double oursS = 0;
  qint64 bytes = 0;
  qint64 stored = 0;
  try
  {
    SqliteDb db;
    DeviceProject::createFile( dir + QStringLiteral( "/tiles.vermo" ), db );
    Progress quiet;
    QElapsedTimer timer;
    timer.start();
    {
      TileStore store( db );
      SqliteTransaction transaction( db );
      TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png,
                       [&]( const TileId &t, const QByteArray &png ) {
                         bytes += png.size();
                         store.tile_store( static_cast<int>( t.x ), static_cast<int>( t.y ), t.z, png );
                       } );
      if ( threads > 0 )
        step.setThreads( threads );
      std::printf( "threads:              %d\n", step.threads() );
      step.render_tiles( areas.area, areas.extent, zooms, total, quiet );
      stored = step.stored();
      transaction.commit();
    }
    oursS = timer.elapsed() / 1000.0;
  }
  catch ( const std::exception &e )
  {
    std::fprintf( stderr, "bench_export_tiles: %s\n", e.what() );
    return 1;
  }

  std::printf( "parcels:              20000, zoom %d-%d\n", zmin, zmax );
  std::printf( "tiles:                %lld\n", static_cast<long long>( stored ) );
  std::printf( "tile step:            %.3f s  %.1f tiles/s\n", oursS, stored / oursS );
  std::printf( "bytes per tile:       %.0f\n", stored ? double( bytes ) / stored : 0.0 );

  if ( !compare )
    return 0;

  const QString qgisProcess = findQgisProcess();
  if ( qgisProcess.isEmpty() )
  {
    std::printf( "qgis_process.bin:     not found (apt-get install qgis to compare)\n" );
    return 0;
  }
  const QString qgs = dir + QStringLiteral( "/parcels.qgs" );
  project.write( qgs );
  const QString mbtiles = dir + QStringLiteral( "/qgis.mbtiles" );
  QFile::remove( mbtiles );
  // The map's full extent in EPSG 3857, as our whole-map run takes it.
  const QString extent = QStringLiteral( "%1,%2,%3,%4 [EPSG:3857]" )
                           .arg( areas.extent.xMin, 0, 'f', 6 )
                           .arg( areas.extent.xMax, 0, 'f', 6 )
                           .arg( areas.extent.yMin, 0, 'f', 6 )
                           .arg( areas.extent.yMax, 0, 'f', 6 );
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
  p.setProcessEnvironment( env );
  p.setProcessChannelMode( QProcess::ForwardedErrorChannel );
  const QStringList args { QStringLiteral( "run" ),
                           QStringLiteral( "qgis:tilesxyzmbtiles" ),
                           QStringLiteral( "--project_path=%1" ).arg( qgs ),
                           QStringLiteral( "--" ),
                           QStringLiteral( "EXTENT=%1" ).arg( extent ),
                           QStringLiteral( "ZOOM_MIN=%1" ).arg( zmin ),
                           QStringLiteral( "ZOOM_MAX=%1" ).arg( zmax ),
                           QStringLiteral( "DPI=96" ),
                           QStringLiteral( "BACKGROUND_COLOR=rgba( 0, 0, 0, 0.00 )" ),
                           QStringLiteral( "ANTIALIAS=true" ),
                           QStringLiteral( "TILE_FORMAT=0" ),
                           QStringLiteral( "METATILESIZE=4" ),
                           QStringLiteral( "TILE_WIDTH=256" ),
                           QStringLiteral( "TILE_HEIGHT=256" ),
                           QStringLiteral( "OUTPUT_FILE=%1" ).arg( mbtiles ) };
  QElapsedTimer timer;
  timer.start();
  p.start( qgisProcess, args );
  p.waitForFinished( -1 );
  const double peerS = timer.elapsed() / 1000.0;
  if ( p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 )
  {
    std::printf( "qgis tilesxyzmbtiles: failed (exit %d)\n", p.exitCode() );
    return 1;
  }
  std::printf( "qgis tilesxyzmbtiles: %.3f s\n", peerS );
  std::printf( "ours / qgis:          %.2f  (target <= 0.50)\n", oursS / peerS );
  return 0;
}
