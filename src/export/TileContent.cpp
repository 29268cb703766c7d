#include "export/TileContent.h"

#include "base/Translation.h"

#include <qgsexception.h>
#include <stdexcept>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsrenderer.h>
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

/**
 * The features of \a layer drawn in the order of their ids, unless its style
 * orders them already. A source read through its spatial index hands out
 * the features of an area in an order that depends on the area, and where
 * features overlap the one drawn last shows: without a fixed order, a tile
 * cut from a block would differ from the same tile drawn alone far from any
 * tile border.
 */
void drawInIdOrder( QgsVectorLayer &layer )
{
  QgsFeatureRenderer *renderer = layer.renderer();
  if ( !renderer || renderer->orderByEnabled() )
    return;
  renderer->setOrderBy( QgsFeatureRequest::OrderBy( { QgsFeatureRequest::OrderByClause( QStringLiteral( "$id" ) ) } ) );
  renderer->setOrderByEnabled( true );
}

} // namespace

TileContent::TileContent( const QgsMapSettings &settings )
  : mSettings( settings )
{
  const QgsCoordinateReferenceSystem mercator = mSettings.destinationCrs();
  QList<QgsMapLayer *> layers;
  for ( QgsMapLayer *layer : mSettings.layers() )
  {
    if ( WebSource::isWebLayer( *layer ) )
    {
      const std::optional<WebSource> source = WebSource::fromLayer( *layer );
      if ( !source )
        throw std::runtime_error( gt( "The web map \"%1\" names no source that can be saved as tiles." )
                                    .arg( layer->name() )
                                    .toStdString() );
      // The map's layers come top first; the web maps are kept bottom first.
      mWebLayers.insert( mWebLayers.begin(), WebLayer { *source, layer->name(), layer->opacity() } );
      mDrawsEverywhere = true;
      continue;
    }
    auto *vector = qobject_cast<QgsVectorLayer *>( layer );
    if ( !vector )
    {
      // A picture is drawn from a copy of the run's own too: the map's
      // layer belongs to the window, which may draw it meanwhile.
      mDrawsEverywhere = true;
      std::unique_ptr<QgsMapLayer> copy( layer->clone() );
      if ( copy && copy->isValid() )
      {
        layers << copy.get();
        mOwnRasters.push_back( std::move( copy ) );
      }
      else
        layers << layer;
      continue;
    }
    // The run draws a layer of its own, so that the draw order can be set
    // without touching the map the window shows: an indexed copy, or the
    // same source opened again. A memory layer opened again is empty: it
    // is copied even when it has an index.
    std::unique_ptr<QgsVectorLayer> own;
    const bool inMemory = vector->providerType() == QLatin1String( "memory" );
    if ( inMemory || vector->hasSpatialIndex() != QgsFeatureSource::SpatialIndexPresent )
    {
      own = indexedCopy( *vector );
      mCopied += own != nullptr;
    }
    else
    {
      own.reset( vector->clone() );
      if ( own && own->featureCount() != vector->featureCount() )
        own.reset();
    }
    if ( own && own->isValid() )
    {
      drawInIdOrder( *own );
      vector = own.get();
      mOwnLayers.push_back( std::move( own ) );
    }
    layers << vector;
    Probe probe;
    probe.source = std::make_unique<QgsVectorLayerFeatureSource>( vector );
    probe.toLayer = QgsCoordinateTransform( mercator, vector->crs(), mSettings.transformContext() );
    probe.toLayer.setBallparkTransformsAreAppropriate( true );
    mProbes.push_back( std::move( probe ) );
  }
  mSettings.setLayers( layers );
  if ( !mWebLayers.empty() )
    mSettings.setBackgroundColor( Qt::transparent );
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
