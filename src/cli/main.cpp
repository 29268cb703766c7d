// vermo-cli: the headless face of Vermo for surveyors' scripts. It runs the
// commands that need no map itself and hands the others to vermo-cli-map.
#include "cli/CliCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace vermo::cli {

namespace {

QStringList sArguments;

// vermo-cli-map, beside this program: the same arguments, the same streams
// (standard input included) and its exit status.
int runInMapProgram()
{
  QProcess mapProgram;
  QString program = QCoreApplication::applicationDirPath() + QStringLiteral( "/vermo-cli-map" );
#ifdef Q_OS_WIN
  program += QStringLiteral( ".exe" );
#endif
  mapProgram.setProgram( program );
  mapProgram.setArguments( sArguments );
  mapProgram.setProcessChannelMode( QProcess::ForwardedChannels );
  mapProgram.setInputChannelMode( QProcess::ForwardedInputChannel );
  mapProgram.start();
  if ( !mapProgram.waitForStarted( -1 ) )
  {
    err() << "vermo-cli: can't start " << QDir::toNativeSeparators( program ) << ": " << mapProgram.errorString()
          << Qt::endl;
    return 1;
  }
  mapProgram.waitForFinished( -1 );
  if ( mapProgram.exitStatus() != QProcess::NormalExit )
  {
    err() << "vermo-cli: " << QDir::toNativeSeparators( program ) << " stopped: " << mapProgram.errorString() << Qt::endl;
    return 1;
  }
  return mapProgram.exitCode();
}

int runCommand( const CliCommand &command, const QStringList &args, const QString &dataDir )
{
  if ( !command.run || ( command.needsMapProgram && command.needsMapProgram( args ) ) )
    return runInMapProgram();
  startCommand( dataDir );
  const int rc = command.run( args );
  out().flush();
  err().flush();
  return rc;
}

} // namespace
} // namespace vermo::cli

int main( int argc, char **argv )
{
  using namespace vermo::cli;
  QCoreApplication app( argc, argv );
  for ( int i = 1; i < argc; ++i )
    sArguments << QString::fromLocal8Bit( argv[i] );
  return cliMain( argc, argv, runCommand );
}
