#include "export/WebRequestEstimate.h"

#include "base/Translation.h"
#include "export/TileExport.h"
#include "export/TileSizeEstimate.h"
#include "map/WebSource.h"

#include <QSet>
#include <qgslayertree.h>
#include <qgsproject.h>

namespace vermo {

namespace {

// The columns (or rows) of level z within area that meet the extent along one axis.
std::vector<qint64> meeting( qint64 from, qint64 to, const std::function<bool( qint64 )> &meets )
{
  std::vector<qint64> kept;
  for ( qint64 i = from; i <= to; ++i )
    if ( meets( i ) )
      kept.push_back( i );
  return kept;
}

qint64 distinctShifted( const std::vector<qint64> &values, int shift, qint64 divisor = 1 )
{
  QSet<qint64> seen;
  for ( qint64 v : values )
    seen.insert( ( v >> shift ) / divisor );
  return seen.size();
}

} // namespace

WebRequestEstimate WebRequestEstimate::of( const QgsProject &project, const MercatorRect &area, const MercatorRect &extent,
                                           const ZoomRange &zooms )
{
  WebRequestEstimate e;
  std::vector<WebSource> sources;
  for ( QgsMapLayer *layer : project.layerTreeRoot()->checkedLayers() )
    if ( layer )
      if ( const std::optional<WebSource> s = WebSource::fromLayer( *layer ) )
        sources.push_back( *s );
  e.webLayers = int( sources.size() );
  if ( sources.empty() )
    return e;
  for ( const WebSource &s : sources )
    if ( s.kind == WebSource::Kind::Wmts )
    {
      ++e.requests; // its capabilities
      e.bytes += kBytesPerSourceTile;
    }
  for ( int z = zooms.min; z <= zooms.max; ++z )
  {
    const TileRange r = TileGrid::range( area, z );
    if ( r.xTo < r.xFrom || r.yTo < r.yFrom )
      continue;
    const std::vector<qint64> columns = meeting( r.xFrom, r.xTo, [&]( qint64 x ) {
      const MercatorRect b = TileGrid::bounds( TileId { x, r.yFrom, z } );
      return b.xMax >= extent.xMin && b.xMin <= extent.xMax;
    } );
    const std::vector<qint64> rows = meeting( r.yFrom, r.yTo, [&]( qint64 y ) {
      const MercatorRect b = TileGrid::bounds( TileId { r.xFrom, y, z } );
      return b.yMax >= extent.yMin && b.yMin <= extent.yMax;
    } );
    const qint64 tiles = qint64( columns.size() ) * qint64( rows.size() );
    if ( tiles == 0 )
      continue;
    for ( const WebSource &s : sources )
    {
      switch ( s.kind )
      {
        case WebSource::Kind::Xyz:
        {
          if ( z < s.zMin )
            break;
          const int shift = z - std::min( z, s.zMax );
          const qint64 n = distinctShifted( columns, shift ) * distinctShifted( rows, shift );
          e.requests += n;
          e.bytes += n * kBytesPerSourceTile;
          break;
        }
        case WebSource::Kind::Wmts:
          e.requests += tiles;
          e.bytes += tiles * kBytesPerSourceTile;
          break;
        case WebSource::Kind::Wms:
        {
          const qint64 blocks = distinctShifted( columns, 0, TileExport::kBlockSide ) * distinctShifted( rows, 0, TileExport::kBlockSide );
          e.requests += blocks;
          e.bytes += blocks * TileExport::kBlockSide * TileExport::kBlockSide * kBytesPerSourceTile;
          break;
        }
      }
    }
  }
  return e;
}

QString WebRequestEstimate::text() const
{
  return gt( "Web maps: about %1 requests, %2" ).arg( TileGrid::formatCount( double( requests ) ), TileSizeEstimate::sizeText( bytes ) );
}

} // namespace vermo
