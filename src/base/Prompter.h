#pragma once
// Every question, message box and file dialog of the program goes through
// this interface: the GUI answers with real dialogs, tests with scripted
// answers, the command-line tool with its options.

#include "base/FileDialogFolders.h"

#include <QString>
#include <QStringList>

#include <utility>

namespace vermo {

class Prompter
{
  public:
    virtual ~Prompter() = default;

    //! A question with the buttons Yes and No; true for Yes.
    virtual bool confirm( const QString &text ) = 0;
    //! An information message with OK.
    virtual void information( const QString &text ) = 0;
    //! An error message with OK.
    virtual void error( const QString &text ) = 0;
    //! Asks for a line of text; false when cancelled. \a value holds the start text and the answer.
    virtual bool askText( const QString &title, const QString &label, QString &value ) = 0;
    //! File dialogs; \a filter is a Qt name filter ("Vermo Projects (*.vermo);;All files (*)"). Empty when cancelled.
    //! \a defaultSuffix is added to a typed name without one, as in a save dialog.
    virtual QString openFileName( const QString &title, const QString &filter, const QString &defaultSuffix ) = 0;
    virtual QStringList openFileNames( const QString &title, const QString &filter ) = 0;
    virtual QString saveFileName( const QString &title, const QString &filter, const QString &defaultSuffix ) = 0;
    /**
     * A save dialog whose type list offers \a filters, one per type.
     * \a selected is the type shown first and, on return, the one the user
     * chose. The default offers them all and leaves \a selected as it is.
     */
    virtual QString saveFileNameOfType( const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                        QString &selected );

    /**
     * Whether the layers of a stored map that reach the network (\a layers,
     * one line each) are loaded; when yes and \a hosts (the web servers
     * among them) are named, \a alwaysAllow tells whether the user allows
     * them for good. The default asks with confirm(), twice.
     */
    virtual bool allowNetworkLayers( const QStringList &layers, const QStringList &hosts, bool &alwaysAllow );

    /**
     * The kind of file the next file dialog asks for: it starts in the
     * folder last used for that kind and keeps the folder of the chosen
     * file. Said just before the dialog; one dialog takes it.
     */
    void setNextFileKind( FileDialogFolders::Kind kind ) { mNextFileKind = kind; }
    //! The kind said for the next dialog, forgotten once taken.
    FileDialogFolders::Kind takeFileKind() { return std::exchange( mNextFileKind, FileDialogFolders::Kind::Any ); }

  private:
    FileDialogFolders::Kind mNextFileKind = FileDialogFolders::Kind::Any;
};

} // namespace vermo
