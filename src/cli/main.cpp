// vermo-cli: the headless face of Vermo for surveyors' scripts. It runs the
// commands that need no map itself and hands the others to vermo-cli-map.
#include "cli/CliCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>
#endif

namespace vermo::cli {

namespace {

QString mapProgramPath()
{
#ifdef Q_OS_WIN
  return QCoreApplication::applicationDirPath() + QStringLiteral( "/vermo-cli-map.exe" );
#else
  return QCoreApplication::applicationDirPath() + QStringLiteral( "/vermo-cli-map" );
#endif
}

#ifndef Q_OS_WIN
// vermo-cli-map, beside this program, in the place of this process: the
// same process for the caller (its signals, a kill by a script's timeout,
// the streams and the exit status are the map program's), with the
// arguments of \a commandLine.
int runInMapProgram( const ProgramArguments &commandLine )
{
  const QString program = mapProgramPath();
  QByteArray path = QFile::encodeName( program );
  std::vector<char *> argv { path.data() };
  for ( char **a = commandLine.argv + 1; *a; ++a )
    argv.push_back( *a );
  argv.push_back( nullptr );
  out().flush();
  err().flush();
  execv( path.constData(), argv.data() );
  err() << "vermo-cli: can't start " << QDir::toNativeSeparators( program ) << ": " << QString::fromLocal8Bit( std::strerror( errno ) )
        << Qt::endl;
  return 1;
}
#else
// vermo-cli-map, beside this program, as a child that ends with it (a job
// object closed with this process): the arguments of \a commandLine,
// the same streams (standard input included) and its exit status.
int runInMapProgram( const ProgramArguments &commandLine )
{
  QStringList arguments;
  for ( int i = 1; i < commandLine.argc; ++i )
    arguments << QString::fromLocal8Bit( commandLine.argv[i] );
  QProcess mapProgram;
  const QString program = mapProgramPath();
  mapProgram.setProgram( program );
  mapProgram.setArguments( arguments );
  mapProgram.setProcessChannelMode( QProcess::ForwardedChannels );
  mapProgram.setInputChannelMode( QProcess::ForwardedInputChannel );
  mapProgram.start();
  if ( !mapProgram.waitForStarted( -1 ) )
  {
    err() << "vermo-cli: can't start " << QDir::toNativeSeparators( program ) << ": " << mapProgram.errorString()
          << Qt::endl;
    return 1;
  }
  // Killing vermo-cli (a script's timeout) must stop the save too; the
  // job's handle stays open until this process ends.
  if ( HANDLE job = CreateJobObjectW( nullptr, nullptr ) )
  {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject( job, JobObjectExtendedLimitInformation, &limits, sizeof limits );
    if ( HANDLE child = OpenProcess( PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD( mapProgram.processId() ) ) )
    {
      AssignProcessToJobObject( job, child );
      CloseHandle( child );
    }
  }
  mapProgram.waitForFinished( -1 );
  if ( mapProgram.exitStatus() != QProcess::NormalExit )
  {
    err() << "vermo-cli: " << QDir::toNativeSeparators( program ) << " stopped: " << mapProgram.errorString() << Qt::endl;
    return 1;
  }
  return mapProgram.exitCode();
}
#endif

int runCommand( const ProgramArguments &commandLine, const CliCommand &command, const QStringList &args,
                const QString &dataDir )
{
  if ( !command.run || ( command.needsMapProgram && command.needsMapProgram( args ) ) )
    return runInMapProgram( commandLine );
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
  return cliMain( argc, argv, runCommand );
}
