// vermo-cli-map: the commands of vermo-cli that need the map platform (or
// the workbook drivers), started by vermo-cli with the arguments it was given.
#include "cli/CliCommand.h"
#include "base/RuntimeDir.h"
#include "base/MapPlatform.h"

#include <qgsapplication.h>

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <optional>

namespace vermo::cli {

namespace {

// The function this program runs for a command: its own for the commands
// that need the map platform or the workbook drivers, else vermo-cli's.
CommandFunction functionOf( const CliCommand &command )
{
  if ( std::strcmp( command.name, "save" ) == 0 )
    return cmdSave;
  if ( std::strcmp( command.name, "export-mbtiles" ) == 0 )
    return cmdExportMbtiles;
  if ( std::strcmp( command.name, "preview" ) == 0 )
    return cmdPreviewAnyFile;
  return command.run;
}

// Everything a command needs before it runs, on the stack of main(): the
// application object (QGIS's, with the map platform started, only for the
// commands that need a map), the translations and the data folder.
int runCommand( const ProgramArguments &program, const CliCommand &command, const QStringList &args,
                const QString &dataDirOption )
{
  std::unique_ptr<QCoreApplication> app;
  if ( command.needsMap )
  {
    // Rendering needs a GUI application object even without a screen.
    if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
      qputenv( "QT_QPA_PLATFORM", "offscreen" );
    RuntimeDir::ensure();
    app = std::make_unique<QgsApplication>( program.argc, program.argv, false );
  }
  else
  {
    app = std::make_unique<QCoreApplication>( program.argc, program.argv );
    MapPlatform::quietGdal();
  }
  startCommand( dataDirOption );
  std::optional<MapPlatform> mapPlatform;
  if ( command.needsMap )
    mapPlatform.emplace();
  const int rc = functionOf( command )( args );
  out().flush();
  err().flush();
  return rc;
}


} // namespace
} // namespace vermo::cli

int main( int argc, char **argv )
{
  return vermo::cli::cliMain( argc, argv, vermo::cli::runCommand );
}
