#include "export/TileRenderer.h"

#include <QPainter>
#include <qgscoordinatereferencesystem.h>
#include <qgslayertree.h>
#include <qgsmaprenderercustompainterjob.h>
#include <qgsproject.h>

#include <stdexcept>

namespace vermo {

QgsMapSettings TileRenderer::mapSettings( const QgsProject &project )
{
  QList<QgsMapLayer *> layers;
  const QgsLayerTree *root = project.layerTreeRoot();
  for ( QgsMapLayer *layer : root->layerOrder() )
  {
    const QgsLayerTreeLayer *node = root->findLayer( layer );
    if ( node && node->isVisible() && layer->isValid() )
      layers << layer;
  }

  QgsMapSettings s;
  s.setLayers( layers );
  s.setDestinationCrs( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ) );
  s.setTransformContext( project.transformContext() );
  s.setEllipsoid( project.ellipsoid() );
  s.setLabelingEngineSettings( project.labelingEngineSettings() );
  s.setPathResolver( project.pathResolver() );
  s.setOutputSize( QSize( TileGrid::kTileSize, TileGrid::kTileSize ) );
  s.setOutputDpi( 96 );
  s.setBackgroundColor( Qt::white );
  s.setOutputImageFormat( QImage::Format_ARGB32_Premultiplied );
  s.setFlag( Qgis::MapSettingsFlag::DrawSelection, false );
  s.setFlag( Qgis::MapSettingsFlag::DrawEditingInfo, false );
  return s;
}

TileRenderer::TileRenderer( const QgsMapSettings &settings )
  : mSettings( settings )
  , mImage( TileGrid::kTileSize, TileGrid::kTileSize, QImage::Format_ARGB32_Premultiplied )
{
}

const QImage &TileRenderer::render( const TileId &t )
{
  renderInto( mSettings, t, mImage );
  return mImage;
}

void TileRenderer::renderInto( QgsMapSettings &s, const TileId &t, QImage &image )
{
  const MercatorRect b = TileGrid::bounds( t );
  s.setExtent( QgsRectangle( b.xMin, b.yMin, b.xMax, b.yMax ) );

  image.fill( Qt::white );
  QPainter painter( &image );
  QgsMapRendererCustomPainterJob job( s, &painter );
  job.renderSynchronously();
  painter.end();

  const QgsMapRendererJob::Errors errors = job.errors();
  if ( !errors.isEmpty() )
  {
    QStringList messages;
    for ( const QgsMapRendererJob::Error &e : errors )
      messages << e.layerID + QStringLiteral( ": " ) + e.message;
    throw std::runtime_error( messages.join( QLatin1Char( '\n' ) ).toStdString() );
  }
}

} // namespace vermo
