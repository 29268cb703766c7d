#include "export/WmtsTileGrid.h"

#include "base/Translation.h"
#include "map/WebSource.h"

#include <algorithm>
#include <cmath>

namespace vermo {

namespace {

// OGC's standardized rendering pixel, in metres.
constexpr double kStandardPixel = 0.28e-3;

} // namespace

double WmtsTileGrid::Cover::left() const
{
  return matrix->left + col0 * pixel * matrix->tileWidth;
}

double WmtsTileGrid::Cover::top() const
{
  return matrix->top - row0 * pixel * matrix->tileHeight;
}

std::optional<WmtsTileGrid> WmtsTileGrid::read( const WebSource &source, const QByteArray &document,
                                                const QgsCoordinateTransformContext &context, QString *why )
{
  const std::optional<WebCapabilities> caps = WebCapabilities::parse( WebCapabilities::Service::Wmts, document, why );
  if ( !caps )
    return std::nullopt;
  const QString layerName = source.layers.value( 0 );
  const WebCapabilities::Layer *layer = caps->layer( layerName );
  if ( !layer )
  {
    *why = gt( "the service has no layer \"%1\"" ).arg( layerName );
    return std::nullopt;
  }
  const WebCapabilities::TileMatrixSet *set = caps->tileMatrixSet( source.tileMatrixSet );
  if ( !set || !layer->tileMatrixSets.contains( source.tileMatrixSet ) )
  {
    *why = gt( "the layer \"%1\" has no tile matrix set \"%2\"" ).arg( layer->name, source.tileMatrixSet );
    return std::nullopt;
  }
  std::optional<WebSourceSystem> system = WebSourceSystem::named( set->crs, context );
  if ( !system )
  {
    *why = gt( "its system %1 is unknown" ).arg( set->crs );
    return std::nullopt;
  }
  WmtsTileGrid grid( std::move( *system ) );
  grid.mSet = *set;
  // The corners are written in the system's axis order; kept east, north here.
  if ( grid.mSystem.northFirst() )
    for ( WebCapabilities::TileMatrix &m : grid.mSet.matrices )
      std::swap( m.left, m.top );
  grid.mLayer = layerName;
  grid.mTileBase = caps->tileUrl;
  grid.mTileTemplate = layer->tileTemplate;
  if ( grid.mTileBase.isEmpty() && grid.mTileTemplate.isEmpty() )
    grid.mTileBase = source.url;
  grid.mStyle = !source.style.isEmpty() ? source.style : layer->styles.value( 0, QStringLiteral( "default" ) );
  grid.mFormat = !source.format.isEmpty() ? source.format : layer->formats.value( 0, QStringLiteral( "image/png" ) );
  return grid;
}

double WmtsTileGrid::pixelOf( const WebCapabilities::TileMatrix &matrix ) const
{
  return matrix.scaleDenominator * kStandardPixel / mSystem.metresPerUnit();
}

const WebCapabilities::TileMatrix &WmtsTileGrid::matrixFor( double wantedPixel ) const
{
  const WebCapabilities::TileMatrix *finest = nullptr;
  const WebCapabilities::TileMatrix *chosen = nullptr;
  for ( const WebCapabilities::TileMatrix &m : mSet.matrices )
  {
    if ( !finest || pixelOf( m ) < pixelOf( *finest ) )
      finest = &m;
    if ( pixelOf( m ) <= wantedPixel * 1.001 && ( !chosen || pixelOf( m ) > pixelOf( *chosen ) ) )
      chosen = &m;
  }
  return chosen ? *chosen : *finest;
}

WmtsTileGrid::Cover WmtsTileGrid::cover( const MercatorRect &piece, double devicePixel ) const
{
  Cover c;
  if ( mSet.matrices.empty() )
    return c;
  const QgsRectangle area = mSystem.cover( piece );
  const int piecePixels = int( std::lround( ( piece.xMax - piece.xMin ) / devicePixel ) );
  const WebCapabilities::TileMatrix &matrix = matrixFor( area.width() / std::max( 1, piecePixels ) );
  c.matrix = &matrix;
  c.pixel = pixelOf( matrix );
  const double spanX = c.pixel * matrix.tileWidth;
  const double spanY = c.pixel * matrix.tileHeight;
  // A piece's edge on a tile's edge does not take in the tile beyond it.
  const double eps = 1e-6;
  c.col0 = std::max<qint64>( 0, qint64( std::floor( ( area.xMinimum() - matrix.left ) / spanX + eps ) ) );
  c.col1 = std::min<qint64>( matrix.matrixWidth - 1, qint64( std::ceil( ( area.xMaximum() - matrix.left ) / spanX - eps ) ) - 1 );
  c.row0 = std::max<qint64>( 0, qint64( std::floor( ( matrix.top - area.yMaximum() ) / spanY + eps ) ) );
  c.row1 = std::min<qint64>( matrix.matrixHeight - 1, qint64( std::ceil( ( matrix.top - area.yMinimum() ) / spanY - eps ) ) - 1 );
  return c;
}

QUrl WmtsTileGrid::tileUrl( const WebCapabilities::TileMatrix &matrix, qint64 row, qint64 column ) const
{
  if ( !mTileBase.isEmpty() )
    return WebSource::withParameters( mTileBase, { { QStringLiteral( "SERVICE" ), QStringLiteral( "WMTS" ) },
                                                   { QStringLiteral( "REQUEST" ), QStringLiteral( "GetTile" ) },
                                                   { QStringLiteral( "VERSION" ), QStringLiteral( "1.0.0" ) },
                                                   { QStringLiteral( "LAYER" ), mLayer },
                                                   { QStringLiteral( "STYLE" ), mStyle },
                                                   { QStringLiteral( "TILEMATRIXSET" ), mSet.id },
                                                   { QStringLiteral( "TILEMATRIX" ), matrix.id },
                                                   { QStringLiteral( "TILEROW" ), QString::number( row ) },
                                                   { QStringLiteral( "TILECOL" ), QString::number( column ) },
                                                   { QStringLiteral( "FORMAT" ), mFormat } } );
  QString address = mTileTemplate;
  address.replace( QLatin1String( "{TileMatrixSet}" ), mSet.id, Qt::CaseInsensitive );
  address.replace( QLatin1String( "{TileMatrix}" ), matrix.id, Qt::CaseInsensitive );
  address.replace( QLatin1String( "{TileRow}" ), QString::number( row ), Qt::CaseInsensitive );
  address.replace( QLatin1String( "{TileCol}" ), QString::number( column ), Qt::CaseInsensitive );
  address.replace( QLatin1String( "{Style}" ), mStyle, Qt::CaseInsensitive );
  return QUrl( address );
}

} // namespace vermo
