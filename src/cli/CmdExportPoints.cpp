// vermo-cli export-points PROJECT OUT.txt: the points of a device project,
// loaded as Open loads them, written as the export button writes them.
#include "cli/CliCommand.h"
#include "project/DeviceProject.h"
#include "import/PointExport.h"
#include "project/PointsReader.h"
#include "project/PointsTable.h"
#include "app/ProjectLifecycle.h"
#include "project/ProjectParams.h"
#include "base/SqliteDb.h"
#include "app/Workspace.h"

#include <exception>

namespace vermo::cli {

int cmdExportPoints( const QStringList &args )
{
  const char *name = "export-points";
  if ( args.size() != 2 || args.at( 0 ).startsWith( QLatin1String( "--" ) ) || args.at( 1 ).startsWith( QLatin1String( "--" ) ) )
    return badArguments( name, QStringLiteral( "expected PROJECT OUT.txt" ) );

  PointsTable pkt;
  try
  {
    // Read-only, as Open reads it: the stored axis order decides the swap.
    SqliteDb db;
    DeviceProject::openForReading( args.at( 0 ), db );
    const int swapxy = param_read_int( db, QStringLiteral( "swapxy" ), 0 );
    const bool swap = ProjectLifecycle::swapFromParameter( swapxy, Workspace::defaultSwap() );
    open_points( db, swap, pkt );
  }
  catch ( const std::exception &e )
  {
    return failed( name, QString::fromUtf8( e.what() ).simplified() );
  }

  QString error;
  if ( !exportPoints( pkt, args.at( 1 ), &error ) )
    return failed( name, error.simplified() );
  return 0;
}

} // namespace vermo::cli
