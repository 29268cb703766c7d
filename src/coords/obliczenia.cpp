#include "obliczenia.h"

#include "Cs65Parameters.h"

namespace vermo {

namespace {

// The sum of A[i][j] u^i v^j (and of B) over the triangle i + j <= n, added
// to the output centre term by term, i outer and j inner: the summation order
// is part of the result at the last bits. The powers of v restart from 1 for
// every i; building them once by the same repeated multiplication gives the
// very same values at a fraction of the cost. With the degree known at
// compile time the loops unroll completely.
template <int N>
inline void evaluate( const Cs65Set &set, long double u, long double v, long double &north, long double &east ) noexcept
{
  const int n = N > 0 ? N : set.n;
  long double pv[Cs65Set::MaxDegree + 1];
  pv[0] = 1;
  for ( int j = 1; j <= n; ++j )
    pv[j] = pv[j - 1] * v;

  long double x = set.X0;
  long double y = set.Y0;
  long double pu = 1;
#pragma GCC unroll 17
  for ( int i = 0; i <= n; ++i )
  {
    const long double *a = set.A[i];
    const long double *b = set.B[i];
#pragma GCC unroll 17
    for ( int j = 0; j <= n - i; ++j )
    {
      const long double t = pu * pv[j];
      x = t * a[j] + x;
      y = t * b[j] + y;
    }
    pu = pu * u;
  }
  north = x;
  east = y;
}

} // namespace

bool cs65_transform( const long double &x, const long double &y, long double &x_out, long double &y_out,
                     int zone, int direction ) noexcept
{
  const Cs65Set *set = Cs65Parameters::inForce( zone, direction );
  if ( !set )
    return false;

  // Both normalised inputs are taken before anything is written, so the
  // outputs may alias the inputs.
  const long double u = ( x - set->x0 ) * set->s;
  const long double v = ( y - set->y0 ) * set->s;
  long double north = 0;
  long double east = 0;
  switch ( set->n )
  {
    case 16:
      evaluate<16>( *set, u, v, north, east );
      break;
    case 12:
      evaluate<12>( *set, u, v, north, east );
      break;
    default:
      evaluate<0>( *set, u, v, north, east );
      break;
  }
  x_out = north;
  y_out = east;
  return true;
}

bool cs65_transform( const double &x, const double &y, double &x_out, double &y_out, int zone, int direction ) noexcept
{
  const long double xl = x;
  const long double yl = y;
  long double north = 0;
  long double east = 0;
  if ( !cs65_transform( xl, yl, north, east, zone, direction ) )
    return false;
  x_out = static_cast<double>( north );
  y_out = static_cast<double>( east );
  return true;
}

} // namespace vermo
