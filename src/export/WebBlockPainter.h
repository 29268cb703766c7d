#pragma once
/**
 * Lays the web maps of a tile run under one block of device tiles: fetches
 * the pictures the block needs (WebTileFetcher) and paints them into the
 * block's picture, bottom layer first.
 *
 * - XYZ: the source tiles under the block's candidate tiles, each once (on
 *   the device's own grid a 4 x 4 block asks for 16), laid pixel for pixel;
 *   deeper than the source goes, its deepest tiles are cut and scaled up.
 * - WMTS: the tiles of the source's own grid (WmtsTileGrid, read from its
 *   capabilities once per run) that cover the candidate tiles, at the
 *   matrix whose pixel is the largest not coarser than the device's; on a
 *   Web-Mercator matrix of the device's pixel they land pixel for pixel,
 *   otherwise they are resampled onto the block.
 * - WMS: one GetMap per block, in Web Mercator when the source allows it
 *   (laid as it comes), otherwise in its system and resampled.
 *
 * Used on the run's thread only.
 */

#include "export/TileContent.h"
#include "export/TileGrid.h"
#include "export/WmtsTileGrid.h"

#include <memory>
#include <qgscoordinatetransformcontext.h>
#include <vector>

class QPainter;
class QgsFeedback;

namespace vermo {

class WebTileFetcher;

class WebBlockPainter
{
  public:
    WebBlockPainter( const std::vector<TileContent::WebLayer> &layers, WebTileFetcher &fetcher,
                     const QgsCoordinateTransformContext &context );
    ~WebBlockPainter();
    WebBlockPainter( const WebBlockPainter & ) = delete;
    WebBlockPainter &operator=( const WebBlockPainter & ) = delete;

    /**
     * Paints the web maps under the block whose north-west tile is
     * (\a bx * side, \a by * side) at level \a z, \a side tiles a side,
     * for its candidate \a tiles, into \a painter (the block's picture).
     * False when \a feedback was cancelled while requests waited; throws
     * WebTileFetcher::Failure when a request failed for good or a source
     * can't serve the block.
     */
    bool paint( int z, qint64 bx, qint64 by, int side, const std::vector<TileId> &tiles, QPainter &painter,
                const QgsFeedback &feedback );

    /**
     * Resamples \a source, covering \a sourceRect (east, north) of the system
     * that \a toSource leads to, onto a \a pixels x \a pixels picture of the
     * Web-Mercator rectangle \a target. Outside the source stays transparent.
     */
    static QImage resampled( const QImage &source, const QgsRectangle &sourceRect, const MercatorRect &target, int pixels,
                             const class QgsCoordinateTransform &toSource );

  private:
    struct Layer;

    //! The block being painted: where it lies, and the bounds of its candidate tiles.
    struct Block
    {
        int z = 0;
        qint64 bx = 0;
        qint64 by = 0;
        int side = 0;
        int pixels = 0;          //!< its picture's side
        double devicePixel = 0;  //!< a device pixel's side, in metres
        MercatorRect rect;
        MercatorRect used;       //!< the candidate tiles' bounds
        const std::vector<TileId> *tiles = nullptr;
    };
    static Block blockOf( int z, qint64 bx, qint64 by, int side, const std::vector<TileId> &tiles );

    //! Reads what \a layer needs before its first block (its system, a WMTS grid); false when cancelled.
    bool prepare( Layer &layer, const QgsFeedback &feedback );
    bool paintXyz( const Layer &layer, const Block &block, QPainter &painter, const QgsFeedback &feedback );
    bool paintWms( const Layer &layer, const Block &block, QPainter &painter, const QgsFeedback &feedback );
    bool paintWmts( const Layer &layer, const Block &block, QPainter &painter, const QgsFeedback &feedback );
    //! The tiles of \a cover laid side by side, in its rows and columns.
    static QImage mosaicOf( const WmtsTileGrid::Cover &cover, const std::vector<QImage> &images );
    //! Throws the failure of a web map that can't be saved as tiles, saying \a why.
    [[noreturn]] static void refuse( const Layer &layer, const QString &why );

    std::vector<std::unique_ptr<Layer>> mLayers;
    WebTileFetcher &mFetcher;
    QgsCoordinateTransformContext mContext;
};

} // namespace vermo
