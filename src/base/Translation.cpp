#include "base/Translation.h"

#include <QByteArray>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#ifndef VERMO_LOCALE_DIR
#define VERMO_LOCALE_DIR "/usr/share/locale"
#endif

namespace vermo {

namespace {
const char *const kDomain = "vermo";

QString stripLocale( QString name )
{
  name = name.section( '.', 0, 0 ).section( '@', 0, 0 );
  if ( name == QLatin1String( "C" ) || name == QLatin1String( "POSIX" ) )
    return QString();
  return name;
}
} // namespace

QString Translation::languageCode()
{
  // The order in which gettext itself looks.
  const QString language = qEnvironmentVariable( "LANGUAGE" ).section( ':', 0, 0 );
  if ( !language.isEmpty() )
    return stripLocale( language );
  for ( const char *var : { "LC_ALL", "LC_MESSAGES", "LANG" } )
  {
    const QString v = qEnvironmentVariable( var );
    if ( !v.isEmpty() )
      return stripLocale( v );
  }
  return QString();
}

void Translation::init()
{
  // The catalogue must follow the chosen language even where the matching
  // system locale is not generated; gettext reads LANGUAGE only when the
  // message locale is not plain "C".
  const QString code = languageCode();
  if ( qEnvironmentVariableIsEmpty( "LANGUAGE" ) && !code.isEmpty() )
    qputenv( "LANGUAGE", code.toUtf8() );
  const char *messages = std::setlocale( LC_MESSAGES, "" );
  if ( !messages || std::strcmp( messages, "C" ) == 0 || std::strcmp( messages, "POSIX" ) == 0 )
    std::setlocale( LC_MESSAGES, "C.UTF-8" );
  // Numbers in files are never read through the C locale.
  std::setlocale( LC_NUMERIC, "C" );

  QByteArray dir = qgetenv( "VERMO_LOCALE_DIR" );
  if ( dir.isEmpty() )
    dir = VERMO_LOCALE_DIR;
  bindtextdomain( kDomain, dir.constData() );
  bind_textdomain_codeset( kDomain, "UTF-8" );
}

QString gt( const char *english )
{
  return QString::fromUtf8( dgettext( kDomain, english ) );
}

} // namespace vermo
