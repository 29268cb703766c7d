#include "base/Prompter.h"

#include "base/Translation.h"

#include <cstdio>

namespace vermo {

namespace {

// Where no one can answer (the command-line tool): every question is No,
// every dialog cancelled, messages go to standard error.
class SilentPrompter : public Prompter
{
  public:
    bool confirm( const QString & ) override { return false; }
    void information( const QString &text ) override { fprintf( stderr, "%s\n", text.toLocal8Bit().constData() ); }
    void error( const QString &text ) override { fprintf( stderr, "%s\n", text.toLocal8Bit().constData() ); }
    bool askText( const QString &, const QString &, QString & ) override { return false; }
    QString openFileName( const QString &, const QString &, const QString & ) override { return QString(); }
    QStringList openFileNames( const QString &, const QString & ) override { return {}; }
    QString saveFileName( const QString &, const QString &, const QString & ) override { return QString(); }
};

SilentPrompter sSilent;
Prompter *sCurrent = &sSilent;

} // namespace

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

Prompter &Prompter::instance()
{
  return *sCurrent;
}

void Prompter::setInstance( Prompter *prompter )
{
  sCurrent = prompter ? prompter : &sSilent;
}

} // namespace vermo
