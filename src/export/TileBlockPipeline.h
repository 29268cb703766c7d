#pragma once
/**
 * One pass of the tile step over the blocks of the chosen levels (see
 * TileExport for the grid, the order and what is stored). Each block goes
 * through four stages:
 *
 * - launch(): on the calling thread, the block's web tiles are fetched and
 *   painted and its map job is prepared (a block without a feature gets the
 *   encoded empty tile at once);
 * - drawBlock(): a task of the pool draws the block, then posts one task per
 *   tile;
 * - encodeTile(): a task cuts its tile out of the drawn block and encodes
 *   it;
 * - storeFront(): the calling thread waits for the earliest block and hands
 *   its tiles to the store in order, then Cancel is looked at after each.
 *
 * Enough blocks are kept on their way that no thread of the pool waits
 * while the calling thread stores. On a stop or an error drain() drops the
 * blocks still on their way. The earliest block's work goes first in the
 * pool.
 */

#include "export/TileEncoder.h"
#include "export/TileExport.h"
#include "export/TileGrid.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QPainter;
class QgsMapRendererCustomPainterJob;

namespace vermo {

class Progress;
class TileContent;
class WebBlockPainter;
class WebFetchSettings;
class WebTileFetcher;
class WorkerPool;

class TileBlockPipeline
{
  public:
    /**
     * Draws \a content with \a threads threads (1: all on the calling
     * thread), encodes in \a format and hands the tiles to \a store; \a web
     * says how web maps are fetched. \a progress hears of every tenth tile
     * and stops the pass when cancelled.
     */
    TileBlockPipeline( const TileContent &content, TileFormat format, int threads, const WebFetchSettings &web,
                       const TileExport::Store &store, Progress &progress );
    ~TileBlockPipeline();
    TileBlockPipeline( const TileBlockPipeline & ) = delete;
    TileBlockPipeline &operator=( const TileBlockPipeline & ) = delete;

    //! Renders the tiles of \a zooms over \a area that meet \a extent; \a total is shown after "/~". Throws the first error.
    TileExport::Result run( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms, qint64 total );

    qint64 stored() const { return mStored; }
    qint64 blocksDrawn() const { return mBlocksDrawn; }
    int mostBlocksAtOnce() const { return mDrawingPeak; }
    TileExport::WorkTimes workTimes() const;
    WebTileFetcher::Counts webCounts() const;

  private:
    //! Encoders for the pool's threads; each serves one task at a time.
    class EncoderPool
    {
      public:
        explicit EncoderPool( TileFormat format ) : mFormat( format ) {}
        QByteArray encode( const QImage &image );

      private:
        TileFormat mFormat;
        std::mutex mLock; // a standard mutex: ThreadSanitizer sees its locking
        std::vector<std::unique_ptr<TileEncoder>> mFree;
    };

    //! One block of the grid and its candidate tiles, column by column.
    struct Block
    {
        int z = 0;
        qint64 bx = 0;
        qint64 by = 0;
        std::vector<TileId> tiles;
        MercatorRect bounds() const;
    };

    // One block on its way: prepared on the calling thread, drawn by one
    // task, its tiles cut and encoded by a task each, then stored on the
    // calling thread in order. What the tasks write is read after the
    // block's last update.
    struct BlockInFlight
    {
        BlockInFlight();
        ~BlockInFlight();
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

    //! Calls \a visit with every block that holds a candidate tile, level by level, then block column, then block row, until it returns false.
    template<typename Visit>
    static void forEachBlock( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms, Visit &&visit );

    bool launch( const Block &block );
    void drawBlock( BlockInFlight *f, qint64 rank );
    void encodeTile( BlockInFlight *f, size_t i );
    //! Ends \a count tasks of \a f, keeping the first error.
    void endTasks( BlockInFlight *f, size_t count, const QString &error );
    bool storeFront( qint64 total );
    void drain();

    const TileContent &mContent;
    const TileExport::Store &mStore;
    Progress &mProgress;
    const int mThreads;
    std::unique_ptr<WebTileFetcher> mFetcher;
    std::unique_ptr<WebBlockPainter> mWebPainter;
    EncoderPool mEncoders;
    QByteArray mEmptyTile;

    // Figures.
    qint64 mStored = 0;
    qint64 mBlocksDrawn = 0;
    std::atomic<int> mDrawing { 0 };       //!< blocks being drawn now
    std::atomic<int> mDrawingPeak { 0 };   //!< the most at once
    std::atomic<qint64> mDrawingNs { 0 };
    std::atomic<qint64> mEncodingNs { 0 };
    qint64 mPreparingNs = 0; // on the calling thread
    qint64 mStoringNs = 0;   // on the calling thread

    std::atomic<bool> mDropping { false }; //!< stopped: work not yet begun is skipped
    std::deque<BlockInFlight> mQueue;      //!< a deque never moves its elements on push_back / pop_front
    qint64 mLaunched = 0;
    qint64 mCount = 0; //!< tiles handed to the store
    //! Last, so that its threads end before anything they touch.
    std::unique_ptr<WorkerPool> mPool;
};

} // namespace vermo
