#pragma once
// A Prompter for tests: answers come from queues the test fills, and every
// text shown is recorded. An unexpected question fails the test.

#include "base/Prompter.h"

#include <QQueue>
#include <QStringList>

namespace vermo {

class ScriptedPrompter : public Prompter
{
  public:
    QQueue<bool> confirmAnswers;
    QQueue<QString> textAnswers;    //!< a null QString cancels askText
    QQueue<QString> fileAnswers;    //!< for openFileName / saveFileName; empty cancels
    QQueue<QStringList> filesAnswers;
    //! For saveFileNameOfType: the type chosen (an index into its list); none keeps the one shown first.
    QQueue<int> typeAnswers;
    //! The type each saveFileNameOfType showed first.
    QStringList typesShown;

    //! The kind of file each file dialog was asked for, in order.
    QList<FileDialogFolders::Kind> fileKinds;

    QStringList questions;
    QStringList informations;
    QStringList errors;

    bool confirm( const QString &text ) override;
    void information( const QString &text ) override;
    void error( const QString &text ) override;
    bool askText( const QString &title, const QString &label, QString &value ) override;
    QString openFileName( const QString &title, const QString &filter, const QString &defaultSuffix ) override;
    QStringList openFileNames( const QString &title, const QString &filter ) override;
    QString saveFileName( const QString &title, const QString &filter, const QString &defaultSuffix ) override;
    QString saveFileNameOfType( const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                QString &selected ) override;
};

} // namespace vermo
