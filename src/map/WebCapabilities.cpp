#include "map/WebCapabilities.h"

#include "base/Translation.h"
#include "map/WebCapabilitiesReader.h"
#include "map/WebSource.h"

#include <QDomDocument>
#include <QEventLoop>

namespace vermo {

namespace {

// Children of \a parent by local name, whatever their namespace prefix.
std::vector<QDomElement> children( const QDomElement &parent, const QString &name )
{
  std::vector<QDomElement> found;
  for ( QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement() )
    if ( e.localName() == name || e.tagName() == name || e.tagName().endsWith( QLatin1Char( ':' ) + name ) )
      found.push_back( e );
  return found;
}

QDomElement child( const QDomElement &parent, const QString &name )
{
  const std::vector<QDomElement> found = children( parent, name );
  return found.empty() ? QDomElement() : found.front();
}

QString text( const QDomElement &parent, const QString &name )
{
  return child( parent, name ).text().trimmed();
}

// A WMS Layer and the layers within it; systems are inherited downwards.
void readWmsLayer( const QDomElement &element, QStringList crs, std::vector<WebCapabilities::Layer> &layers )
{
  for ( const QString &tag : { QStringLiteral( "CRS" ), QStringLiteral( "SRS" ) } )
    for ( const QDomElement &c : children( element, tag ) )
      for ( const QString &code : c.text().split( QLatin1Char( ' ' ), Qt::SkipEmptyParts ) )
        if ( !crs.contains( code ) )
          crs << code;
  WebCapabilities::Layer layer;
  layer.name = text( element, QStringLiteral( "Name" ) );
  layer.title = text( element, QStringLiteral( "Title" ) );
  layer.crs = crs;
  layer.attribution = text( child( element, QStringLiteral( "Attribution" ) ), QStringLiteral( "Title" ) );
  if ( !layer.name.isEmpty() )
    layers.push_back( layer );
  for ( const QDomElement &inner : children( element, QStringLiteral( "Layer" ) ) )
    readWmsLayer( inner, crs, layers );
}

bool readWms( const QDomElement &root, WebCapabilities &caps, QString &error )
{
  const QDomElement capability = child( root, QStringLiteral( "Capability" ) );
  if ( capability.isNull() )
  {
    error = gt( "the answer is no WMS capabilities document" );
    return false;
  }
  caps.title = text( child( root, QStringLiteral( "Service" ) ), QStringLiteral( "Title" ) );
  const QDomElement getMap = child( child( capability, QStringLiteral( "Request" ) ), QStringLiteral( "GetMap" ) );
  for ( const QDomElement &f : children( getMap, QStringLiteral( "Format" ) ) )
    caps.mapFormats << f.text().trimmed();
  for ( const QDomElement &layer : children( capability, QStringLiteral( "Layer" ) ) )
    readWmsLayer( layer, QStringList(), caps.layers );
  return true;
}

bool readWmts( const QDomElement &root, WebCapabilities &caps, QString &error )
{
  const QDomElement contents = child( root, QStringLiteral( "Contents" ) );
  if ( contents.isNull() )
  {
    error = gt( "the answer is no WMTS capabilities document" );
    return false;
  }
  caps.title = text( child( root, QStringLiteral( "ServiceIdentification" ) ), QStringLiteral( "Title" ) );
  // The KVP address of GetTile, when the service names one.
  const QDomElement metadata = child( root, QStringLiteral( "OperationsMetadata" ) );
  for ( const QDomElement &operation : children( metadata, QStringLiteral( "Operation" ) ) )
  {
    if ( operation.attribute( QStringLiteral( "name" ) ) != QLatin1String( "GetTile" ) )
      continue;
    for ( const QDomElement &get : children( child( child( operation, QStringLiteral( "DCP" ) ), QStringLiteral( "HTTP" ) ),
                                             QStringLiteral( "Get" ) ) )
    {
      const QString encoding = text( child( child( get, QStringLiteral( "Constraint" ) ), QStringLiteral( "AllowedValues" ) ),
                                     QStringLiteral( "Value" ) );
      if ( encoding.isEmpty() || encoding.compare( QLatin1String( "KVP" ), Qt::CaseInsensitive ) == 0 )
      {
        caps.tileUrl = get.attribute( QStringLiteral( "xlink:href" ), get.attributeNS( QStringLiteral( "http://www.w3.org/1999/xlink" ), QStringLiteral( "href" ) ) );
        break;
      }
    }
  }
  for ( const QDomElement &element : children( contents, QStringLiteral( "Layer" ) ) )
  {
    WebCapabilities::Layer layer;
    layer.name = text( element, QStringLiteral( "Identifier" ) );
    layer.title = text( element, QStringLiteral( "Title" ) );
    for ( const QDomElement &f : children( element, QStringLiteral( "Format" ) ) )
      layer.formats << f.text().trimmed();
    for ( const QDomElement &s : children( element, QStringLiteral( "Style" ) ) )
    {
      const QString id = text( s, QStringLiteral( "Identifier" ) );
      if ( s.attribute( QStringLiteral( "isDefault" ) ) == QLatin1String( "true" ) )
        layer.styles.prepend( id );
      else
        layer.styles << id;
    }
    for ( const QDomElement &link : children( element, QStringLiteral( "TileMatrixSetLink" ) ) )
      layer.tileMatrixSets << text( link, QStringLiteral( "TileMatrixSet" ) );
    for ( const QDomElement &resource : children( element, QStringLiteral( "ResourceURL" ) ) )
      if ( resource.attribute( QStringLiteral( "resourceType" ) ) == QLatin1String( "tile" ) && layer.tileTemplate.isEmpty() )
        layer.tileTemplate = resource.attribute( QStringLiteral( "template" ) );
    if ( !layer.name.isEmpty() )
      caps.layers.push_back( layer );
  }
  for ( const QDomElement &element : children( contents, QStringLiteral( "TileMatrixSet" ) ) )
  {
    WebCapabilities::TileMatrixSet set;
    set.id = text( element, QStringLiteral( "Identifier" ) );
    set.crs = text( element, QStringLiteral( "SupportedCRS" ) );
    for ( const QDomElement &m : children( element, QStringLiteral( "TileMatrix" ) ) )
    {
      WebCapabilities::TileMatrix matrix;
      matrix.id = text( m, QStringLiteral( "Identifier" ) );
      matrix.scaleDenominator = text( m, QStringLiteral( "ScaleDenominator" ) ).toDouble();
      const QStringList corner = text( m, QStringLiteral( "TopLeftCorner" ) ).split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
      // Kept as written (the system's own axis order); WebTileGrid puts them east, north.
      matrix.left = corner.value( 0 ).toDouble();
      matrix.top = corner.value( 1 ).toDouble();
      matrix.tileWidth = text( m, QStringLiteral( "TileWidth" ) ).toInt();
      matrix.tileHeight = text( m, QStringLiteral( "TileHeight" ) ).toInt();
      matrix.matrixWidth = text( m, QStringLiteral( "MatrixWidth" ) ).toLongLong();
      matrix.matrixHeight = text( m, QStringLiteral( "MatrixHeight" ) ).toLongLong();
      if ( matrix.id.isEmpty() || matrix.scaleDenominator <= 0 || matrix.tileWidth <= 0 || matrix.tileHeight <= 0
           || matrix.matrixWidth <= 0 || matrix.matrixHeight <= 0 || corner.size() != 2 )
        continue;
      set.matrices.push_back( matrix );
    }
    if ( !set.id.isEmpty() && !set.matrices.empty() )
      caps.tileMatrixSets.push_back( set );
  }
  return true;
}

} // namespace

std::optional<WebCapabilities> WebCapabilities::parse( Service service, const QByteArray &document, QString *error )
{
  QDomDocument doc;
  QString why;
  int line = 0;
  if ( !doc.setContent( document, true, &why, &line ) )
  {
    if ( error )
      *error = gt( "the answer is no XML document (line %1: %2)" ).arg( line ).arg( why );
    return std::nullopt;
  }
  const QDomElement root = doc.documentElement();
  if ( root.localName().contains( QLatin1String( "Exception" ) ) )
  {
    if ( error )
      *error = gt( "the service answered with an error: %1" ).arg( root.text().simplified().left( 300 ) );
    return std::nullopt;
  }
  WebCapabilities caps;
  caps.service = service;
  const bool ok = service == Service::Wms ? readWms( root, caps, why ) : readWmts( root, caps, why );
  if ( !ok )
  {
    if ( error )
      *error = why;
    return std::nullopt;
  }
  return caps;
}

QUrl WebCapabilities::requestUrl( Service service, const QString &address )
{
  if ( service == Service::Wmts )
  {
    // A RESTful capabilities document is asked for as it is.
    const QString path = address.section( QLatin1Char( '?' ), 0, 0 );
    if ( path.endsWith( QLatin1String( ".xml" ), Qt::CaseInsensitive ) )
      return QUrl( address );
  }
  return WebSource::withParameters( address, { { QStringLiteral( "SERVICE" ), service == Service::Wms ? QStringLiteral( "WMS" ) : QStringLiteral( "WMTS" ) },
                                               { QStringLiteral( "REQUEST" ), QStringLiteral( "GetCapabilities" ) } } );
}

std::optional<WebCapabilities> WebCapabilities::fetch( Service service, const QString &address, int timeoutSeconds, QString *error )
{
  WebCapabilitiesReader reader;
  QEventLoop wait;
  QObject::connect( &reader, &WebCapabilitiesReader::finished, &wait, &QEventLoop::quit );
  reader.start( service, address, timeoutSeconds );
  if ( reader.isReading() )
    wait.exec( QEventLoop::ExcludeUserInputEvents );
  if ( !reader.capabilities() && error )
    *error = reader.error();
  return reader.capabilities();
}

const WebCapabilities::Layer *WebCapabilities::layer( const QString &name ) const
{
  for ( const Layer &l : layers )
    if ( l.name == name )
      return &l;
  return nullptr;
}

const WebCapabilities::TileMatrixSet *WebCapabilities::tileMatrixSet( const QString &id ) const
{
  for ( const TileMatrixSet &s : tileMatrixSets )
    if ( s.id == id )
      return &s;
  return nullptr;
}

} // namespace vermo
