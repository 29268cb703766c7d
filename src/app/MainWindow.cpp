/*
 * Builds the application's main window: a top bar of project commands, Edit and Help menus, a
 * stacked centre that shows a start page until a project opens and then the Points and Map tabs,
 * and a status bar fed by the map and the points table. Commands go to ProjectCommands, which
 * reports back through signals such as projectOpened and summaryChanged; the window then swaps
 * pages and refreshes the caption, the recent list and the counts. The PointsTab and the
 * MapWorkspace must exist before ProjectCommands, the top bar, the menus and the status bar are
 * made, since those take or read them. The window's geometry is read from and written to
 * options.ini in the data directory.
 */
#include "app/MainWindow.h"

#include "app/BarButton.h"
#include "app/FileDrops.h"
#include "app/GuideWindow.h"
#include "app/PointsGrid.h"
#include "app/PointsHistory.h"
#include "app/PointsMapLink.h"
#include "app/PointsModel.h"
#include "app/PointsTab.h"
#include "app/ProjectCommands.h"
#include "app/RecentProjects.h"
#include "app/StartPage.h"
#include "app/Workspace.h"
#include "base/DataDir.h"
#include "base/IniFile.h"
#include "base/Prompter.h"
#include "base/Translation.h"
#include "coords/CrsCatalogueDialog.h"
#include "map/MapWorkspace.h"
#include "project/PointsTable.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <qgsmapcanvas.h>
#include <qgsscalewidget.h>

namespace vermo {

MainWindow::MainWindow( Workspace &workspace, Prompter &prompter, const QString &mapFile, QWidget *parent )
  : QMainWindow( parent ), mWs( workspace ), mPrompter( prompter ), mMapFile( mapFile )
{
  setWindowTitle( gt( "Vermo" ) );
  setMinimumSize( 640, 420 );

  // Made first because createMenus takes its undo history and createStatusBar its model's
  // duplicate tracker.
  mPointsTab = new PointsTab( mWs, mPrompter, this );
  createMapWorkspace();
  // ProjectCommands takes the map workspace by reference, so createMapWorkspace has to run before
  // it; createTopBar connects its actions to mCommands and so must come after.
  mCommands = new ProjectCommands( mWs, mPrompter, *mMap, this );
  createTopBar();
  createMenus();

  mTabs = new QTabWidget( this );
  mTabs->setObjectName( QStringLiteral( "projectTabs" ) );
  mTabs->setStyleSheet( QStringLiteral( "QTabBar::tab { min-width: 100px; }" ) );
  mTabs->addTab( mPointsTab, gt( "Points" ) );
  mTabs->addTab( mMap, gt( "Map" ) );
  mStartPage = new StartPage( this );
  mPages = new QStackedWidget( this );
  mPages->setObjectName( QStringLiteral( "pages" ) );
  // The start page is added first and the tabs second; onProjectOpened switches to the tabs, and
  // onFindPointTriggered does nothing unless they are the current page.
  mPages->addWidget( mStartPage );
  mPages->addWidget( mTabs );
  mPages->setCurrentWidget( mStartPage );
  setCentralWidget( mPages );
  // Needs the map's scale widget and the points model, both made above.
  createStatusBar();

  // The grid and the map in step; files dropped on the window.
  auto *link = new PointsMapLink( mPointsTab->grid(), mPointsTab->model(), mMap, this );
  // When the link asks for the map, the Map tab is brought forward even if the Points tab was
  // showing.
  connect( link, &PointsMapLink::mapWanted, this, [this] { mTabs->setCurrentWidget( mMap ); } );
  new FileDrops( this, mPointsTab->grid()->viewport(), mMap->canvas()->viewport() );

  connect( mStartPage, &StartPage::newClicked, mCommands, &ProjectCommands::newProject );
  connect( mStartPage, &StartPage::openClicked, mCommands, &ProjectCommands::openProject );
  connect( mStartPage, &StartPage::recentChosen, mCommands, &ProjectCommands::openAsked );
  connect( mCommands, &ProjectCommands::projectOpened, this, &MainWindow::onProjectOpened );
  connect( mCommands, &ProjectCommands::cs65Refreshed, mPointsTab, &PointsTab::refreshCrsLabel );
  connect( mCommands, &ProjectCommands::summaryChanged, this, [this]( const QString &text ) {
    mSaveSummary->setText( text );
    mSaveSummary->setToolTip( text );
  } );
  // Every inserted or removed row, and every reset of the table, recounts the points shown in the
  // status bar.
  for ( auto signal : { &PointsTable::rowInserted, &PointsTable::rowRemoved } )
    connect( &mWs.points(), signal, this, [this] { refreshPointsCount(); } );
  connect( &mWs.points(), &PointsTable::tableReset, this, [this] { refreshPointsCount(); } );
  connect( &mWs, &Workspace::modifiedChanged, this, [this] { refreshCaption(); } );
  // A new project path changes the caption and also decides whether Save and Send are enabled.
  connect( &mWs, &Workspace::projectPathChanged, this, [this] {
    refreshCaption();
    refreshCommands();
  } );

  // Fills the recent menu and the start page, greys out Save and Send while no path is set, then
  // restores the window's size.
  refreshRecent();
  refreshCommands();
  restoreWindowPlace();
}

MainWindow::~MainWindow() = default;

void MainWindow::createTopBar()
{
  QToolBar *top = addToolBar( gt( "Project" ) );
  top->setObjectName( QStringLiteral( "topBar" ) );
  top->setMovable( false );
  top->setToolButtonStyle( Qt::ToolButtonTextBesideIcon );
  // Builds one bar action: a theme icon with a standard fallback, and object names from name, so
  // "save" gives saveAction and saveButton; a null command leaves the action unconnected for the
  // caller to wire.
  const auto add = [this, top]( const char *name, const char *text, const char *iconName, QStyle::StandardPixmap fallback,
                                void ( ProjectCommands::*command )() ) {
    QAction *action = top->addAction( themeIcon( iconName, fallback ), gt( text ) );
    action->setToolTip( gt( text ) );
    action->setObjectName( QLatin1String( name ) + QStringLiteral( "Action" ) );
    top->widgetForAction( action )->setObjectName( QLatin1String( name ) + QStringLiteral( "Button" ) );
    if ( command )
      connect( action, &QAction::triggered, mCommands, command );
    return action;
  };
  QAction *newAction = add( "new", "New", "document-new", QStyle::SP_FileIcon, &ProjectCommands::newProject );
  QAction *openAction = add( "open", "Open", "document-open", QStyle::SP_DialogOpenButton, &ProjectCommands::openProject );
  mSaveAction = add( "save", "Save", "document-save", QStyle::SP_DialogSaveButton, &ProjectCommands::save );
  mSendAction = add( "send", "Send", "network-transmit", QStyle::SP_ArrowUp, &ProjectCommands::send );
  QAction *closeAction = add( "close", "Close", "application-exit", QStyle::SP_DialogCloseButton, nullptr );
  // Close runs through closeEvent, so the question about unsaved changes is asked there and can
  // stop the close.
  connect( closeAction, &QAction::triggered, this, &QWidget::close );
  // Ctrl+N and Ctrl+O as everywhere; Ctrl+S stays the map's Search.
  newAction->setShortcut( QKeySequence::New );
  openAction->setShortcut( QKeySequence::Open );

  mRecentMenu = new QMenu( this );
  mRecentMenu->setObjectName( QStringLiteral( "recentMenu" ) );
  openAction->setMenu( mRecentMenu );
  auto *saveMenu = new QMenu( this );
  saveMenu->setObjectName( QStringLiteral( "saveMenu" ) );
  QAction *mbtiles = saveMenu->addAction( gt( "Export tiles as MBTiles…" ) );
  mbtiles->setObjectName( QStringLiteral( "exportMbtilesAction" ) );
  connect( mbtiles, &QAction::triggered, mCommands, &ProjectCommands::exportMbtiles );
  mSaveAction->setMenu( saveMenu );
  // With MenuButtonPopup a click on the button runs the action itself and only the arrow opens the
  // menu.
  for ( QAction *withMenu : { openAction, mSaveAction } )
    if ( auto *button = qobject_cast<QToolButton *>( top->widgetForAction( withMenu ) ) )
      button->setPopupMode( QToolButton::MenuButtonPopup );
}

void MainWindow::createMenus()
{
  QMenu *edit = menuBar()->addMenu( gt( "&Edit" ) );
  PointsHistory *history = mPointsTab->history();
  QAction *undo = history->createUndoAction( this, gt( "Undo" ) );
  undo->setObjectName( QStringLiteral( "undoAction" ) );
  undo->setShortcut( QKeySequence::Undo );
  QAction *redo = history->createRedoAction( this, gt( "Redo" ) );
  redo->setObjectName( QStringLiteral( "redoAction" ) );
  // Both Ctrl+Shift+Z and Ctrl+Y redo, so either habit works.
  redo->setShortcuts( { QKeySequence( Qt::CTRL + Qt::SHIFT + Qt::Key_Z ), QKeySequence( Qt::CTRL + Qt::Key_Y ) } );
  edit->addAction( undo );
  edit->addAction( redo );
  edit->addSeparator();
  QAction *findPoint = edit->addAction( gt( "Find point..." ) );
  findPoint->setObjectName( QStringLiteral( "findPointAction" ) );
  findPoint->setShortcut( QKeySequence::Find );
  connect( findPoint, &QAction::triggered, this, &MainWindow::onFindPointTriggered );

  QMenu *help = menuBar()->addMenu( gt( "&Help" ) );
  QAction *guide = help->addAction( gt( "Guide" ) );
  guide->setObjectName( QStringLiteral( "guideAction" ) );
  guide->setShortcut( QKeySequence::HelpContents );
  connect( guide, &QAction::triggered, this, [this] { GuideWindow::showGuide( this ); } );
}

void MainWindow::createMapWorkspace()
{
  mMap = new MapWorkspace( mWs.map(), mPrompter, this );
  connect( mMap, &MapWorkspace::statusText, this, [this]( int panel, const QString &text ) {
    // The map's panels (the pointer's position, measurements) take room only
    // while they say something, then a steady width so that the readout
    // doesn't jump as the pointer moves.
    static constexpr int kWidths[] = { 60, 200, 200, 50 };
    // Panel numbers outside 0 to 3 are ignored, since mPanels holds four labels; e.g. text for
    // panel 1 sets a minimum width of 200, and empty text for it sets 0.
    if ( panel >= 0 && panel < 4 )
    {
      mPanels[panel]->setText( text );
      mPanels[panel]->setMinimumWidth( text.isEmpty() ? 0 : kWidths[panel] );
    }
  } );
  // Any change on the map marks the workspace modified, which adds the caption's asterisk and
  // makes closeEvent ask before closing.
  connect( mMap, &MapWorkspace::mapChanged, this, [this] { mWs.setModified( true ); } );
  // The points are drawn over the map where the device will put them.
  mMap->showPoints( mWs.points(), mWs.swap() );
  // Toggling swap in the workspace redraws the points with the axes swapped.
  connect( &mWs, &Workspace::swapChanged, mMap, &MapWorkspace::setSwapped );
  // Ctrl+A, Ctrl+Q and Ctrl+S work anywhere in the window.
  addAction( mMap->addLayersAction() );
  addAction( mMap->newMapAction() );
  addAction( mMap->searchAction() );
  // Each added layer's system is chosen from the catalogue, preselected with
  // the layer's own; a file that names none starts on the map's system.
  mWs.map().setCrsChooser( [this]( int layerEpsg, const QString &file ) {
    CrsCatalogueDialog::Choice choice;
    const int start = layerEpsg != 0 ? layerEpsg : mWs.map().epsg();
    return CrsCatalogueDialog::choose( this, mPrompter, start, choice, file ) ? choice.epsg : 0;
  } );
}

void MainWindow::createStatusBar()
{
  for ( QLabel *&panel : mPanels )
  {
    panel = new QLabel( this );
    statusBar()->addWidget( panel );
  }
  // The summary of the last Save takes the room the other panels leave and
  // never pushes them over each other; its tooltip holds the whole text.
  mSaveSummary = new QLabel( this );
  mSaveSummary->setObjectName( QStringLiteral( "saveSummary" ) );
  // An Ignored horizontal policy lets the label shrink below its text width, and stretch 1 gives
  // it the leftover room.
  mSaveSummary->setSizePolicy( QSizePolicy::Ignored, QSizePolicy::Preferred );
  statusBar()->addWidget( mSaveSummary, 1 );
  mPointsCount = new QLabel( this );
  mPointsCount->setObjectName( QStringLiteral( "pointsCount" ) );
  statusBar()->addPermanentWidget( mPointsCount );

  // A click on the count goes to the next point whose number is taken twice.
  auto *duplicates = new QPushButton( this );
  duplicates->setObjectName( QStringLiteral( "duplicatesCount" ) );
  duplicates->setFlat( true );
  duplicates->setCursor( Qt::PointingHandCursor );
  duplicates->setToolTip( gt( "Go to the next duplicate number" ) );
  duplicates->setStyleSheet( QStringLiteral( "color: #b00000; border: none; padding: 0 4px;" ) );
  duplicates->hide();
  connect( duplicates, &QPushButton::clicked, this, &MainWindow::onDuplicatesClicked );
  statusBar()->addPermanentWidget( duplicates );
  // Captured by reference: the tracker lives in the points tab's model, which stays with the
  // window.
  const DuplicateNumbers &numbers = mPointsTab->model()->duplicates();
  connect( &numbers, &DuplicateNumbers::changed, duplicates, [&numbers, duplicates] {
    const int count = numbers.count();
    // e.g. three taken-twice numbers show "Duplicate numbers: 3"; a count of 0 empties and hides
    // the button.
    duplicates->setText( count > 0 ? gt( "Duplicate numbers: %1" ).arg( count ) : QString() );
    duplicates->setVisible( count > 0 );
  } );
  statusBar()->addPermanentWidget( mMap->scaleWidget() );
  mMap->scaleWidget()->show();
}

void MainWindow::onDuplicatesClicked()
{
  // The Points tab is made current first so the grid is on screen when it moves to the duplicate,
  // and focus lets the keyboard go on from there.
  mTabs->setCurrentWidget( mPointsTab );
  mPointsTab->grid()->goToNextDuplicate();
  mPointsTab->grid()->setFocus();
}

void MainWindow::onFindPointTriggered()
{
  // Does nothing while there is no points table or the start page is showing.
  if ( !mWs.points().exists() || mPages->currentWidget() != mTabs )
    return;
  mTabs->setCurrentWidget( mPointsTab );
  mPointsTab->findPoint();
}

void MainWindow::refreshCaption()
{
  // An asterisk marks unsaved changes, as desktop programs do.
  const QString path = mWs.projectPath();
  // e.g. a modified project at p.vermo gives "Vermo [p.vermo]*"; with no path the caption is just
  // the program name.
  QString caption = path.isEmpty() ? gt( "Vermo" ) : gt( "Vermo" ) + QStringLiteral( " [" ) + path + ']';
  if ( mWs.modified() )
    caption += QLatin1Char( '*' );
  setWindowTitle( caption );
}

void MainWindow::refreshPointsCount()
{
  // With no points table the panel is left empty rather than showing a count of 0.
  mPointsCount->setText( mWs.points().exists() ? gt( "Points: %1" ).arg( mWs.points().count() ) : QString() );
}

void MainWindow::refreshCommands()
{
  // Save and Send work on the open project; with none they are greyed out.
  const bool open = !mWs.projectPath().isEmpty();
  mSaveAction->setEnabled( open );
  mSendAction->setEnabled( open );
}

void MainWindow::refreshRecent()
{
  // The list is read anew on each refresh, so additions made elsewhere show up here.
  const QStringList files = RecentProjects().files();
  mRecentMenu->clear();
  for ( const QString &path : files )
  {
    QAction *a = mRecentMenu->addAction( QDir::toNativeSeparators( path ) );
    // The path is captured by value, so each entry keeps its own file after the loop ends.
    connect( a, &QAction::triggered, this, [this, path] { openProjectAsked( path ); } );
  }
  // The menu is the Open action's own: disabling it would disable Open.
  if ( files.isEmpty() )
    mRecentMenu->addAction( gt( "No recent projects" ) )->setEnabled( false );
  mStartPage->showRecent( files );
}

void MainWindow::onProjectOpened( const QString &path )
{
  // The steps of another project's points can't be taken back here.
  mPointsTab->history()->clear();
  // Recorded before refreshRecent so that the rebuilt menu and start page include this project.
  RecentProjects().add( path );
  refreshRecent();
  mPages->setCurrentWidget( mTabs );
  mTabs->setCurrentWidget( mPointsTab );
  // The old summary described the previous project's save, so it is cleared.
  mSaveSummary->clear();
  refreshCaption();
  refreshPointsCount();
}

bool MainWindow::openProjectAsked( const QString &path )
{
  return mCommands->openAsked( path );
}

void MainWindow::importPointFiles( const QStringList &files )
{
  mPointsTab->importFiles( files );
}

void MainWindow::addMapLayers( const QStringList &files )
{
  mMap->addLayers( files );
}

QString MainWindow::statusText( int panel ) const
{
  // An out-of-range panel gives an empty string instead of reading past the four labels.
  return panel >= 0 && panel < 4 ? mPanels[panel]->text() : QString();
}

QString MainWindow::pointsCountText() const
{
  return mPointsCount->text();
}

QString MainWindow::saveSummaryText() const
{
  return mSaveSummary->text();
}

void MainWindow::showEvent( QShowEvent *event )
{
  QMainWindow::showEvent( event );
  // showEvent runs on every show, e.g. after a minimised window is restored; the flag limits the
  // command-line file to the first one.
  if ( mShownOnce )
    return;
  mShownOnce = true;
  // A project named on the command line opens at once; any other file is
  // a map file, opened about a second after the window shows.
  if ( QFileInfo( mMapFile ).suffix().compare( QLatin1String( "vermo" ), Qt::CaseInsensitive ) == 0 )
    QTimer::singleShot( 0, this, [this] { mCommands->open( mMapFile ); } );
  else if ( !mMapFile.isEmpty() )
    mMap->openMapFileLater( mMapFile );
}

void MainWindow::closeEvent( QCloseEvent *event )
{
  // Answering no ignores the event and the window stays open with its changes.
  if ( mWs.modified() && !mPrompter.confirm( gt( "Changes not saved. Close application?" ) ) )
  {
    event->ignore();
    return;
  }
  // The connection is closed and the geometry stored only when the close goes ahead.
  mWs.connection().close();
  storeWindowPlace();
  event->accept();
}

// The window's place on screen is kept in options.ini, as the other
// choices of the user are.
void MainWindow::restoreWindowPlace()
{
  // Without a data directory nothing is read, and the window falls back to the default size below.
  const QString kept = DataDir::path().isEmpty() ? QString()
                                                  : IniFile( DataDir::file( QStringLiteral( "options.ini" ) ) ).readString( QStringLiteral( "Window" ), QStringLiteral( "Geometry" ) );
  // restoreGeometry returns false on data it can't use, which also leads to the default size.
  if ( kept.isEmpty() || !restoreGeometry( QByteArray::fromBase64( kept.toLatin1() ) ) )
  {
    // The first start: wide enough for every column of the grid.
    const PointsGrid *grid = mPointsTab->grid();
    // e.g. a grid header 1000 wide plus a row header 40 wide gives 1100 by 650; any grid narrower
    // than that total still gets 900.
    resize( std::max( 900, grid->horizontalHeader()->length() + grid->verticalHeader()->width() + 60 ), 650 );
  }
}

void MainWindow::storeWindowPlace()
{
  // Without a data directory there is no options.ini to write, so nothing is kept.
  if ( DataDir::path().isEmpty() )
    return;
  IniFile ini( DataDir::file( QStringLiteral( "options.ini" ) ) );
  // The geometry is binary, so it is stored as Base64 text to fit the ini file's string entries.
  ini.writeString( QStringLiteral( "Window" ), QStringLiteral( "Geometry" ), QString::fromLatin1( saveGeometry().toBase64() ) );
}

} // namespace vermo
