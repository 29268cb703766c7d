#include "export/TileRenderer.h"

#include "base/Translation.h"
#include "base/GdalErrorCapture.h"

#include <QPainter>
#include <QRegularExpression>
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
  renderInto( s, QgsRectangle( b.xMin, b.yMin, b.xMax, b.yMax ), image );
}

void TileRenderer::renderInto( QgsMapSettings &s, const QgsRectangle &extent, QImage &image )
{
  s.setOutputSize( image.size() );
  s.setExtent( extent );

  image.fill( Qt::white );
  QPainter painter( &image );
  QgsMapRendererCustomPainterJob job( s, &painter );
  job.renderSynchronously();
  painter.end();

  const QString errors = errorText( job );
  if ( !errors.isEmpty() )
    throw std::runtime_error( errors.toStdString() );
}

QString TileRenderer::errorText( const QgsMapRendererJob &job )
{
  // GDAL's words for a block of a picture that can't be read, as QGIS
  // passes them on ("IReadBlock failed ...", "TIFFReadEncodedTile() failed",
  // "RasterIO error ...").
  static const QRegularExpression unreadable( QStringLiteral( "IReadBlock|ReadBlock failed|TIFFRead\\w*\\(\\)|RasterIO error" ),
                                              QRegularExpression::CaseInsensitiveOption );
  const QList<QgsMapLayer *> layers = job.mapSettings().layers();
  QStringList told; // layer ids, in the order their first error came
  QStringList lines;
  for ( const QgsMapRendererJob::Error &e : job.errors() )
  {
    if ( told.contains( e.layerID ) )
      continue;
    told << e.layerID;
    // Named as the user knows the layer (a run may draw layers of its own).
    QString name = e.layerID;
    for ( const QgsMapLayer *layer : layers )
      if ( layer->id() == e.layerID )
        name = layer->name();
    const QString reason = unreadable.match( e.message ).hasMatch()
                             ? gt( "its file is damaged, part of the picture can't be read" )
                             : GdalErrorCapture::userText( e.message );
    lines << gt( "The layer \"%1\" can't be drawn: %2" ).arg( name, reason );
  }
  return lines.join( QLatin1Char( '\n' ) );
}

} // namespace vermo
