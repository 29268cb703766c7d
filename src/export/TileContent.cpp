#include "export/TileContent.h"

#include "base/Translation.h"
#include "export/TileRasterProjector.h"

#include <qgsexception.h>
#include <stdexcept>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsfeedback.h>
#include <qgsmemoryproviderutils.h>
#include <qgsrenderer.h>
#include <qgsmaplayerstyle.h>
#include <qgsrasterlayer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerfeatureiterator.h>

namespace vermo {

namespace {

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

// A layer to be copied into memory with a spatial index, drawn as the map's
// layer is: what the copy is made of, taken from the map's layer.
struct TileContent::Sources::Copy
{
    std::unique_ptr<QgsVectorLayerFeatureSource> source;
    QgsFields fields;
    QgsWkbTypes::Type wkbType = QgsWkbTypes::Unknown;
    QgsCoordinateReferenceSystem crs;
    QString name;
    QgsMapLayerStyle style;

    /**
     * The features in a memory layer with a spatial index, in the order the
     * map's layer gives them (so with the same ids as a copy the layer made
     * itself). None when \a feedback was cancelled or the copy failed;
     * \a cancelled tells which.
     */
    std::unique_ptr<QgsVectorLayer> indexedCopy( QgsFeedback *feedback, bool &cancelled );
};

std::unique_ptr<QgsVectorLayer> TileContent::Sources::Copy::indexedCopy( QgsFeedback *feedback, bool &cancelled )
{
  std::unique_ptr<QgsVectorLayer> layer( QgsMemoryProviderUtils::createMemoryLayer( name, fields, wkbType, crs ) );
  if ( !layer || !layer->dataProvider() )
    return nullptr;
  QgsFeatureIterator it = source->getFeatures( QgsFeatureRequest() );
  QgsFeature f;
  for ( qint64 n = 1; it.nextFeature( f ); ++n )
  {
    if ( n % 1000 == 0 && feedback && feedback->isCanceled() ) // Cancel is looked at every thousand features
    {
      cancelled = true;
      return nullptr;
    }
    if ( !layer->dataProvider()->addFeature( f, QgsFeatureSink::FastInsert ) )
      return nullptr;
  }
  if ( !layer->dataProvider()->createSpatialIndex() )
    return nullptr;
  if ( feedback && feedback->isCanceled() )
  {
    cancelled = true;
    return nullptr;
  }
  style.writeToLayer( layer.get() );
  layer->setName( name );
  return layer;
}

TileContent::Sources::Sources( const QgsMapSettings &settings )
  : mSettings( settings )
{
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
    Slot slot;
    slot.layer = layer;
    auto *vector = qobject_cast<QgsVectorLayer *>( layer );
    if ( !vector )
    {
      // A picture is drawn from a copy of the run's own too: the map's
      // layer belongs to the window, which may draw it meanwhile.
      mDrawsEverywhere = true;
      std::unique_ptr<QgsMapLayer> copy( layer->clone() );
      if ( copy && copy->isValid() )
      {
        if ( auto *raster = qobject_cast<QgsRasterLayer *>( copy.get() ) )
          TileRasterProjector::install( *raster, mSettings.transformContext() );
        slot.own = std::move( copy );
      }
      mSlots.push_back( std::move( slot ) );
      continue;
    }
    // The run draws a layer of its own, so that the draw order can be set
    // without touching the map the window shows: an indexed copy, or the
    // same source opened again. A memory layer opened again is empty: it
    // is copied even when it has an index.
    slot.vector = true;
    const bool inMemory = vector->providerType() == QLatin1String( "memory" );
    if ( inMemory || vector->hasSpatialIndex() != QgsFeatureSource::SpatialIndexPresent )
    {
      slot.copy = std::make_unique<Copy>();
      slot.copy->source = std::make_unique<QgsVectorLayerFeatureSource>( vector );
      slot.copy->fields = vector->fields();
      slot.copy->wkbType = vector->wkbType();
      slot.copy->crs = vector->crs();
      slot.copy->name = vector->name();
      slot.copy->style.readFromLayer( vector );
    }
    else
    {
      std::unique_ptr<QgsVectorLayer> own( vector->clone() );
      if ( own && own->featureCount() == vector->featureCount() && own->isValid() )
      {
        drawInIdOrder( *own );
        slot.own = std::move( own );
      }
    }
    mSlots.push_back( std::move( slot ) );
  }
}

TileContent::Sources::Sources( Sources && ) = default;
TileContent::Sources::~Sources() = default;

TileContent::TileContent( const QgsMapSettings &settings )
  : TileContent( Sources( settings ), nullptr )
{
}

std::shared_ptr<const TileContent> TileContent::make( Sources &&sources, QgsFeedback *feedback )
{
  std::shared_ptr<const TileContent> content( new TileContent( std::move( sources ), feedback ) );
  return content->mCancelled ? nullptr : content;
}

TileContent::TileContent( Sources &&sources, QgsFeedback *feedback )
  : mSettings( sources.mSettings ), mWebLayers( std::move( sources.mWebLayers ) ), mDrawsEverywhere( sources.mDrawsEverywhere )
{
  const QgsCoordinateReferenceSystem mercator = mSettings.destinationCrs();
  QList<QgsMapLayer *> layers;
  for ( Sources::Slot &slot : sources.mSlots )
  {
    if ( !slot.vector )
    {
      if ( slot.own )
      {
        layers << slot.own.get();
        mOwnRasters.push_back( std::move( slot.own ) );
      }
      else
        layers << slot.layer;
      continue;
    }
    QgsVectorLayer *vector = nullptr;
    if ( slot.copy )
    {
      std::unique_ptr<QgsVectorLayer> copy = slot.copy->indexedCopy( feedback, mCancelled );
      if ( mCancelled )
        return;
      if ( copy && copy->isValid() )
      {
        ++mCopied;
        drawInIdOrder( *copy );
        slot.own = std::move( copy );
      }
    }
    if ( slot.own )
    {
      vector = static_cast<QgsVectorLayer *>( slot.own.get() );
      mOwnLayers.emplace_back( static_cast<QgsVectorLayer *>( slot.own.release() ) );
    }
    else
      vector = static_cast<QgsVectorLayer *>( slot.layer ); // drawn as the map has it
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
