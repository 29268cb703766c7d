#include "latlon_context.h"

#include "obliczenia.h"

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransformcontext.h>

namespace vermo {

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
  // longitude first, whatever the registry's axis order.
  const QgsPointXY p = context.mToWgs84.transform( QgsPointXY( east, north ) );
  return LatLon { p.y(), p.x() };
}

} // namespace vermo
