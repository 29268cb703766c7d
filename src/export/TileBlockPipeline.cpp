#include "export/TileBlockPipeline.h"

#include "base/Progress.h"
#include "base/Translation.h"
#include "export/TileContent.h"
#include "export/TileRenderer.h"
#include "export/WebBlockPainter.h"
#include "export/WebFetchSettings.h"
#include "export/WebTileFetcher.h"
#include "export/WorkerPool.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QScopeGuard>
#include <qgsmaprenderercustompainterjob.h>

#include <algorithm>
#include <stdexcept>

namespace vermo {

namespace {

qint64 floorDiv( qint64 a, qint64 b )
{
  return a >= 0 ? a / b : -( ( -a + b - 1 ) / b );
}

} // namespace

QByteArray TileBlockPipeline::EncoderPool::encode( const QImage &image )
{
  std::unique_ptr<TileEncoder> encoder;
  {
    const std::lock_guard<std::mutex> lock( mLock );
    if ( !mFree.empty() )
    {
      encoder = std::move( mFree.back() );
      mFree.pop_back();
    }
  }
  if ( !encoder )
    encoder = std::make_unique<TileEncoder>( mFormat );
  QByteArray bytes = encoder->encode( image );
  const std::lock_guard<std::mutex> lock( mLock );
  mFree.push_back( std::move( encoder ) );
  return bytes;
}

MercatorRect TileBlockPipeline::Block::bounds() const
{
  const qint64 side = TileExport::kBlockSide;
  const MercatorRect nw = TileGrid::bounds( TileId { bx * side, by * side, z } );
  const MercatorRect se = TileGrid::bounds( TileId { bx * side + side - 1, by * side + side - 1, z } );
  return MercatorRect { nw.xMin, se.yMin, se.xMax, nw.yMax };
}

TileBlockPipeline::BlockInFlight::BlockInFlight() = default;
TileBlockPipeline::BlockInFlight::~BlockInFlight() = default;

template<typename Visit>
void TileBlockPipeline::forEachBlock( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms,
                                      Visit &&visit )
{
  const qint64 side = TileExport::kBlockSide;
  for ( int z = zooms.min; z <= zooms.max; ++z )
  {
    const TileRange r = TileGrid::range( area, z );
    if ( r.xTo < r.xFrom || r.yTo < r.yFrom )
      continue;
    for ( qint64 bx = floorDiv( r.xFrom, side ); bx <= floorDiv( r.xTo, side ); ++bx )
      for ( qint64 by = floorDiv( r.yFrom, side ); by <= floorDiv( r.yTo, side ); ++by )
      {
        Block b { z, bx, by, {} };
        for ( qint64 x = std::max( bx * side, r.xFrom ); x <= std::min( bx * side + side - 1, r.xTo ); ++x )
          for ( qint64 y = std::max( by * side, r.yFrom ); y <= std::min( by * side + side - 1, r.yTo ); ++y )
            if ( TileGrid::isCandidate( TileId { x, y, z }, extent ) )
              b.tiles.push_back( TileId { x, y, z } );
        if ( !b.tiles.empty() && !visit( b ) )
          return;
      }
  }
}

TileBlockPipeline::TileBlockPipeline( const TileContent &content, TileFormat format, int threads,
                                      const WebFetchSettings &web, const TileExport::Store &store, Progress &progress )
  : mContent( content ), mStore( store ), mProgress( progress ), mThreads( std::max( 1, threads ) ), mEncoders( format )
{
  if ( !content.webLayers().empty() )
  {
    mFetcher = std::make_unique<WebTileFetcher>( web );
    mWebPainter = std::make_unique<WebBlockPainter>( content.webLayers(), *mFetcher, content.settings().transformContext() );
  }
  QImage white( TileGrid::kTileSize, TileGrid::kTileSize, QImage::Format_ARGB32_Premultiplied );
  white.fill( Qt::white );
  mEmptyTile = mEncoders.encode( white );
  // One thread draws and encodes on the spot; more make a pool of their own.
  mPool = std::make_unique<WorkerPool>( mThreads > 1 ? mThreads : 0 );
}

TileBlockPipeline::~TileBlockPipeline()
{
  drain();
}

TileExport::WorkTimes TileBlockPipeline::workTimes() const
{
  TileExport::WorkTimes times;
  times.drawing = ( mPreparingNs + mDrawingNs ) / 1e9;
  times.encoding = mEncodingNs / 1e9;
  times.storing = mStoringNs / 1e9;
  return times;
}

WebTileFetcher::Counts TileBlockPipeline::webCounts() const
{
  return mFetcher ? mFetcher->counts() : WebTileFetcher::Counts();
}

TileExport::Result TileBlockPipeline::run( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms,
                                           qint64 total )
{
  TileExport::Result result = TileExport::Result::Done;
  try
  {
    // Blocks on their way: enough that no thread of the pool waits for the
    // next block while this one stores the front block's tiles in order.
    const size_t window = 2 * static_cast<size_t>( mThreads ) + 1;
    forEachBlock( area, extent, zooms, [&]( const Block &b ) {
      if ( !launch( b ) || ( mQueue.size() >= window && !storeFront( total ) ) )
      {
        result = TileExport::Result::Stopped;
        return false;
      }
      return true;
    } );
    while ( result == TileExport::Result::Done && !mQueue.empty() )
      if ( !storeFront( total ) )
        result = TileExport::Result::Stopped;
  }
  catch ( ... )
  {
    drain();
    throw;
  }
  drain();
  return result;
}

bool TileBlockPipeline::launch( const Block &b )
{
  // Prepares block b; false when Cancel came while its web tiles were fetched.
  QElapsedTimer clock;
  clock.start();
  auto countPreparing = qScopeGuard( [&] { mPreparingNs += clock.nsecsElapsed(); } );
  BlockInFlight &f = mQueue.emplace_back();
  f.bx = b.bx;
  f.by = b.by;
  f.tiles = b.tiles;
  const MercatorRect r = b.bounds();
  const double pixel = double( TileGrid::tileSide( b.z ) / TileGrid::kTileSize );
  if ( !mContent.holdsFeature( r, pixel ) )
  {
    f.images.assign( f.tiles.size(), mEmptyTile );
    return true;
  }
  ++mBlocksDrawn;
  const int side = TileExport::kBlockSide;
  const int px = TileGrid::kTileSize * side;
  QgsMapSettings settings( mContent.settings() );
  settings.setOutputSize( QSize( px, px ) );
  settings.setExtent( QgsRectangle( r.xMin, r.yMin, r.xMax, r.yMax ) );
  f.picture = QImage( px, px, QImage::Format_ARGB32_Premultiplied );
  f.picture.fill( Qt::white );
  f.painter = std::make_unique<QPainter>( &f.picture );
  if ( mWebPainter && !mWebPainter->paint( b.z, b.bx, b.by, side, b.tiles, *f.painter, mProgress ) )
  {
    f.painter->end();
    mQueue.pop_back();
    return false;
  }
  f.job = std::make_unique<QgsMapRendererCustomPainterJob>( settings, f.painter.get() );
  f.job->prepare(); // layer renderers are made here, on the calling thread
  countPreparing.dismiss();
  mPreparingNs += clock.nsecsElapsed();
  f.unfinished = 1 + f.tiles.size();
  // The earlier a block, the sooner its tiles are wanted: its work goes first.
  const qint64 rank = mLaunched++;
  mPool->post( rank, [this, p = &f, rank] { drawBlock( p, rank ); } );
  return true;
}

void TileBlockPipeline::drawBlock( BlockInFlight *f, qint64 rank )
{
  // Draws a prepared block, then hands its tiles to the pool one by one, so
  // that the last blocks of a level keep every thread busy (on any thread).
  const size_t tiles = f->tiles.size();
  if ( mDropping )
  {
    f->painter->end();
    endTasks( f, 1 + tiles, QString() );
    return;
  }
  const int now = ++mDrawing;
  for ( int seen = mDrawingPeak; now > seen && !mDrawingPeak.compare_exchange_weak( seen, now ); )
    ;
  QElapsedTimer clock;
  clock.start();
  f->job->renderPrepared();
  --mDrawing;
  f->painter->end();
  mDrawingNs += clock.nsecsElapsed();
  const QString error = TileRenderer::errorText( *f->job );
  if ( !error.isEmpty() )
  {
    endTasks( f, 1 + tiles, error );
    return;
  }
  f->images.resize( tiles );
  for ( size_t i = 0; i < tiles; ++i )
    mPool->post( rank, [this, f, i] { encodeTile( f, i ); } );
  endTasks( f, 1, QString() );
}

void TileBlockPipeline::encodeTile( BlockInFlight *f, size_t i )
{
  // Cuts tile i out of the drawn block and encodes it (on any thread).
  QString error;
  if ( !mDropping )
  {
    QElapsedTimer clock;
    clock.start();
    try
    {
      const int s = TileGrid::kTileSize;
      const qint64 side = TileExport::kBlockSide;
      const TileId &t = f->tiles[i];
      // The tile is read in place, a window on the block's picture.
      const QImage &picture = f->picture;
      const int left = int( t.x - f->bx * side ) * s;
      const int top = int( t.y - f->by * side ) * s;
      const uchar *origin = picture.constScanLine( top ) + left * ( picture.depth() / 8 );
      const QImage tile( origin, s, s, picture.bytesPerLine(), picture.format() );
      f->images[i] = mEncoders.encode( tile );
    }
    catch ( const std::exception &e )
    {
      error = QString::fromStdString( e.what() );
    }
    mEncodingNs += clock.nsecsElapsed();
  }
  endTasks( f, 1, error );
}

void TileBlockPipeline::endTasks( BlockInFlight *f, size_t count, const QString &error )
{
  mPool->update( [&] {
    if ( f->error.isEmpty() )
      f->error = error;
    f->unfinished -= count;
  } );
}

bool TileBlockPipeline::storeFront( qint64 total )
{
  // Stores the tiles of the front block; false once Cancel is seen.
  BlockInFlight &f = mQueue.front();
  mPool->waitUntil( [&f] { return f.unfinished == 0; } );
  if ( !f.error.isEmpty() )
    throw std::runtime_error( f.error.toStdString() );
  for ( size_t i = 0; i < f.tiles.size(); ++i )
  {
    if ( mCount % 10 == 0 )
    {
      QString text = QStringLiteral( "%1/~%2" ).arg( mCount ).arg( total );
      if ( mFetcher )
        text += gt( ", web requests: %1" ).arg( mFetcher->counts().requests );
      mProgress.setText( text );
      mProgress.setValue( mCount, total );
    }
    ++mCount;
    QElapsedTimer clock;
    clock.start();
    mStore( f.tiles[i], f.images[i] );
    mStoringNs += clock.nsecsElapsed();
    ++mStored;
    if ( mProgress.isCanceled() )
      return false;
  }
  mQueue.pop_front();
  return true;
}

void TileBlockPipeline::drain()
{
  // On a stop or an error the blocks still on their way are dropped: work
  // not yet begun is skipped, blocks being drawn are finished (a job can't
  // be told to stop safely from here: it frees its layer renderers on the
  // drawing thread as it ends), so Cancel waits for one block at most
  // (bench_export_tiles --cancel); every stored tile is complete.
  mDropping = true;
  mPool->waitUntil( [this] {
    return std::all_of( mQueue.begin(), mQueue.end(), []( const BlockInFlight &f ) { return f.unfinished == 0; } );
  } );
  mQueue.clear();
}

} // namespace vermo
