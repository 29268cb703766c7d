#pragma once

#include "base/Prompter.h"

namespace vermo {

//! Where no one can answer (the command-line tool): every question is No,
//! every dialog cancelled, messages go to standard error.
class StderrPrompter : public Prompter
{
  public:
    bool confirm( const QString & ) override { return false; }
    void information( const QString &text ) override;
    void error( const QString &text ) override;
    bool askText( const QString &, const QString &, QString & ) override { return false; }
    QString openFileName( const QString &, const QString &, const QString & ) override { return QString(); }
    QStringList openFileNames( const QString &, const QString & ) override { return {}; }
    QString saveFileName( const QString &, const QString &, const QString & ) override { return QString(); }
};

} // namespace vermo
