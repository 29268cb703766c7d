#include "base/MapPlatform.h"

#include "base/TempMapFiles.h"

#include <qgsapplication.h>
#include <qgsproviderregistry.h>

#include <cpl_conv.h>
#include <cpl_error.h>

namespace vermo {

MapPlatform::MapPlatform()
{
  quietGdal();
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
  QgsApplication::skipGdalDriver( QStringLiteral( "NAS" ) );
  // Maps are read through temporary copies; those of a process killed
  // while it read one go now.
  TempMapFiles::removeStale();
}

void MapPlatform::quietGdal()
{
  // GDAL's messages reach the user through our own errors, never its raw
  // text on stderr; and nothing is written beside the user's files: no
  // .aux.xml of GDAL's persistent metadata, no SQLite database of a VFK
  // file (kept in memory instead). The GML driver's schema file is stopped
  // by an open option (LayerFileTypes::quietOpenOptions); the NAS driver
  // has none and writes one whenever it has no template, so NAS files are
  // read by the GML driver.
  CPLSetErrorHandler( CPLQuietErrorHandler );
  CPLSetConfigOption( "GDAL_PAM_ENABLED", "NO" );
  CPLSetConfigOption( "OGR_VFK_DB_NAME", ":memory:" );
}

MapPlatform::~MapPlatform()
{
  QgsApplication::exitQgis();
}

} // namespace vermo
