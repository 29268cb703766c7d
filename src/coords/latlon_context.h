#pragma once
// The conversion of survey coordinates to WGS 84 positions for one saving
// run: the points' coordinate system (by EPSG code), the axis order of the
// pairs and, for the 1965 zones, the polynomial correction applied before the
// reprojection. The coordinate systems and the transformation are built once
// here and reused for every pair.

#include "coords/LatLon.h"

#include <qgscoordinatetransform.h>

namespace vermo {

class latlon_context
{
  public:
    /**
     * \a epsg is the points' coordinate system. \a swapped is the state of
     * the swap box: ticked, a pair's x is the northing (south to north) and
     * y the easting (west to east); unticked, x is the easting and y the
     * northing.
     */
    latlon_context( int epsg, bool swapped );

    /**
     * A context for map vertices, which always come northing first (x = the
     * map point's Y, y = its X) whatever the swap box says.
     */
    static latlon_context forMapVertices( int epsg ) { return latlon_context( epsg, true ); }

    int epsg() const { return mEpsg; }
    //! The 1965 zone (1 to 5) whose correction applies, or 0.
    int zone() const { return mZone; }
    bool swapped() const { return mSwapped; }
    //! False when the code names no coordinate system the platform knows; every pair then has no position.
    bool isValid() const { return mValid; }

  private:
    friend LatLon xy_to_latlon( const latlon_context &context, double x, double y );
    friend void xy_to_latlon( const latlon_context &context, size_t count, const double *x, const double *y,
                              LatLon *out );

    int mEpsg = 0;
    int mZone = 0;
    bool mSwapped = true;
    bool mValid = false;
    QgsCoordinateTransform mToWgs84;
};

/**
 * The WGS 84 position of the pair (\a x, \a y), in metres of the context's
 * system and in the order the context's swap flag describes. No position
 * (LatLon::none()) when either coordinate is not greater than zero, before
 * or after the 1965 correction, or when the context is not valid. Errors of
 * the reprojection itself are thrown as QgsCsException.
 */
LatLon xy_to_latlon( const latlon_context &context, double x, double y );

/**
 * The same for \a count pairs at once, into \a out: one call of the
 * platform's transform for the whole batch, which spares the per-call cost
 * of its locks and copies. Every answer, and the exception of the first
 * pair that fails, is that of xy_to_latlon() pair by pair.
 */
void xy_to_latlon( const latlon_context &context, size_t count, const double *x, const double *y, LatLon *out );

} // namespace vermo
