#include "base/MapPlatform.h"

#include <qgsapplication.h>
#include <qgsproviderregistry.h>

namespace vermo {

namespace {
bool sStarted = false;
}

void MapPlatform::start()
{
  if ( sStarted )
    return;
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
  sStarted = true;
}

void MapPlatform::stop()
{
  if ( !sStarted )
    return;
  QgsApplication::exitQgis();
  sStarted = false;
}

} // namespace vermo
