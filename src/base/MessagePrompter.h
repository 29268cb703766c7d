#pragma once
// The Prompter of the windowed program: modal message boxes, input boxes
// and file dialogs over the main window.

#include "base/Prompter.h"

class QFileDialog;
class QWidget;

namespace vermo {

class MessagePrompter : public Prompter
{
  public:
    explicit MessagePrompter( QWidget *parent ) : mParent( parent ) {}
    //! The window the dialogs open over when no modal dialog is active.
    void setParent( QWidget *parent ) { mParent = parent; }

    bool confirm( const QString &text ) override;
    void information( const QString &text ) override;
    void error( const QString &text ) override;
    bool askText( const QString &title, const QString &label, QString &value ) override;
    QString openFileName( const QString &title, const QString &filter, const QString &defaultSuffix ) override;
    QStringList openFileNames( const QString &title, const QString &filter ) override;
    QString saveFileName( const QString &title, const QString &filter, const QString &defaultSuffix ) override;
    QString saveFileNameOfType( const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                QString &selected ) override;

  private:
    QStringList run( QFileDialog &dialog );

    QWidget *mParent;
};

} // namespace vermo
