#pragma once
/**
 * How big and how long a tile step will be, judged from the map itself: a
 * few tiles spread over the levels (in proportion to how many tiles each
 * level has) and over each level's area are drawn and encoded as the run
 * would, and their mean size and time stand for every tile. Empty parts of
 * the map give small tiles, an orthophoto large ones, so the figure follows
 * what the map holds. The samples are chosen the same way on every call, so
 * the same map and choices give the same figure.
 *
 * Draws on the calling thread, which must be the map's thread.
 */

#include "export/TileEncoder.h"
#include "export/TileGrid.h"

class QgsProject;

namespace vermo {

class TileSizeEstimate
{
  public:
    //! Tiles drawn for one estimate.
    static constexpr int kSamples = 8;

    struct Figures
    {
        qint64 tiles = 0;          //!< tiles the step would store
        double bytes = 0;          //!< about this many bytes in the project
        double secondsPerTile = 0; //!< one thread's drawing and encoding time per tile
        int sampled = 0;           //!< tiles actually drawn for the figures
    };

    /**
     * The figures for the tiles of \a area (within the map \a extent, both
     * in EPSG 3857) at \a zooms, drawn from \a project's visible layers.
     * Throws std::runtime_error when a sample tile can't be drawn.
     */
    static Figures estimate( const QgsProject &project, const MercatorRect &area, const MercatorRect &extent,
                             const ZoomRange &zooms, TileFormat format );

    //! The figures of PNG and of JPEG tiles for the same map and choices.
    struct BothFormats
    {
        Figures png;
        Figures jpeg;
        const Figures &of( TileFormat format ) const { return format == TileFormat::Jpeg ? jpeg : png; }
    };

    /**
     * The same for both formats, from the same sample tiles: each is drawn
     * once and encoded both ways, so that the two figures compare the formats
     * and nothing else. A tile's time is its drawing and its own encoding.
     */
    static BothFormats estimateBothFormats( const QgsProject &project, const MercatorRect &area, const MercatorRect &extent,
                                            const ZoomRange &zooms );

    //! "about 12 MB, about 3 min": what tiles of one format cost, on \a threads threads.
    static QString costText( const Figures &figures, int threads );

    //! The time of the whole step, on \a threads threads.
    static double seconds( const Figures &figures, int threads );

    //! "about 12 MB" (kB below one megabyte) for \a bytes.
    static QString sizeText( double bytes );
    //! "about 3 minutes" and the like for \a seconds.
    static QString durationText( double seconds );
};

} // namespace vermo
