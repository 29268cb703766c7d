#include "map/WebSource.h"

#include "base/Translation.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>
#include <qgsdatasourceuri.h>
#include <qgsmaplayer.h>

namespace vermo {

namespace {

bool isSecretParameter( const QString &name )
{
  static const QStringList names { QStringLiteral( "key" ), QStringLiteral( "apikey" ), QStringLiteral( "api_key" ),
                                   QStringLiteral( "token" ), QStringLiteral( "access_token" ) };
  return names.contains( name.toLower() );
}

// The query part of an address template: QUrl would mangle the braces.
struct Split
{
    QString head;  //!< up to and without '?'
    QString query; //!< after '?', may be empty
    bool hasQuery = false;
};

Split splitQuery( const QString &address )
{
  const int q = address.indexOf( QLatin1Char( '?' ) );
  if ( q < 0 )
    return Split { address, QString(), false };
  return Split { address.left( q ), address.mid( q + 1 ), true };
}

// The user info of "scheme://user:pass@host/...": its start and length, or -1.
std::pair<int, int> userInfo( const QString &head )
{
  const int scheme = head.indexOf( QLatin1String( "://" ) );
  if ( scheme < 0 )
    return { -1, 0 };
  const int start = scheme + 3;
  int end = head.indexOf( QLatin1Char( '/' ), start );
  if ( end < 0 )
    end = head.length();
  const int at = head.lastIndexOf( QLatin1Char( '@' ), end - 1 );
  if ( at < start )
    return { -1, 0 };
  return { start, at + 1 - start };
}

} // namespace

std::optional<WebSource> WebSource::fromSpec( const QString &spec, QString *error )
{
  const auto fail = [error]( const QString &why ) {
    if ( error )
      *error = why;
    return std::nullopt;
  };
  const int colon = spec.indexOf( QLatin1Char( ':' ) );
  const QString kindName = colon < 0 ? QString() : spec.left( colon ).toLower();
  WebSource s;
  if ( kindName == QLatin1String( "xyz" ) )
    s.kind = Kind::Xyz;
  else if ( kindName == QLatin1String( "wms" ) )
    s.kind = Kind::Wms;
  else if ( kindName == QLatin1String( "wmts" ) )
    s.kind = Kind::Wmts;
  else
    return fail( gt( "Unknown kind of web map \"%1\": give xyz:ADDRESS, wms:ADDRESS#layers=NAME or "
                     "wmts:ADDRESS#layer=NAME&tileMatrixSet=SET" )
                   .arg( kindName ) );
  s.url = spec.mid( colon + 1 ).trimmed();
  QUrlQuery choices;
  if ( s.kind != Kind::Xyz )
  {
    const int hash = s.url.indexOf( QLatin1Char( '#' ) );
    if ( hash >= 0 )
    {
      choices.setQuery( s.url.mid( hash + 1 ) );
      s.url = s.url.left( hash );
    }
  }
  const QString lower = s.url.toLower();
  if ( !lower.startsWith( QLatin1String( "http://" ) ) && !lower.startsWith( QLatin1String( "https://" ) ) )
    return fail( gt( "A web map's address must begin with http:// or https://: %1" ).arg( withoutSecrets( s.url ) ) );
  const auto choice = [&choices]( const char *name ) {
    return choices.queryItemValue( QLatin1String( name ), QUrl::FullyDecoded ).trimmed();
  };
  switch ( s.kind )
  {
    case Kind::Xyz:
      if ( !s.url.contains( QLatin1String( "{x}" ) ) || !s.url.contains( QLatin1String( "{z}" ) )
           || ( !s.url.contains( QLatin1String( "{y}" ) ) && !s.url.contains( QLatin1String( "{-y}" ) ) ) )
        return fail( gt( "An XYZ address needs {x}, {y} (or {-y}) and {z}: %1" ).arg( withoutSecrets( s.url ) ) );
      break;
    case Kind::Wms:
      s.layers = choice( "layers" ).split( QLatin1Char( ',' ), Qt::SkipEmptyParts );
      for ( QString &layer : s.layers )
        layer = layer.trimmed();
      s.crs = choice( "crs" );
      s.format = choice( "format" );
      if ( s.layers.isEmpty() )
        return fail( gt( "A WMS map needs its layers after the address: wms:ADDRESS#layers=NAME" ) );
      break;
    case Kind::Wmts:
      if ( !choice( "layer" ).isEmpty() )
        s.layers = QStringList { choice( "layer" ) };
      s.tileMatrixSet = choice( "tileMatrixSet" );
      s.format = choice( "format" );
      s.style = choice( "style" );
      if ( s.layers.isEmpty() || s.tileMatrixSet.isEmpty() )
        return fail( gt( "A WMTS map needs its layer and tile matrix set after the address: "
                         "wmts:ADDRESS#layer=NAME&tileMatrixSet=SET" ) );
      break;
  }
  if ( s.host().isEmpty() )
    return fail( gt( "A web map's address names no server: %1" ).arg( withoutSecrets( s.url ) ) );
  return s;
}

bool WebSource::isWebLayer( const QgsMapLayer &layer )
{
  return layer.providerType() == QLatin1String( kProvider );
}

std::optional<WebSource> WebSource::fromLayer( const QgsMapLayer &layer )
{
  if ( !isWebLayer( layer ) )
    return std::nullopt;
  QgsDataSourceUri uri;
  uri.setEncodedUri( layer.source() );
  WebSource s;
  s.url = uri.param( QStringLiteral( "url" ) );
  s.attribution = layer.attribution();
  if ( uri.param( QStringLiteral( "type" ) ) == QLatin1String( "xyz" ) )
  {
    bool ok = false;
    const int zMin = uri.param( QStringLiteral( "zmin" ) ).toInt( &ok );
    if ( ok )
      s.zMin = zMin;
    const int zMax = uri.param( QStringLiteral( "zmax" ) ).toInt( &ok );
    if ( ok )
      s.zMax = zMax;
    return s;
  }
  s.kind = uri.hasParam( QStringLiteral( "tileMatrixSet" ) ) ? Kind::Wmts : Kind::Wms;
  s.layers = uri.params( QStringLiteral( "layers" ) );
  s.crs = uri.param( QStringLiteral( "crs" ) );
  s.format = uri.param( QStringLiteral( "format" ) );
  s.tileMatrixSet = uri.param( QStringLiteral( "tileMatrixSet" ) );
  s.style = uri.param( QStringLiteral( "styles" ) );
  if ( s.url.isEmpty() || s.layers.isEmpty() )
    return std::nullopt;
  return s;
}

QString WebSource::providerSource() const
{
  QgsDataSourceUri uri;
  // QGIS's provider takes an address for WMTS only when it asks for WMTS
  // capabilities or names a file WMTSCapabilities.xml: any other it reads as
  // WMS, asking for WMS capabilities. A capabilities file of another name is
  // asked for with the parameters too, which a server of files passes over.
  QString address = url;
  if ( kind == Kind::Wmts && !url.section( QLatin1Char( '?' ), 0, 0 ).endsWith( QLatin1String( "/WMTSCapabilities.xml" ), Qt::CaseInsensitive ) )
    address = withParameters( url, { { QStringLiteral( "SERVICE" ), QStringLiteral( "WMTS" ) },
                                     { QStringLiteral( "REQUEST" ), QStringLiteral( "GetCapabilities" ) } } )
                .toString( QUrl::FullyEncoded );
  uri.setParam( QStringLiteral( "url" ), address );
  if ( kind == Kind::Xyz )
  {
    uri.setParam( QStringLiteral( "type" ), QStringLiteral( "xyz" ) );
    uri.setParam( QStringLiteral( "zmin" ), QString::number( zMin ) );
    uri.setParam( QStringLiteral( "zmax" ), QString::number( zMax ) );
    return QString::fromUtf8( uri.encodedUri() );
  }
  uri.setParam( QStringLiteral( "contextualWMSLegend" ), QStringLiteral( "0" ) );
  uri.setParam( QStringLiteral( "dpiMode" ), QStringLiteral( "7" ) );
  uri.setParam( QStringLiteral( "format" ), requestFormat() );
  uri.setParam( QStringLiteral( "layers" ), layers );
  if ( kind == Kind::Wms )
  {
    uri.setParam( QStringLiteral( "crs" ), requestCrs() );
    QStringList styles;
    for ( int i = 0; i < layers.size(); ++i )
      styles << QString();
    uri.setParam( QStringLiteral( "styles" ), styles );
  }
  else
  {
    uri.setParam( QStringLiteral( "crs" ), crs );
    uri.setParam( QStringLiteral( "styles" ), style );
    uri.setParam( QStringLiteral( "tileMatrixSet" ), tileMatrixSet );
  }
  return QString::fromUtf8( uri.encodedUri() );
}

QString WebSource::requestCrs() const
{
  return crs.isEmpty() ? QStringLiteral( "EPSG:3857" ) : crs;
}

QString WebSource::requestFormat() const
{
  return format.isEmpty() ? QStringLiteral( "image/png" ) : format;
}

QUrl WebSource::getMapUrl( double xMin, double yMin, double xMax, double yMax, int width, int height, bool northFirst ) const
{
  const auto number = []( double v ) { return QString::number( v, 'f', 6 ); };
  const QString box = northFirst ? QStringList { number( yMin ), number( xMin ), number( yMax ), number( xMax ) }.join( QLatin1Char( ',' ) )
                                 : QStringList { number( xMin ), number( yMin ), number( xMax ), number( yMax ) }.join( QLatin1Char( ',' ) );
  QStringList styles;
  for ( int i = 0; i < layers.size(); ++i )
    styles << QString();
  return withParameters( url, { { QStringLiteral( "SERVICE" ), QStringLiteral( "WMS" ) },
                                { QStringLiteral( "VERSION" ), QStringLiteral( "1.3.0" ) },
                                { QStringLiteral( "REQUEST" ), QStringLiteral( "GetMap" ) },
                                { QStringLiteral( "LAYERS" ), layers.join( QLatin1Char( ',' ) ) },
                                { QStringLiteral( "STYLES" ), styles.join( QLatin1Char( ',' ) ) },
                                { QStringLiteral( "CRS" ), requestCrs() },
                                { QStringLiteral( "BBOX" ), box },
                                { QStringLiteral( "WIDTH" ), QString::number( width ) },
                                { QStringLiteral( "HEIGHT" ), QString::number( height ) },
                                { QStringLiteral( "FORMAT" ), requestFormat() },
                                { QStringLiteral( "TRANSPARENT" ), QStringLiteral( "TRUE" ) } } );
}

QUrl WebSource::withParameters( const QString &address, const QList<QPair<QString, QString>> &parameters )
{
  Split s = splitQuery( address );
  QStringList kept;
  for ( const QString &part : s.query.split( QLatin1Char( '&' ), Qt::SkipEmptyParts ) )
  {
    const QString name = part.left( part.indexOf( QLatin1Char( '=' ) ) );
    const bool replaced = std::any_of( parameters.begin(), parameters.end(),
                                       [&name]( const QPair<QString, QString> &p ) { return p.first.compare( name, Qt::CaseInsensitive ) == 0; } );
    if ( !replaced )
      kept << part;
  }
  for ( const QPair<QString, QString> &p : parameters )
    kept << p.first + QLatin1Char( '=' ) + QString::fromUtf8( QUrl::toPercentEncoding( p.second, ":," ) );
  return QUrl( s.head + QLatin1Char( '?' ) + kept.join( QLatin1Char( '&' ) ) );
}

QString WebSource::userAgent()
{
  const QString homepage = QStringLiteral( VERMO_HOMEPAGE );
  const QString agent = QStringLiteral( "Vermo/" VERMO_VERSION );
  return homepage.isEmpty() ? agent : agent + QStringLiteral( " (+%1)" ).arg( homepage );
}

QString WebSource::defaultName() const
{
  return layers.isEmpty() ? host() : layers.join( QStringLiteral( ", " ) );
}

QUrl WebSource::tileUrl( qint64 x, qint64 y, int z ) const
{
  const qint64 rows = qint64( 1 ) << z;
  QString address = url;
  address.replace( QLatin1String( "{x}" ), QString::number( x ) );
  address.replace( QLatin1String( "{-y}" ), QString::number( rows - 1 - y ) );
  address.replace( QLatin1String( "{y}" ), QString::number( y ) );
  address.replace( QLatin1String( "{z}" ), QString::number( z ) );
  return QUrl( address );
}

QString WebSource::host() const
{
  QString filled = url;
  filled.replace( QRegularExpression( QStringLiteral( "\\{[^}]*\\}" ) ), QStringLiteral( "0" ) );
  return QUrl( filled ).host().toLower();
}

QString WebSource::withoutSecrets( const QString &address )
{
  Split s = splitQuery( address );
  const auto [start, length] = userInfo( s.head );
  if ( start >= 0 )
    s.head.remove( start, length );
  if ( !s.hasQuery )
    return s.head;
  QStringList parts = s.query.split( QLatin1Char( '&' ) );
  for ( QString &part : parts )
  {
    const int eq = part.indexOf( QLatin1Char( '=' ) );
    const QString name = QUrl::fromPercentEncoding( part.left( eq < 0 ? part.length() : eq ).toUtf8() );
    if ( eq >= 0 && isSecretParameter( name ) )
      part = part.left( eq + 1 ) + QStringLiteral( "***" );
  }
  return s.head + QLatin1Char( '?' ) + parts.join( QLatin1Char( '&' ) );
}

QStringList WebSource::secrets( const QString &address )
{
  QStringList found;
  const Split s = splitQuery( address );
  const auto [start, length] = userInfo( s.head );
  if ( start >= 0 )
  {
    const QString info = s.head.mid( start, length - 1 );
    for ( const QString &piece : info.split( QLatin1Char( ':' ) ) )
      if ( !piece.isEmpty() )
        found << piece;
  }
  for ( const QString &part : s.query.split( QLatin1Char( '&' ), Qt::SkipEmptyParts ) )
  {
    const int eq = part.indexOf( QLatin1Char( '=' ) );
    if ( eq >= 0 && isSecretParameter( QUrl::fromPercentEncoding( part.left( eq ).toUtf8() ) ) && eq + 1 < part.length() )
      found << part.mid( eq + 1 );
  }
  return found;
}

bool WebSource::forbidsBaking( const QString &host )
{
  const QString h = host.toLower();
  return h == QLatin1String( "tile.openstreetmap.org" ) || h.endsWith( QLatin1String( ".tile.openstreetmap.org" ) );
}

} // namespace vermo
