#include "export/WebBlockPainter.h"

#include "base/Translation.h"
#include "export/WebTileFetcher.h"
#include "map/WebCapabilities.h"

#include <QPainter>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsfeedback.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vermo {

namespace {

// Metres per unit of a system: a degree of the equator for geographic ones.
double metresPerUnit( const QgsCoordinateReferenceSystem &crs )
{
  return crs.isGeographic() ? 2 * M_PI * 6378137.0 / 360.0 : 1.0;
}

QgsCoordinateReferenceSystem crsOf( const QString &name )
{
  QgsCoordinateReferenceSystem crs = QgsCoordinateReferenceSystem::fromOgcWmsCrs( name );
  if ( !crs.isValid() )
    crs = QgsCoordinateReferenceSystem( name );
  return crs;
}

bool isMercator( const QgsCoordinateReferenceSystem &crs )
{
  return crs.authid() == QLatin1String( "EPSG:3857" ) || crs.authid() == QLatin1String( "EPSG:900913" );
}

QRgb sample( const QImage &image, double u, double v )
{
  // Bilinear, between the centres of the four pixels around (u, v).
  const double x = u - 0.5;
  const double y = v - 0.5;
  const int x0 = int( std::floor( x ) );
  const int y0 = int( std::floor( y ) );
  const double fx = x - x0;
  const double fy = y - y0;
  const auto at = [&image]( int px, int py ) -> QRgb {
    px = std::clamp( px, 0, image.width() - 1 );
    py = std::clamp( py, 0, image.height() - 1 );
    return reinterpret_cast<const QRgb *>( image.constScanLine( py ) )[px];
  };
  const QRgb p00 = at( x0, y0 ), p10 = at( x0 + 1, y0 ), p01 = at( x0, y0 + 1 ), p11 = at( x0 + 1, y0 + 1 );
  const auto mix = [&]( int shift ) {
    const double top = ( ( p00 >> shift ) & 0xff ) * ( 1 - fx ) + ( ( p10 >> shift ) & 0xff ) * fx;
    const double bottom = ( ( p01 >> shift ) & 0xff ) * ( 1 - fx ) + ( ( p11 >> shift ) & 0xff ) * fx;
    return uint( std::lround( top * ( 1 - fy ) + bottom * fy ) ) << shift;
  };
  return mix( 24 ) | mix( 16 ) | mix( 8 ) | mix( 0 );
}

} // namespace

// What the painter knows of one web map; a WMTS grid is read on first use.
struct WebBlockPainter::Layer
{
    TileContent::WebLayer web;
    QgsCoordinateReferenceSystem crs;      //!< WMS/WMTS: the system of the requests
    std::optional<QgsCoordinateTransform> toSource;
    bool northFirst = false;
    bool ready = false;
    // WMTS
    WebCapabilities::TileMatrixSet set;
    QString tileBase;      //!< the KVP address of GetTile, or empty
    QString tileTemplate;  //!< the RESTful template, when there is no KVP address
    QString style;
    QString format;
};

WebBlockPainter::WebBlockPainter( const std::vector<TileContent::WebLayer> &layers, WebTileFetcher &fetcher,
                                  const QgsCoordinateTransformContext &context )
  : mFetcher( fetcher ), mContext( context )
{
  for ( const TileContent::WebLayer &web : layers )
  {
    auto layer = std::make_unique<Layer>();
    layer->web = web;
    mLayers.push_back( std::move( layer ) );
  }
}

WebBlockPainter::~WebBlockPainter() = default;

QImage WebBlockPainter::resampled( const QImage &source, const QgsRectangle &sourceRect, const MercatorRect &target, int pixels,
                                   const QgsCoordinateTransform &toSource )
{
  QImage out( pixels, pixels, QImage::Format_ARGB32_Premultiplied );
  out.fill( Qt::transparent );
  if ( source.isNull() || sourceRect.isEmpty() )
    return out;
  const QImage src = source.convertToFormat( QImage::Format_ARGB32_Premultiplied );
  const double resX = sourceRect.width() / src.width();
  const double resY = sourceRect.height() / src.height();
  const double side = ( target.xMax - target.xMin ) / pixels;
  // Source positions on a grid of control points, interpolated between them.
  constexpr int kSteps = 16;
  const double step = double( pixels ) / kSteps;
  std::vector<QPointF> grid( ( kSteps + 1 ) * ( kSteps + 1 ) );
  std::vector<bool> valid( grid.size(), true );
  for ( int j = 0; j <= kSteps; ++j )
    for ( int i = 0; i <= kSteps; ++i )
    {
      const size_t k = size_t( j * ( kSteps + 1 ) + i );
      try
      {
        const QgsPointXY p = toSource.transform( QgsPointXY( target.xMin + i * step * side, target.yMax - j * step * side ) );
        grid[k] = QPointF( ( p.x() - sourceRect.xMinimum() ) / resX, ( sourceRect.yMaximum() - p.y() ) / resY );
      }
      catch ( const QgsCsException & )
      {
        valid[k] = false;
      }
    }
  for ( int row = 0; row < pixels; ++row )
  {
    QRgb *line = reinterpret_cast<QRgb *>( out.scanLine( row ) );
    const double gy = ( row + 0.5 ) / step;
    const int cy = std::min( int( gy ), kSteps - 1 );
    const double fy = gy - cy;
    for ( int col = 0; col < pixels; ++col )
    {
      const double gx = ( col + 0.5 ) / step;
      const int cx = std::min( int( gx ), kSteps - 1 );
      const double fx = gx - cx;
      const size_t k00 = size_t( cy * ( kSteps + 1 ) + cx );
      const size_t k10 = k00 + 1, k01 = k00 + kSteps + 1, k11 = k01 + 1;
      if ( !valid[k00] || !valid[k10] || !valid[k01] || !valid[k11] )
        continue;
      const QPointF top = grid[k00] * ( 1 - fx ) + grid[k10] * fx;
      const QPointF bottom = grid[k01] * ( 1 - fx ) + grid[k11] * fx;
      const QPointF at = top * ( 1 - fy ) + bottom * fy;
      if ( at.x() < 0 || at.y() < 0 || at.x() > src.width() || at.y() > src.height() )
        continue;
      line[col] = sample( src, at.x(), at.y() );
    }
  }
  return out;
}

bool WebBlockPainter::paint( int z, qint64 bx, qint64 by, int side, const std::vector<TileId> &tiles, QPainter &painter,
                             const QgsFeedback &feedback )
{
  const int s = TileGrid::kTileSize;
  const int blockPixels = s * side;
  const MercatorRect nw = TileGrid::bounds( TileId { bx * side, by * side, z } );
  const MercatorRect se = TileGrid::bounds( TileId { bx * side + side - 1, by * side + side - 1, z } );
  const MercatorRect block { nw.xMin, se.yMin, se.xMax, nw.yMax };
  const double devicePixel = double( TileGrid::tileSide( z ) / s );
  // The candidate tiles' bounds, in tiles and in metres.
  qint64 x0 = tiles.front().x, x1 = x0, y0 = tiles.front().y, y1 = y0;
  for ( const TileId &t : tiles )
  {
    x0 = std::min( x0, t.x );
    x1 = std::max( x1, t.x );
    y0 = std::min( y0, t.y );
    y1 = std::max( y1, t.y );
  }
  const MercatorRect used { TileGrid::bounds( TileId { x0, y1, z } ).xMin, TileGrid::bounds( TileId { x0, y1, z } ).yMin,
                            TileGrid::bounds( TileId { x1, y0, z } ).xMax, TileGrid::bounds( TileId { x1, y0, z } ).yMax };
  const QgsCoordinateReferenceSystem mercator( QStringLiteral( "EPSG:3857" ) );

  for ( const std::unique_ptr<Layer> &layerPtr : mLayers )
  {
    Layer &layer = *layerPtr;
    const WebSource &source = layer.web.source;
    const QString &name = layer.web.name;
    const auto refuse = [&name]( const QString &why ) {
      throw WebTileFetcher::Failure( gt( "The web map \"%1\" can't be saved as tiles: %2" ).arg( name, why ).toStdString() );
    };
    painter.setOpacity( layer.web.opacity );

    if ( source.kind == WebSource::Kind::Xyz )
    {
      if ( z < source.zMin )
        continue; // the source has nothing this far out
      // Deeper than the source goes, its deepest tiles are cut and scaled up.
      const int level = std::min( z, source.zMax );
      const int shift = z - level;
      std::vector<WebTileFetcher::Request> requests;
      std::vector<std::pair<qint64, qint64>> sources;
      for ( const TileId &t : tiles )
      {
        const std::pair<qint64, qint64> at { t.x >> shift, t.y >> shift };
        if ( std::find( sources.begin(), sources.end(), at ) != sources.end() )
          continue;
        sources.push_back( at );
        requests.push_back( WebTileFetcher::Request { source.tileUrl( at.first, at.second, level ), name } );
      }
      std::vector<QImage> images;
      if ( !mFetcher.fetch( requests, images, &feedback ) )
        return false;
      for ( const TileId &t : tiles )
      {
        const std::pair<qint64, qint64> at { t.x >> shift, t.y >> shift };
        const QImage &image = images[size_t( std::find( sources.begin(), sources.end(), at ) - sources.begin() )];
        const int part = shift == 0 ? 0 : int( qint64( 1 ) << shift );
        const QRect target( int( t.x - bx * side ) * s, int( t.y - by * side ) * s, s, s );
        if ( part == 0 )
          painter.drawImage( target, image, image.rect() );
        else
        {
          const double w = double( image.width() ) / part;
          const double h = double( image.height() ) / part;
          const QRectF cut( ( t.x - ( at.first << shift ) ) * w, ( t.y - ( at.second << shift ) ) * h, w, h );
          painter.drawImage( QRectF( target ), image, cut );
        }
      }
      continue;
    }

    if ( !layer.ready )
    {
      layer.crs = crsOf( source.kind == WebSource::Kind::Wms ? source.requestCrs() : source.crs );
      if ( source.kind == WebSource::Kind::Wmts )
      {
        const std::optional<QByteArray> document = mFetcher.fetchDocument(
          WebTileFetcher::Request { WebCapabilities::requestUrl( WebCapabilities::Service::Wmts, source.url ), name }, &feedback );
        if ( !document )
          return false;
        QString why;
        const std::optional<WebCapabilities> caps = WebCapabilities::parse( WebCapabilities::Service::Wmts, *document, &why );
        if ( !caps )
          refuse( why );
        const WebCapabilities::Layer *found = caps->layer( source.layers.value( 0 ) );
        if ( !found )
          refuse( gt( "the service has no layer \"%1\"" ).arg( source.layers.value( 0 ) ) );
        const WebCapabilities::TileMatrixSet *set = caps->tileMatrixSet( source.tileMatrixSet );
        if ( !set || !found->tileMatrixSets.contains( source.tileMatrixSet ) )
          refuse( gt( "the layer \"%1\" has no tile matrix set \"%2\"" ).arg( found->name, source.tileMatrixSet ) );
        layer.set = *set;
        layer.crs = crsOf( set->crs );
        layer.tileBase = caps->tileUrl;
        layer.tileTemplate = found->tileTemplate;
        if ( layer.tileBase.isEmpty() && layer.tileTemplate.isEmpty() )
          layer.tileBase = source.url;
        layer.style = !source.style.isEmpty() ? source.style : found->styles.value( 0, QStringLiteral( "default" ) );
        layer.format = !source.format.isEmpty() ? source.format : found->formats.value( 0, QStringLiteral( "image/png" ) );
      }
      if ( !layer.crs.isValid() )
        refuse( gt( "its system %1 is unknown" ).arg( source.kind == WebSource::Kind::Wms ? source.requestCrs() : layer.set.crs ) );
      layer.northFirst = layer.crs.hasAxisInverted();
      if ( source.kind == WebSource::Kind::Wmts && layer.northFirst )
        for ( WebCapabilities::TileMatrix &m : layer.set.matrices )
          std::swap( m.left, m.top );
      if ( !isMercator( layer.crs ) )
      {
        layer.toSource = QgsCoordinateTransform( mercator, layer.crs, mContext );
        layer.toSource->setBallparkTransformsAreAppropriate( true );
      }
      layer.ready = true;
    }

    // The area asked for, in the source's system (east, north).
    const MercatorRect &wanted = source.kind == WebSource::Kind::Wms ? block : used;
    QgsRectangle area( wanted.xMin, wanted.yMin, wanted.xMax, wanted.yMax );
    if ( layer.toSource )
    {
      try
      {
        area = layer.toSource->transformBoundingBox( area );
      }
      catch ( const QgsCsException &e )
      {
        refuse( e.what() );
      }
    }
    const int wantedPixels = int( std::lround( ( wanted.xMax - wanted.xMin ) / devicePixel ) );

    if ( source.kind == WebSource::Kind::Wms )
    {
      int width = blockPixels, height = blockPixels;
      if ( layer.toSource )
        height = std::clamp( int( std::lround( blockPixels * area.height() / area.width() ) ), 1, 4 * blockPixels );
      const QUrl url = source.getMapUrl( area.xMinimum(), area.yMinimum(), area.xMaximum(), area.yMaximum(), width, height,
                                         layer.northFirst );
      std::vector<QImage> images;
      if ( !mFetcher.fetch( { WebTileFetcher::Request { url, name } }, images, &feedback ) )
        return false;
      if ( layer.toSource )
        painter.drawImage( 0, 0, resampled( images.front(), area, block, blockPixels, *layer.toSource ) );
      else
        painter.drawImage( QRect( 0, 0, blockPixels, blockPixels ), images.front() );
      continue;
    }

    // WMTS: the matrix whose pixel is the largest not coarser than the device's.
    const double wantedPixel = area.width() / std::max( 1, wantedPixels );
    const double perUnit = metresPerUnit( layer.crs );
    const auto pixelOf = [perUnit]( const WebCapabilities::TileMatrix &m ) { return m.scaleDenominator * 0.28e-3 / perUnit; };
    const WebCapabilities::TileMatrix *finest = nullptr;
    const WebCapabilities::TileMatrix *chosen = nullptr;
    for ( const WebCapabilities::TileMatrix &m : layer.set.matrices )
    {
      if ( !finest || pixelOf( m ) < pixelOf( *finest ) )
        finest = &m;
      if ( pixelOf( m ) <= wantedPixel * 1.001 && ( !chosen || pixelOf( m ) > pixelOf( *chosen ) ) )
        chosen = &m;
    }
    const WebCapabilities::TileMatrix *matrix = chosen ? chosen : finest;
    const double pixel = matrix->scaleDenominator * 0.28e-3 / perUnit;
    const double spanX = pixel * matrix->tileWidth;
    const double spanY = pixel * matrix->tileHeight;
    const double eps = 1e-6;
    const qint64 col0 = std::max<qint64>( 0, qint64( std::floor( ( area.xMinimum() - matrix->left ) / spanX + eps ) ) );
    const qint64 col1 = std::min<qint64>( matrix->matrixWidth - 1, qint64( std::ceil( ( area.xMaximum() - matrix->left ) / spanX - eps ) ) - 1 );
    const qint64 row0 = std::max<qint64>( 0, qint64( std::floor( ( matrix->top - area.yMaximum() ) / spanY + eps ) ) );
    const qint64 row1 = std::min<qint64>( matrix->matrixHeight - 1, qint64( std::ceil( ( matrix->top - area.yMinimum() ) / spanY - eps ) ) - 1 );
    if ( col1 < col0 || row1 < row0 )
      continue; // the source's grid does not reach here
    if ( ( col1 - col0 + 1 ) * ( row1 - row0 + 1 ) > 256 )
      refuse( gt( "its tile matrix set \"%1\" has no matrix near level %2" ).arg( layer.set.id ).arg( z ) );
    std::vector<WebTileFetcher::Request> requests;
    for ( qint64 row = row0; row <= row1; ++row )
      for ( qint64 col = col0; col <= col1; ++col )
      {
        QUrl url;
        if ( !layer.tileBase.isEmpty() )
          url = WebSource::withParameters( layer.tileBase, { { QStringLiteral( "SERVICE" ), QStringLiteral( "WMTS" ) },
                                                             { QStringLiteral( "REQUEST" ), QStringLiteral( "GetTile" ) },
                                                             { QStringLiteral( "VERSION" ), QStringLiteral( "1.0.0" ) },
                                                             { QStringLiteral( "LAYER" ), source.layers.value( 0 ) },
                                                             { QStringLiteral( "STYLE" ), layer.style },
                                                             { QStringLiteral( "TILEMATRIXSET" ), layer.set.id },
                                                             { QStringLiteral( "TILEMATRIX" ), matrix->id },
                                                             { QStringLiteral( "TILEROW" ), QString::number( row ) },
                                                             { QStringLiteral( "TILECOL" ), QString::number( col ) },
                                                             { QStringLiteral( "FORMAT" ), layer.format } } );
        else
        {
          QString address = layer.tileTemplate;
          address.replace( QLatin1String( "{TileMatrixSet}" ), layer.set.id, Qt::CaseInsensitive );
          address.replace( QLatin1String( "{TileMatrix}" ), matrix->id, Qt::CaseInsensitive );
          address.replace( QLatin1String( "{TileRow}" ), QString::number( row ), Qt::CaseInsensitive );
          address.replace( QLatin1String( "{TileCol}" ), QString::number( col ), Qt::CaseInsensitive );
          address.replace( QLatin1String( "{Style}" ), layer.style, Qt::CaseInsensitive );
          url = QUrl( address );
        }
        requests.push_back( WebTileFetcher::Request { url, name } );
      }
    std::vector<QImage> images;
    if ( !mFetcher.fetch( requests, images, &feedback ) )
      return false;
    const double mosaicLeft = matrix->left + col0 * spanX;
    const double mosaicTop = matrix->top - row0 * spanY;
    if ( !layer.toSource && std::abs( pixel - devicePixel ) < devicePixel * 1e-9 )
    {
      // On the device's grid: each source tile lands where it belongs, pixel for pixel.
      const double left = ( mosaicLeft - block.xMin ) / devicePixel;
      const double top = ( block.yMax - mosaicTop ) / devicePixel;
      if ( std::abs( left - std::round( left ) ) < 1e-3 && std::abs( top - std::round( top ) ) < 1e-3 )
      {
        size_t k = 0;
        for ( qint64 row = row0; row <= row1; ++row )
          for ( qint64 col = col0; col <= col1; ++col, ++k )
            painter.drawImage( QPoint( int( std::lround( left ) + ( col - col0 ) * matrix->tileWidth ),
                                       int( std::lround( top ) + ( row - row0 ) * matrix->tileHeight ) ),
                               images[k] );
        continue;
      }
    }
    QImage mosaic( int( col1 - col0 + 1 ) * matrix->tileWidth, int( row1 - row0 + 1 ) * matrix->tileHeight,
                   QImage::Format_ARGB32_Premultiplied );
    mosaic.fill( Qt::transparent );
    {
      QPainter onMosaic( &mosaic );
      size_t k = 0;
      for ( qint64 row = row0; row <= row1; ++row )
        for ( qint64 col = col0; col <= col1; ++col, ++k )
          onMosaic.drawImage( QRect( int( col - col0 ) * matrix->tileWidth, int( row - row0 ) * matrix->tileHeight,
                                     matrix->tileWidth, matrix->tileHeight ),
                              images[k] );
    }
    const QgsRectangle mosaicRect( mosaicLeft, mosaicTop - mosaic.height() * pixel, mosaicLeft + mosaic.width() * pixel, mosaicTop );
    const QgsCoordinateTransform toSource = layer.toSource ? *layer.toSource : QgsCoordinateTransform( mercator, mercator, mContext );
    painter.drawImage( 0, 0, resampled( mosaic, mosaicRect, block, blockPixels, toSource ) );
  }
  painter.setOpacity( 1 );
  return true;
}

} // namespace vermo
