// vermo-cli send PROJECT HOST [--port N]: sends a device project to the
// field device with the same code as the "Project transfer" dialog.
#include "cli/CliCommand.h"
#include "cli/TerminalBar.h"
#include "transfer/ProjectSender.h"
#include "base/Translation.h"

#include <QFileInfo>
#include <QLocale>


namespace vermo::cli {

namespace {

//! "Sending (1.2 MiB / 40 MiB)": the step and how far it is, in bytes.
void report( TerminalBar &progress, const QString &step, qint64 done, qint64 total )
{
  progress.setText( QStringLiteral( "%1 (%2 / %3)" )
                      .arg( step, QLocale().formattedDataSize( done ), QLocale().formattedDataSize( total ) ) );
  progress.setValue( done, total );
}

} // namespace

int cmdSend( const QStringList &args )
{
  const char *name = "send";
  QStringList positional;
  quint16 port = TransferMessage::DevicePort;
  for ( int i = 0; i < args.size(); ++i )
  {
    const QString &a = args.at( i );
    if ( a == QLatin1String( "--port" ) )
    {
      if ( i + 1 >= args.size() )
        return badArguments( name, QStringLiteral( "--port needs a number" ) );
      bool ok = false;
      const uint value = args.at( ++i ).toUInt( &ok );
      if ( !ok || value == 0 || value > 65535 )
        return badArguments( name, QStringLiteral( "invalid port %1 (1 to 65535)" ).arg( args.at( i ) ) );
      port = quint16( value );
    }
    else if ( a.startsWith( QLatin1String( "--" ) ) )
      return badArguments( name, QStringLiteral( "unknown option %1" ).arg( a ) );
    else
      positional << a;
  }
  if ( positional.size() != 2 )
    return badArguments( name, QStringLiteral( "expected PROJECT and HOST" ) );
  const QString project = positional.at( 0 );
  const QString host = positional.at( 1 );

  ProjectSender sender;
  TerminalBar progress;
  QObject::connect( &sender, &ProjectSender::progress, &sender, [&progress]( qint64 sent, qint64 total ) {
    report( progress, gt( "Sending" ), sent, total );
  } );

  QString error;
  if ( !sender.connectAndWait( host, port, &error ) )
    return failed( name, gt( "Connection Error: " ) + error );
  const bool ok = sender.sendAndWait( project, &error );
  progress.hide();
  if ( !ok )
    return failed( name, error );
  out() << gt( "Sent %1 (%2 bytes) to %3:%4" )
             .arg( QFileInfo( project ).fileName() )
             .arg( QFileInfo( project ).size() )
             .arg( host.trimmed() )
             .arg( port )
        << Qt::endl;
  return 0;
}

} // namespace vermo::cli
