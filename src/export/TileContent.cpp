#include "export/TileContent.h"

#include <qgsexception.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsmaplayerstyle.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerfeatureiterator.h>

namespace vermo {

namespace {

//! \a layer's features in a memory layer with a spatial index, drawn as \a layer is.
std::unique_ptr<QgsVectorLayer> indexedCopy( QgsVectorLayer &layer )
{
  std::unique_ptr<QgsVectorLayer> copy( layer.materialize( QgsFeatureRequest() ) );
  if ( !copy || !copy->dataProvider() || !copy->dataProvider()->createSpatialIndex() )
    return nullptr;
  QgsMapLayerStyle style;
  style.readFromLayer( &layer );
  style.writeToLayer( copy.get() );
  copy->setName( layer.name() );
  return copy;
}

} // namespace

TileContent::TileContent( const QgsMapSettings &settings )
  : mSettings( settings )
{
  const QgsCoordinateReferenceSystem mercator = mSettings.destinationCrs();
  QList<QgsMapLayer *> layers;
  for ( QgsMapLayer *layer : mSettings.layers() )
  {
    auto *vector = qobject_cast<QgsVectorLayer *>( layer );
    if ( !vector )
    {
      mDrawsEverywhere = true;
      layers << layer;
      continue;
    }
    if ( vector->hasSpatialIndex() != QgsFeatureSource::SpatialIndexPresent )
    {
      if ( std::unique_ptr<QgsVectorLayer> copy = indexedCopy( *vector ) )
      {
        vector = copy.get();
        mCopies.push_back( std::move( copy ) );
      }
    }
    layers << vector;
    Probe probe;
    probe.source = std::make_unique<QgsVectorLayerFeatureSource>( vector );
    probe.toLayer = QgsCoordinateTransform( mercator, vector->crs(), mSettings.transformContext() );
    probe.toLayer.setBallparkTransformsAreAppropriate( true );
    mProbes.push_back( std::move( probe ) );
  }
  mSettings.setLayers( layers );
}

TileContent::~TileContent() = default;

bool TileContent::holdsFeature( const MercatorRect &rect, double pixelSide ) const
{
  if ( mDrawsEverywhere )
    return true;
  const double margin = kMarginPixels * pixelSide;
  const QgsRectangle wide( rect.xMin - margin, rect.yMin - margin, rect.xMax + margin, rect.yMax + margin );
  for ( const Probe &probe : mProbes )
  {
    QgsRectangle inLayer;
    try
    {
      inLayer = probe.toLayer.transformBoundingBox( wide );
    }
    catch ( const QgsCsException & )
    {
      return true; // can't tell: draw
    }
    QgsFeatureRequest request;
    request.setFilterRect( inLayer ).setNoAttributes().setLimit( 1 );
    QgsFeatureIterator it = probe.source->getFeatures( request );
    QgsFeature f;
    if ( it.nextFeature( f ) )
      return true;
  }
  return false;
}

} // namespace vermo
