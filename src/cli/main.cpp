// vermo-cli: the headless face of Vermo for surveyors' scripts.
#include "cli/CliCommand.h"
#include "base/DataDir.h"
#include "base/RuntimeDir.h"
#include "base/MapPlatform.h"
#include "base/Translation.h"

#include <qgsapplication.h>

namespace vermo::cli {

QTextStream &out()
{
  static QTextStream s( stdout );
  return s;
}

QTextStream &err()
{
  static QTextStream s( stderr );
  return s;
}

int badArguments( const char *command, const QString &message )
{
  err() << "vermo-cli " << command << ": " << message << Qt::endl;
  return 2;
}

int failed( const char *command, const QString &message )
{
  err() << "vermo-cli " << command << ": " << message << Qt::endl;
  return 1;
}

void warnApproximate( const char *command, const QString &text )
{
  if ( !text.isEmpty() )
    err() << "vermo-cli " << command << ": " << QStringLiteral( "warning: " ) << text.simplified() << Qt::endl;
}

const QList<CliCommand> &commands()
{
  static const QList<CliCommand> list {
    { "new", "new PATH [--force]", cmdNew },
    { "info", "info PATH", cmdInfo },
    { "send", "send PROJECT HOST [--port N]", cmdSend },
    { "latlon", "latlon --epsg CODE [--swap | --no-swap] X Y", cmdLatlon },
    { "cs65", "cs65 --zone Z --direction D X Y", cmdCs65 },
    { "preview", "preview FILE --template NAME", cmdPreview },
    { "export-points", "export-points PROJECT OUT.txt [--encoding utf-8|cp1250]", cmdExportPoints },
    { "save", "save PROJECT [--epsg CODE] [--swap | --no-swap] [--import FILE ... --template NAME] [--layer FILE[@EPSG] ...] [--no-points] [--no-vectors] [--tiles MIN-MAX] [--whole-map | --extent XMIN,YMIN,XMAX,YMAX] [--jpeg]", cmdSave },
  };
  return list;
}

namespace {

void printHelp()
{
  out() << "Usage: vermo-cli [--data-dir DIR] COMMAND [ARGUMENTS]\n"
        << "       vermo-cli --help | --version\n\n"
        << "Commands:\n";
  for ( const CliCommand &c : commands() )
    out() << "  " << c.usage << '\n';
  out() << "\nThe data folder is DIR, else $VERMO_DATA_DIR, else the user's data folder + Vermo.\n";
  out().flush();
}

} // namespace
} // namespace vermo::cli

int main( int argc, char **argv )
{
  using namespace vermo;
  using namespace vermo::cli;

  QStringList args;
  for ( int i = 1; i < argc; ++i )
    args << QString::fromLocal8Bit( argv[i] );

  QString dataDir;
  while ( !args.isEmpty() && args.first().startsWith( QLatin1String( "--" ) ) )
  {
    const QString opt = args.takeFirst();
    if ( opt == QLatin1String( "--help" ) )
    {
      printHelp();
      return 0;
    }
    if ( opt == QLatin1String( "--version" ) )
    {
      out() << "vermo-cli " << VERMO_VERSION << Qt::endl;
      return 0;
    }
    if ( opt == QLatin1String( "--data-dir" ) && !args.isEmpty() )
    {
      dataDir = args.takeFirst();
      continue;
    }
    err() << "vermo-cli: unknown option " << opt << " (see vermo-cli --help)" << Qt::endl;
    return 2;
  }
  if ( args.isEmpty() )
  {
    err() << "vermo-cli: no command given (see vermo-cli --help)" << Qt::endl;
    return 2;
  }

  const QString name = args.takeFirst();
  const CliCommand *command = nullptr;
  for ( const CliCommand &c : commands() )
    if ( name == QLatin1String( c.name ) )
      command = &c;
  if ( !command )
  {
    err() << "vermo-cli: unknown command " << name << " (see vermo-cli --help)" << Qt::endl;
    return 2;
  }

  // Rendering needs a GUI application object even without a screen.
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  RuntimeDir::ensure();
  QgsApplication app( argc, argv, false );
  Translation::init();
  QString error;
  DataDir::setPath( DataDir::resolve( dataDir, &error ) );
  if ( !error.isEmpty() )
    err() << error << Qt::endl;
  MapPlatform::start();
  const int rc = command->run( args );
  out().flush();
  err().flush();
  MapPlatform::stop();
  return rc;
}
