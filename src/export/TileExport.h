#pragma once
/**
 * The tile step of the Save-project run (render_tiles): every tile of the
 * chosen levels that covers the chosen area and meets the map is rendered,
 * encoded and stored, in the order level, column, row. The three stages
 * have plain inputs and outputs (TileId -> QImage -> bytes -> store) so
 * that they can run apart.
 *
 * Progress shows "count/~total" before every tenth tile; its Cancel is
 * looked at after every tile.
 *
 * With more than one thread, several tiles are rendered and encoded at once
 * on QGIS's worker threads while this thread stores the finished ones in
 * grid order: the stored bytes, the labels and the point where Cancel stops
 * are those of the one-at-a-time run.
 */

#include "export/TileEncoder.h"
#include "export/TileGrid.h"

#include <QByteArray>
#include <algorithm>
#include <functional>
#include <qgsmapsettings.h>

namespace vermo {

class Progress;

class TileExport
{
  public:
    //! Stores one finished tile (tile_store of the run).
    using Store = std::function<void( const TileId &tile, const QByteArray &image )>;

    enum class Result
    {
      Done,
      Stopped, //!< the user pressed Cancel
    };

    //! Renders with \a settings (TileRenderer::mapSettings of the saved map).
    TileExport( const QgsMapSettings &settings, TileFormat format, Store store );

    /**
     * Renders the tiles of \a zooms over \a area that meet \a extent. \a total
     * is the count shown after "/~". Hides the progress window on every way
     * out; errors of the renderer, the encoder or the store are thrown.
     */
    Result render_tiles( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms, qint64 total,
                         Progress &progress );

    //! Tiles stored by the last render_tiles().
    qint64 stored() const { return mStored; }

    //! Tiles rendered and encoded at once; 1 renders one at a time. Default: the processor count.
    void setThreads( int threads ) { mThreads = std::max( 1, threads ); }
    int threads() const { return mThreads; }

  private:
    Result renderOneAtATime( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms, qint64 total,
                             Progress &progress );
    Result renderInParallel( const MercatorRect &area, const MercatorRect &extent, const ZoomRange &zooms, qint64 total,
                             Progress &progress );

    QgsMapSettings mSettings;
    TileFormat mFormat;
    Store mStore;
    qint64 mStored = 0;
    int mThreads = 1;
};

} // namespace vermo
