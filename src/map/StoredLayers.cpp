#include "map/StoredLayers.h"

#include "map/CollectionLayers.h"
#include "map/DxfLayers.h"
#include "base/GdalErrorCapture.h"
#include "map/LayerReader.h"
#include "map/MapError.h"
#include "base/Progress.h"
#include "base/Translation.h"

#include <QDir>
#include <QFileInfo>

#include <qgsproject.h>
#include <qgsproviderregistry.h>
#include <qgsvectorlayer.h>

#include <memory>
#include <vector>

namespace vermo {

StoredLayers StoredLayers::check( QgsProject &project, const QSet<QString> &notLoaded )
{
  StoredLayers stored;
  for ( QgsMapLayer *layer : project.mapLayers() )
  {
    if ( notLoaded.contains( layer->id() ) )
      continue;
    const QString file = LayerReader::sourceFile( layer );
    if ( !file.isEmpty() && !QFileInfo::exists( file ) && ( LayerReader::isMemoryCopy( layer ) || !layer->isValid() ) )
    {
      stored.notFound << QDir::toNativeSeparators( file );
      if ( LayerReader::isMemoryCopy( layer ) )
        stored.unavailableCopies.insert( layer->id() );
      continue;
    }
    if ( DxfLayers::isDxfLayer( layer ) )
    {
      stored.drawings[file] << qobject_cast<QgsVectorLayer *>( layer );
    }
    else if ( !layer->isValid() )
    {
      stored.missing << file;
      stored.broken << layer->id();
    }
    else if ( CollectionLayers::isCollectionLayer( layer ) )
    {
      try
      {
        CollectionLayers::refill( qobject_cast<QgsVectorLayer *>( layer ) );
      }
      catch ( const MapError &e )
      {
        stored.missing << file + QStringLiteral( " (" ) + e.message() + ')';
        stored.broken << layer->id();
      }
    }
    else if ( layer->providerType() == QLatin1String( "ogr" ) )
    {
      // A file damaged since the map was saved is left out, not half shown.
      try
      {
        GdalErrorCapture quiet;
        const QVariantMap parts = QgsProviderRegistry::instance()->decodeUri( layer->providerType(), layer->source() );
        LayerReader::checkVectorFile( file, parts.value( QStringLiteral( "layerName" ) ).toString() );
      }
      catch ( const MapError &e )
      {
        stored.missing << file + QStringLiteral( " (" ) + e.message() + ')';
        stored.broken << layer->id();
      }
    }
  }
  return stored;
}

void StoredLayers::refillDrawings( const JobRunner &runJob, const DxfReader &dxfReader, bool wholeOrNothing )
{
  // The drawings are read off the map's thread, through the same job as an
  // added layer: a large drawing keeps the window drawing, and its Cancel
  // leaves the drawings not yet read as unavailable layers (or, for a map
  // being added, adds nothing).
  struct DrawingRead
  {
      QString file;
      QList<QgsVectorLayer *> layers;
      std::unique_ptr<DxfLayers::Refill> refill;
      QString error;
      bool read = false;
  };
  std::vector<DrawingRead> drawingReads;
  for ( auto it = drawings.constBegin(); it != drawings.constEnd(); ++it )
    drawingReads.push_back( { it.key(), it.value(), std::make_unique<DxfLayers::Refill>( it.value() ), QString(), false } );
  bool drawingsCancelled = false;
  if ( !drawingReads.empty() )
  {
    Progress progress;
    runJob( gt( "Reading %1" ).arg( QFileInfo( drawingReads.front().file ).fileName() ), progress, [&] {
      for ( DrawingRead &drawing : drawingReads )
      {
        progress.show( gt( "Reading %1" ).arg( QFileInfo( drawing.file ).fileName() ) );
        try
        {
          drawing.refill->read( drawing.file, &progress, dxfReader );
          drawing.read = true;
        }
        catch ( const MapCancelled & )
        {
          drawingsCancelled = true;
          return;
        }
        catch ( const MapError &e )
        {
          drawing.error = e.message();
        }
      }
    } );
  }
  if ( drawingsCancelled && wholeOrNothing )
    throw MapCancelled();
  for ( DrawingRead &drawing : drawingReads )
  {
    if ( drawing.read )
      drawing.refill->apply();
    else if ( !drawing.error.isEmpty() )
    {
      missing << drawing.file + QStringLiteral( " (" ) + drawing.error + ')';
      for ( QgsVectorLayer *layer : qAsConst( drawing.layers ) )
        broken << layer->id();
    }
    else
    {
      // Cancelled before its turn: kept as it is stored, read again from the legend.
      notRead << QDir::toNativeSeparators( drawing.file );
      for ( QgsVectorLayer *layer : qAsConst( drawing.layers ) )
        unavailableCopies.insert( layer->id() );
    }
  }
}

QString StoredLayers::message() const
{
  QStringList messages;
  if ( !notFound.isEmpty() )
    messages << gt( "These map files were not found; their layers are kept, greyed in the legend, and left out of the map "
                    "until they are shown the file's new place (the layer's menu in the legend):" )
                  + QLatin1Char( '\r' ) + notFound.join( QLatin1Char( '\r' ) );
  if ( !missing.isEmpty() )
    messages << gt( "These map files were not found and are left out:" ) + QLatin1Char( '\r' )
                  + missing.join( QLatin1Char( '\r' ) );
  if ( !notRead.isEmpty() )
    messages << gt( "Reading the map was cancelled. These drawings are kept, greyed in the legend, and left out of the "
                    "map until they are read again (the layer's menu in the legend):" )
                  + QLatin1Char( '\r' ) + notRead.join( QLatin1Char( '\r' ) );
  return messages.join( QStringLiteral( "\r\r" ) );
}

} // namespace vermo
