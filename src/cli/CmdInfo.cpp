// vermo-cli info PATH: the parameters and row counts of a device project.
#include "cli/CliCommand.h"
#include "project/DeviceProject.h"
#include "project/ProjectInfo.h"
#include "base/SqliteDb.h"
#include "base/Translation.h"

#include <exception>

namespace vermo::cli {

int cmdInfo( const QStringList &args )
{
  const char *name = "info";
  if ( args.size() != 1 || args.first().startsWith( QLatin1String( "--" ) ) )
    return badArguments( name, QStringLiteral( "expected exactly one PATH" ) );
  const QString path = args.first();

  QStringList lines;
  try
  {
    // Read-only: looking at a project never changes it.
    SqliteDb db;
    DeviceProject::openForReading( path, db );
    lines = ProjectInfo::lines( db );
  }
  catch ( const std::exception &e )
  {
    // One line, whatever the reason says.
    return failed( name, QString::fromUtf8( e.what() ).simplified() );
  }
  for ( const QString &line : lines )
    out() << line << '\n';
  return 0;
}

} // namespace vermo::cli
