#pragma once
// The commands of the main window's top bar that work on the project as a
// whole: New, Open (also of a recent or dropped project), Save, "Export
// tiles as MBTiles…" and Send. They ask through the prompter, run the
// window-free code on the workspace and tell the window what became of it.

#include "export/SaveRun.h"

#include <QObject>
#include <optional>

class QWidget;

namespace vermo {

class MapWorkspace;
class ProjectLifecycle;
class Prompter;
class Workspace;

class ProjectCommands : public QObject
{
    Q_OBJECT

  public:
    //! Dialogs open over \a window; a save takes the part of the map \a map shows.
    ProjectCommands( Workspace &workspace, Prompter &prompter, MapWorkspace &map, QWidget *window );

    void newProject();
    void openProject();
    //! Opens \a path (named on the command line) without asking about unsaved changes.
    bool open( const QString &path );
    //! Asks about unsaved changes, then opens \a path (a recent project, a dropped file).
    bool openAsked( const QString &path );
    void save();
    //! The stored tiles into an MBTiles file the user names.
    void exportMbtiles();
    void send();
    //! False when the user keeps the unsaved changes of the open project.
    bool closeAllowed();

  signals:
    //! A New or Open of \a path succeeded.
    void projectOpened( const QString &path );
    //! What the last Save or export wrote, for the status bar.
    void summaryChanged( const QString &text );
    //! The 1965 coefficients were read again before a save.
    void cs65Refreshed();

  private:
    //! The Save dialog over the workspace; its outcome, none when it did not run.
    std::optional<SaveRun::Outcome> saveProject();
    //! The status bar's text for a save that ended with \a outcome after writing \a summary.
    QString saveSummary( SaveRun::Outcome outcome, const SaveRun::Summary &summary ) const;
    //! Shows what a New or Open said and, when it succeeded, tells of the project.
    void lifecycleDone( const ProjectLifecycle &lifecycle, bool ok, const QString &path );

    Workspace &mWs;
    Prompter &mPrompter;
    MapWorkspace &mMap;
    QWidget *mWindow = nullptr;
    //! The last save of this project stopped or failed after writing part of it.
    bool mUnfinishedSave = false;
};

} // namespace vermo
