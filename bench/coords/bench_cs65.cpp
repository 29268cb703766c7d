// 10,000,000 evaluations of the 1965-zone polynomial (zone 1, degree 16, and
// zone 5, degree 12), direction 2, on one core. Target: 5 million per second.
#include "coords/Cs65Parameters.h"
#include "coords/Cs65Polynomial.h"

#include <chrono>
#include <cstdio>
#include <ctime>

int main()
{
  using namespace vermo;
  constexpr int kCount = 10000000;
  const Cs65Parameters builtIn;

  struct Run
  {
    int zone;
    long double north, east;
  };
  const Run runs[] = { { 1, 5517488.53158L, 4598889.14168L }, { 5, 908670.18005L, 244104.06678L } };

  for ( const Run &run : runs )
  {
    long double sum = 0;
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for ( int k = 0; k < kCount; ++k )
    {
      // A walk over a 100 km square, so no two evaluations are the same.
      const long double x = run.north + ( k % 1000 ) * 100.0L - 50000.0L;
      const long double y = run.east + ( k / 1000 % 1000 ) * 100.0L - 50000.0L;
      long double xo, yo;
      Cs65Polynomial::apply( builtIn, x, y, xo, yo, run.zone, 2 );
      sum += xo - yo;
    }
    const double seconds = std::chrono::duration<double>( std::chrono::steady_clock::now() - start ).count();
    // Processor time too: on a shared machine it is the figure for one core.
    const double cpuSeconds = double( std::clock() - cpuStart ) / CLOCKS_PER_SEC;
    std::printf( "cs65 zone %d (degree %d): %d evaluations in %.3f s: %.0f evaluations/s, %.0f per processor second "
                 "(target >= 5000000) [check %.6Lf]\n",
                 run.zone, run.zone == 5 ? 12 : 16, kCount, seconds, kCount / seconds, kCount / cpuSeconds, sum / kCount );
  }
  return 0;
}
