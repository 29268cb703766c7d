// The start page, the recent projects and the ways a project is opened:
// the Open button's menu, Ctrl+N / Ctrl+O and a project named on the
// command line.
#include "app/RecentProjects.h"
#include "app/Workspace.h"
#include "base/IniFile.h"
#include "project/DeviceProject.h"
#include "base/SqliteDb.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "MainWindowParts.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace vermo;

namespace {

QString makeProject( const QString &path )
{
  SqliteDb db;
  DeviceProject::createFile( path, db );
  // The database is closed before the path is handed back, so the new file is not held open when a
  // test removes, recreates or opens it.
  db.close();
  return path;
}

// A project added again moves to the front rather than showing twice, and each fresh
// RecentProjects reads the stored list and shows only the files that exist now.
TEST( RecentProjects, KeepsTheMostRecentFirstOnceEachAndOnlyFilesThatExist )
{
  test::TempDataDir dir;
  const QString a = makeProject( dir.file( "a.vermo" ) );
  const QString b = makeProject( dir.file( "b.vermo" ) );
  const QString c = makeProject( dir.file( "c.vermo" ) );
  // Whatever else options.ini holds stays where it was.
  IniFile( dir.file( "options.ini" ) ).writeString( "Export", "Encoding", "cp1250" );

  RecentProjects recent;
  EXPECT_TRUE( recent.files().isEmpty() );
  recent.add( a );
  recent.add( b );
  recent.add( c );
  recent.add( a );
  // Adds in the order a, b, c, a: each add goes to the front and a's older entry is dropped,
  // giving a, c, b.
  EXPECT_EQ( recent.files(), QStringList( { a, c, b } ) );

  QFile::remove( c );
  // c's file is gone, so a fresh reader skips it. Its entry stays stored, which is why recreating
  // c brings it back in its old place.
  EXPECT_EQ( RecentProjects().files(), QStringList( { a, b } ) );
  // A file that is back counts again; one dropped by a later add does not.
  makeProject( c );
  EXPECT_EQ( RecentProjects().files(), QStringList( { a, c, b } ) );

  // Each new path is prepended to many, so many ends up newest first, matching the recent list's
  // order.
  QStringList many;
  for ( int i = 0; i < 10; ++i )
  {
    many.prepend( makeProject( dir.file( QStringLiteral( "p%1.vermo" ).arg( i ) ) ) );
    recent.add( many.first() );
  }
  // After ten more adds, only the newest kMax entries remain and every older one has been pushed
  // out.
  EXPECT_EQ( recent.files(), many.mid( 0, RecentProjects::kMax ) );
  // The list is kept in the same options.ini, and its writes leave other sections alone.
  EXPECT_EQ( IniFile( dir.file( "options.ini" ) ).readString( "Export", "Encoding" ), "cp1250" );
}

// The window is built in each test by open(), not in SetUp, so a test can first prepare projects,
// the recent list or options.ini, and can optionally name a project as the command line would.
class StartPageTest : public ::testing::Test
{
  protected:
    // Waits until the window is active so that key clicks such as Ctrl+O reach it. Processing
    // events lets work queued while the window starts, such as opening mapFile, finish before the
    // test checks anything.
    void open( const QString &mapFile = QString() )
    {
      mainWindow = std::make_unique<MainWindow>( ws, prompter, mapFile );
      mainWindow->resize( 900, 600 );
      mainWindow->show();
      QApplication::setActiveWindow( mainWindow.get() );
      ASSERT_TRUE( QTest::qWaitForWindowActive( mainWindow.get() ) );
      QCoreApplication::processEvents();
    }

    QPushButton *button( const char *name ) const { return test::part<QPushButton>( mainWindow.get(), name ); }
    QMenu *recentMenu() const { return test::part<QMenu>( mainWindow.get(), "recentMenu" ); }
    QListWidget *recentList() const { return test::part<QListWidget>( mainWindow.get(), "recentList" ); }
    QWidget *startPage() const { return test::part<QWidget>( mainWindow.get(), "startPage" ); }
    QWidget *tabs() const { return test::projectTabs( *mainWindow ); }
    // The recent menu's action texts, in order. They show native separators, so tests compare them
    // with QDir::toNativeSeparators of the stored paths.
    QStringList menuTexts() const
    {
      QStringList texts;
      for ( QAction *a : recentMenu()->actions() )
        texts << a->text();
      return texts;
    }

    // Each test gets its own folder, and the options.ini the recent list is read from lives in it,
    // so every test starts with an empty list.
    test::TempDataDir dir;
    ScriptedPrompter prompter;
    Workspace ws { prompter };
    // This stays null until open() runs, so every helper above may only be called after open().
    std::unique_ptr<MainWindow> mainWindow;
};

TEST_F( StartPageTest, NewFromTheStartPageShowsTheProjectAndRemembersIt )
{
  open();
  EXPECT_TRUE( startPage()->isVisible() );
  EXPECT_FALSE( tabs()->isVisible() );
  EXPECT_EQ( recentList()->count(), 0 );
  // An empty list says so and leaves Open itself working.
  EXPECT_EQ( menuTexts(), QStringList { "No recent projects" } );
  EXPECT_FALSE( recentMenu()->actions().first()->isEnabled() );
  EXPECT_TRUE( mainWindow->findChild<QAction *>( "openAction" )->isEnabled() );
  EXPECT_FALSE( mainWindow->findChild<QAction *>( "saveAction" )->isEnabled() );
  EXPECT_FALSE( mainWindow->findChild<QAction *>( "sendAction" )->isEnabled() );

  // New asks for the path through the file dialog, and the prompter answers with this path. The
  // file does not exist yet.
  const QString path = dir.file( "job.vermo" );
  prompter.fileAnswers << path;
  QTest::mouseClick( button( "startNewButton" ), Qt::LeftButton );

  EXPECT_EQ( ws.projectPath(), path );
  EXPECT_FALSE( startPage()->isVisible() );
  EXPECT_TRUE( tabs()->isVisible() );
  EXPECT_EQ( RecentProjects().files(), QStringList { path } );
  EXPECT_EQ( menuTexts(), QStringList { QDir::toNativeSeparators( path ) } );
  EXPECT_TRUE( mainWindow->findChild<QAction *>( "saveAction" )->isEnabled() );
  EXPECT_TRUE( mainWindow->findChild<QAction *>( "sendAction" )->isEnabled() );
}

TEST_F( StartPageTest, CancelledOpenStaysOnTheStartPage )
{
  open();
  // An empty answer stands for a cancelled file dialog.
  prompter.fileAnswers << QString();
  QTest::mouseClick( button( "startOpenButton" ), Qt::LeftButton );
  EXPECT_TRUE( startPage()->isVisible() );
  EXPECT_TRUE( ws.projectPath().isEmpty() );
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

TEST_F( StartPageTest, RecentProjectsOpenFromTheListAndTheMenuAfterTheUnsavedQuestion )
{
  const QString a = makeProject( dir.file( "a.vermo" ) );
  const QString b = makeProject( dir.file( "b.vermo" ) );
  const QString gone = makeProject( dir.file( "gone.vermo" ) );
  RecentProjects().add( a );
  RecentProjects().add( gone );
  RecentProjects().add( b );
  QFile::remove( gone );

  open();
  ASSERT_EQ( recentList()->count(), 2 );
  // b is first because it was added last. Each item's data holds the stored path, while its text
  // may be formatted differently.
  EXPECT_EQ( recentList()->item( 0 )->data( Qt::UserRole ).toString(), b );
  EXPECT_EQ( menuTexts(), QStringList( { QDir::toNativeSeparators( b ), QDir::toNativeSeparators( a ) } ) );

  // The second line of the list, chosen with the keyboard.
  recentList()->setFocus();
  recentList()->setCurrentRow( 1 );
  QTest::keyClick( recentList(), Qt::Key_Return );
  EXPECT_EQ( ws.projectPath(), a );
  EXPECT_TRUE( tabs()->isVisible() );
  // Opening a from the list moves it to the front.
  EXPECT_EQ( RecentProjects().files(), QStringList( { a, b } ) );

  // Unsaved changes: No keeps the open project, Yes opens the other one.
  ws.setModified( true );
  // Answers No to the question about closing a project with unsaved changes.
  prompter.confirmAnswers << false;
  // After a was opened the menu reads a, b, so the action at index 1 opens b.
  recentMenu()->actions().at( 1 )->trigger();
  EXPECT_EQ( ws.projectPath(), a );
  // Exactly one question was asked, and No left the open project in place.
  EXPECT_EQ( prompter.questions.size(), 1 );
  prompter.confirmAnswers << true;
  recentMenu()->actions().at( 1 )->trigger();
  EXPECT_EQ( ws.projectPath(), b );
  EXPECT_FALSE( ws.modified() );
  EXPECT_EQ( menuTexts(), QStringList( { QDir::toNativeSeparators( b ), QDir::toNativeSeparators( a ) } ) );
}

TEST_F( StartPageTest, CtrlNAndCtrlOAskForTheProject )
{
  const QString a = makeProject( dir.file( "a.vermo" ) );
  open();
  prompter.fileAnswers << a;
  QTest::keyClick( mainWindow.get(), Qt::Key_O, Qt::ControlModifier );
  EXPECT_EQ( ws.projectPath(), a );

  const QString fresh = dir.file( "fresh.vermo" );
  prompter.fileAnswers << fresh;
  QTest::keyClick( mainWindow.get(), Qt::Key_N, Qt::ControlModifier );
  EXPECT_EQ( ws.projectPath(), fresh );
  // New creates the file on disk, and both projects go to the recent list with the newest first.
  EXPECT_TRUE( QFile::exists( fresh ) );
  EXPECT_EQ( RecentProjects().files(), QStringList( { fresh, a } ) );
}

TEST_F( StartPageTest, AProjectNamedOnTheCommandLineOpensAtOnce )
{
  const QString a = makeProject( dir.file( "named.vermo" ) );
  // The path reaches the window through the mapFile constructor argument, the same way a project
  // named on the command line does.
  open( a );
  EXPECT_EQ( ws.projectPath(), a );
  EXPECT_TRUE( tabs()->isVisible() );
  EXPECT_EQ( RecentProjects().files(), QStringList { a } );
}

TEST_F( StartPageTest, ADamagedProjectFromTheListSaysWhyAndStaysOnTheStartPage )
{
  const QString bad = dir.file( "bad.vermo" );
  test::writeFile( bad, "not a database" );
  // Writes the entry straight into the key the list is read from. The file exists, so the list
  // shows it even though it is not a database.
  IniFile( dir.file( "options.ini" ) ).writeString( "Recent", "File1", bad );
  open();
  ASSERT_EQ( recentList()->count(), 1 );
  recentList()->setFocus();
  recentList()->setCurrentRow( 0 );
  QTest::keyClick( recentList(), Qt::Key_Return );
  EXPECT_TRUE( ws.projectPath().isEmpty() );
  EXPECT_TRUE( startPage()->isVisible() );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors.first().startsWith( "Can't open project" ) ) << prompter.errors.first().toStdString();
}

} // namespace
