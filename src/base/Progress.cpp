#include "base/Progress.h"

namespace vermo {

void Progress::setValue( qint64 done, qint64 total )
{
  if ( total > 0 )
    setProgress( 100.0 * static_cast<double>( done ) / static_cast<double>( total ) );
  emit valueChanged( done, total );
}

} // namespace vermo
