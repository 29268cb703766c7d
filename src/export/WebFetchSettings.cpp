#include "export/WebFetchSettings.h"

#include "base/IniFile.h"

#include <QDir>
#include <QStandardPaths>

namespace vermo {

WebFetchSettings WebFetchSettings::fromOptions( const QString &iniPath )
{
  WebFetchSettings s;
  const IniFile ini( iniPath );
  const QString section = QStringLiteral( "Web" );
  const auto positive = [&]( const char *key, auto fallback ) {
    bool ok = false;
    const double v = ini.readString( section, QLatin1String( key ) ).trimmed().toDouble( &ok );
    return ok && v > 0 ? static_cast<decltype( fallback )>( v ) : fallback;
  };
  s.timeoutSeconds = positive( "timeout", s.timeoutSeconds );
  s.tries = positive( "tries", s.tries );
  s.connectionsPerHost = positive( "connections", s.connectionsPerHost );
  s.requestsPerSecond = positive( "rate", s.requestsPerSecond );
  s.cacheBytes = positive( "cache_size", s.cacheBytes );
  s.freshDays = positive( "cache_days", s.freshDays );
  s.cacheFolder = ini.readString( section, QStringLiteral( "cache_folder" ) ).trimmed();
  return s;
}

bool WebFetchSettings::writeToOptions( const QString &iniPath, QString *error ) const
{
  IniFile ini( iniPath );
  ini.setDeferred( true );
  const QString section = QStringLiteral( "Web" );
  ini.writeString( section, QStringLiteral( "timeout" ), QString::number( timeoutSeconds ) );
  ini.writeString( section, QStringLiteral( "tries" ), QString::number( tries ) );
  ini.writeString( section, QStringLiteral( "connections" ), QString::number( connectionsPerHost ) );
  ini.writeString( section, QStringLiteral( "rate" ), QString::number( requestsPerSecond ) );
  ini.writeString( section, QStringLiteral( "cache_folder" ), cacheFolder );
  ini.writeString( section, QStringLiteral( "cache_size" ), QString::number( cacheBytes ) );
  ini.writeString( section, QStringLiteral( "cache_days" ), QString::number( freshDays ) );
  if ( ini.flush() )
    return true;
  if ( error )
    *error = ini.error();
  return false;
}

QString WebFetchSettings::cacheFolderInUse() const
{
  if ( !cacheFolder.isEmpty() )
    return cacheFolder;
  return QDir( QStandardPaths::writableLocation( QStandardPaths::GenericCacheLocation ) ).filePath( QStringLiteral( "Vermo" ) );
}

} // namespace vermo
