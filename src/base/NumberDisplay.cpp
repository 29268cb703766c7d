#include "base/NumberDisplay.h"

namespace vermo {

QString NumberDisplay::fixed( double value, int decimals, const QLocale &locale )
{
  QLocale l( locale );
  l.setNumberOptions( l.numberOptions() & ~QLocale::OmitGroupSeparator );
  return l.toString( value, 'f', decimals );
}

QLocale NumberDisplay::localeForLanguage( const QString &language )
{
  // The window has two languages: its Polish catalogue and its own English.
  if ( language == QLatin1String( "pl" ) || language.startsWith( QLatin1String( "pl_" ) ) )
    return QLocale( QLocale::Polish, QLocale::Poland );
  return QLocale( QLocale::English, QLocale::UnitedStates );
}

} // namespace vermo
