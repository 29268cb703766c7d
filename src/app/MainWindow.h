#pragma once
// The main window: the top bar (New, Open, Save, Send, Close), the Edit and
// Help menus, the start page while no project is open, then the Points and
// Map tabs, and the status bar (the map's four panels, the last save, the
// duplicate numbers, the count of points, the scale). It shows the
// Workspace; the commands and the tabs do the work.

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabWidget;

namespace vermo {

class MapWorkspace;
class PointsTab;
class ProjectCommands;
class Prompter;
class StartPage;
class Workspace;

class MainWindow : public QMainWindow
{
    Q_OBJECT

  public:
    //! \a mapFile is the command-line argument: a project opens at once, a map file about a second after the window shows.
    MainWindow( Workspace &workspace, Prompter &prompter, const QString &mapFile = QString(), QWidget *parent = nullptr );
    ~MainWindow() override;

    Workspace &workspace() { return mWs; }

    //! Asks about unsaved changes, then opens \a path (a dropped project file).
    bool openProjectAsked( const QString &path );
    //! Imports \a files (dropped on the grid) after asking for the template.
    void importPointFiles( const QStringList &files );
    //! Adds \a files (dropped on the map) as layers.
    void addMapLayers( const QStringList &files );

    //! Text of a status panel (0 to 3).
    QString statusText( int panel ) const;
    //! The status bar's count of points ("Points: N").
    QString pointsCountText() const;
    //! What the last Save run wrote, as the status bar says it.
    QString saveSummaryText() const;

  protected:
    void showEvent( QShowEvent *event ) override;
    void closeEvent( QCloseEvent *event ) override;

  private:
    void createTopBar();
    void createMenus();
    void createMapWorkspace();
    void createStatusBar();
    void refreshRecent();
    void onProjectOpened( const QString &path );
    //! Enables the commands that need an open project.
    void refreshCommands();
    void refreshCaption();
    void refreshPointsCount();
    void onFindPointTriggered();
    void onDuplicatesClicked();
    void restoreWindowPlace();
    void storeWindowPlace();

    Workspace &mWs;
    Prompter &mPrompter;
    QString mMapFile;
    bool mShownOnce = false;
    QStackedWidget *mPages = nullptr;
    StartPage *mStartPage = nullptr;
    QTabWidget *mTabs = nullptr;
    PointsTab *mPointsTab = nullptr;
    MapWorkspace *mMap = nullptr;
    ProjectCommands *mCommands = nullptr;
    QAction *mSaveAction = nullptr;
    QAction *mSendAction = nullptr;
    //! The Open button's menu of recent projects.
    QMenu *mRecentMenu = nullptr;
    QLabel *mPanels[4] = {};
    QLabel *mPointsCount = nullptr;
    QLabel *mSaveSummary = nullptr;
};

} // namespace vermo
