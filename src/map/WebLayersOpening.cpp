#include "map/WebLayersOpening.h"

#include "base/Translation.h"
#include "map/WebLayerMaker.h"
#include "map/WebSource.h"

#include <QDomDocument>
#include <QTextStream>
#include <qgsdatasourceuri.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsreadwritecontext.h>

#include <memory>

namespace vermo {

namespace {

// The address of the web map that the stored layer \a element names.
QString storedAddress( const QDomElement &element )
{
  QgsDataSourceUri uri;
  uri.setEncodedUri( element.firstChildElement( QStringLiteral( "datasource" ) ).text() );
  return uri.param( QStringLiteral( "url" ) );
}

bool readsCapabilities( const QDomElement &element )
{
  if ( element.firstChildElement( QStringLiteral( "provider" ) ).text() != QLatin1String( WebSource::kProvider ) )
    return false;
  QgsDataSourceUri uri;
  uri.setEncodedUri( element.firstChildElement( QStringLiteral( "datasource" ) ).text() );
  return uri.param( QStringLiteral( "type" ) ) != QLatin1String( "xyz" );
}

} // namespace

WebLayersOpening::WebLayersOpening( QgsProject *project )
  : QObject( project ), mProject( project )
{
}

QHash<QString, QString> WebLayersOpening::takeOut( QDomDocument &doc )
{
  QHash<QString, QString> taken;
  const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
  for ( int i = 0; i < layers.size(); ++i )
  {
    QDomElement element = layers.at( i ).toElement();
    const QString id = element.firstChildElement( QStringLiteral( "id" ) ).text();
    if ( id.isEmpty() || !readsCapabilities( element ) )
      continue;
    QString text;
    QTextStream stream( &text );
    element.save( stream, 0 );
    taken.insert( id, text );
    // A file reader given no file: the stand-in reads nothing.
    for ( const char *tag : { "provider", "datasource" } )
    {
      QDomElement child = element.firstChildElement( QString::fromLatin1( tag ) );
      while ( child.hasChildNodes() )
        child.removeChild( child.firstChild() );
    }
    element.firstChildElement( QStringLiteral( "provider" ) ).appendChild( doc.createTextNode( QStringLiteral( "gdal" ) ) );
  }
  return taken;
}

WebLayersOpening *WebLayersOpening::start( QgsProject *project, const QHash<QString, QString> &entries )
{
  auto *opening = new WebLayersOpening( project );
  for ( auto it = entries.constBegin(); it != entries.constEnd(); ++it )
  {
    const QString id = it.key();
    const QString entry = it.value();
    auto *maker = new WebLayerMaker( opening );
    opening->mWaiting.insert( maker, id );
    const QPointer<QgsMapLayer> standIn = project->mapLayer( id );
    connect( maker, &WebLayerMaker::finished, opening, [opening, maker, id, standIn] { opening->made( maker, id, standIn ); } );
    maker->start( [entry]( QString *error ) -> std::unique_ptr<QgsMapLayer> {
      QDomDocument doc;
      doc.setContent( entry );
      auto layer = std::make_unique<QgsRasterLayer>();
      QgsReadWriteContext context;
      layer->readLayerXml( doc.documentElement(), context );
      if ( layer->isValid() )
        return layer;
      *error = gt( "The web map %1 can't be read: %2" )
                 .arg( WebSource::withoutSecrets( storedAddress( doc.documentElement() ) ), layer->error().summary() );
      return nullptr;
    } );
  }
  if ( entries.isEmpty() )
    opening->deleteLater();
  return opening;
}

void WebLayersOpening::made( WebLayerMaker *maker, const QString &id, QPointer<QgsMapLayer> standIn )
{
  std::unique_ptr<QgsMapLayer> layer = maker->takeLayer();
  const QString error = maker->error();
  mWaiting.remove( maker );
  maker->deleteLater();
  if ( mWaiting.isEmpty() )
    deleteLater();
  // The stand-in went meanwhile: nobody waits for the layer.
  if ( !standIn || mProject->mapLayer( id ) != standIn )
    return;
  if ( !layer )
  {
    emit layerFailed( id, error );
    return;
  }
  QgsLayerTreeGroup *root = mProject->layerTreeRoot();
  QgsLayerTreeLayer *entry = root->findLayer( id );
  QgsLayerTreeGroup *group = entry ? qobject_cast<QgsLayerTreeGroup *>( entry->parent() ) : nullptr;
  if ( !group )
    group = root;
  const int place = entry ? group->children().indexOf( entry ) : group->children().size();
  const bool shown = entry ? entry->itemVisibilityChecked() : true;
  // The stand-in's legend entry goes with it; the layer gets one at the same place.
  mProject->removeMapLayer( standIn );
  QgsMapLayer *added = mProject->addMapLayer( layer.release(), false );
  if ( !added )
    return;
  QgsLayerTreeLayer *placed = group->insertLayer( std::max( 0, place ), added );
  placed->setItemVisibilityChecked( shown );
  emit layerOpened( id );
}

} // namespace vermo
