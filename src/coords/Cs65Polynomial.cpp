#include "coords/Cs65Polynomial.h"

#include "coords/Cs65Parameters.h"

namespace vermo {

namespace {

// The sum of A[i][j] u^i v^j (and of B) over the triangle i + j <= n, added
// to the output centre term by term, i outer and j inner: the summation order
// is part of the result at the last bits. The powers are built by repeated
// multiplication, the powers of v afresh for every i. With the degree known
// at compile time the loops unroll completely.
//
// Coefficient is either Cs65Set (the long double values) or Cs65SplitSet
// (each value as hi + lo, rebuilt exactly in long double): both give the very
// same result; the split form only loads faster.
inline long double coefficient( const long double ( &row )[Cs65Set::MaxDegree + 1], int j ) noexcept
{
  return row[j];
}

inline long double coefficient( const double ( &row )[Cs65Set::MaxDegree + 1][2], int j ) noexcept
{
  return static_cast<long double>( row[j][0] ) + static_cast<long double>( row[j][1] );
}

template <int N, typename Terms>
inline void evaluate( const Cs65Set &set, const Terms &terms, long double u, long double v, long double &north,
                      long double &east ) noexcept
{
  const int n = N > 0 ? N : set.n;
  long double x = set.X0;
  long double y = set.Y0;
  long double pu = 1;
#pragma GCC unroll 17
  for ( int i = 0; i <= n; ++i )
  {
    long double pv = 1;
#pragma GCC unroll 17
    for ( int j = 0; j <= n - i; ++j )
    {
      const long double t = pu * pv;
      x = t * coefficient( terms.A[i], j ) + x;
      y = t * coefficient( terms.B[i], j ) + y;
      pv = pv * v;
    }
    pu = pu * u;
  }
  north = x;
  east = y;
}

template <typename Terms>
inline void evaluate( const Cs65Set &set, const Terms &terms, long double u, long double v, long double &north,
                      long double &east ) noexcept
{
  switch ( set.n )
  {
    case 16:
      evaluate<16>( set, terms, u, v, north, east );
      break;
    case 12:
      evaluate<12>( set, terms, u, v, north, east );
      break;
    default:
      evaluate<0>( set, terms, u, v, north, east );
      break;
  }
}

} // namespace

void Cs65Polynomial::apply( const Cs65Set &set, const Cs65SplitSet &split, const long double &x,
                            const long double &y, long double &xOut, long double &yOut ) noexcept
{
  // Both normalised inputs are taken before anything is written, so the
  // outputs may alias the inputs.
  const long double u = ( x - set.x0 ) * set.s;
  const long double v = ( y - set.y0 ) * set.s;
  long double north = 0;
  long double east = 0;
  if ( split.exact )
    evaluate( set, split, u, v, north, east );
  else
    evaluate( set, set, u, v, north, east );
  xOut = north;
  yOut = east;
}

bool Cs65Polynomial::apply( const Cs65Parameters &parameters, const long double &x, const long double &y,
                            long double &xOut, long double &yOut, int zone, int direction ) noexcept
{
  const Cs65Set *set = parameters.inForce( zone, direction );
  if ( !set )
    return false;
  apply( *set, *parameters.splitInForce( zone, direction ), x, y, xOut, yOut );
  return true;
}

bool Cs65Polynomial::apply( const Cs65Parameters &parameters, const double &x, const double &y, double &xOut,
                            double &yOut, int zone, int direction ) noexcept
{
  const long double xl = x;
  const long double yl = y;
  long double north = 0;
  long double east = 0;
  if ( !apply( parameters, xl, yl, north, east, zone, direction ) )
    return false;
  xOut = static_cast<double>( north );
  yOut = static_cast<double>( east );
  return true;
}

} // namespace vermo
