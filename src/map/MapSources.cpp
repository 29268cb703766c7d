#include "map/MapSources.h"

#include <QDir>
#include <QDomDocument>
#include <QRegularExpression>

namespace vermo {

namespace {

// Providers that read files on this machine; any other talks to a server.
bool isLocalProvider( const QString &provider )
{
  static const QStringList local { "ogr", "gdal", "memory", "delimitedtext", "spatialite", "mdal", "pdal", "virtual" };
  return provider.isEmpty() || local.contains( provider, Qt::CaseInsensitive );
}

bool isRemoteSource( const QString &provider, const QString &source )
{
  static const QRegularExpression network(
    QStringLiteral( "(/vsi(curl|s3|gs|az|adls|oss|swift|webhdfs|hdfs)|\\b(https?|ftps?)://|^(WMS|WFS|WCS|PG|MSSQL|OCI|MySQL|CouchDB|ElasticSearch):|<GDAL_WMS)" ),
    QRegularExpression::CaseInsensitiveOption );
  return !isLocalProvider( provider ) || network.match( source ).hasMatch();
}

struct LayerEntry
{
    QDomElement element;
    QString id, name, provider, source;
};

QList<LayerEntry> layerEntries( const QDomDocument &doc )
{
  QList<LayerEntry> entries;
  const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
  for ( int i = 0; i < layers.size(); ++i )
  {
    LayerEntry e;
    e.element = layers.at( i ).toElement();
    e.id = e.element.firstChildElement( QStringLiteral( "id" ) ).text();
    e.name = e.element.firstChildElement( QStringLiteral( "layername" ) ).text();
    e.provider = e.element.firstChildElement( QStringLiteral( "provider" ) ).text();
    e.source = e.element.firstChildElement( QStringLiteral( "datasource" ) ).text();
    entries << e;
  }
  return entries;
}

void removeElements( QDomDocument &doc, const QString &tag, const QSet<QString> &ids )
{
  const QDomNodeList nodes = doc.elementsByTagName( tag );
  QList<QDomElement> doomed;
  for ( int i = 0; i < nodes.size(); ++i )
  {
    const QDomElement e = nodes.at( i ).toElement();
    if ( ids.contains( e.attribute( QStringLiteral( "id" ) ) ) || ( tag == QLatin1String( "item" ) && ids.contains( e.text() ) ) )
      doomed << e;
  }
  for ( QDomElement &e : doomed )
    e.parentNode().removeChild( e );
}

} // namespace

QStringList MapSources::remote( const QDomDocument &doc )
{
  QStringList list;
  for ( const LayerEntry &e : layerEntries( doc ) )
    if ( isRemoteSource( e.provider, e.source ) )
      list << e.name + QStringLiteral( ": " ) + e.source;
  return list;
}

void MapSources::leaveOutRemote( QDomDocument &doc, const QString &projectDir )
{
  QSet<QString> removed;
  for ( LayerEntry &e : layerEntries( doc ) )
  {
    if ( isRemoteSource( e.provider, e.source ) )
    {
      removed.insert( e.id );
      e.element.parentNode().removeChild( e.element );
      continue;
    }
    if ( e.source.startsWith( QLatin1String( "./" ) ) || e.source.startsWith( QLatin1String( "../" ) ) )
    {
      const int bar = e.source.indexOf( '|' );
      const QString file = bar < 0 ? e.source : e.source.left( bar );
      const QString rest = bar < 0 ? QString() : e.source.mid( bar );
      QDomElement source = e.element.firstChildElement( QStringLiteral( "datasource" ) );
      while ( source.hasChildNodes() )
        source.removeChild( source.firstChild() );
      source.appendChild( doc.createTextNode( QDir::cleanPath( QDir( projectDir ).absoluteFilePath( file ) ) + rest ) );
    }
  }
  for ( const char *tag : { "layer-tree-layer", "layer", "legendlayer", "item" } )
    removeElements( doc, QString::fromLatin1( tag ), removed );
}

} // namespace vermo
