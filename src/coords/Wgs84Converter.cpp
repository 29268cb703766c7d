#include "coords/Wgs84Converter.h"

#include "coords/Cs65Parameters.h"
#include "coords/Cs65Polynomial.h"

#include <QObject>

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace vermo {

struct Wgs84Converter::Cs65Sets
{
    Cs65Set set;
    Cs65SplitSet split;
};

// The operation from the system to WGS 84 as the map platform builds it: of
// the operations PROJ lists between the two systems (every grid counted,
// areas that only touch accepted), the first one that can be instantiated,
// with easting (longitude) first on both sides. When that one fails, and
// PROJ knows others, PROJ's own choice per point is tried before giving up.
struct Wgs84Converter::Operation
{
    std::mutex lock;
    PJ_CONTEXT *context = nullptr;
    PJ *preferred = nullptr;
    PJ *fallback = nullptr;
    PJ *source = nullptr;
    PJ *target = nullptr;
    int operationCount = 0;

    explicit Operation( int epsg );
    ~Operation();
    Operation( const Operation & ) = delete;
    Operation &operator=( const Operation & ) = delete;

    //! Converts \a count pairs in place (the caller holds the lock); throws ConversionError as the platform does.
    void transform( size_t count, double *x, double *y, double *z );
};

Wgs84Converter::Operation::Operation( int epsg )
  : context( proj_context_create() )
{
  // An unknown code is told by isValid(), not on the console.
  proj_log_level( context, PJ_LOG_NONE );
  const std::string code = std::to_string( epsg );
  source = proj_create_from_database( context, "EPSG", code.c_str(), PJ_CATEGORY_CRS, false, nullptr );
  target = proj_create_from_database( context, "EPSG", "4326", PJ_CATEGORY_CRS, false, nullptr );
  if ( !source || !target )
    return;
  PJ_OPERATION_FACTORY_CONTEXT *factory = proj_create_operation_factory_context( context, nullptr );
  proj_operation_factory_context_set_grid_availability_use( context, factory, PROJ_GRID_AVAILABILITY_IGNORED );
  proj_operation_factory_context_set_spatial_criterion( context, factory, PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION );
  if ( PJ_OBJ_LIST *operations = proj_create_operations( context, source, target, factory ) )
  {
    operationCount = proj_list_get_count( operations );
    for ( int i = 0; i < operationCount && !preferred; ++i )
    {
      PJ *candidate = proj_list_get( context, operations, i );
      if ( candidate && proj_coordoperation_is_instantiable( context, candidate ) )
        preferred = proj_normalize_for_visualization( context, candidate );
      proj_destroy( candidate );
    }
    proj_list_destroy( operations );
  }
  proj_operation_factory_context_destroy( factory );
}

Wgs84Converter::Operation::~Operation()
{
  proj_destroy( fallback );
  proj_destroy( preferred );
  proj_destroy( target );
  proj_destroy( source );
  proj_context_destroy( context );
}

void Wgs84Converter::Operation::transform( size_t count, double *x, double *y, double *z )
{
  const int n = static_cast<int>( count );
  const std::vector<double> x0( x, x + count ), y0( y, y + count ), z0( z, z + count );
  const auto anyInfinite = []( const double *v, size_t size ) {
    return std::any_of( v, v + size, []( double d ) { return std::isinf( d ); } );
  };
  proj_errno_reset( preferred );
  proj_trans_generic( preferred, PJ_FWD, x, sizeof( double ), n, y, sizeof( double ), n, z, sizeof( double ), n, nullptr, 0, 0 );
  // A single pair fails on PROJ's error number; a batch only through a failed fallback.
  int result = count == 1 ? proj_errno( preferred ) : 0;
  int anyError = proj_errno( preferred );
  if ( anyError == 0 && ( anyInfinite( x, count ) || anyInfinite( y, count ) || anyInfinite( z, count ) ) )
    anyError = 1;
  if ( anyError != 0 && operationCount > 1 )
  {
    if ( !fallback )
    {
      if ( PJ *raw = proj_create_crs_to_crs_from_pj( context, source, target, nullptr, nullptr ) )
      {
        fallback = proj_normalize_for_visualization( context, raw );
        proj_destroy( raw );
      }
    }
    if ( fallback )
    {
      std::vector<double> x1 = x0, y1 = y0, z1 = z0;
      proj_errno_reset( fallback );
      proj_trans_generic( fallback, PJ_FWD, x1.data(), sizeof( double ), n, y1.data(), sizeof( double ), n, z1.data(),
                          sizeof( double ), n, nullptr, 0, 0 );
      result = 0;
      if ( count == 1 )
        result = std::isinf( x1[0] ) || std::isinf( y1[0] ) || std::isinf( z1[0] ) ? 1 : 0;
      if ( result == 0 )
      {
        std::copy( x1.begin(), x1.end(), x );
        std::copy( y1.begin(), y1.end(), y );
        std::copy( z1.begin(), z1.end(), z );
      }
    }
  }
  if ( result == 0 )
    return;
  QString pairs;
  for ( size_t i = 0; i < count; ++i )
    pairs += QStringLiteral( "(%1, %2)\n" ).arg( x[i], 0, 'f' ).arg( y[i], 0, 'f' );
  throw ConversionError( QObject::tr( "%1 of\n%2Error: %3" )
                           .arg( QObject::tr( "forward transform" ), pairs,
                                 result < 0 ? QString::fromUtf8( proj_errno_string( result ) )
                                            : QObject::tr( "Fallback transform failed" ) ) );
}

Wgs84Converter::Wgs84Converter( int epsg, bool swapped, const Cs65Parameters &cs65 )
  : mEpsg( epsg )
  , mZone( Cs65Polynomial::zoneOf( epsg ) )
  , mSwapped( swapped )
{
  if ( mZone > 0 )
  {
    auto sets = std::make_shared<Cs65Sets>();
    sets->set = *cs65.inForce( mZone, 2 );
    sets->split = *cs65.splitInForce( mZone, 2 );
    mCs65 = std::move( sets );
  }
  if ( epsg <= 0 )
    return;
  // No choice stored in some project: the operation the EPSG registry (through PROJ) prefers.
  auto operation = std::make_shared<Operation>( epsg );
  if ( !operation->preferred )
    return;
  mToWgs84 = std::move( operation );
  mValid = true;
}

//! The pair as northing and easting after the swap and the 1965 correction; false for no position.
bool Wgs84Converter::planePair( double x, double y, double &north, double &east ) const
{
  // "Not greater than zero" also turns away NaN.
  if ( !( x > 0 ) || !( y > 0 ) || !mValid )
    return false;
  north = mSwapped ? x : y;
  east = mSwapped ? y : x;
  // The polynomial takes the northing first. Putting the pair in that order
  // before the correction makes an unticked box in a 1965 zone convert the
  // same point as the ticked box with the pair the other way round.
  if ( mCs65 )
  {
    long double n = north, e = east;
    Cs65Polynomial::apply( mCs65->set, mCs65->split, n, e, n, e );
    north = static_cast<double>( n );
    east = static_cast<double>( e );
  }
  return north > 0 && east > 0;
}

LatLon Wgs84Converter::toLatLon( double x, double y ) const
{
  double north = 0, east = 0;
  if ( !planePair( x, y, north, east ) )
    return LatLon::none();
  // Easting in, longitude out, whatever the registry's axis order.
  double z = 0;
  {
    const std::lock_guard<std::mutex> hold( mToWgs84->lock );
    mToWgs84->transform( 1, &east, &north, &z );
  }
  return LatLon { north, east };
}

void Wgs84Converter::toLatLon( size_t count, const double *x, const double *y, LatLon *out ) const
{
  std::vector<double> easts, norths, heights;
  std::vector<size_t> at;
  easts.reserve( count );
  norths.reserve( count );
  at.reserve( count );
  for ( size_t i = 0; i < count; ++i )
  {
    double north = 0, east = 0;
    out[i] = LatLon::none();
    if ( !planePair( x[i], y[i], north, east ) )
      continue;
    easts.push_back( east );
    norths.push_back( north );
    at.push_back( i );
  }
  if ( at.empty() )
    return;
  heights.assign( at.size(), 0.0 );
  bool whole = true;
  try
  {
    const std::lock_guard<std::mutex> hold( mToWgs84->lock );
    mToWgs84->transform( at.size(), easts.data(), norths.data(), heights.data() );
    // A single pair is checked more strictly than a batch (a value that is
    // not finite fails alone): such a batch goes pair by pair.
    for ( size_t k = 0; k < at.size() && whole; ++k )
      whole = std::isfinite( easts[k] ) && std::isfinite( norths[k] ) && std::isfinite( heights[k] );
  }
  catch ( const ConversionError & )
  {
    whole = false;
  }
  if ( !whole )
  {
    // Pair by pair: the answers before the failing pair, then its error.
    for ( size_t k = 0; k < at.size(); ++k )
      out[at[k]] = toLatLon( x[at[k]], y[at[k]] );
    return;
  }
  for ( size_t k = 0; k < at.size(); ++k )
    out[at[k]] = LatLon { norths[k], easts[k] };
}

} // namespace vermo
