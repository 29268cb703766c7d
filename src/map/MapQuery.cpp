/*
 * Answers questions about a project without changing it. The layer list comes from the layer
 * tree's drawing order, and vectorLayers(), vectorLayer() and locate() all build on it, so the top
 * layer is checked first. Extents and click searches convert between a layer's system and the
 * project's only when both are valid and differ. A layer whose conversion fails is skipped rather
 * than failing the whole answer.
 */
#include "map/MapQuery.h"

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

namespace vermo {

QgsRectangle MapQuery::fullExtent() const
{
  QgsRectangle full;
  // setMinimal() makes an inverted rectangle, so the first combined extent becomes the result as
  // it stands.
  full.setMinimal();
  const QgsCoordinateReferenceSystem mapCrs = mProject.crs();
  for ( QgsMapLayer *layer : layers() )
  {
    QgsRectangle e = layer->extent();
    if ( e.isNull() )
      continue;
    if ( mapCrs.isValid() && layer->crs().isValid() && layer->crs() != mapCrs )
    {
      try
      {
        e = QgsCoordinateTransform( layer->crs(), mapCrs, &mProject ).transformBoundingBox( e );
      }
      catch ( const QgsCsException & )
      {
        continue;
      }
    }
    full.combineExtentWith( e );
  }
  // If no layer contributed, the rectangle stays inverted with a negative width, and an empty
  // rectangle is returned.
  return full.isFinite() && full.width() >= 0 ? full : QgsRectangle();
}

QList<QgsMapLayer *> MapQuery::layers() const
{
  return mProject.layerTreeRoot()->layerOrder();
}

QList<QgsVectorLayer *> MapQuery::vectorLayers() const
{
  QList<QgsVectorLayer *> list;
  for ( QgsMapLayer *layer : layers() )
    if ( QgsVectorLayer *v = qobject_cast<QgsVectorLayer *>( layer ) )
      list << v;
  return list;
}

QgsVectorLayer *MapQuery::vectorLayer( const QString &name ) const
{
  for ( QgsVectorLayer *v : vectorLayers() )
    if ( v->name() == name )
      return v;
  return nullptr;
}

MapQuery::Located MapQuery::locate( const QgsPointXY &point, double tolerance ) const
{
  Located found;
  const QgsCoordinateReferenceSystem mapCrs = mProject.crs();
  const QgsGeometry at = QgsGeometry::fromPointXY( point );
  const QgsRectangle box( point.x() - tolerance, point.y() - tolerance, point.x() + tolerance, point.y() + tolerance );
  for ( QgsVectorLayer *layer : vectorLayers() )
  {
    QgsLayerTreeLayer *node = mProject.layerTreeRoot()->findLayer( layer );
    // A layer that has no node in the tree is still searched.
    if ( node && !node->isVisible() )
      continue;
    const bool transform = mapCrs.isValid() && layer->crs().isValid() && layer->crs() != mapCrs;
    try
    {
      QgsCoordinateTransform toMap;
      QgsRectangle rect = box;
      if ( transform )
      {
        toMap = QgsCoordinateTransform( layer->crs(), mapCrs, &mProject );
        // The search square is carried back into the layer's system so the request filters in the
        // layer's own coordinates. Each feature is then converted forward, so its distance is
        // measured in map units.
        rect = toMap.transformBoundingBox( box, Qgis::TransformDirection::Reverse );
      }
      QgsFeatureIterator it = layer->getFeatures( QgsFeatureRequest().setFilterRect( rect ) );
      QgsFeature f;
      // Starting at the tolerance admits only features within it. With tolerance 0.5, a feature at
      // exactly 0.5 is taken, and a later feature at an equal distance replaces an earlier one.
      double best = tolerance;
      while ( it.nextFeature( f ) )
      {
        QgsGeometry g = f.geometry();
        if ( g.isNull() )
          continue;
        if ( transform )
          g.transform( toMap );
        const double d = g.distance( at );
        if ( d >= 0 && d <= best )
        {
          best = d;
          found.layer = layer;
          found.feature = f;
        }
      }
    }
    catch ( const QgsCsException & )
    {
      continue;
    }
    // The search stops at the first visible layer with a hit, so a nearer feature in a lower layer
    // is never considered.
    if ( found.isValid() )
      return found;
  }
  return found;
}

QgsExpressionContext MapQuery::expressionContext( const QgsMapLayer &layer, const QgsProject *project )
{
  QgsExpressionContext context;
  context << QgsExpressionContextUtils::globalScope();
  if ( project )
    context << QgsExpressionContextUtils::projectScope( project );
  context << QgsExpressionContextUtils::layerScope( &layer );
  return context;
}

} // namespace vermo
