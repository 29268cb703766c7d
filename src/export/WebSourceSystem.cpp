#include "export/WebSourceSystem.h"

#include <cmath>

namespace vermo {

std::optional<WebSourceSystem> WebSourceSystem::named( const QString &name, const QgsCoordinateTransformContext &context )
{
  WebSourceSystem system;
  system.mCrs = QgsCoordinateReferenceSystem::fromOgcWmsCrs( name );
  if ( !system.mCrs.isValid() )
    system.mCrs = QgsCoordinateReferenceSystem( name );
  if ( !system.mCrs.isValid() )
    return std::nullopt;
  const QString id = system.mCrs.authid();
  system.mMercator = id == QLatin1String( "EPSG:3857" ) || id == QLatin1String( "EPSG:900913" );
  const QgsCoordinateReferenceSystem mercator( QStringLiteral( "EPSG:3857" ) );
  system.mFromMercator = QgsCoordinateTransform( mercator, system.mMercator ? mercator : system.mCrs, context );
  system.mFromMercator.setBallparkTransformsAreAppropriate( true );
  return system;
}

double WebSourceSystem::metresPerUnit() const
{
  return mCrs.isGeographic() ? 2 * M_PI * 6378137.0 / 360.0 : 1.0;
}

QgsRectangle WebSourceSystem::cover( const MercatorRect &rect ) const
{
  const QgsRectangle mercator( rect.xMin, rect.yMin, rect.xMax, rect.yMax );
  return mMercator ? mercator : mFromMercator.transformBoundingBox( mercator );
}

} // namespace vermo
