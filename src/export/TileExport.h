#pragma once
/**
 * The tile step of the Save-project run (render_tiles): every tile of the
 * chosen levels that covers the chosen area and meets the map is rendered,
 * encoded and stored.
 *
 * Tiles are drawn in blocks of kBlockSide x kBlockSide on a fixed grid
 * aligned to the tile grid (block (bx, by) holds the columns bx * 4 to
 * bx * 4 + 3 and the rows by * 4 to by * 4 + 3), one map job per block, then
 * cut into tiles and encoded. A job costs about the same for a block as for
 * one tile (layer renderers, extent reprojection, feature iteration), so
 * deep levels, where that cost is everything, get it once per 16 tiles.
 * Because the blocks never depend on the run's area or on the number of
 * threads, neither does a single stored byte. Beside one-at-a-time drawing a
 * tile can differ only near its edges, where a single tile clipped an
 * outline or a label that the block draws whole. A block that holds no
 * feature (TileContent) is not drawn: its tiles get the encoded empty tile.
 *
 * Order: level ascending, then block column, block row, then within a
 * block column, row. Progress shows "count/~total" before every tenth tile
 * (with ", web requests: N" when web maps are fetched);
 * Cancel is looked at after every stored tile.
 *
 * Web maps (TileContent::webLayers()) are fetched block by block on the
 * calling thread before the block is drawn (WebBlockPainter: XYZ and WMTS
 * tiles on their own grid, a WMS picture per block). A request that fails
 * for good stops the run with its reason
 * (WebTileFetcher::Failure): no tile of that block or after it is stored.
 * Cancel is looked at while requests wait.
 *
 * Blocks are prepared on the calling thread and drawn on the step's own
 * pool of threads (WorkerPool); each drawn block hands its tiles to the
 * pool one by one to be cut and encoded, the earliest block's work first,
 * while this thread stores the finished blocks in order (TileBlockPipeline,
 * one pass of it per render_tiles()). Each block is waited for explicitly,
 * so no event loop needs to run.
 */

#include "export/TileEncoder.h"
#include "export/TileGrid.h"
#include "export/WebFetchSettings.h"
#include "export/WebTileFetcher.h"

#include <QByteArray>
#include <algorithm>
#include <functional>
#include <memory>
#include <qgsmapsettings.h>

namespace vermo {

class TileContent;

class Progress;

class TileExport
{
  public:
    //! Stores one finished tile (tile_store of the run).
    using Store = std::function<void( const TileId &tile, const QByteArray &image )>;

    //! Tiles per side of a block.
    static constexpr int kBlockSide = 4;

    enum class Result
    {
      Done,
      Stopped, //!< the user pressed Cancel
    };

    //! Renders with \a settings (TileRenderer::mapSettings of the saved map); the run's layers are made on the thread of render_tiles().
    TileExport( const QgsMapSettings &settings, TileFormat format, Store store );
    //! Renders \a content, made beforehand on the thread that owns the map.
    TileExport( std::shared_ptr<const TileContent> content, TileFormat format, Store store );

    /**
     * Renders the tiles of \a zooms over \a area that meet \a extent. \a total
     * is the count shown after "/~". Hides the progress window on every way
     * out; errors of the renderer, the encoder or the store are thrown.
     */
    Result render_tiles( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms, qint64 total,
                         Progress &progress );

    //! Tiles stored by the last render_tiles().
    qint64 stored() const { return mStored; }
    //! Blocks drawn by the last render_tiles() (blocks without a feature are not drawn).
    qint64 blocksDrawn() const { return mBlocksDrawn; }
    //! The most blocks being drawn at the same moment in the last render_tiles().
    int mostBlocksAtOnce() const { return mMostAtOnce; }

    //! Thread time of the last render_tiles() by kind of work, in seconds.
    struct WorkTimes
    {
        double drawing = 0;  //!< preparing and drawing the blocks, web maps included
        double encoding = 0; //!< cutting the tiles out of the blocks and encoding them
        double storing = 0;  //!< handing the tiles to the store
    };
    WorkTimes workTimes() const { return mWorkTimes; }

    //! Threads of the pool that draws and encodes; 1 does it all on the calling thread. Default: the processor count.
    void setThreads( int threads ) { mThreads = std::max( 1, threads ); }

    //! How web maps are fetched (timeout, tries, limits, cache).
    void setWebSettings( const WebFetchSettings &settings ) { mWebSettings = settings; }
    //! The web requests of the last render_tiles().
    WebTileFetcher::Counts webCounts() const { return mWebCounts; }
    int threads() const { return mThreads; }

  private:
    QgsMapSettings mSettings;
    std::shared_ptr<const TileContent> mContent;
    TileFormat mFormat;
    Store mStore;
    qint64 mStored = 0;
    qint64 mBlocksDrawn = 0;
    int mMostAtOnce = 0;
    WorkTimes mWorkTimes;
    int mThreads = 1;
    WebFetchSettings mWebSettings;
    WebTileFetcher::Counts mWebCounts;
};

} // namespace vermo
