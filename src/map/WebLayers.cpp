#include "map/WebLayers.h"

#include "base/Translation.h"
#include "map/MapDocument.h"
#include "map/WebCapabilities.h"
#include "map/WebSource.h"
#include "map/WebUserOptions.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <qgsdatasourceuri.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsproviderregistry.h>
#include <qgsrasterlayer.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vermo {

namespace {

// Every form in which \a secret may stand in a saved source: as typed, and
// percent-encoded once or twice (a provider source encodes the address).
QStringList writtenForms( const QString &secret )
{
  const QString once = QString::fromUtf8( QUrl::toPercentEncoding( secret ) );
  const QString twice = QString::fromUtf8( QUrl::toPercentEncoding( once ) );
  QStringList forms { secret, once, twice };
  forms.removeDuplicates();
  return forms;
}

// The secrets of the web layers that \a doc names.
QStringList secretsIn( const QDomDocument &doc )
{
  QStringList found;
  const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
  for ( int i = 0; i < layers.size(); ++i )
  {
    const QDomElement layer = layers.at( i ).toElement();
    if ( layer.firstChildElement( QStringLiteral( "provider" ) ).text() != QLatin1String( WebSource::kProvider ) )
      continue;
    QgsDataSourceUri uri;
    uri.setEncodedUri( layer.firstChildElement( QStringLiteral( "datasource" ) ).text() );
    const QString address = uri.param( QStringLiteral( "url" ) );
    // This machine keeps them, to put them back when the map is opened here.
    WebUserOptions::rememberSecrets( address );
    for ( const QString &secret : WebSource::secrets( address ) )
      found << writtenForms( secret );
  }
  found.removeDuplicates();
  // Longest first, so that a secret inside another is not cut half-way.
  std::sort( found.begin(), found.end(), []( const QString &a, const QString &b ) { return a.length() > b.length(); } );
  return found;
}

// Only text that names an address is touched, so that a short secret can't
// change a layer's name or style.
QString cleaned( QString text, const QStringList &secrets )
{
  if ( !text.contains( QLatin1String( "url=" ) ) && !text.contains( QLatin1String( "://" ) ) )
    return text;
  for ( const QString &secret : secrets )
    text.replace( secret, QStringLiteral( "***" ) );
  return text;
}

void cleanNode( QDomNode node, const QStringList &secrets )
{
  for ( ; !node.isNull(); node = node.nextSibling() )
  {
    if ( node.isText() )
      node.setNodeValue( cleaned( node.nodeValue(), secrets ) );
    else if ( node.isElement() )
    {
      const QDomNamedNodeMap attributes = node.attributes();
      for ( int i = 0; i < attributes.size(); ++i )
      {
        QDomAttr a = attributes.item( i ).toAttr();
        a.setValue( cleaned( a.value(), secrets ) );
      }
      cleanNode( node.firstChild(), secrets );
    }
  }
}

} // namespace

bool WebLayers::providerAvailable()
{
  return QgsProviderRegistry::instance()->providerList().contains( QLatin1String( WebSource::kProvider ) );
}

QString WebLayers::missingProviderText()
{
  return gt( "Web maps can't be read: QGIS's provider \"wms\" is not installed (on Debian the package qgis-providers)." );
}

bool WebLayers::needsCapabilities( const WebSource &source )
{
  // QGIS's provider wants the tile matrix set's system: the capabilities say it.
  return source.kind == WebSource::Kind::Wmts && source.crs.isEmpty();
}

bool WebLayers::completeFromCapabilities( WebSource &source, const WebCapabilities &caps, QString *error )
{
  const WebCapabilities::TileMatrixSet *set = caps.tileMatrixSet( source.tileMatrixSet );
  const WebCapabilities::Layer *found = caps.layer( source.layers.value( 0 ) );
  if ( !found || !set )
  {
    if ( error )
      *error = gt( "The web map %1 has no layer \"%2\" with the tile matrix set \"%3\"" )
                 .arg( WebSource::withoutSecrets( source.url ), source.layers.value( 0 ), source.tileMatrixSet );
    return false;
  }
  source.crs = set->crs;
  if ( source.format.isEmpty() )
    source.format = found->formats.value( 0 );
  if ( source.style.isEmpty() )
    source.style = found->styles.value( 0 );
  if ( source.attribution.isEmpty() )
    source.attribution = found->attribution;
  return true;
}

QgsRasterLayer *WebLayers::add( MapDocument &map, const WebSource &source, const QString &name, QString *error )
{
  std::unique_ptr<QgsRasterLayer> layer = make( source, name, error );
  return layer ? place( map, std::move( layer ) ) : nullptr;
}

std::unique_ptr<QgsRasterLayer> WebLayers::make( const WebSource &source, const QString &name, QString *error )
{
  if ( !providerAvailable() )
  {
    if ( error )
      *error = missingProviderText();
    return nullptr;
  }
  WebSource complete = source;
  if ( needsCapabilities( complete ) )
  {
    const std::optional<WebCapabilities> caps
      = WebCapabilities::fetch( WebCapabilities::Service::Wmts, complete.url, kCapabilitiesTimeoutSeconds, error );
    if ( !caps || !completeFromCapabilities( complete, *caps, error ) )
      return nullptr;
  }
  const QString shown = name.isEmpty() ? complete.defaultName() : name;
  auto layer = std::make_unique<QgsRasterLayer>( complete.providerSource(), shown, QLatin1String( WebSource::kProvider ) );
  if ( !layer->isValid() )
  {
    if ( error )
      *error = gt( "The web map %1 can't be read: %2" )
                 .arg( WebSource::withoutSecrets( complete.url ), layer->error().summary() );
    return nullptr;
  }
  if ( !complete.attribution.isEmpty() )
    layer->setAttribution( complete.attribution );
  return layer;
}

QgsRasterLayer *WebLayers::place( MapDocument &map, std::unique_ptr<QgsRasterLayer> layer )
{
  QgsProject &project = *map.project();
  QgsRasterLayer *added = layer.release();
  project.addMapLayer( added, false );
  // Below the file layers: the web map is the background of the drawing.
  QgsLayerTreeGroup *root = project.layerTreeRoot();
  root->insertLayer( root->children().size(), added );
  return added;
}

void WebLayers::removeSecrets( const QString &path )
{
  QFile in( path );
  if ( !in.open( QIODevice::ReadOnly ) )
    throw std::runtime_error( ( gt( "Can't read the map project %1: " ).arg( path ) + in.errorString() ).toStdString() );
  QDomDocument doc;
  if ( !doc.setContent( &in ) )
    throw std::runtime_error( gt( "Can't read the map project %1: " ).arg( path ).toStdString() );
  in.close();
  const QStringList secrets = secretsIn( doc );
  if ( secrets.isEmpty() )
    return;
  cleanNode( doc.documentElement(), secrets );
  QSaveFile out( path );
  if ( !out.open( QIODevice::WriteOnly ) || out.write( doc.toByteArray( 2 ) ) < 0 || !out.commit() )
    throw std::runtime_error( ( gt( "Can't write the map project %1: " ).arg( path ) + out.errorString() ).toStdString() );
}

} // namespace vermo
