#pragma once
// The conversion of survey coordinates to WGS 84 positions for one saving
// run: the points' coordinate system (by EPSG code), the axis order of the
// pairs and, for the 1965 zones, the polynomial correction applied before the
// reprojection. The coordinate operation is built once here, through PROJ
// and in the way the map platform picks it, and reused for every pair; the
// zone's 1965 set is copied from the owner's parameters, so that a converter
// made on one thread can convert on another.

#include "coords/ConversionError.h"
#include "coords/LatLon.h"

#include <QString>

#include <memory>

namespace vermo {

class Cs65Parameters;

class Wgs84Converter
{
  public:
    /**
     * \a epsg is the points' coordinate system. \a swapped is the state of
     * the swap box: ticked, a pair's x is the northing (south to north) and
     * y the easting (west to east); unticked, x is the easting and y the
     * northing. A 1965 zone is corrected with the set \a cs65 holds in force
     * for it now.
     */
    Wgs84Converter( int epsg, bool swapped, const Cs65Parameters &cs65 );

    /**
     * A converter for map vertices, which always come northing first (x = the
     * map point's Y, y = its X) whatever the swap box says.
     */
    static Wgs84Converter forMapVertices( int epsg, const Cs65Parameters &cs65 )
    {
      return Wgs84Converter( epsg, true, cs65 );
    }

    int epsg() const { return mEpsg; }
    //! The 1965 zone (1 to 5) whose correction applies, or 0.
    int zone() const { return mZone; }
    bool swapped() const { return mSwapped; }
    //! False when the code names no coordinate system PROJ knows; every pair then has no position.
    bool isValid() const { return mValid; }

    /**
     * The WGS 84 position of the pair (\a x, \a y), in metres of the
     * converter's system and in the order its swap flag describes. No
     * position (LatLon::none()) when either coordinate is not greater than
     * zero, before or after the 1965 correction, or when the converter is not
     * valid. Errors of the reprojection itself are thrown as ConversionError.
     */
    LatLon toLatLon( double x, double y ) const;

    /**
     * The same for \a count pairs at once, into \a out: one call of the
     * platform's transform for the whole batch, which spares the per-call
     * cost of its locks and copies. Every answer, and the exception of the
     * first pair that fails, is that of toLatLon() pair by pair.
     */
    void toLatLon( size_t count, const double *x, const double *y, LatLon *out ) const;

  private:
    bool planePair( double x, double y, double &north, double &east ) const;

    //! The 1965 set of the zone as it was in force when the converter was made:
    //! a converter converts the same way whatever its owner reads meanwhile.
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

} // namespace vermo
