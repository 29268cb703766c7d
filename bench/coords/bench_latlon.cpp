// 1,000,000 conversions of PL-1992 (EPSG 2180) coordinates to WGS 84 through
// one Wgs84Converter, as a saving run does them. Target: 1,000,000 per second.
#include "base/MapPlatform.h"
#include "coords/Cs65Parameters.h"
#include "coords/Wgs84Converter.h"

#include <qgsapplication.h>

#include <chrono>
#include <cstdio>
#include <ctime>

int main( int argc, char **argv )
{
  using namespace vermo;
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QgsApplication app( argc, argv, false );
  const MapPlatform mapPlatform;

  constexpr int kCount = 1000000;
  int rc = 0;
  for ( const int epsg : { 2180, 3120 } )
  {
    const auto built = std::chrono::steady_clock::now();
    const Wgs84Converter context( epsg, true, Cs65Parameters() );
    const double buildSeconds = std::chrono::duration<double>( std::chrono::steady_clock::now() - built ).count();
    if ( !context.isValid() )
    {
      std::fprintf( stderr, "EPSG %d is not known to the platform\n", epsg );
      rc = 1;
      continue;
    }
    const double north0 = epsg == 2180 ? 500000 : 5517488;
    const double east0 = epsg == 2180 ? 500000 : 4598889;
    double sum = 0;
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for ( int k = 0; k < kCount; ++k )
    {
      const LatLon p = context.toLatLon( north0 + ( k % 1000 ) * 200.0 - 100000.0, east0 + ( k / 1000 ) * 200.0 - 100000.0 );
      sum += p.lat + p.lon;
    }
    const double seconds = std::chrono::duration<double>( std::chrono::steady_clock::now() - start ).count();
    const double cpuSeconds = double( std::clock() - cpuStart ) / CLOCKS_PER_SEC;
    std::printf( "latlon EPSG %d: %d conversions in %.3f s: %.0f conversions/s, %.0f per processor second%s; "
                 "context built in %.1f ms [check %.6f]\n",
                 epsg, kCount, seconds, kCount / seconds, kCount / cpuSeconds,
                 epsg == 2180 ? " (target >= 1000000)" : " (1965 zone: polynomial and reprojection)", buildSeconds * 1000,
                 sum / kCount );
  }
  return rc;
}
