#include "map/WebUserOptions.h"

#include "base/DataDir.h"
#include "base/IniFile.h"
#include "map/WebSource.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <algorithm>
#include <qgsdatasourceuri.h>

namespace vermo {

namespace {

const QString kSection = QStringLiteral( "Web" );
const QString kSecretsSection = QStringLiteral( "Web secrets" );
const QString kAllowedKey = QStringLiteral( "allowed_hosts" );

QString optionsPath()
{
  return DataDir::file( QStringLiteral( "options.ini" ) );
}

QString keyOf( const QString &maskedAddress )
{
  return QString::fromLatin1( QCryptographicHash::hash( maskedAddress.toUtf8(), QCryptographicHash::Sha1 ).toHex() );
}

} // namespace

QString WebUserOptions::webHost( const QString &provider, const QString &source )
{
  if ( provider != QLatin1String( WebSource::kProvider ) )
    return QString();
  QgsDataSourceUri uri;
  uri.setEncodedUri( source );
  WebSource s;
  s.url = uri.param( QStringLiteral( "url" ) );
  const QString lower = s.url.toLower();
  if ( !lower.startsWith( QLatin1String( "http://" ) ) && !lower.startsWith( QLatin1String( "https://" ) ) )
    return QString();
  return s.host();
}

bool WebUserOptions::isAllowed( const QString &provider, const QString &source )
{
  const QString host = webHost( provider, source );
  return !host.isEmpty() && allowedHosts().contains( host );
}

QStringList WebUserOptions::allowedHosts()
{
  QStringList hosts;
  for ( const QString &h : IniFile( optionsPath() ).readString( kSection, kAllowedKey ).split( QLatin1Char( ',' ), Qt::SkipEmptyParts ) )
    hosts << h.trimmed().toLower();
  return hosts;
}

void WebUserOptions::allowHosts( const QStringList &hosts )
{
  QStringList all = allowedHosts();
  for ( const QString &h : hosts )
    if ( !h.isEmpty() && !all.contains( h.toLower() ) )
      all << h.toLower();
  IniFile( optionsPath() ).writeString( kSection, kAllowedKey, all.join( QLatin1Char( ',' ) ) );
}

QString WebUserOptions::masked( const QString &address )
{
  QStringList secrets = WebSource::secrets( address );
  std::sort( secrets.begin(), secrets.end(), []( const QString &a, const QString &b ) { return a.length() > b.length(); } );
  QString text = address;
  for ( const QString &secret : secrets )
    text.replace( secret, QStringLiteral( "***" ) );
  return text;
}

void WebUserOptions::rememberSecrets( const QString &address )
{
  if ( WebSource::secrets( address ).isEmpty() )
    return;
  IniFile ini( optionsPath() );
  const QString key = keyOf( masked( address ) );
  if ( ini.readString( kSecretsSection, key ) != address )
    ini.writeString( kSecretsSection, key, address );
}

void WebUserOptions::restoreSecrets( QDomDocument &doc )
{
  const IniFile ini( optionsPath() );
  const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
  for ( int i = 0; i < layers.size(); ++i )
  {
    QDomElement layer = layers.at( i ).toElement();
    if ( layer.firstChildElement( QStringLiteral( "provider" ) ).text().trimmed() != QLatin1String( WebSource::kProvider ) )
      continue;
    QDomElement source = layer.firstChildElement( QStringLiteral( "datasource" ) );
    QgsDataSourceUri uri;
    uri.setEncodedUri( source.text() );
    const QString address = uri.param( QStringLiteral( "url" ) );
    if ( !address.contains( QLatin1String( "***" ) ) )
      continue;
    const QString kept = ini.readString( kSecretsSection, keyOf( address ) );
    if ( kept.isEmpty() || masked( kept ) != address )
      continue;
    uri.removeParam( QStringLiteral( "url" ) );
    uri.setParam( QStringLiteral( "url" ), kept );
    while ( source.hasChildNodes() )
      source.removeChild( source.firstChild() );
    source.appendChild( doc.createTextNode( QString::fromUtf8( uri.encodedUri() ) ) );
  }
}

} // namespace vermo
