#include "map/LayerPlacement.h"

#include "base/Translation.h"

#include <QDir>

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgslayertree.h>
#include <qgsmaplayer.h>
#include <qgsproject.h>

#include <cmath>

namespace vermo {

namespace {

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

} // namespace

bool LayerPlacement::fits( const QgsMapLayer &layer, const QgsCoordinateReferenceSystem &target, const QgsProject &project )
{
  const QgsRectangle extent = layer.extent();
  if ( extent.isNull() )
    return true;
  if ( !extent.isFinite() )
    return false;
  const QgsCoordinateReferenceSystem source = layer.crs().isValid() ? layer.crs() : project.crs();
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

QString LayerPlacement::problemInWgs84( const QgsProject &project )
{
  for ( QgsMapLayer *layer : project.layerTreeRoot()->layerOrder() )
  {
    if ( !layer || !layer->isValid() || fits( *layer, wgs84(), project ) )
      continue;
    const QgsCoordinateReferenceSystem crs = layer->crs().isValid() ? layer->crs() : project.crs();
    return gt( "The layer \"%1\" can't be placed in WGS 84: its coordinates don't lie in its system %2. "
               "Remove the layer or add it again in its true system." )
      .arg( layer->name(), systemName( crs ) );
  }
  return QString();
}

QString LayerPlacement::warningOnAdd( const QgsMapLayer &layer, const QString &file, const QgsProject &project )
{
  if ( fits( layer, project.crs(), project ) && fits( layer, wgs84(), project ) )
    return QString();
  const QgsRectangle e = layer.extent();
  return gt( "The coordinates of %1 don't lie in the system %2 (extent %3, %4 to %5, %6): "
             "the layer can't be shown in its place, and the project can't be saved with it." )
    .arg( QDir::toNativeSeparators( file ), systemName( layer.crs().isValid() ? layer.crs() : project.crs() ) )
    .arg( e.xMinimum(), 0, 'f', 2 ).arg( e.yMinimum(), 0, 'f', 2 ).arg( e.xMaximum(), 0, 'f', 2 ).arg( e.yMaximum(), 0, 'f', 2 );
}

} // namespace vermo
