#include "base/Prompter.h"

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

Prompter &Prompter::instance()
{
  return *sCurrent;
}

void Prompter::setInstance( Prompter *prompter )
{
  sCurrent = prompter ? prompter : &sSilent;
}

} // namespace vermo
