#include "project/AxisOrder.h"

#include "base/Translation.h"

#include <QString>

namespace vermo {

bool AxisOrder::defaultSwap()
{
  // Any Polish interface (pl, pl_PL, pl:en, ...) uses the Polish axis order.
  const QString code = Translation::languageCode();
  return code == QLatin1String( "pl" ) || code.startsWith( QLatin1String( "pl_" ) );
}

bool AxisOrder::fromParameter( int swapxy, bool current )
{
  switch ( swapxy )
  {
    case 0:
      return defaultSwap();
    case 1:
      return false;
    case 2:
      return true;
    default:
      return current;
  }
}

} // namespace vermo
