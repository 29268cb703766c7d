#include "export/WebRequestEstimate.h"

#include "base/Translation.h"
#include "export/TileExport.h"
#include "export/TileSizeEstimate.h"
#include "export/WebTileFetcher.h"
#include "export/WmtsTileGrid.h"
#include "map/WebSource.h"

#include <QSet>
#include <algorithm>
#include <set>
#include <tuple>
#include <qgsexception.h>
#include <qgslayertree.h>
#include <qgsproject.h>

namespace vermo {

namespace {

// The longest the Save dialog waits for a WMTS map's capabilities.
constexpr int kCapabilitiesWaitSeconds = 3;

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

// The candidate tiles of one level, as columns and rows that meet the extent.
struct LevelTiles
{
    int z = 0;
    TileRange range;
    std::vector<qint64> columns;
    std::vector<qint64> rows;
    qint64 count() const { return qint64( columns.size() ) * qint64( rows.size() ); }
};

LevelTiles levelTiles( const MercatorRect &area, const MercatorRect &extent, int z )
{
  LevelTiles level;
  level.z = z;
  level.range = TileGrid::range( area, z );
  const TileRange &r = level.range;
  if ( r.xTo < r.xFrom || r.yTo < r.yFrom )
    return level;
  level.columns = meeting( r.xFrom, r.xTo, [&]( qint64 x ) {
    const MercatorRect b = TileGrid::bounds( TileId { x, r.yFrom, z } );
    return b.xMax >= extent.xMin && b.xMin <= extent.xMax;
  } );
  level.rows = meeting( r.yFrom, r.yTo, [&]( qint64 y ) {
    const MercatorRect b = TileGrid::bounds( TileId { r.xFrom, y, z } );
    return b.yMax >= extent.yMin && b.yMin <= extent.yMax;
  } );
  return level;
}

qint64 xyzRequests( const WebSource &source, const LevelTiles &level )
{
  if ( level.z < source.zMin )
    return 0;
  const int shift = level.z - std::min( level.z, source.zMax );
  return distinctShifted( level.columns, shift ) * distinctShifted( level.rows, shift );
}

qint64 wmsRequests( const LevelTiles &level )
{
  return distinctShifted( level.columns, 0, TileExport::kBlockSide ) * distinctShifted( level.rows, 0, TileExport::kBlockSide );
}

// Above this many blocks at a level, the source tiles under a WMTS map are
// counted over the level's area at once instead of block by block: close
// for an area that large, and the dialog does not wait for the thousand
// points transformed per block (about a quarter of a millisecond).
constexpr qint64 kMostBlocksCountedOneByOne = 2048;

// The source tiles a WMTS map is asked for, each once whatever the blocks
// and levels that need it (the cache answers the rest).
class WmtsTileCount
{
  public:
    explicit WmtsTileCount( const WmtsTileGrid &grid ) : mGrid( grid ) {}

    //! Throws QgsCsException.
    void addLevel( const LevelTiles &level, const MercatorRect &extent );
    qint64 tiles() const { return qint64( mSeen.size() ) + mTilesOfWholeLevels; }

  private:
    void addBlock( int z, qint64 bx, qint64 by, const TileRange &range, const MercatorRect &extent );

    const WmtsTileGrid &mGrid;
    std::set<std::tuple<const WebCapabilities::TileMatrix *, qint64, qint64>> mSeen; //!< matrix, column, row
    qint64 mTilesOfWholeLevels = 0;
};

double devicePixel( int z )
{
  return double( TileGrid::tileSide( z ) / TileGrid::kTileSize );
}

MercatorRect boundsOf( qint64 x0, qint64 y0, qint64 x1, qint64 y1, int z )
{
  const MercatorRect southWest = TileGrid::bounds( TileId { x0, y1, z } );
  const MercatorRect northEast = TileGrid::bounds( TileId { x1, y0, z } );
  return MercatorRect { southWest.xMin, southWest.yMin, northEast.xMax, northEast.yMax };
}

void WmtsTileCount::addLevel( const LevelTiles &level, const MercatorRect &extent )
{
  if ( level.count() == 0 )
    return;
  const qint64 side = TileExport::kBlockSide;
  const TileRange &r = level.range;
  const qint64 blocks = ( r.xTo / side - r.xFrom / side + 1 ) * ( r.yTo / side - r.yFrom / side + 1 );
  if ( blocks <= kMostBlocksCountedOneByOne )
  {
    for ( qint64 bx = r.xFrom / side; bx <= r.xTo / side; ++bx )
      for ( qint64 by = r.yFrom / side; by <= r.yTo / side; ++by )
        addBlock( level.z, bx, by, r, extent );
    return;
  }
  const WmtsTileGrid::Cover cover = mGrid.cover(
    boundsOf( level.columns.front(), level.rows.front(), level.columns.back(), level.rows.back(), level.z ), devicePixel( level.z ) );
  // A set with no matrix near the level is refused by the run before it asks for any.
  if ( cover.count() <= WmtsTileGrid::kMostTilesPerBlock * blocks )
    mTilesOfWholeLevels += cover.count();
}

// The block's candidate tiles, as the tile step picks them, and the source
// tiles under their bounds, as the painter asks for them.
void WmtsTileCount::addBlock( int z, qint64 bx, qint64 by, const TileRange &range, const MercatorRect &extent )
{
  const qint64 side = TileExport::kBlockSide;
  qint64 x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  for ( qint64 x = std::max( bx * side, range.xFrom ); x <= std::min( bx * side + side - 1, range.xTo ); ++x )
    for ( qint64 y = std::max( by * side, range.yFrom ); y <= std::min( by * side + side - 1, range.yTo ); ++y )
      if ( TileGrid::isCandidate( TileId { x, y, z }, extent ) )
      {
        const bool first = x1 < x0;
        x0 = first ? x : std::min( x0, x );
        x1 = first ? x : std::max( x1, x );
        y0 = first ? y : std::min( y0, y );
        y1 = first ? y : std::max( y1, y );
      }
  if ( x1 < x0 )
    return;
  const WmtsTileGrid::Cover cover = mGrid.cover( boundsOf( x0, y0, x1, y1, z ), devicePixel( z ) );
  if ( cover.count() > WmtsTileGrid::kMostTilesPerBlock )
    return; // the run refuses the set before it asks for these
  for ( qint64 row = cover.row0; row <= cover.row1; ++row )
    for ( qint64 col = cover.col0; col <= cover.col1; ++col )
      mSeen.emplace( cover.matrix, col, row );
}

// The grid of a WMTS map, read from its capabilities through the run's cache
// (the run then finds them there); none when they can't be had.
std::optional<WmtsTileGrid> wmtsGrid( const WebSource &source, const WebFetchSettings &web,
                                      const QgsCoordinateTransformContext &context )
{
  // One short try: the dialog waits for it. A server slower than that
  // gets the estimate of one request per device tile.
  WebFetchSettings once = web;
  once.tries = 1;
  once.timeoutSeconds = std::min( web.timeoutSeconds, kCapabilitiesWaitSeconds );
  try
  {
    WebTileFetcher fetcher( once );
    const std::optional<QByteArray> document = fetcher.fetchDocument(
      WebTileFetcher::Request { WebCapabilities::requestUrl( WebCapabilities::Service::Wmts, source.url ), source.defaultName() },
      nullptr );
    QString why;
    return document ? WmtsTileGrid::read( source, *document, context, &why ) : std::nullopt;
  }
  catch ( const WebTileFetcher::Failure & )
  {
    return std::nullopt;
  }
}

// The requests of a WMTS map over the levels: its capabilities, then its
// tiles; a tile per device tile when its grid can't be read.
qint64 wmtsRequests( const WebSource &source, const std::vector<LevelTiles> &levels, const MercatorRect &extent,
                  const WebFetchSettings &web, const QgsCoordinateTransformContext &context )
{
  qint64 deviceTiles = 0;
  for ( const LevelTiles &level : levels )
    deviceTiles += level.count();
  if ( deviceTiles == 0 )
    return 0;
  const std::optional<WmtsTileGrid> grid = wmtsGrid( source, web, context );
  if ( !grid )
    return 1 + deviceTiles;
  try
  {
    WmtsTileCount count( *grid );
    for ( const LevelTiles &level : levels )
      count.addLevel( level, extent );
    return 1 + count.tiles();
  }
  catch ( const QgsCsException & )
  {
    return 1 + deviceTiles;
  }
}

} // namespace

WebRequestEstimate WebRequestEstimate::of( const QgsProject &project, const MercatorRect &area, const MercatorRect &extent,
                                           const ZoomRange &zooms, const WebFetchSettings &web )
{
  WebRequestEstimate e;
  std::vector<WebSource> sources;
  for ( QgsMapLayer *layer : project.layerTreeRoot()->checkedLayers() )
    if ( layer )
      if ( const std::optional<WebSource> s = WebSource::fromLayer( *layer ) )
        sources.push_back( *s );
  e.webLayers = int( sources.size() );
  std::vector<LevelTiles> levels;
  for ( int z = zooms.min; z <= zooms.max && !sources.empty(); ++z )
    levels.push_back( levelTiles( area, extent, z ) );
  for ( const WebSource &s : sources )
  {
    qint64 requests = 0;
    qint64 tilesPerRequest = 1;
    if ( s.kind == WebSource::Kind::Xyz )
      for ( const LevelTiles &level : levels )
        requests += xyzRequests( s, level );
    else if ( s.kind == WebSource::Kind::Wms )
    {
      tilesPerRequest = TileExport::kBlockSide * TileExport::kBlockSide;
      for ( const LevelTiles &level : levels )
        requests += wmsRequests( level );
    }
    else
      requests = wmtsRequests( s, levels, extent, web, project.transformContext() );
    e.requests += requests;
    e.bytes += requests * tilesPerRequest * kBytesPerSourceTile;
  }
  return e;
}

QString WebRequestEstimate::text() const
{
  return gt( "Web maps: about %1 requests, %2" ).arg( TileGrid::formatCount( double( requests ) ), TileSizeEstimate::sizeText( bytes ) );
}

} // namespace vermo
