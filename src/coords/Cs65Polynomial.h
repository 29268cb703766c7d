#pragma once
// The 1965-zone polynomial correction. The surveyor's coordinates in one of
// the five zones of the Polish 1965 system pass through a two-dimensional
// polynomial (direction 2) before they are taken as coordinates of the
// zone's EPSG system; direction 1 is the inverse mapping.
//
// Axis order throughout: x is the northing (south to north), y the easting
// (west to east), both in metres.

#include "coords/Cs65Set.h"

namespace vermo {

class Cs65Parameters;

class Cs65Polynomial
{
  public:
    /**
     * The 1965 zone of an EPSG code: 1 for 3120, 2 to 5 for 2172 to 2175,
     * and 0 for every other code (no 1965 zone, no correction).
     */
    static constexpr int zoneOf( int epsg ) noexcept
    {
      switch ( epsg )
      {
        case 3120:
          return 1;
        case 2172:
          return 2;
        case 2173:
          return 3;
        case 2174:
          return 4;
        case 2175:
          return 5;
        default:
          return 0;
      }
    }

    /**
     * Evaluates the polynomial of \a zone (1 to 5) and \a direction (1 or 2)
     * at (\a x north, \a y east) in 80-bit arithmetic, with the set that
     * \a parameters hold in force for them. The outputs may be the very same
     * variables as the inputs. A zone or direction out of range returns
     * false and leaves the outputs untouched.
     */
    static bool apply( const Cs65Parameters &parameters, const long double &x, const long double &y, long double &xOut,
                       long double &yOut, int zone, int direction ) noexcept;

    //! The same with the set \a set and its split form \a split (a copy of a set in force, say).
    static void apply( const Cs65Set &set, const Cs65SplitSet &split, const long double &x, const long double &y,
                       long double &xOut, long double &yOut ) noexcept;

    //! The same for doubles: evaluated in long double, rounded once at the end.
    static bool apply( const Cs65Parameters &parameters, const double &x, const double &y, double &xOut, double &yOut,
                       int zone, int direction ) noexcept;
};

} // namespace vermo
