#pragma once
// The conversion of survey coordinates to WGS 84 positions for one saving
// run: the points' coordinate system (by EPSG code), the axis order of the
// pairs and, for the 1965 zones, the polynomial correction applied before the
// reprojection. The coordinate operation is built once here, through PROJ
// and in the way the map platform picks it, and reused for every pair; the
// 1965 sets in force are copied, so that a context made on one thread can
// convert on another.

#include "coords/LatLon.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace vermo {

//! A pair the reprojection refuses; the text is the map platform's own wording.
class ConversionError : public std::runtime_error
{
  public:
    explicit ConversionError( const QString &message )
      : std::runtime_error( message.toStdString() )
      , mMessage( message )
    {}
    QString message() const { return mMessage; }

  private:
    QString mMessage;
};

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
    //! False when the code names no coordinate system PROJ knows; every pair then has no position.
    bool isValid() const { return mValid; }

  private:
    bool planePair( double x, double y, double &north, double &east ) const;
    friend LatLon xy_to_latlon( const latlon_context &context, double x, double y );
    friend void xy_to_latlon( const latlon_context &context, size_t count, const double *x, const double *y,
                              LatLon *out );

    //! The 1965 sets of the zone as they were in force when the context was made:
    //! a context converts the same way however the sets in force change meanwhile.
    struct Cs65Sets;
    std::shared_ptr<const Cs65Sets> mCs65;

    int mEpsg = 0;
    int mZone = 0;
    bool mSwapped = true;
    bool mValid = false;
    //! The operation to WGS 84, shared by copies and used by one thread at a time.
    struct Operation;
    std::shared_ptr<Operation> mToWgs84;
};

/**
 * The WGS 84 position of the pair (\a x, \a y), in metres of the context's
 * system and in the order the context's swap flag describes. No position
 * (LatLon::none()) when either coordinate is not greater than zero, before
 * or after the 1965 correction, or when the context is not valid. Errors of
 * the reprojection itself are thrown as ConversionError.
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
