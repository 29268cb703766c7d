#include "map/LayerPlacement.h"

#include "map/DxfLayers.h"
#include "base/Translation.h"

#include <QDir>
#include <QtMath>

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransform.h>
#include <qgscoordinatetransformcontext.h>
#include <qgsexception.h>
#include <qgslayertree.h>
#include <qgsmaplayer.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>

#include <algorithm>
#include <cmath>

namespace vermo {

namespace {

// The national systems a Polish layer is usually in: 1992, the four zones of
// 2000 and the five zones of 1965.
const int kPolishSystems[] = { 2180, 2176, 2177, 2178, 2179, 3120, 2172, 2173, 2174, 2175 };

QgsCoordinateReferenceSystem wgs84()
{
  return QgsCoordinateReferenceSystem::fromEpsgId( 4326 );
}

QString systemName( const QgsCoordinateReferenceSystem &crs )
{
  if ( !crs.isValid() )
    return gt( "none" );
  return crs.authid().isEmpty() ? crs.description() : crs.authid();
}

QgsCoordinateReferenceSystem systemOf( const QgsMapLayer &layer, const QgsProject &project )
{
  return layer.crs().isValid() ? layer.crs() : project.crs();
}

// The extent that counts: a raster's pixel centres, a vector layer's extent.
QgsRectangle judgedExtent( const QgsMapLayer &layer )
{
  QgsRectangle e = layer.extent();
  if ( const QgsRasterLayer *raster = qobject_cast<const QgsRasterLayer *>( &layer ) )
  {
    const double halfX = std::min( raster->rasterUnitsPerPixelX() / 2, e.width() / 2 );
    const double halfY = std::min( raster->rasterUnitsPerPixelY() / 2, e.height() / 2 );
    if ( std::isfinite( halfX ) && std::isfinite( halfY ) && halfX > 0 && halfY > 0 )
      e = QgsRectangle( e.xMinimum() + halfX, e.yMinimum() + halfY, e.xMaximum() - halfX, e.yMaximum() - halfY );
  }
  return e;
}

// \a extent of \a source in WGS 84 degrees; false when a corner has no place.
bool inWgs84( const QgsRectangle &extent, const QgsCoordinateReferenceSystem &source, QgsRectangle *placed )
{
  if ( !extent.isFinite() )
    return false;
  if ( source == wgs84() )
  {
    *placed = extent;
    return true;
  }
  try
  {
    const QgsCoordinateTransform ct( source, wgs84(), QgsCoordinateTransformContext() );
    for ( const QgsPointXY &corner : { QgsPointXY( extent.xMinimum(), extent.yMinimum() ), QgsPointXY( extent.xMaximum(), extent.yMaximum() ),
                                       QgsPointXY( extent.xMinimum(), extent.yMaximum() ), QgsPointXY( extent.xMaximum(), extent.yMinimum() ) } )
    {
      const QgsPointXY p = ct.transform( corner );
      if ( !std::isfinite( p.x() ) || !std::isfinite( p.y() ) )
        return false;
    }
    *placed = ct.transformBoundingBox( extent );
  }
  catch ( const QgsCsException & )
  {
    return false;
  }
  return placed->isFinite();
}

enum class Reach
{
  Margin,   //!< the area widened by the margin of a few kilometres
  AreaSize, //!< the area widened by its own width and height as well
};

// Whether \a extent, read in \a crs, lies in the system's area of use widened
// as \a reach says. A system without a known area only needs a place on earth.
bool liesInArea( const QgsRectangle &extent, const QgsCoordinateReferenceSystem &crs, Reach reach )
{
  QgsRectangle placed;
  if ( !inWgs84( extent, crs, &placed ) )
    return false;
  QgsRectangle area = crs.bounds();
  if ( area.isEmpty() )
    area = QgsRectangle( -180, -90, 180, 90 );
  const double kmPerDegree = 111.32;
  const double latitude = std::min( 89.0, std::max( std::fabs( area.yMinimum() ), std::fabs( area.yMaximum() ) ) );
  double dLat = LayerPlacement::kMarginKm / kmPerDegree;
  double dLon = dLat / std::cos( qDegreesToRadians( latitude ) );
  if ( reach == Reach::AreaSize )
  {
    dLat = std::max( dLat, area.height() );
    dLon = std::max( dLon, area.width() );
  }
  return placed.xMinimum() >= area.xMinimum() - dLon && placed.xMaximum() <= area.xMaximum() + dLon
         && placed.yMinimum() >= area.yMinimum() - dLat && placed.yMaximum() <= area.yMaximum() + dLat;
}

} // namespace

bool LayerPlacement::fits( const QgsMapLayer &layer, const QgsCoordinateReferenceSystem &target, const QgsProject &project )
{
  const QgsRectangle extent = layer.extent();
  if ( extent.isNull() )
    return true;
  if ( !extent.isFinite() )
    return false;
  const QgsCoordinateReferenceSystem source = systemOf( layer, project );
  if ( !target.isValid() || !source.isValid() || source == target )
    return true;
  QgsRectangle placed;
  try
  {
    const QgsCoordinateTransform ct( source, target, project.transformContext() );
    // The corners themselves, not only a box around them: a corner that
    // transforms to nothing must not be hidden by the others.
    for ( const QgsPointXY &corner : { QgsPointXY( extent.xMinimum(), extent.yMinimum() ), QgsPointXY( extent.xMaximum(), extent.yMaximum() ),
                                       QgsPointXY( extent.xMinimum(), extent.yMaximum() ), QgsPointXY( extent.xMaximum(), extent.yMinimum() ) } )
    {
      const QgsPointXY p = ct.transform( corner );
      if ( !std::isfinite( p.x() ) || !std::isfinite( p.y() ) )
        return false;
    }
    placed = ct.transformBoundingBox( extent );
  }
  catch ( const QgsCsException & )
  {
    return false;
  }
  if ( !placed.isFinite() )
    return false;
  if ( target.isGeographic() )
    return placed.xMinimum() >= -180.000001 && placed.xMaximum() <= 180.000001 && placed.yMinimum() >= -90.000001
           && placed.yMaximum() <= 90.000001;
  return true;
}

bool LayerPlacement::placeable( const QgsMapLayer &layer, const QgsProject &project )
{
  if ( layer.extent().isNull() )
    return true;
  const QgsCoordinateReferenceSystem crs = systemOf( layer, project );
  if ( !crs.isValid() )
    return layer.extent().isFinite();
  return liesInArea( judgedExtent( layer ), crs, Reach::AreaSize );
}

QList<int> LayerPlacement::systemsHolding( const QgsRectangle &extent )
{
  QList<int> codes;
  for ( const int code : kPolishSystems )
    if ( liesInArea( extent, QgsCoordinateReferenceSystem::fromEpsgId( code ), Reach::Margin ) )
      codes << code;
  return codes;
}

QString LayerPlacement::problemInWgs84( const QgsProject &project )
{
  for ( QgsMapLayer *layer : project.layerTreeRoot()->layerOrder() )
  {
    if ( !layer || !layer->isValid() || placeable( *layer, project ) )
      continue;
    return gt( "The layer \"%1\" can't be placed in WGS 84: its coordinates don't lie in its system %2. "
               "Remove the layer or add it again in its true system." )
      .arg( DxfLayers::title( layer ), systemName( systemOf( *layer, project ) ) );
  }
  return QString();
}

QString LayerPlacement::warningOnAdd( const QgsMapLayer &layer, const QString &file, const QgsProject &project )
{
  if ( placeable( layer, project ) )
    return QString();
  const QgsCoordinateReferenceSystem crs = systemOf( layer, project );
  const QgsRectangle e = layer.extent();
  QString warning = gt( "The coordinates of %1 don't lie in the system %2 (extent %3, %4 to %5, %6): "
                        "the layer can't be shown in its place, and the project can't be saved with it." )
                      .arg( QDir::toNativeSeparators( file ), systemName( crs ) )
                      .arg( e.xMinimum(), 0, 'f', 2 ).arg( e.yMinimum(), 0, 'f', 2 ).arg( e.xMaximum(), 0, 'f', 2 ).arg( e.yMaximum(), 0, 'f', 2 );
  QStringList fitting;
  for ( const int code : systemsHolding( judgedExtent( layer ) ) )
  {
    const QgsCoordinateReferenceSystem other = QgsCoordinateReferenceSystem::fromEpsgId( code );
    if ( other != crs )
      fitting << QStringLiteral( "EPSG:%1 %2" ).arg( code ).arg( other.description() );
  }
  if ( !fitting.isEmpty() )
    warning += QLatin1Char( '\r' ) + gt( "The coordinates would lie in: %1" ).arg( fitting.join( QStringLiteral( ", " ) ) );
  return warning;
}

} // namespace vermo
