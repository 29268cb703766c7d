#include "BenchWebTiles.h"

#include "Stopwatch.h"
#include "WebTestServer.h"
#include "export/TileContent.h"
#include "export/TileExport.h"
#include "export/TileRenderer.h"
#include "map/MapDocument.h"
#include "base/StderrPrompter.h"
#include "map/WebLayers.h"
#include "map/WebSource.h"
#include "base/Progress.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

namespace vermo::bench {

namespace {

// 1,000 device tiles at level 17: 40 columns by 25 rows, west of Warsaw.
constexpr int kZoom = 17;
constexpr qint64 kColumn = 73000;
constexpr qint64 kRow = 43000;
constexpr int kColumns = 40;
constexpr int kRows = 25;

MercatorRect area()
{
  const MercatorRect nw = TileGrid::bounds( TileId { kColumn, kRow, kZoom } );
  const MercatorRect se = TileGrid::bounds( TileId { kColumn + kColumns - 1, kRow + kRows - 1, kZoom } );
  return MercatorRect { nw.xMin, se.yMin, se.xMax, nw.yMax };
}

// A frame just inside the area: the tile area comes from it, as from a surveyor's drawing.
QgsVectorLayer *frame()
{
  const MercatorRect a = area();
  auto *layer = new QgsVectorLayer( QStringLiteral( "LineString?crs=EPSG:3857" ), QStringLiteral( "frame" ), QStringLiteral( "memory" ) );
  QgsFeature f;
  f.setGeometry( QgsGeometry::fromWkt( QStringLiteral( "LINESTRING(%1 %2, %3 %2, %3 %4, %1 %4, %1 %2)" )
                                         .arg( a.xMin + 2, 0, 'f', 3 )
                                         .arg( a.yMax - 2, 0, 'f', 3 )
                                         .arg( a.xMax - 2, 0, 'f', 3 )
                                         .arg( a.yMin + 2, 0, 'f', 3 ) ) );
  layer->dataProvider()->addFeature( f );
  return layer;
}

// An orthophoto of the area at the device's pixel, tiled and compressed.
bool writeOrthophoto( const QString &path )
{
  const MercatorRect a = area();
  const int width = kColumns * 256, height = kRows * 256;
  char **options = nullptr;
  options = CSLSetNameValue( options, "TILED", "YES" );
  options = CSLSetNameValue( options, "COMPRESS", "DEFLATE" );
  options = CSLSetNameValue( options, "ZLEVEL", "1" );
  GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GTiff" ), path.toUtf8().constData(), width, height, 3, GDT_Byte, options );
  CSLDestroy( options );
  if ( !ds )
    return false;
  double transform[6] = { a.xMin, ( a.xMax - a.xMin ) / width, 0, a.yMax, 0, -( a.yMax - a.yMin ) / height };
  GDALSetGeoTransform( ds, transform );
  OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
  OSRImportFromEPSG( srs, 3857 );
  GDALSetSpatialRef( ds, srs );
  OSRDestroySpatialReference( srs );
  std::vector<GByte> row( size_t( width ) * 3 );
  bool ok = true;
  for ( int y = 0; y < height && ok; ++y )
  {
    for ( int x = 0; x < width; ++x )
    {
      row[size_t( x ) * 3] = GByte( ( x * 7 + y ) % 200 );
      row[size_t( x ) * 3 + 1] = GByte( ( y * 13 ) % 200 );
      row[size_t( x ) * 3 + 2] = GByte( ( x + y * 3 ) % 200 );
    }
    ok = GDALDatasetRasterIO( ds, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 3, nullptr, 3, 0, 1 ) == CE_None;
  }
  GDALClose( ds );
  return ok;
}

struct Figures
{
    qint64 tiles = 0;
    qint64 requests = 0;
    double seconds = 0;
};

Figures render( const QgsProject &project, const WebFetchSettings &web )
{
  TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png, []( const TileId &, const QByteArray & ) {} );
  step.setWebSettings( web );
  Progress quiet;
  Stopwatch clock;
  clock.start();
  // A metre inside the tiles' edges, so that no neighbour touching them counts.
  const MercatorRect a = area();
  const MercatorRect inside { a.xMin + 1, a.yMin + 1, a.xMax - 1, a.yMax - 1 };
  step.render_tiles( inside, inside, ZoomRange { kZoom, kZoom }, kColumns * kRows, quiet );
  return Figures { step.stored(), step.webCounts().requests, clock.wallSeconds() };
}

} // namespace

int runWebTiles( const QString &dir, int latencyMs, double rate )
{
  test::WebTestServer server;
  server.setLatencyMs( latencyMs );
  QTemporaryDir cache;
  WebFetchSettings web;
  web.cacheFolder = cache.path();
  web.requestsPerSecond = rate;

  Figures fromWeb;
  {
    StderrPrompter prompter;
    QgsProject project;
    MapDocument map( project, prompter );
    map.setEpsg( 3857 );
    project.addMapLayer( frame() );
    QString error;
    const std::optional<WebSource> source = WebSource::fromSpec( QStringLiteral( "xyz:" ) + server.xyzUrl(), &error );
    if ( !source || !WebLayers::add( map, *source, QStringLiteral( "web" ), &error ) )
    {
      fprintf( stderr, "%s\n", error.toLocal8Bit().constData() );
      return 1;
    }
    fromWeb = render( project, web );
  }
  Figures fromFile;
  {
    const QString tiff = dir + QStringLiteral( "/orthophoto.tif" );
    if ( !writeOrthophoto( tiff ) )
      return 1;
    StderrPrompter prompter;
    QgsProject project;
    MapDocument map( project, prompter );
    map.setEpsg( 3857 );
    project.addMapLayer( frame() );
    project.addMapLayer( new QgsRasterLayer( tiff, QStringLiteral( "orthophoto" ), QStringLiteral( "gdal" ) ) );
    fromFile = render( project, web );
  }
  printf( "web tiles: %lld device tiles at level %d from 127.0.0.1 with %d ms per answer "
          "(%d requests at once, %.0f per second per host)\n",
          static_cast<long long>( fromWeb.tiles ), kZoom, latencyMs, web.connectionsPerHost, rate );
  printf( "  web map:        %lld requests, %.1f s (%.0f tiles/s)\n", static_cast<long long>( fromWeb.requests ),
          fromWeb.seconds, fromWeb.tiles / std::max( 1e-9, fromWeb.seconds ) );
  printf( "  local GeoTIFF:  %lld tiles, %.1f s (%.0f tiles/s)\n", static_cast<long long>( fromFile.tiles ), fromFile.seconds,
          fromFile.tiles / std::max( 1e-9, fromFile.seconds ) );
  printf( "  at the default rate (8 per second) the requests alone take at least %.0f s\n", fromWeb.requests / 8.0 );
  return 0;
}

} // namespace vermo::bench
