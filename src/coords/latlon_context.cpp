#include "coords/latlon_context.h"

#include "coords/obliczenia.h"

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransformcontext.h>
#include <qgsdatumtransform.h>

#include <proj.h>

#include <cmath>
#include <thread>

namespace vermo {

/**
 * The platform's transform costs about as much again as PROJ's own work on
 * every single pair (locks, copies kept for its error messages). This is the
 * very operation the platform instantiated, rebuilt on PROJ from the PROJ
 * string the platform reports for it, and called directly. Its answers are
 * trusted only where they must be the platform's to the last bit:
 * - it serves only the thread that built it (PROJ objects are not shared
 *   between threads);
 * - the first pair is converted both ways and must come out the same, or the
 *   direct path is dropped;
 * - any pair PROJ reports trouble with goes to the platform, which reports
 *   errors and tries its fallback operations as it always has.
 */
class latlon_context::DirectOperation
{
  public:
    explicit DirectOperation( const QByteArray &proj )
      : mProj( proj )
      , mContext( proj_context_create() )
    {
      mOp = proj_create( mContext, proj.constData() );
    }

    ~DirectOperation()
    {
      proj_destroy( mOp );
      proj_context_destroy( mContext );
    }

    DirectOperation( const DirectOperation & ) = delete;
    DirectOperation &operator=( const DirectOperation & ) = delete;

    const QByteArray &proj() const { return mProj; }
    bool usableHere() const { return mOp && !mRejected && mOwner == std::this_thread::get_id(); }
    bool checked() const { return mChecked; }
    //! The outcome of converting the first pair both ways.
    void setAgreed( bool agreed ) { ( agreed ? mChecked : mRejected ) = true; }

    //! Easting/northing in, longitude/latitude in degrees out; false on any trouble.
    bool transform( double &x, double &y ) const
    {
      // The same call the platform makes for one pair.
      double z = 0;
      proj_errno_reset( mOp );
      proj_trans_generic( mOp, PJ_FWD, &x, sizeof( double ), 1, &y, sizeof( double ), 1, &z, sizeof( double ), 1,
                          nullptr, sizeof( double ), 0 );
      return proj_errno( mOp ) == 0 && std::isfinite( x ) && std::isfinite( y ) && std::isfinite( z );
    }

  private:
    QByteArray mProj;
    PJ_CONTEXT *mContext = nullptr;
    PJ *mOp = nullptr;
    std::thread::id mOwner = std::this_thread::get_id();
    bool mChecked = false;
    bool mRejected = false;
};

latlon_context::latlon_context( int epsg, bool swapped )
  : mEpsg( epsg )
  , mZone( cs65_zone( epsg ) )
  , mSwapped( swapped )
{
  if ( epsg <= 0 )
    return;
  const QgsCoordinateReferenceSystem source = QgsCoordinateReferenceSystem::fromEpsgId( epsg );
  const QgsCoordinateReferenceSystem target = QgsCoordinateReferenceSystem::fromEpsgId( 4326 );
  if ( !source.isValid() || !target.isValid() )
    return;
  // An empty transform context: the operation is the one the EPSG registry
  // (through PROJ) prefers, not a choice stored in some project.
  mToWgs84 = QgsCoordinateTransform( source, target, QgsCoordinateTransformContext() );
  mValid = mToWgs84.isValid();
  if ( mValid )
    startDirectOperation();
}

void latlon_context::startDirectOperation()
{
  const QByteArray proj = mToWgs84.instantiatedCoordinateOperationDetails().proj.toUtf8();
  if ( !proj.isEmpty() )
    mDirect = std::make_unique<DirectOperation>( proj );
}

latlon_context::~latlon_context() = default;
latlon_context::latlon_context( latlon_context &&other ) = default;
latlon_context &latlon_context::operator=( latlon_context &&other ) = default;

// A copy builds its own PROJ object for its own thread, and checks it anew.
latlon_context::latlon_context( const latlon_context &other )
  : mEpsg( other.mEpsg )
  , mZone( other.mZone )
  , mSwapped( other.mSwapped )
  , mValid( other.mValid )
  , mToWgs84( other.mToWgs84 )
{
  if ( other.mDirect )
    mDirect = std::make_unique<DirectOperation>( other.mDirect->proj() );
}

latlon_context &latlon_context::operator=( const latlon_context &other )
{
  if ( this != &other )
    *this = latlon_context( other );
  return *this;
}

LatLon xy_to_latlon( const latlon_context &context, double x, double y )
{
  // "Not greater than zero" also turns away NaN.
  if ( !( x > 0 ) || !( y > 0 ) || !context.mValid )
    return LatLon::none();

  double north = context.mSwapped ? x : y;
  double east = context.mSwapped ? y : x;
  // The polynomial takes the northing first. Putting the pair in that order
  // before the correction makes an unticked box in a 1965 zone convert the
  // same point as the ticked box with the pair the other way round.
  if ( context.mZone > 0 )
    cs65_transform( north, east, north, east, context.mZone, 2 );
  if ( !( north > 0 ) || !( east > 0 ) )
    return LatLon::none();

  // QGIS takes projected points easting first and gives geographic ones
  // longitude first, whatever the registry's axis order; the direct
  // operation is the one QGIS normalised that way.
  latlon_context::DirectOperation *direct = context.mDirect.get();
  if ( direct && direct->usableHere() )
  {
    double lon = east, lat = north;
    if ( direct->transform( lon, lat ) )
    {
      if ( direct->checked() )
        return LatLon { lat, lon };
      const QgsPointXY p = context.mToWgs84.transform( QgsPointXY( east, north ) );
      direct->setAgreed( p.x() == lon && p.y() == lat );
      return LatLon { p.y(), p.x() };
    }
  }
  const QgsPointXY p = context.mToWgs84.transform( QgsPointXY( east, north ) );
  return LatLon { p.y(), p.x() };
}

} // namespace vermo
