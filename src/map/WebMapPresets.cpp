#include "map/WebMapPresets.h"

#include "WebMapPresetsBuiltIn.h"
#include "base/DataDir.h"
#include "base/Translation.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <map>

namespace vermo {

QByteArray WebMapPresets::builtIn()
{
  return QByteArray( kWebMapPresetsBuiltIn );
}

std::vector<WebMapPresets::Preset> WebMapPresets::parse( const QByteArray &text, const QString &language )
{
  std::vector<Preset> presets;
  std::map<QString, QString> keys;
  const auto finish = [&] {
    if ( keys.empty() )
      return;
    const std::optional<WebSource> source = WebSource::fromSpec( keys[QStringLiteral( "source" )], nullptr );
    if ( source )
    {
      Preset p;
      p.source = *source;
      p.source.attribution = keys[QStringLiteral( "attribution" )];
      const QString local = keys[QStringLiteral( "name_" ) + language];
      p.name = !local.isEmpty() ? local : keys[QStringLiteral( "name" )];
      if ( p.name.isEmpty() )
        p.name = p.source.defaultName();
      presets.push_back( p );
    }
    keys.clear();
  };
  for ( const QString &raw : QString::fromUtf8( text ).split( QLatin1Char( '\n' ) ) )
  {
    const QString line = raw.trimmed();
    if ( line.isEmpty() || line.startsWith( QLatin1Char( ';' ) ) || line.startsWith( QLatin1Char( '#' ) ) )
      continue;
    if ( line.startsWith( QLatin1Char( '[' ) ) )
    {
      finish();
      keys[QStringLiteral( "section" )] = line;
      continue;
    }
    const int eq = line.indexOf( QLatin1Char( '=' ) );
    if ( eq > 0 )
      keys[line.left( eq ).trimmed().toLower()] = line.mid( eq + 1 ).trimmed();
  }
  finish();
  return presets;
}

std::vector<WebMapPresets::Preset> WebMapPresets::load()
{
  const QString path = DataDir::file( QLatin1String( kFileName ) );
  if ( !QFile::exists( path ) )
  {
    QSaveFile out( path );
    if ( out.open( QIODevice::WriteOnly ) )
    {
      out.write( builtIn() );
      out.commit();
    }
  }
  QFile in( path );
  const QByteArray text = in.open( QIODevice::ReadOnly ) ? in.readAll() : builtIn();
  return parse( text, Translation::languageCode() );
}

} // namespace vermo
