#include "map/MapSources.h"

#include "map/WebUserOptions.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>
#include <qgsproviderregistry.h>

namespace vermo {

namespace {

// How deep sources that name other sources (a VRT naming a VRT) are followed
// before the answer is "ask".
constexpr int kMaxDepth = 8;
// A file that names other sources is a small text file; a larger one is not
// read through for them.
constexpr qint64 kMaxReferenceFileSize = 16 * 1024 * 1024;

// Anything in a source that reaches another machine: an address with a
// scheme other than file, a GDAL file system other than the archive readers,
// a Windows share, a service description that GDAL opens as a connection.
bool namesNetwork( const QString &text )
{
  static const QRegularExpression network(
    QStringLiteral( "(\\b(?!file:)[a-z][a-z0-9+.-]+://"
                    "|/vsi(?!zip/|gzip/|tar/|7z/|rar/)[a-z0-9_]+/"
                    "|(^|[\\s\"'>=])(\\\\\\\\|//)[^/\\\\\\s])" ),
    QRegularExpression::CaseInsensitiveOption );
  return network.match( text ).hasMatch();
}

// The source as written and every form percent-decoding makes of it, since
// a provider or GDAL may decode it before use.
QStringList decodedForms( const QString &source )
{
  QStringList forms { source };
  QString current = source;
  for ( int i = 0; i < 4; ++i )
  {
    const QString decoded = QUrl::fromPercentEncoding( current.toUtf8() );
    if ( decoded == current )
      break;
    forms << decoded;
    current = decoded;
  }
  return forms;
}

bool anyFormNamesNetwork( const QString &source )
{
  for ( const QString &form : decodedForms( source ) )
    if ( namesNetwork( form ) )
      return true;
  return false;
}

QString resolved( const QString &path, const QString &baseDir )
{
  if ( baseDir.isEmpty() || QDir::isAbsolutePath( path ) )
    return path;
  return QDir::cleanPath( QDir( baseDir ).absoluteFilePath( path ) );
}

bool fileIsLocal( const QString &path, const QString &baseDir, int depth );

// The sources a text file names for GDAL or OGR to open in its place (VRT
// datasets and layers), relative to the file's folder where they are relative.
bool referencesAreLocal( const QString &file, int depth )
{
  QFile f( file );
  if ( f.size() > kMaxReferenceFileSize || !f.open( QIODevice::ReadOnly ) )
    return true; // not a reference file; a provider reports what it can't read
  // The first element of an XML file says what it is.
  static const QRegularExpression root( QStringLiteral( "<([A-Za-z_][\\w.-]*)" ) );
  QString head = QString::fromUtf8( f.peek( 4096 ) );
  head.remove( QRegularExpression( QStringLiteral( "<\\?.*?\\?>|<!--.*?-->|<!DOCTYPE[^>]*>" ),
                                   QRegularExpression::DotMatchesEverythingOption ) );
  const QString element = head.trimmed().startsWith( '<' ) ? root.match( head ).captured( 1 ) : QString();
  // Service descriptions GDAL opens as a connection to a server.
  static const QStringList services { "GDAL_WMS", "GDAL_WCS", "GDAL_WMTS", "WMS_Capabilities", "WMT_MS_Capabilities",
                                      "Capabilities", "WCS_GDAL", "OGRWFSDataSource" };
  if ( services.contains( element, Qt::CaseInsensitive ) )
    return false;
  // Other files (data, GML, KML) name no source for GDAL to open in their place.
  if ( element.compare( QLatin1String( "VRTDataset" ), Qt::CaseInsensitive ) != 0
       && element.compare( QLatin1String( "OGRVRTDataSource" ), Qt::CaseInsensitive ) != 0 )
    return true;
  const QString text = QString::fromUtf8( f.readAll() );
  if ( anyFormNamesNetwork( text ) )
    return false;
  static const QRegularExpression reference(
    QStringLiteral( "<(SourceFilename|SrcDataSource|SourceDataset)\\b[^>]*>([^<]*)</\\1>" ) );
  const QString dir = QFileInfo( file ).absolutePath();
  for ( auto it = reference.globalMatch( text ); it.hasNext(); )
  {
    QString named = it.next().captured( 2 ).trimmed();
    named.replace( QLatin1String( "&amp;" ), QLatin1String( "&" ) );
    if ( !fileIsLocal( named, dir, depth + 1 ) )
      return false;
  }
  return true;
}

// A plain path on this machine (or inside an archive on it), and whatever
// such a file names in turn.
bool fileIsLocal( const QString &path, const QString &baseDir, int depth )
{
  if ( depth > kMaxDepth || path.trimmed().isEmpty() || anyFormNamesNetwork( path ) )
    return false;
  QString p = path.trimmed();
  if ( p.startsWith( QLatin1String( "file://" ), Qt::CaseInsensitive ) )
    p = QUrl( p ).toLocalFile();
  static const QRegularExpression archive( QStringLiteral( "^/vsi(zip|gzip|tar|7z|rar)/+\\{?" ), QRegularExpression::CaseInsensitiveOption );
  const QRegularExpressionMatch inArchive = archive.match( p );
  if ( inArchive.hasMatch() )
  {
    // What an archive holds is not read through here: a file in it that may
    // name other sources is asked about.
    static const QStringList namesOthers { "vrt", "xml", "wms", "wmts", "ovf" };
    return !namesOthers.contains( QFileInfo( p ).suffix().toLower() );
  }
  // A driver prefix ("PG:", "WMTS:", "EEDAI:") makes it a connection, not a
  // file; a drive letter is one character.
  static const QRegularExpression prefix( QStringLiteral( "^[A-Za-z0-9_]{2,}:" ) );
  if ( prefix.match( p ).hasMatch() || p.startsWith( QLatin1String( "/vsi" ), Qt::CaseInsensitive ) )
    return false;
  const QString file = resolved( p, baseDir );
  const QFileInfo info( file );
  // A file that is not there is reported as missing when the map is read.
  if ( !info.isFile() )
    return true;
  return referencesAreLocal( file, depth );
}

QString providerPath( const QString &provider, const QString &source )
{
  if ( provider == QLatin1String( "ogr" ) || provider == QLatin1String( "gdal" ) )
  {
    const QVariantMap parts = QgsProviderRegistry::instance()->decodeUri( provider, source );
    const QString path = parts.value( QStringLiteral( "path" ) ).toString();
    const QString vsi = parts.value( QStringLiteral( "vsiPrefix" ) ).toString();
    return vsi.isEmpty() ? path : vsi + path + parts.value( QStringLiteral( "vsiSuffix" ) ).toString();
  }
  if ( provider == QLatin1String( "delimitedtext" ) )
    return QUrl( source ).toLocalFile();
  if ( provider == QLatin1String( "spatialite" ) )
  {
    static const QRegularExpression dbname( QStringLiteral( "dbname='((?:[^'\\\\]|\\\\.)*)'" ) );
    return dbname.match( source ).captured( 1 );
  }
  return QString();
}

bool sourceIsLocal( const QString &provider, const QString &source, const QString &baseDir, int depth );

// A virtual layer passes when every layer it is made of passes; layers of
// the same map (layer_ref) are checked on their own.
bool virtualIsLocal( const QString &source, const QString &baseDir, int depth )
{
  const int question = source.indexOf( '?' );
  const QUrlQuery query( question < 0 ? source : source.mid( question + 1 ) );
  for ( const QString &layer : query.allQueryItemValues( QStringLiteral( "layer" ), QUrl::FullyEncoded ) )
  {
    const QStringList parts = layer.split( ':' );
    if ( parts.size() < 2 )
      return false;
    const QString provider = QUrl::fromPercentEncoding( parts.at( 0 ).toUtf8() );
    const QString inner = QUrl::fromPercentEncoding( parts.at( 1 ).toUtf8() );
    if ( !sourceIsLocal( provider, inner, baseDir, depth + 1 ) )
      return false;
  }
  return true;
}

bool sourceIsLocal( const QString &provider, const QString &source, const QString &baseDir, int depth )
{
  if ( depth > kMaxDepth )
    return false;
  const QString p = provider.toLower();
  if ( p == QLatin1String( "memory" ) )
    return true;
  if ( anyFormNamesNetwork( source ) )
    return false;
  if ( p == QLatin1String( "virtual" ) )
    return virtualIsLocal( source, baseDir, depth );
  static const QStringList fileProviders { "ogr", "gdal", "delimitedtext", "spatialite" };
  if ( !fileProviders.contains( p ) )
    return false;
  return fileIsLocal( providerPath( p, source ), baseDir, depth );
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

} // namespace

// A layer passes when it is local, or a web map on a server allowed for good.
static bool passes( const LayerEntry &e, const QString &projectDir )
{
  return MapSources::isLocal( e.provider, e.source, projectDir ) || WebUserOptions::isAllowed( e.provider, e.source );
}

bool MapSources::isLocal( const QString &provider, const QString &source, const QString &projectDir )
{
  return sourceIsLocal( provider, source, projectDir, 0 );
}

QStringList MapSources::remote( const QDomDocument &doc, const QString &projectDir )
{
  QStringList list;
  for ( const LayerEntry &e : layerEntries( doc ) )
    if ( !passes( e, projectDir ) )
      list << e.name + QStringLiteral( ": " ) + e.source;
  return list;
}

QStringList MapSources::remoteWebHosts( const QDomDocument &doc, const QString &projectDir )
{
  QStringList hosts;
  for ( const LayerEntry &e : layerEntries( doc ) )
    if ( !passes( e, projectDir ) )
    {
      const QString host = WebUserOptions::webHost( e.provider, e.source );
      if ( !host.isEmpty() && !hosts.contains( host ) )
        hosts << host;
    }
  return hosts;
}

QHash<QString, QString> MapSources::holdBackRemote( QDomDocument &doc, const QString &projectDir )
{
  QHash<QString, QString> held;
  for ( LayerEntry &e : layerEntries( doc ) )
  {
    if ( passes( e, projectDir ) )
      continue;
    QString text;
    QTextStream stream( &text );
    e.element.save( stream, 0 );
    held.insert( e.id, text );
    for ( const char *tag : { "provider", "datasource" } )
    {
      QDomElement child = e.element.firstChildElement( QString::fromLatin1( tag ) );
      while ( child.hasChildNodes() )
        child.removeChild( child.firstChild() );
    }
    // A file reader given no file: the layer reads nothing and stays
    // invalid, as a layer whose file is gone does.
    const QString type = e.element.attribute( QStringLiteral( "type" ) );
    const QString reader = type == QLatin1String( "raster" ) ? QStringLiteral( "gdal" )
                           : type == QLatin1String( "vector" ) ? QStringLiteral( "ogr" )
                           : type == QLatin1String( "mesh" )   ? QStringLiteral( "mdal" )
                                                               : QString();
    QDomElement provider = e.element.firstChildElement( QStringLiteral( "provider" ) );
    if ( provider.isNull() )
      provider = e.element.appendChild( doc.createElement( QStringLiteral( "provider" ) ) ).toElement();
    provider.appendChild( doc.createTextNode( reader ) );
  }
  return held;
}

void MapSources::resolveRelativePaths( QDomDocument &doc, const QString &projectDir )
{
  for ( LayerEntry &e : layerEntries( doc ) )
  {
    if ( !e.source.startsWith( QLatin1String( "./" ) ) && !e.source.startsWith( QLatin1String( "../" ) ) )
      continue;
    const int bar = e.source.indexOf( '|' );
    const QString file = bar < 0 ? e.source : e.source.left( bar );
    const QString rest = bar < 0 ? QString() : e.source.mid( bar );
    QDomElement source = e.element.firstChildElement( QStringLiteral( "datasource" ) );
    while ( source.hasChildNodes() )
      source.removeChild( source.firstChild() );
    source.appendChild( doc.createTextNode( QDir::cleanPath( QDir( projectDir ).absoluteFilePath( file ) ) + rest ) );
  }
}

} // namespace vermo
