// The tile step of the Save-project run on a fixed 20,000-parcel map (EPSG
// 2180, about 4 x 3 km, read from a file) at zoom levels 14 to 17:
// tiles per second and bytes per tile. With --compare-qgis the same map,
// style and levels also go through QGIS's own "Generate XYZ tiles
// (MBTiles)" algorithm (qgis_process.bin from the Debian package qgis,
// installed here when missing and run as root) and both times are printed
// with their ratio.
//
// Usage: bench_export_tiles [--min Z] [--max Z] [--threads N] [--compare-qgis] [--keep DIR] [--blocks SIDE]
//                           [--map shp|gpkg|ortho] [--jpeg] [--large TILES] [--cancel]
//                           [--web [--web-latency MS] [--web-rate R]]
//
// --web makes 1,000 device tiles at level 17 over an XYZ web map served by
// the tests' server on 127.0.0.1, which waits MS (100) before every answer,
// at R (40) requests per second per host, and the same tiles from a local
// GeoTIFF: requests made and seconds for each.
//
// --map gpkg reads the map from a GeoPackage (with its R-tree) instead of a
// shapefile without spatial index.
//
// --map ortho is imagery instead: one orthophoto of 8000 x 8000 pixels of
// 0.5 m (4 x 4 km, a JPEG-compressed tiled GeoTIFF as orthophotos come),
// made here with fields, texture and noise that compress as a photograph
// does; levels 15 to 18 unless --min/--max say otherwise. --jpeg stores
// JPEG tiles instead of PNG.
//
// Every run prints the shares of the step's thread time spent drawing the
// blocks, encoding the tiles and storing them, and how many of the
// processors were busy on average (processor time / wall time).
//
// --blocks SIDE measures rendering blocks of SIDE x SIDE tiles in one job
// against tile by tile (time and pixels that differ) instead of the step.
// The step draws 4 x 4 blocks; this tells how its tiles differ from
// one-at-a-time drawing. Seen here (levels 14-17): outlines differ within
// 8 pixels of a tile edge, where a single tile clipped them, and by a
// rounding step (at most 5 of 255 levels) further along an outline that
// crosses the edge, as the rasteriser steps along a thin line from where
// it enters the picture; labels differ wherever the labelling of a block
// placed a label otherwise than that of a single tile (which may not let a
// label cross its edge), mostly within a label's length of the edge.
//
// --large TILES (100000 if no number follows) runs the step over a
// synthetic map made here instead: 250 x 250 m parcels over about 65 x 65
// km in a GeoPackage, at level 17, an area of about TILES tiles, every
// block holding parcels. Prints the time and the resident memory after
// every 10,000 stored tiles and the peak: the memory must stay flat and the
// rate steady whatever the tile count.
//
// --cancel presses Cancel at several moments of runs over the levels given
// (the step runs on a thread of its own, as in the window) and prints how
// long each run took to stop, the longest wait, and whether every stored
// tile is a complete picture. Cancel must stop a run within a second.
//
// How the peer is run, and why:
// - It gets a HOME and runtime folder of its own, whose settings give it as
//   many threads as our step uses (its default is the processor count too).
// - EXTENT is the layer's extent in the project's CRS: QGIS 3.22's algorithm
//   takes the rectangle's numbers as project coordinates whatever CRS the
//   string names, so an extent in EPSG 3857 puts its tiles in the Pacific.
// - This version has no tile size or antialiasing parameter: its tiles are
//   256 x 256 and antialiased, as ours.
// - It crashes while shutting down (exitQgis destroys GDAL's drivers while
//   Python still holds GDAL objects: "Pointer 'hDriver' is NULL", then heap
//   corruption) after the MBTiles file is complete, and its MBTiles writer
//   is known to lose tiles now and then when several threads write. So the
//   run counts when the file holds tiles at every level; the tile counts of
//   both sides are printed. Its time runs from start to exit, start-up
//   included; the time of the same command at level 0 alone (start-up,
//   project and one tile) is printed beside it.

#include "BenchApp.h"
#include "project/DeviceProject.h"
#include "export/MapExtents.h"
#include "base/Progress.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "BenchWebTiles.h"
#include "export/TileContent.h"
#include "export/TileExport.h"
#include "export/TileRenderer.h"
#include "project/TileStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <qgsfillsymbol.h>
#include <qgsmarkersymbol.h>
#include <qgspallabeling.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsfillsymbollayer.h>
#include <qgsgeometry.h>
#include <qgspolygon.h>
#include <qgslinestring.h>
#include <qgsproject.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorfilewriter.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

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

// The orthophoto of --map ortho: \a side x \a side pixels of 0.5 m from
// (637000, 486000) in EPSG 2180, fields of a few hundred metres in greens
// and browns with a texture and pixel noise, as a tiled JPEG GeoTIFF.
bool writeOrthophoto( const QString &path, int side )
{
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName( "GTiff" );
  const char *options[] = { "TILED=YES", "COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "JPEG_QUALITY=90", nullptr };
  GDALDatasetH ds = GDALCreate( driver, path.toUtf8().constData(), side, side, 3, GDT_Byte, const_cast<char **>( options ) );
  if ( !ds )
    return false;
  double transform[6] = { 637000.0, 0.5, 0, 486000.0 + side * 0.5, 0, -0.5 };
  GDALSetGeoTransform( ds, transform );
  OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
  OSRImportFromEPSG( srs, 2180 );
  char *wkt = nullptr;
  OSRExportToWkt( srs, &wkt );
  GDALSetProjection( ds, wkt );
  CPLFree( wkt );
  OSRDestroySpatialReference( srs );
  const auto hash = []( unsigned a, unsigned b ) {
    unsigned h = a * 73856093u ^ b * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ ( h >> 15 );
  };
  const int rows = 256;
  std::vector<unsigned char> band( size_t( side ) * rows * 3 );
  bool ok = true;
  for ( int y0 = 0; y0 < side && ok; y0 += rows )
  {
    const int n = std::min( rows, side - y0 );
    for ( int y = y0; y < y0 + n; ++y )
      for ( int x = 0; x < side; ++x )
      {
        // A field: a cell of 300 to 600 pixels, its colour from its number.
        const unsigned field = hash( unsigned( x / 437 ), unsigned( y / 389 ) );
        const int base[3] = { 70 + int( field % 90 ), 90 + int( ( field >> 8 ) % 80 ), 40 + int( ( field >> 16 ) % 50 ) };
        // Rows of crops, a slow shade and noise.
        const double rowsWave = 12 * std::sin( ( x * ( 1 + field % 3 ) + y * ( field % 2 ) ) * 0.35 );
        const double shade = 15 * std::sin( x * 0.003 ) * std::cos( y * 0.002 );
        const unsigned noise = hash( unsigned( x ), unsigned( y ) );
        for ( int c = 0; c < 3; ++c )
        {
          const double v = base[c] + rowsWave + shade + int( ( noise >> ( 8 * c ) ) % 25 ) - 12;
          band[( size_t( y - y0 ) * side + x ) * 3 + c] = static_cast<unsigned char>( std::clamp( v, 0.0, 255.0 ) );
        }
      }
    ok = GDALDatasetRasterIO( ds, GF_Write, 0, y0, side, n, band.data(), side, n, GDT_Byte, 3, nullptr, 3, 3 * side, 1 ) == CE_None;
  }
  GDALClose( ds );
  return ok;
}

// The map as a file, a shapefile (no spatial index, as GDAL writes it) or a
// GeoPackage (with its R-tree): our step and the peer both read it from there.
bool writeMapFile( QgsVectorLayer *layer, const QString &path, const QString &driver )
{
  QgsVectorFileWriter::SaveVectorOptions options;
  options.driverName = driver;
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

// qgis_process.bin, installed from Debian's package when missing and we may.
QString qgisProcessInstalled()
{
  QString path = findQgisProcess();
  if ( !path.isEmpty() || geteuid() != 0 )
    return path;
  std::printf( "qgis_process.bin:     missing, running apt-get install -y qgis\n" );
  std::fflush( stdout );
  QProcess apt;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert( QStringLiteral( "DEBIAN_FRONTEND" ), QStringLiteral( "noninteractive" ) );
  apt.setProcessEnvironment( env );
  apt.setProcessChannelMode( QProcess::ForwardedChannels );
  for ( const QStringList &args : { QStringList { QStringLiteral( "install" ), QStringLiteral( "-y" ), QStringLiteral( "-q" ), QStringLiteral( "qgis" ) },
                                    QStringList { QStringLiteral( "update" ), QStringLiteral( "-q" ) },
                                    QStringList { QStringLiteral( "install" ), QStringLiteral( "-y" ), QStringLiteral( "-q" ), QStringLiteral( "qgis" ) } } )
  {
    apt.start( QStringLiteral( "apt-get" ), args );
    apt.waitForFinished( -1 );
    path = findQgisProcess();
    if ( !path.isEmpty() )
      break;
  }
  return path;
}

// Processor seconds (user and system) of this process or of its ended children.
double cpuSeconds( int who )
{
  rusage u {};
  getrusage( who, &u );
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + ( u.ru_utime.tv_usec + u.ru_stime.tv_usec ) / 1e6;
}

struct PeerRun
{
    double seconds = 0;
    double cpu = 0;
    bool exitedCleanly = false;
    QString exitText;
    QMap<int, qint64> tilesPerLevel;
};

// Runs QGIS's tiler on the project file \a qgs and reads back what it stored.
PeerRun runPeer( const QString &qgisProcess, const QString &dir, const QString &qgs, const QString &extent, int zmin,
                 int zmax, int threads, bool jpeg )
{
  // A HOME of its own: the user's QGIS settings stay out of it, and ours in.
  const QString home = dir + QStringLiteral( "/qgis-home" );
  const QString ini = home + QStringLiteral( "/.local/share/QGIS/QGIS3/profiles/default/QGIS/QGIS3.ini" );
  QDir().mkpath( QFileInfo( ini ).path() );
  QFile settings( ini );
  if ( settings.open( QIODevice::WriteOnly | QIODevice::Truncate ) )
    settings.write( QStringLiteral( "[Processing]\nConfiguration\\MAX_THREADS=%1\n" ).arg( threads ).toUtf8() );
  settings.close();
  const QString runtime = dir + QStringLiteral( "/qgis-runtime" );
  QDir().mkpath( runtime );
  QFile::setPermissions( runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );

  const QString mbtiles = dir + QStringLiteral( "/qgis-%1-%2.mbtiles" ).arg( zmin ).arg( zmax );
  QFile::remove( mbtiles );
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
  env.insert( QStringLiteral( "HOME" ), home );
  env.insert( QStringLiteral( "XDG_RUNTIME_DIR" ), runtime );
  p.setProcessEnvironment( env );
  p.setStandardOutputFile( dir + QStringLiteral( "/qgis-%1-%2.log" ).arg( zmin ).arg( zmax ) );
  p.setStandardErrorFile( dir + QStringLiteral( "/qgis-%1-%2.log" ).arg( zmin ).arg( zmax ), QIODevice::Append );
  const QStringList args { QStringLiteral( "run" ),
                           QStringLiteral( "qgis:tilesxyzmbtiles" ),
                           QStringLiteral( "--project_path=%1" ).arg( qgs ),
                           QStringLiteral( "--" ),
                           QStringLiteral( "EXTENT=%1" ).arg( extent ),
                           QStringLiteral( "ZOOM_MIN=%1" ).arg( zmin ),
                           QStringLiteral( "ZOOM_MAX=%1" ).arg( zmax ),
                           QStringLiteral( "DPI=96" ),
                           QStringLiteral( "TILE_FORMAT=%1" ).arg( jpeg ? 1 : 0 ),
                           QStringLiteral( "METATILESIZE=4" ),
                           QStringLiteral( "OUTPUT_FILE=%1" ).arg( mbtiles ) };
  // Its crash at exit must not write a core file on its time.
  rlimit core {};
  getrlimit( RLIMIT_CORE, &core );
  core.rlim_cur = 0;
  setrlimit( RLIMIT_CORE, &core );

  PeerRun run;
  const double cpuBefore = cpuSeconds( RUSAGE_CHILDREN );
  QElapsedTimer timer;
  timer.start();
  p.start( qgisProcess, args );
  p.waitForFinished( -1 );
  run.seconds = timer.elapsed() / 1000.0;
  run.cpu = cpuSeconds( RUSAGE_CHILDREN ) - cpuBefore;
  run.exitedCleanly = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  run.exitText = p.exitStatus() == QProcess::NormalExit ? QStringLiteral( "exit %1" ).arg( p.exitCode() )
                                                        : QStringLiteral( "crashed" );
  if ( QFileInfo::exists( mbtiles ) )
  {
    try
    {
      SqliteDb db( mbtiles, SqliteDb::Mode::ReadOnly );
      SqliteStatement st = db.prepare( "SELECT zoom_level, count(*) FROM tiles GROUP BY zoom_level" );
      while ( st.step() )
        run.tilesPerLevel[st.columnInt( 0 )] = st.columnInt64( 1 );
    }
    catch ( const std::exception & )
    {
    }
  }
  return run;
}

// Points with labels and big markers spread over the parcels, many of them
// on or near tile edges: what a block render could draw differently.
QgsVectorLayer *makeLabelledPoints()
{
  auto *layer = new QgsVectorLayer( QStringLiteral( "Point?crs=EPSG:2180&field=nr:string" ), QStringLiteral( "points" ),
                                    QStringLiteral( "memory" ) );
  QgsFeatureList features;
  for ( int r = 0; r < 40; ++r )
    for ( int c = 0; c < 50; ++c )
    {
      QgsFeature f( layer->fields() );
      f.setGeometry( QgsGeometry::fromPointXY( QgsPointXY( 637010.0 + c * 79.3, 486020.0 + r * 74.9 ) ) );
      f.setAttribute( 0, QStringLiteral( "%1/%2" ).arg( r + 1 ).arg( c + 1 ) );
      features << f;
    }
  layer->dataProvider()->addFeatures( features );
  layer->updateExtents();
  layer->setRenderer( new QgsSingleSymbolRenderer( QgsMarkerSymbol::createSimple(
    { { QStringLiteral( "name" ), QStringLiteral( "circle" ) }, { QStringLiteral( "color" ), QStringLiteral( "#d02020" ) },
      { QStringLiteral( "size" ), QStringLiteral( "4" ) } } ) ) );
  QgsPalLayerSettings labels;
  labels.fieldName = QStringLiteral( "nr" );
  layer->setLabeling( new QgsVectorLayerSimpleLabeling( labels ) );
  layer->setLabelsEnabled( true );
  return layer;
}

struct BlockFigures
{
    double tileByTileS = 0;
    double blocksS = 0;
    qint64 tiles = 0;
    qint64 tilesDiffering = 0;
    qint64 pixelsDiffering = 0;
    qint64 nearEdge = 0; //!< differing pixels less than 8 pixels from their tile's edge
    qint64 withinLabel = 0; //!< differing pixels less than 48 pixels (a label's length) from the edge
    int largestStep = 0; //!< the largest difference in one colour channel
    int largestInside = 0; //!< the same, 8 pixels or more from a tile edge
};

/*
 * Renders every tile once by itself and once cut from a block of
 * side x side neighbouring tiles drawn by one job (blocks aligned to the
 * grid), on one thread, and counts the pixels that differ. Rendering only:
 * no encoding or storing.
 */
BlockFigures measureBlocks( const QgsMapSettings &settings, const MapExtents::TileAreas &areas, const ZoomRange &zooms,
                            int side )
{
  BlockFigures f;
  QMap<std::tuple<int, qint64, qint64>, QList<TileId>> blocks;
  TileGrid::forEachTile( areas.area, areas.extent, zooms, [&]( const TileId &t ) {
    blocks[std::make_tuple( t.z, t.x / side, t.y / side )] << t;
    return true;
  } );

  QMap<std::tuple<int, qint64, qint64>, QImage> single;
  QgsMapSettings s( settings );
  QElapsedTimer timer;
  timer.start();
  for ( const QList<TileId> &tiles : blocks )
    for ( const TileId &t : tiles )
    {
      QImage image( TileGrid::kTileSize, TileGrid::kTileSize, QImage::Format_ARGB32_Premultiplied );
      TileRenderer::renderInto( s, t, image );
      single[std::make_tuple( t.z, t.x, t.y )] = image;
    }
  f.tileByTileS = timer.elapsed() / 1000.0;

  timer.restart();
  QMap<std::tuple<int, qint64, qint64>, QImage> cut;
  for ( auto it = blocks.cbegin(); it != blocks.cend(); ++it )
  {
    const auto [z, bx, by] = it.key();
    const MercatorRect nw = TileGrid::bounds( TileId { bx * side, by * side, z } );
    const MercatorRect se = TileGrid::bounds( TileId { bx * side + side - 1, by * side + side - 1, z } );
    const int px = TileGrid::kTileSize * side;
    QgsMapSettings bs( settings );
    QImage image( px, px, QImage::Format_ARGB32_Premultiplied );
    TileRenderer::renderInto( bs, QgsRectangle( nw.xMin, se.yMin, se.xMax, nw.yMax ), image );
    for ( const TileId &t : it.value() )
      cut[std::make_tuple( t.z, t.x, t.y )] = image.copy( static_cast<int>( t.x - bx * side ) * TileGrid::kTileSize,
                                                          static_cast<int>( t.y - by * side ) * TileGrid::kTileSize,
                                                          TileGrid::kTileSize, TileGrid::kTileSize );
  }
  f.blocksS = timer.elapsed() / 1000.0;

  for ( auto it = single.cbegin(); it != single.cend(); ++it )
  {
    const QImage &a = it.value();
    const QImage &b = cut[it.key()];
    qint64 differing = 0;
    for ( int y = 0; y < a.height(); ++y )
    {
      const QRgb *la = reinterpret_cast<const QRgb *>( a.constScanLine( y ) );
      const QRgb *lb = reinterpret_cast<const QRgb *>( b.constScanLine( y ) );
      for ( int x = 0; x < a.width(); ++x )
        if ( la[x] != lb[x] )
        {
          ++differing;
          const int edge = std::min( std::min( x, a.width() - 1 - x ), std::min( y, a.height() - 1 - y ) );
          f.nearEdge += edge < 8;
          f.withinLabel += edge < 48;
          const int step = std::max( { std::abs( qRed( la[x] ) - qRed( lb[x] ) ), std::abs( qGreen( la[x] ) - qGreen( lb[x] ) ),
                                       std::abs( qBlue( la[x] ) - qBlue( lb[x] ) ) } );
          f.largestStep = std::max( f.largestStep, step );
          if ( edge >= 8 )
            f.largestInside = std::max( f.largestInside, step );
        }
    }
    ++f.tiles;
    f.tilesDiffering += differing > 0;
    f.pixelsDiffering += differing;
  }
  return f;
}

void printBlocks( const char *map, int side, const BlockFigures &f )
{
  std::printf( "%-22s %dx%d blocks: tile by tile %.3f s, blocks %.3f s (%.0f%% saved); %lld of %lld tiles differ, "
               "%lld pixels (%.3f%%, %.0f%% of them near a tile edge, %.0f%% within 48 pixels of one, up to %d levels, "
               "%d levels 8 or more pixels from an edge)\n",
               map, side, side, f.tileByTileS, f.blocksS, 100.0 * ( 1 - f.blocksS / f.tileByTileS ),
               static_cast<long long>( f.tilesDiffering ), static_cast<long long>( f.tiles ),
               static_cast<long long>( f.pixelsDiffering ),
               100.0 * f.pixelsDiffering / ( double( f.tiles ) * TileGrid::kTileSize * TileGrid::kTileSize ),
               f.pixelsDiffering ? 100.0 * f.nearEdge / f.pixelsDiffering : 0.0,
               f.pixelsDiffering ? 100.0 * f.withinLabel / f.pixelsDiffering : 0.0, f.largestStep, f.largestInside );
}

bool hasEveryLevel( const PeerRun &run, int zmin, int zmax )
{
  for ( int z = zmin; z <= zmax; ++z )
    if ( run.tilesPerLevel.value( z ) == 0 )
      return false;
  return true;
}


// Reports every 10,000 stored tiles: the time of those tiles and the
// resident memory at that point.
class SliceProgress : public Progress
{
  public:
    void setValue( qint64 done, qint64 total ) override
    {
      if ( !mClock.isValid() )
        mClock.start();
      if ( done == 0 || done % 10000 != 0 || done == mLast )
        return;
      mLast = done;
      const double s = mClock.nsecsElapsed() / 1e9;
      mClock.restart();
      std::printf( "  tiles %7lld of ~%lld: %.1f s for these 10,000 (%.0f tiles/s), resident %.1f MiB\n",
                   static_cast<long long>( done ), static_cast<long long>( total ), s, 10000 / s, residentMiB() );
      std::fflush( stdout );
    }

    static double residentMiB()
    {
      QFile statm( QStringLiteral( "/proc/self/statm" ) );
      if ( !statm.open( QIODevice::ReadOnly ) )
        return 0;
      const QList<QByteArray> f = statm.readAll().split( ' ' );
      return f.size() > 1 ? f[1].toLongLong() * double( sysconf( _SC_PAGESIZE ) ) / ( 1024 * 1024 ) : 0;
    }

  private:
    QElapsedTimer mClock;
    qint64 mLast = 0;
};

// The map of the large run: side x side parcels of 250 m from (600000, 450000) in EPSG 2180.
QgsVectorLayer *makeLargeMap( int side )
{
  auto *layer = new QgsVectorLayer( QStringLiteral( "Polygon?crs=EPSG:2180&field=nr:integer" ), QStringLiteral( "large" ),
                                    QStringLiteral( "memory" ) );
  QgsFeatureList features;
  int nr = 0;
  for ( int r = 0; r < side; ++r )
    for ( int c = 0; c < side; ++c )
    {
      const double x = 600000.0 + c * 250.0, y = 450000.0 + r * 250.0;
      // Corners moved a little so that no edge runs along a pixel row.
      const double dx = ( ( c * 7 + r * 3 ) % 11 - 5 ) * 1.7, dy = ( ( c * 5 + r * 13 ) % 11 - 5 ) * 1.3;
      QVector<double> xs { x + dx, x + 250, x + 250 - dy, x, x + dx };
      QVector<double> ys { y + dy, y, y + 250 + dx, y + 250, y + dy };
      QgsFeature f( layer->fields() );
      f.setGeometry( QgsGeometry( new QgsPolygon( new QgsLineString( xs, ys ) ) ) );
      f.setAttribute( 0, ++nr );
      features << f;
    }
  layer->dataProvider()->addFeatures( features );
  return layer;
}

// Presses Cancel \a after seconds into a run on a thread of its own;
// returns the milliseconds from Cancel to the run's end.
struct CancelRun
{
    double waitMs = 0;
    qint64 stored = 0;
    qint64 complete = 0; //!< stored tiles that decode to a whole tile
    bool stopped = false;
};

CancelRun cancelAfter( const QgsMapSettings &settings, const MapExtents::TileAreas &areas, const ZoomRange &zooms,
                       qint64 total, double after, int threads )
{
  CancelRun run;
  std::vector<QByteArray> tiles;
  Progress progress;
  TileExport step( settings, TileFormat::Png, [&]( const TileId &, const QByteArray &png ) { tiles.push_back( png ); } );
  if ( threads > 0 )
    step.setThreads( threads );
  QElapsedTimer sinceCancel;
  TileExport::Result result = TileExport::Result::Done;
  std::thread worker( [&] {
    result = step.render_tiles( areas.area, areas.extent, zooms, total, progress );
  } );
  QThread::usleep( static_cast<unsigned long>( after * 1e6 ) );
  sinceCancel.start();
  progress.cancel();
  worker.join();
  run.waitMs = sinceCancel.nsecsElapsed() / 1e6;
  run.stopped = result == TileExport::Result::Stopped;
  run.stored = static_cast<qint64>( tiles.size() );
  for ( const QByteArray &png : tiles )
  {
    QImage image;
    run.complete += image.loadFromData( png, "PNG" ) && image.size() == QSize( TileGrid::kTileSize, TileGrid::kTileSize );
  }
  return run;
}

int runCancel( const QgsProject &project, const MapExtents::TileAreas &areas, const ZoomRange &zooms, qint64 total, int threads )
{
  const QgsMapSettings settings = TileRenderer::mapSettings( project );
  double longest = 0;
  bool allComplete = true;
  for ( double after : { 0.5, 1.3, 2.1, 3.7, 5.3, 8.9 } )
  {
    const CancelRun r = cancelAfter( settings, areas, zooms, total, after, threads );
    std::printf( "cancel after %4.1f s:   %s %.0f ms after Cancel, %lld tiles stored, %lld of them complete\n", after,
                 r.stopped ? "stopped" : "had ended", r.waitMs, static_cast<long long>( r.stored ),
                 static_cast<long long>( r.complete ) );
    std::fflush( stdout );
    if ( r.stopped )
      longest = std::max( longest, r.waitMs );
    allComplete = allComplete && r.complete == r.stored;
  }
  std::printf( "longest wait:         %.0f ms  (target <= 1000); every stored tile complete: %s\n", longest,
               allComplete ? "yes" : "NO" );
  return 0;
}

int runLarge( const QString &dir, qint64 wanted, int threads )
{
  const int z = 17;
  const int side = 260; // 65 km: more than the area needs at level 17 in these latitudes
  const QString mapFile = dir + QStringLiteral( "/large.gpkg" );
  QElapsedTimer made;
  made.start();
  {
    std::unique_ptr<QgsVectorLayer> memory( makeLargeMap( side ) );
    QFile::remove( mapFile );
    if ( !writeMapFile( memory.get(), mapFile, QStringLiteral( "GPKG" ) ) )
      return 1;
  }
  QgsProject project;
  project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 2180 ) );
  auto *layer = new QgsVectorLayer( mapFile, QStringLiteral( "large" ), QStringLiteral( "ogr" ) );
  auto *fill = new QgsSimpleFillSymbolLayer( QColor( 255, 244, 214 ), Qt::SolidPattern, QColor( 120, 60, 20 ), Qt::SolidLine, 0.26 );
  layer->setRenderer( new QgsSingleSymbolRenderer( new QgsFillSymbol( QgsSymbolLayerList() << fill ) ) );
  project.addMapLayer( layer );

  // A square of tiles around the map's middle, about as many as wanted.
  const MapExtents::TileAreas whole = MapExtents::tileAreas( project, true, std::nullopt );
  const double cx = ( whole.extent.xMin + whole.extent.xMax ) / 2, cy = ( whole.extent.yMin + whole.extent.yMax ) / 2;
  const double half = std::sqrt( double( wanted ) ) / 2 * double( TileGrid::tileSide( z ) ) * 0.999;
  const MercatorRect area { cx - half, cy - half, cx + half, cy + half };
  if ( area.xMin < whole.extent.xMin || area.yMin < whole.extent.yMin || area.xMax > whole.extent.xMax || area.yMax > whole.extent.yMax )
  {
    std::fprintf( stderr, "bench_export_tiles: the synthetic map is too small for %lld tiles\n", static_cast<long long>( wanted ) );
    return 1;
  }
  const ZoomRange zooms { z, z };
  const qint64 total = TileGrid::countTiles( area, area, zooms );
  std::printf( "large map:            %d parcels of 250 m in a GeoPackage, made in %.1f s\n", side * side, made.elapsed() / 1000.0 );
  std::printf( "large run:            %lld tiles at level %d\n", static_cast<long long>( total ), z );
  std::printf( "resident before:      %.1f MiB\n", SliceProgress::residentMiB() );
  std::fflush( stdout );

  qint64 bytes = 0;
  QElapsedTimer timer;
  timer.start();
  try
  {
    SqliteDb db;
    DeviceProject::createFile( dir + QStringLiteral( "/large.vermo" ), db );
    SliceProgress progress;
    TileStore store( db );
    SqliteTransaction transaction( db );
    TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png, [&]( const TileId &t, const QByteArray &png ) {
      bytes += png.size();
      store.tile_store( static_cast<int>( t.x ), static_cast<int>( t.y ), t.z, png );
    } );
    if ( threads > 0 )
      step.setThreads( threads );
    std::printf( "threads:              %d\n", step.threads() );
    step.render_tiles( area, area, zooms, total, progress );
    transaction.commit();
    const double s = timer.elapsed() / 1000.0;
    rusage usage {};
    getrusage( RUSAGE_SELF, &usage );
    std::printf( "large tile step:      %.1f s  %.1f tiles/s  %lld tiles, %lld blocks drawn, %.0f bytes per tile\n", s,
                 step.stored() / s, static_cast<long long>( step.stored() ), static_cast<long long>( step.blocksDrawn() ),
                 step.stored() ? double( bytes ) / step.stored() : 0.0 );
    std::printf( "peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0 );
  }
  catch ( const std::exception &e )
  {
    std::fprintf( stderr, "bench_export_tiles: %s\n", e.what() );
    return 1;
  }
  return 0;
}

} // namespace

int main( int argc, char **argv )
{
  bench::BenchApp app( argc, argv );
  int zmin = 14, zmax = 17;
  bool compare = false;
  int threads = 0;
  int blockSide = 0;
  QString mapFormat = QStringLiteral( "shp" );
  QString keep;
  qint64 large = 0;
  bool cancel = false;
  bool jpeg = false;
  bool levelsGiven = false;
  bool web = false;
  int webLatency = 100;
  double webRate = 40;
  for ( int i = 1; i < argc; ++i )
  {
    const QString a = QString::fromLocal8Bit( argv[i] );
    if ( a == QLatin1String( "--min" ) && i + 1 < argc )
    {
      zmin = atoi( argv[++i] );
      levelsGiven = true;
    }
    else if ( a == QLatin1String( "--max" ) && i + 1 < argc )
    {
      zmax = atoi( argv[++i] );
      levelsGiven = true;
    }
    else if ( a == QLatin1String( "--jpeg" ) )
      jpeg = true;
    else if ( a == QLatin1String( "--threads" ) && i + 1 < argc )
      threads = atoi( argv[++i] );
    else if ( a == QLatin1String( "--compare-qgis" ) )
      compare = true;
    else if ( a == QLatin1String( "--keep" ) && i + 1 < argc )
      keep = QString::fromLocal8Bit( argv[++i] );
    else if ( a == QLatin1String( "--blocks" ) && i + 1 < argc )
      blockSide = atoi( argv[++i] );
    else if ( a == QLatin1String( "--map" ) && i + 1 < argc )
      mapFormat = QString::fromLocal8Bit( argv[++i] );
    else if ( a == QLatin1String( "--cancel" ) )
      cancel = true;
    else if ( a == QLatin1String( "--web" ) )
      web = true;
    else if ( a == QLatin1String( "--web-latency" ) && i + 1 < argc )
      webLatency = atoi( argv[++i] );
    else if ( a == QLatin1String( "--web-rate" ) && i + 1 < argc )
      webRate = atof( argv[++i] );
    else if ( a == QLatin1String( "--large" ) )
    {
      large = 100000;
      if ( i + 1 < argc && QByteArray( argv[i + 1] ).toLongLong() > 0 )
        large = QByteArray( argv[++i] ).toLongLong();
    }
  }

  QTemporaryDir temp;
  const QString dir = keep.isEmpty() ? temp.path() : keep;
  QDir().mkpath( dir );
  if ( large > 0 )
    return runLarge( dir, large, threads );
  if ( web )
    return bench::runWebTiles( dir, webLatency, webRate );
  QgsProject project;
  project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 2180 ) );
  // Both sides read the map from the same file.
  const bool ortho = mapFormat == QLatin1String( "ortho" );
  QgsMapLayer *layer = nullptr;
  QString mapDescription;
  if ( ortho )
  {
    if ( !levelsGiven )
    {
      zmin = 15;
      zmax = 18;
    }
    const int side = 8000;
    const QString mapFile = dir + QStringLiteral( "/ortho.tif" );
    QElapsedTimer made;
    made.start();
    if ( !QFileInfo::exists( mapFile ) && !writeOrthophoto( mapFile, side ) )
    {
      std::fprintf( stderr, "can't write %s\n", qPrintable( mapFile ) );
      return 1;
    }
    layer = new QgsRasterLayer( mapFile, QStringLiteral( "ortho" ), QStringLiteral( "gdal" ) );
    mapDescription = QStringLiteral( "orthophoto %1 x %1 px of 0.5 m (%2 MB JPEG GeoTIFF, ready in %3 s)" )
                       .arg( side )
                       .arg( QFileInfo( mapFile ).size() / 1e6, 0, 'f', 1 )
                       .arg( made.elapsed() / 1000.0, 0, 'f', 1 );
  }
  else
  {
    const bool gpkg = mapFormat == QLatin1String( "gpkg" );
    const QString mapFile = dir + ( gpkg ? QStringLiteral( "/parcels.gpkg" ) : QStringLiteral( "/parcels.shp" ) );
    {
      std::unique_ptr<QgsVectorLayer> memory( makeParcels() );
      QFile::remove( mapFile );
      if ( !writeMapFile( memory.get(), mapFile, gpkg ? QStringLiteral( "GPKG" ) : QStringLiteral( "ESRI Shapefile" ) ) )
        return 1;
    }
    auto *parcels = new QgsVectorLayer( mapFile, QStringLiteral( "parcels" ), QStringLiteral( "ogr" ) );
    auto *fill = new QgsSimpleFillSymbolLayer( QColor( 255, 244, 214 ), Qt::SolidPattern, QColor( 120, 60, 20 ), Qt::SolidLine, 0.26 );
    parcels->setRenderer( new QgsSingleSymbolRenderer( new QgsFillSymbol( QgsSymbolLayerList() << fill ) ) );
    layer = parcels;
    mapDescription = QStringLiteral( "20000 parcels" );
  }
  project.addMapLayer( layer );

  const MapExtents::TileAreas areas = MapExtents::tileAreas( project, true, std::nullopt );
  const ZoomRange zooms { zmin, zmax };
  const qint64 total = TileGrid::countTiles( areas.area, areas.extent, zooms );

  if ( cancel )
    return runCancel( project, areas, zooms, total, threads );

  if ( blockSide > 1 )
  {
    // Drawn as the step draws: through the run's own layers.
    printBlocks( "parcels:", blockSide,
                 measureBlocks( TileContent( TileRenderer::mapSettings( project ) ).settings(), areas, zooms, blockSide ) );
    QgsVectorLayer *points = makeLabelledPoints();
    project.addMapLayer( points );
    printBlocks( "parcels+labelled pts:", blockSide,
                 measureBlocks( TileContent( TileRenderer::mapSettings( project ) ).settings(), areas, zooms, blockSide ) );
    project.removeMapLayer( points );
    return 0;
  }

  double oursS = 0;
  double oursCpu = 0;
  qint64 bytes = 0;
  qint64 stored = 0;
  TileExport::WorkTimes work;
  try
  {
    SqliteDb db;
    DeviceProject::createFile( dir + QStringLiteral( "/tiles.vermo" ), db );
    Progress quiet;
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds( RUSAGE_SELF );
    timer.start();
    {
      TileStore store( db );
      SqliteTransaction transaction( db );
      TileExport step( TileRenderer::mapSettings( project ), jpeg ? TileFormat::Jpeg : TileFormat::Png,
                       [&]( const TileId &t, const QByteArray &png ) {
                         bytes += png.size();
                         store.tile_store( static_cast<int>( t.x ), static_cast<int>( t.y ), t.z, png );
                       } );
      if ( threads > 0 )
        step.setThreads( threads );
      std::printf( "threads:              %d\n", step.threads() );
      step.render_tiles( areas.area, areas.extent, zooms, total, quiet );
      stored = step.stored();
      work = step.workTimes();
      transaction.commit();
    }
    oursS = timer.elapsed() / 1000.0;
    oursCpu = cpuSeconds( RUSAGE_SELF ) - cpuBefore;
  }
  catch ( const std::exception &e )
  {
    std::fprintf( stderr, "bench_export_tiles: %s\n", e.what() );
    return 1;
  }

  std::printf( "map:                  %s, zoom %d-%d, %s tiles\n", qPrintable( mapDescription ), zmin, zmax, jpeg ? "JPEG" : "PNG" );
  std::printf( "tiles:                %lld\n", static_cast<long long>( stored ) );
  std::printf( "tile step:            %.3f s  %.1f tiles/s  (processor %.3f s, %.2f processors busy of %d)\n", oursS,
               stored / oursS, oursCpu, oursCpu / oursS, QThread::idealThreadCount() );
  const double workS = work.drawing + work.encoding + work.storing;
  if ( workS > 0 )
    std::printf( "thread time:          drawing %.0f%%, encoding %.0f%%, storing %.0f%%  (%.1f s in all)\n",
                 100 * work.drawing / workS, 100 * work.encoding / workS, 100 * work.storing / workS, workS );
  std::printf( "bytes per tile:       %.0f\n", stored ? double( bytes ) / stored : 0.0 );

  if ( !compare )
    return 0;

  const QString qgisProcess = qgisProcessInstalled();
  if ( qgisProcess.isEmpty() )
  {
    std::printf( "qgis_process.bin:     not found (apt-get install qgis, as root, to compare)\n" );
    return 1;
  }
  // The layer and its style, as the peer's project.
  const QString qgs = dir + QStringLiteral( "/parcels.qgs" );
  if ( !project.write( qgs ) )
  {
    std::fprintf( stderr, "can't write %s\n", qPrintable( qgs ) );
    return 1;
  }
  const QgsRectangle e = layer->extent();
  const QString extent = QStringLiteral( "%1,%2,%3,%4 [EPSG:2180]" )
                           .arg( e.xMinimum(), 0, 'f', 3 )
                           .arg( e.xMaximum(), 0, 'f', 3 )
                           .arg( e.yMinimum(), 0, 'f', 3 )
                           .arg( e.yMaximum(), 0, 'f', 3 );
  const int peerThreads = threads > 0 ? threads : QThread::idealThreadCount();
  std::printf( "qgis_process.bin run qgis:tilesxyzmbtiles --project_path=%s -- EXTENT=\"%s\" ZOOM_MIN=%d ZOOM_MAX=%d "
               "DPI=96 TILE_FORMAT=%d METATILESIZE=4 OUTPUT_FILE=...  (QT_QPA_PLATFORM=offscreen, MAX_THREADS=%d)\n",
               qPrintable( qgs ), qPrintable( extent ), zmin, zmax, jpeg ? 1 : 0, peerThreads );
  const PeerRun startUp = runPeer( qgisProcess, dir, qgs, extent, 0, 0, peerThreads, jpeg );
  const PeerRun peer = runPeer( qgisProcess, dir, qgs, extent, zmin, zmax, peerThreads, jpeg );
  qint64 peerTiles = 0;
  for ( qint64 n : peer.tilesPerLevel )
    peerTiles += n;
  std::printf( "qgis tiles:           %lld", static_cast<long long>( peerTiles ) );
  for ( auto it = peer.tilesPerLevel.cbegin(); it != peer.tilesPerLevel.cend(); ++it )
    std::printf( "%s z%d: %lld", it == peer.tilesPerLevel.cbegin() ? "  (" : ",", it.key(), static_cast<long long>( it.value() ) );
  std::printf( "%s\n", peer.tilesPerLevel.isEmpty() ? "" : ")" );
  if ( !hasEveryLevel( peer, zmin, zmax ) )
  {
    std::printf( "qgis tilesxyzmbtiles: failed (%s, levels missing in its file)\n", qPrintable( peer.exitText ) );
    return 1;
  }
  if ( !peer.exitedCleanly )
    std::printf( "qgis_process.bin:     %s while shutting down, after its file was complete\n", qPrintable( peer.exitText ) );
  std::printf( "qgis tilesxyzmbtiles: %.3f s  %.1f tiles/s  (processor %.3f s)\n", peer.seconds, peerTiles / peer.seconds, peer.cpu );
  std::printf( "qgis at level 0 only: %.3f s  (processor %.3f s; start-up, project, one tile)\n", startUp.seconds, startUp.cpu );
  std::printf( "ours / qgis:          %.2f  (target <= %.2f)\n", oursS / peer.seconds, ortho ? 0.40 : 0.50 );
  if ( peer.seconds > startUp.seconds )
    std::printf( "ours / (qgis - its level 0 run): %.2f\n", oursS / ( peer.seconds - startUp.seconds ) );
  // The machine is shared: processor time is the steadier figure when others are busy.
  std::printf( "processor time, ours / qgis: %.2f\n", oursCpu / peer.cpu );
  return 0;
}
