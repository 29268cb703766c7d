#include "base/Prompter.h"

#include "base/Translation.h"

namespace vermo {

QString Prompter::saveFileNameOfType( const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                      QString & )
{
  return saveFileName( title, filters.join( QStringLiteral( ";;" ) ), defaultSuffix );
}

bool Prompter::allowNetworkLayers( const QStringList &layers, const QStringList &hosts, bool &alwaysAllow )
{
  alwaysAllow = false;
  if ( !confirm( gt( "The map names data on the network or web services:" ) + QLatin1Char( '\r' ) + layers.join( QLatin1Char( '\r' ) )
                 + QLatin1Char( '\r' ) + gt( "Load these layers? Without them the map opens with its other layers." ) ) )
    return false;
  if ( !hosts.isEmpty() )
    alwaysAllow = confirm( gt( "Always allow this server for stored maps? %1" ).arg( hosts.join( QStringLiteral( ", " ) ) ) );
  return true;
}

} // namespace vermo
