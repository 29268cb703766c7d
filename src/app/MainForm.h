#pragma once
// The main window TfrmMain: the top bar (New, Open, Save, Send, Close), the
// Points and Map tabs (hidden until a project is open) and the four-panel
// status bar. It shows the Workspace and turns the user's commands into
// calls of the window-free code.

#include "export/SaveRun.h"

#include <QMainWindow>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace vermo {

class PointsGrid;
class PointsHistory;
class ProjectLifecycle;
class PointsModel;
class JobProgressDialog;
class MapWorkspace;
class Workspace;
struct ImportOutcome;

class TfrmMain : public QMainWindow
{
    Q_OBJECT

  public:
    //! \a mapFile is the command-line argument opened about a second after the window shows.
    TfrmMain( Workspace &workspace, const QString &mapFile = QString(), QWidget *parent = nullptr );
    ~TfrmMain() override;

    Workspace &workspace() { return mWs; }

    // Commands (buttons call these directly).
    void btn_newClick();
    void btn_openClick();
    void btn_saveClick();
    //! The Save button's "Export tiles as MBTiles…": the stored tiles into a file the user names.
    void exportMbtilesClick();
    void S1Click();
    void btn_closeClick();
    void sb_remove_pointsClick();
    void btn_import_pointsClick();
    //! Imports \a files (dropped on the window) after asking for the template.
    void importPointFilesAsked( const QStringList &files );
    void sSpeedButton6Click();
    void sb_ukladClick();
    //! Edit > Find point (Ctrl+F): asks for a number and goes to that point.
    void findPointClick();

    //! open_projekt with the hourglass cursor; shows the Points tab on success.
    bool openProject( const QString &path );
    //! Asks about unsaved changes, then opens \a path (a recent project, a dropped or named file).
    bool openProjectAsked( const QString &path );

    //! Text of a status panel (0 to 3).
    QString statusText( int panel ) const;
    //! The status bar's count of points ("Points: N").
    QString pointsCountText() const;
    //! What the last Save run wrote, as the status bar says it.
    QString saveSummaryText() const;

    QTabWidget *pg1 = nullptr;
    //! What the window shows while no project is open: New, Open and the recent projects.
    QWidget *startPage = nullptr;
    QListWidget *recentList = nullptr;
    //! The Open button's menu of recent projects.
    QMenu *recentMenu = nullptr;
    //! The Save button's menu ("Export tiles as MBTiles…").
    QMenu *saveMenu = nullptr;
    QWidget *tab_points = nullptr;
    QWidget *tab_map = nullptr;
    QLabel *ed_uklad = nullptr;
    QToolButton *sb_uklad = nullptr;
    QCheckBox *cb_swap = nullptr;
    PointsGrid *DBGrid1 = nullptr;
    //! The line above the grid that tells of imported points without coordinates.
    QWidget *importWarning = nullptr;
    QLabel *importWarningText = nullptr;
    //! Its button that selects those points in the grid.
    QPushButton *selectUnplacedButton = nullptr;
    QAction *findPointAction = nullptr;
    //! Edit > Undo / Redo, named after the step they take back or make again.
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    //! Help > Guide (F1).
    QAction *guideAction = nullptr;
    //! The Map tab: canvas, legend and tools.
    MapWorkspace *GIS = nullptr;

  protected:
    void showEvent( QShowEvent *event ) override;
    void closeEvent( QCloseEvent *event ) override;

  private:
    //! The Save dialog over the workspace; its outcome, none when it did not run.
    std::optional<SaveRun::Outcome> saveProject();
    void createMenus();
    QWidget *createPointsTab();
    QWidget *createMapTab();
    QWidget *createStartPage();
    void refreshRecent();
    void projectOpened( const QString &path );
    //! Enables the commands that need an open project.
    void refreshCommands();
    //! Shows what a New or Open said and, when it succeeded, the project.
    void lifecycleDone( const ProjectLifecycle &lifecycle, bool ok, const QString &path );
    void refreshCaption();
    void addPointsOnMap();
    void refreshPointsCount();
    //! Shows the warning line for an import's points without coordinates, or hides it.
    void showImportWarning( const ImportOutcome &outcome );
    //! Records an import whose points have ids from \a firstId on, and tells of points without coordinates.
    void importDone( const ImportOutcome &outcome, qint64 firstId );
    void restoreWindowPlace();
    void storeWindowPlace();
    void refreshCsLabel();
    void showProject();
    bool closeCurrentProjectAllowed();

    Workspace &mWs;
    QString mMapFile;
    QStackedWidget *mPages = nullptr;
    PointsModel *mModel = nullptr;
    QLabel *mPanels[4] = {};
    QLabel *mPointsCount = nullptr;
    QLabel *mSaveSummary = nullptr;
    //! The last save of this project stopped or failed after writing part of it.
    bool mUnfinishedSave = false;
    bool mShownOnce = false;
    QList<qint64> mUnplacedIds;
    PointsHistory *mHistory = nullptr;
    QMenu *mEditMenu = nullptr;
};

} // namespace vermo
