#include "map/VertexSnapper.h"

#include <qgspointlocator.h>
#include <qgsvectorlayer.h>

namespace vermo {

VertexSnapper::VertexSnapper() = default;
VertexSnapper::~VertexSnapper() = default;

void VertexSnapper::setLayers( const QList<QgsVectorLayer *> &layers, const QgsCoordinateReferenceSystem &mapCrs,
                               const QgsCoordinateTransformContext &context )
{
  if ( mapCrs != mCrs )
  {
    // Another system: every index holds the wrong coordinates.
    mIndexes.clear();
    mCrs = mapCrs;
    mContext = context;
    mIndexed = QgsRectangle();
  }
  std::map<QString, LayerIndex> kept;
  for ( QgsVectorLayer *layer : layers )
  {
    if ( !layer || !layer->isValid() )
      continue;
    auto old = mIndexes.find( layer->id() );
    if ( old != mIndexes.end() && old->second.layer == layer )
    {
      kept.emplace( layer->id(), std::move( old->second ) );
      continue;
    }
    LayerIndex index;
    index.layer = layer;
    const QgsRectangle *area = mIndexed.isEmpty() ? nullptr : &mIndexed;
    index.locator = std::make_unique<QgsPointLocator>( layer, mCrs, mContext, area );
    kept.emplace( layer->id(), std::move( index ) );
  }
  mIndexes = std::move( kept );
}

void VertexSnapper::setVisibleExtent( const QgsRectangle &extent )
{
  mVisible = extent;
  if ( !mIndexed.isEmpty() && mIndexed.contains( extent ) && extent.width() * 4 > mIndexed.width() )
    return;
  setIndexedArea();
}

void VertexSnapper::setIndexedArea()
{
  // Half a view's margin on every side: a small pan needs no new index, and
  // a view zoomed far in does not keep a wide one.
  mIndexed = mVisible;
  if ( !mIndexed.isEmpty() )
    mIndexed.grow( std::max( mVisible.width(), mVisible.height() ) / 2 );
  for ( auto &entry : mIndexes )
  {
    entry.second.locator->setExtent( mIndexed.isEmpty() ? nullptr : &mIndexed );
    entry.second.tooBig = false;
  }
}

std::optional<QgsPointXY> VertexSnapper::nearestVertex( const QgsPointXY &point, double tolerance )
{
  std::optional<QgsPointXY> best;
  double bestDistance = tolerance;
  for ( auto &entry : mIndexes )
  {
    LayerIndex &index = entry.second;
    if ( !index.layer || index.tooBig )
      continue;
    if ( !index.locator->hasIndex() && !index.locator->init( kMaxFeaturesPerLayer ) )
    {
      index.tooBig = true;
      continue;
    }
    const QgsPointLocator::Match match = index.locator->nearestVertex( point, tolerance );
    if ( match.isValid() && match.distance() <= bestDistance )
    {
      bestDistance = match.distance();
      best = match.point();
    }
  }
  return best;
}

} // namespace vermo
