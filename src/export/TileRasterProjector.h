#pragma once
/**
 * The tile step's raster projector: lays a picture drawn in its layer's
 * system onto a block of Web-Mercator tiles.
 *
 * It asks the layer for the very picture QGIS's own projector asks for
 * (learnt from QGIS's projector, which stops before its pixel work when
 * that picture comes back empty) and takes for each block pixel the
 * picture pixel under its centre, as QGIS's does. Where QGIS's projector
 * works out each pixel's point with several divisions, from a grid it
 * keeps within a block pixel of the truth, this one interpolates along each
 * row a grid of points transformed exactly every kGridStep pixels: on
 * imagery QGIS's way was a tenth of the tile step's time.
 *
 * The grid is checked at the middle of each of its cells. Where it strays
 * by more than kMostStray of a block pixel (a block over a large part of
 * the world) or a point can't be transformed, QGIS's projector does the
 * block.
 */

#include <qgscoordinatetransformcontext.h>
#include <qgsrasterprojector.h>

class QgsRasterLayer;

namespace vermo {

class TileRasterProjector : public QgsRasterProjector
{
  public:
    //! Block pixels between two exactly transformed points.
    static constexpr int kGridStep = 32;
    //! The largest distance, in block pixels, between the grid and an exact point.
    static constexpr double kMostStray = 0.01;

    explicit TileRasterProjector( const QgsCoordinateTransformContext &context );

    TileRasterProjector *clone() const override;
    QgsRasterBlock *block( int bandNo, const QgsRectangle &extent, int width, int height,
                           QgsRasterBlockFeedback *feedback = nullptr ) override;

    //! Puts a projector of this kind in place of the one in \a layer's pipe.
    static void install( QgsRasterLayer &layer, const QgsCoordinateTransformContext &context );

  private:
    struct Grid;
    struct Picture;

    /**
     * Block pixel edges transformed into the layer's system, every
     * kGridStep pixels; false when a point fails or the grid strays.
     */
    bool makeGrid( const QgsRectangle &extent, int width, int height, Grid &grid ) const;

    /**
     * Fills each of the block's \a width x \a height pixels (\a to, row by
     * row) whose centre lies on the layer with the picture's pixel under it
     * (\a from), interpolating \a grid along the row.
     */
    static void layRows( const Grid &grid, const Picture &picture, const quint32 *from, quint32 *to, int width, int height );

    QgsCoordinateTransformContext mContext;
};

} // namespace vermo
