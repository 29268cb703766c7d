#include "export/TileSizeEstimate.h"

#include "export/TileRenderer.h"
#include "base/Translation.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vermo {

namespace {

// Bytes a stored tile costs beyond its picture: its row and index entry.
constexpr double kRowBytes = 40;

// A fixed, well spread sequence in [0, 1): the same samples on every call.
double spread( int i, double base )
{
  const double v = ( i + 1 ) * base;
  return v - std::floor( v );
}

} // namespace

namespace {

// Draws the sample tiles and encodes each with every one of \a encoders;
// the figures of encoder k go to out[k].
void sample( const QgsProject &project, const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms,
             std::vector<TileEncoder> &encoders, std::vector<TileSizeEstimate::Figures> &out )
{
  out.assign( encoders.size(), TileSizeEstimate::Figures() );
  qint64 tiles = 0;
  std::vector<std::pair<int, qint64>> levels; // level, tiles there
  for ( int z = zooms.min; z <= zooms.max; ++z )
  {
    const qint64 n = TileGrid::countTiles( area, extent, ZoomRange { z, z } );
    if ( n > 0 )
      levels.emplace_back( z, n );
    tiles += n;
  }
  for ( TileSizeEstimate::Figures &f : out )
    f.tiles = tiles;
  if ( tiles == 0 )
    return;

  TileRenderer renderer( TileRenderer::mapSettings( project ) );
  std::vector<double> bytes( encoders.size(), 0.0 );
  std::vector<qint64> encodingNs( encoders.size(), 0 );
  qint64 drawingNs = 0;
  int sampled = 0;
  QElapsedTimer clock;
  for ( int i = 0; i < TileSizeEstimate::kSamples; ++i )
  {
    // The level whose share of the tiles holds this sample's place.
    const double place = ( i + 0.5 ) / TileSizeEstimate::kSamples * static_cast<double>( tiles );
    double before = 0;
    int z = levels.back().first;
    for ( const auto &level : levels )
    {
      if ( place < before + static_cast<double>( level.second ) )
      {
        z = level.first;
        break;
      }
      before += static_cast<double>( level.second );
    }
    // A tile of that level's range that meets the map; a few tries, as the
    // range can reach beyond a map that is not a rectangle of tiles.
    const TileRange range = TileGrid::range( area, z );
    for ( int attempt = 0; attempt < 8; ++attempt )
    {
      const int k = i * 8 + attempt;
      TileId t;
      t.z = z;
      t.x = range.xFrom + static_cast<qint64>( spread( k, 0.6180339887498949 ) * static_cast<double>( range.xTo - range.xFrom + 1 ) );
      t.y = range.yFrom + static_cast<qint64>( spread( k, 0.7548776662466927 ) * static_cast<double>( range.yTo - range.yFrom + 1 ) );
      t.x = std::clamp<qint64>( t.x, range.xFrom, range.xTo );
      t.y = std::clamp<qint64>( t.y, range.yFrom, range.yTo );
      if ( !TileGrid::isCandidate( t, extent ) )
        continue;
      clock.start();
      const QImage picture = renderer.render( t );
      drawingNs += clock.nsecsElapsed();
      for ( size_t e = 0; e < encoders.size(); ++e )
      {
        clock.start();
        bytes[e] += encoders[e].encode( picture ).size() + kRowBytes;
        encodingNs[e] += clock.nsecsElapsed();
      }
      ++sampled;
      break;
    }
  }
  if ( sampled == 0 )
    return;
  for ( size_t e = 0; e < encoders.size(); ++e )
  {
    out[e].sampled = sampled;
    out[e].bytes = bytes[e] / sampled * static_cast<double>( tiles );
    out[e].secondsPerTile = ( drawingNs + encodingNs[e] ) / 1e9 / sampled;
  }
}

} // namespace

TileSizeEstimate::Figures TileSizeEstimate::estimate( const QgsProject &project, const MercatorRect &area,
                                                      const MercatorRect &extent, const ZoomRange &zooms,
                                                      TileFormat format )
{
  std::vector<TileEncoder> encoders;
  encoders.emplace_back( format );
  std::vector<Figures> figures;
  sample( project, area, extent, zooms, encoders, figures );
  return figures.front();
}

TileSizeEstimate::BothFormats TileSizeEstimate::estimateBothFormats( const QgsProject &project, const MercatorRect &area,
                                                                     const MercatorRect &extent, const ZoomRange &zooms )
{
  std::vector<TileEncoder> encoders;
  encoders.emplace_back( TileFormat::Png );
  encoders.emplace_back( TileFormat::Jpeg );
  std::vector<Figures> figures;
  sample( project, area, extent, zooms, encoders, figures );
  return BothFormats { figures[0], figures[1] };
}

double TileSizeEstimate::seconds( const Figures &figures, int threads )
{
  return figures.secondsPerTile * static_cast<double>( figures.tiles ) / std::max( 1, threads );
}

QString TileSizeEstimate::costText( const Figures &figures, int threads )
{
  if ( figures.tiles == 0 || figures.sampled == 0 )
    return QString();
  return gt( "%1, %2" ).arg( sizeText( figures.bytes ), durationText( seconds( figures, threads ) ) );
}

QString TileSizeEstimate::sizeText( double bytes )
{
  const double mb = bytes / ( 1024.0 * 1024.0 );
  if ( mb < 1 )
    return gt( "about %1 kB" ).arg( std::max<qint64>( 1, std::llround( bytes / 1024.0 ) ) );
  // Two significant figures: more would promise a precision a sample hasn't.
  const double magnitude = std::pow( 10.0, std::floor( std::log10( mb ) ) - 1 );
  const qint64 rounded = std::llround( std::round( mb / magnitude ) * magnitude );
  return gt( "about %1 MB" ).arg( std::max<qint64>( 1, rounded ) );
}

QString TileSizeEstimate::durationText( double seconds )
{
  if ( seconds < 90 )
    return gt( "about %1 s" ).arg( std::max<qint64>( 1, std::llround( seconds ) ) );
  if ( seconds < 90 * 60 )
    return gt( "about %1 min" ).arg( std::llround( seconds / 60 ) );
  return gt( "about %1 h" ).arg( std::llround( seconds / 3600 ) );
}

} // namespace vermo
