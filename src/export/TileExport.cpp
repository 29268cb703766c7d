#include "export/TileExport.h"

#include "base/Progress.h"
#include "base/Translation.h"
#include "export/TileContent.h"
#include "export/TileRenderer.h"
#include "export/WebBlockPainter.h"
#include "export/WorkerPool.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <qgsmaplayer.h>
#include <qgsmaprenderercustompainterjob.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vermo {

namespace {

class ProgressShown
{
  public:
    explicit ProgressShown( Progress &p ) : mP( p ) { mP.show( QString() ); }
    ~ProgressShown() { mP.hide(); }
    ProgressShown( const ProgressShown & ) = delete;
    ProgressShown &operator=( const ProgressShown & ) = delete;

  private:
    Progress &mP;
};

qint64 floorDiv( qint64 a, qint64 b )
{
  return a >= 0 ? a / b : -( ( -a + b - 1 ) / b );
}

//! One block of the grid and its candidate tiles, column by column.
struct Block
{
    int z = 0;
    qint64 bx = 0;
    qint64 by = 0;
    std::vector<TileId> tiles;

    MercatorRect bounds() const
    {
      const qint64 side = TileExport::kBlockSide;
      const MercatorRect nw = TileGrid::bounds( TileId { bx * side, by * side, z } );
      const MercatorRect se = TileGrid::bounds( TileId { bx * side + side - 1, by * side + side - 1, z } );
      return MercatorRect { nw.xMin, se.yMin, se.xMax, nw.yMax };
    }
};

//! Every block that holds a candidate tile, level by level, then block column, then block row.
void forEachBlock( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms,
                   const std::function<bool( Block & )> &visit )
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

//! Encoders for the pool's threads; each serves one task at a time.
class EncoderPool
{
  public:
    explicit EncoderPool( TileFormat format ) : mFormat( format ) {}

    QByteArray encode( const QImage &image )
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

  private:
    TileFormat mFormat;
    std::mutex mLock; // a standard mutex: ThreadSanitizer sees its locking
    std::vector<std::unique_ptr<TileEncoder>> mFree;
};

// One block on its way: prepared on the run's thread, drawn by one task,
// its tiles cut and encoded by a task each, then stored on the run's thread
// in order. What the tasks write is read after the block's last update.
struct BlockInFlight
{
    qint64 bx = 0;
    qint64 by = 0;
    std::vector<TileId> tiles;
    std::vector<QByteArray> images; //!< one per tile, once done
    QImage picture;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<QgsMapRendererCustomPainterJob> job;
    // Under the pool's lock:
    size_t unfinished = 0; //!< tasks of the block (its drawing, its tiles) not yet ended
    QString error;         //!< the first error of its tasks
};

} // namespace

TileExport::TileExport( const QgsMapSettings &settings, TileFormat format, Store store )
  : mSettings( settings ), mFormat( format ), mStore( std::move( store ) ), mThreads( QThread::idealThreadCount() )
{
}

TileExport::TileExport( std::shared_ptr<const TileContent> content, TileFormat format, Store store )
  : mContent( std::move( content ) ), mFormat( format ), mStore( std::move( store ) ), mThreads( QThread::idealThreadCount() )
{
}

TileExport::Result TileExport::render_tiles( const MercatorRect &area, const MercatorRect &extent,
                                             const ZoomRange &zooms, qint64 total, Progress &progress )
{
  mStored = 0;
  mBlocksDrawn = 0;
  mMostAtOnce = 0;
  mWorkTimes = WorkTimes();
  mWebCounts = WebTileFetcher::Counts();
  ProgressShown shown( progress );

  const std::shared_ptr<const TileContent> ownContent = mContent ? mContent : std::make_shared<const TileContent>( mSettings );
  const TileContent &content = *ownContent;
  std::unique_ptr<WebTileFetcher> fetcher;
  std::unique_ptr<WebBlockPainter> webPainter;
  if ( !content.webLayers().empty() )
  {
    fetcher = std::make_unique<WebTileFetcher>( mWebSettings );
    webPainter = std::make_unique<WebBlockPainter>( content.webLayers(), *fetcher, content.settings().transformContext() );
  }
  const auto countRequests = qScopeGuard( [&] {
    if ( fetcher )
      mWebCounts = fetcher->counts();
  } );
  EncoderPool encoders( mFormat );
  QImage white( TileGrid::kTileSize, TileGrid::kTileSize, QImage::Format_ARGB32_Premultiplied );
  white.fill( Qt::white );
  const QByteArray emptyTile = encoders.encode( white );

  // One thread draws and encodes on the spot; more make a pool of their own.
  WorkerPool pool( mThreads > 1 ? mThreads : 0 );
  std::atomic<int> drawing { 0 };
  std::atomic<int> mostAtOnce { 0 };
  std::atomic<bool> dropping { false }; //!< stopped: work not yet begun is skipped
  std::atomic<qint64> drawingNs { 0 };
  std::atomic<qint64> encodingNs { 0 };
  qint64 preparingNs = 0; // on this thread
  qint64 storingNs = 0;   // on this thread

  // Ends \a count tasks of \a f, keeping the first error.
  const auto endTasks = [&pool]( BlockInFlight *f, size_t count, const QString &error ) {
    pool.update( [&] {
      if ( f->error.isEmpty() )
        f->error = error;
      f->unfinished -= count;
    } );
  };

  // Cuts tile i out of the drawn block and encodes it (on any thread).
  const auto encodeTile = [&encoders, &dropping, &encodingNs, &endTasks]( BlockInFlight *f, size_t i ) {
    QString error;
    if ( !dropping )
    {
      QElapsedTimer clock;
      clock.start();
      try
      {
        const int s = TileGrid::kTileSize;
        const TileId &t = f->tiles[i];
        const QImage tile = f->picture.copy( int( t.x - f->bx * kBlockSide ) * s, int( t.y - f->by * kBlockSide ) * s, s, s );
        f->images[i] = encoders.encode( tile );
      }
      catch ( const std::exception &e )
      {
        error = QString::fromStdString( e.what() );
      }
      encodingNs += clock.nsecsElapsed();
    }
    endTasks( f, 1, error );
  };

  // Draws a prepared block, then hands its tiles to the pool one by one, so
  // that the last blocks of a level keep every thread busy (on any thread).
  const auto drawBlock = [&]( BlockInFlight *f, qint64 rank ) {
    const size_t tiles = f->tiles.size();
    if ( dropping )
    {
      f->painter->end();
      endTasks( f, 1 + tiles, QString() );
      return;
    }
    const int now = ++drawing;
    for ( int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak( seen, now ); )
      ;
    QElapsedTimer clock;
    clock.start();
    f->job->renderPrepared();
    --drawing;
    f->painter->end();
    drawingNs += clock.nsecsElapsed();
    const QString error = TileRenderer::errorText( *f->job );
    if ( !error.isEmpty() )
    {
      endTasks( f, 1 + tiles, error );
      return;
    }
    f->images.resize( tiles );
    for ( size_t i = 0; i < tiles; ++i )
      pool.post( rank, [&encodeTile, f, i] { encodeTile( f, i ); } );
    endTasks( f, 1, QString() );
  };

  std::deque<BlockInFlight> queue; // a deque never moves its elements on push_back / pop_front
  qint64 launched = 0;
  // Prepares block b; false when Cancel came while its web tiles were fetched.
  const auto launch = [&]( Block &b ) -> bool {
    QElapsedTimer clock;
    clock.start();
    auto countPreparing = qScopeGuard( [&] { preparingNs += clock.nsecsElapsed(); } );
    BlockInFlight &f = queue.emplace_back();
    f.bx = b.bx;
    f.by = b.by;
    f.tiles = b.tiles;
    const MercatorRect r = b.bounds();
    const double pixel = double( TileGrid::tileSide( b.z ) / TileGrid::kTileSize );
    if ( !content.holdsFeature( r, pixel ) )
    {
      f.images.assign( f.tiles.size(), emptyTile );
      return true;
    }
    ++mBlocksDrawn;
    const int px = TileGrid::kTileSize * kBlockSide;
    QgsMapSettings settings( content.settings() );
    settings.setOutputSize( QSize( px, px ) );
    settings.setExtent( QgsRectangle( r.xMin, r.yMin, r.xMax, r.yMax ) );
    f.picture = QImage( px, px, QImage::Format_ARGB32_Premultiplied );
    f.picture.fill( Qt::white );
    f.painter = std::make_unique<QPainter>( &f.picture );
    if ( webPainter && !webPainter->paint( b.z, b.bx, b.by, kBlockSide, b.tiles, *f.painter, progress ) )
    {
      f.painter->end();
      queue.pop_back();
      return false;
    }
    f.job = std::make_unique<QgsMapRendererCustomPainterJob>( settings, f.painter.get() );
    f.job->prepare(); // layer renderers are made here, on the run's thread
    countPreparing.dismiss();
    preparingNs += clock.nsecsElapsed();
    f.unfinished = 1 + f.tiles.size();
    // The earlier a block, the sooner its tiles are wanted: its work goes first.
    const qint64 rank = launched++;
    pool.post( rank, [&drawBlock, p = &f, rank] { drawBlock( p, rank ); } );
    return true;
  };
  // On a stop or an error the blocks still on their way are dropped: work
  // not yet begun is skipped, blocks being drawn are finished (a job can't
  // be told to stop safely from here: it frees its layer renderers on the
  // drawing thread as it ends), so Cancel waits for one block at most
  // (bench_export_tiles --cancel); every stored tile is complete.
  const auto drain = [&] {
    dropping = true;
    pool.waitUntil( [&] {
      return std::all_of( queue.begin(), queue.end(), []( const BlockInFlight &f ) { return f.unfinished == 0; } );
    } );
    queue.clear();
  };

  Result result = Result::Done;
  try
  {
    qint64 count = 0;
    // Stores the tiles of the front block; false once Cancel is seen.
    const auto storeFront = [&]() -> bool {
      BlockInFlight &f = queue.front();
      pool.waitUntil( [&f] { return f.unfinished == 0; } );
      if ( !f.error.isEmpty() )
        throw std::runtime_error( f.error.toStdString() );
      for ( size_t i = 0; i < f.tiles.size(); ++i )
      {
        if ( count % 10 == 0 )
        {
          QString text = QStringLiteral( "%1/~%2" ).arg( count ).arg( total );
          if ( fetcher )
            text += gt( ", web requests: %1" ).arg( fetcher->counts().requests );
          progress.setText( text );
          progress.setValue( count, total );
        }
        ++count;
        QElapsedTimer clock;
        clock.start();
        mStore( f.tiles[i], f.images[i] );
        storingNs += clock.nsecsElapsed();
        ++mStored;
        if ( progress.isCanceled() )
          return false;
      }
      queue.pop_front();
      return true;
    };

    // Blocks on their way: enough that no thread of the pool waits for the
    // next block while this one stores the front block's tiles in order.
    const size_t window = 2 * static_cast<size_t>( mThreads ) + 1;
    forEachBlock( area, extent, zooms, [&]( Block &b ) {
      if ( !launch( b ) )
      {
        result = Result::Stopped;
        return false;
      }
      if ( queue.size() < window )
        return true;
      if ( !storeFront() )
      {
        result = Result::Stopped;
        return false;
      }
      return true;
    } );
    while ( result == Result::Done && !queue.empty() )
      if ( !storeFront() )
        result = Result::Stopped;
  }
  catch ( ... )
  {
    drain();
    mMostAtOnce = mostAtOnce;
    throw;
  }
  drain();
  mMostAtOnce = mostAtOnce;
  mWorkTimes.drawing = ( preparingNs + drawingNs ) / 1e9;
  mWorkTimes.encoding = encodingNs / 1e9;
  mWorkTimes.storing = storingNs / 1e9;
  return result;
}

} // namespace vermo
