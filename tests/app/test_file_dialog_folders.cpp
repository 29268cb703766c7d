// File dialogs start in the folder last used for their kind of file
// (projects, point files, layers, exports), kept in options.ini.
#include "app/Workspace.h"
#include "base/FileDialogFolders.h"
#include "base/MessagePrompter.h"
#include "MainWindowParts.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vermo;
using Kind = FileDialogFolders::Kind;

namespace {

TEST( FileDialogFolders, EachKindKeepsItsOwnFolder )
{
  // Nothing has been kept yet in this data directory, so folder gives an empty string before any
  // remember.
  test::TempDataDir data;
  QDir( data.path() ).mkpath( "jobs" );
  QDir( data.path() ).mkpath( "drawings" );
  EXPECT_EQ( FileDialogFolders::folder( Kind::Projects ), "" );

  // remember is given a file and keeps its folder: "jobs/a.vermo" keeps "jobs", as the check on
  // the next lines shows.
  FileDialogFolders::remember( Kind::Projects, data.file( "jobs/a.vermo" ) );
  FileDialogFolders::remember( Kind::Layers, data.file( "drawings/plan.dxf" ) );
  // Any has no place of its own, so folder( Kind::Any ) stays empty after it is remembered.
  FileDialogFolders::remember( Kind::Any, data.file( "drawings/x" ) ); // kept nowhere
  EXPECT_EQ( FileDialogFolders::folder( Kind::Projects ), data.file( "jobs" ) );
  EXPECT_EQ( FileDialogFolders::folder( Kind::Layers ), data.file( "drawings" ) );
  EXPECT_EQ( FileDialogFolders::folder( Kind::PointFiles ), "" );
  EXPECT_EQ( FileDialogFolders::folder( Kind::Any ), "" );

  // A folder that is gone is forgotten.
  QDir( data.file( "jobs" ) ).removeRecursively();
  // Only the folder's removal differs from the check above, so folder looks at whether the kept
  // folder still exists before giving it.
  EXPECT_EQ( FileDialogFolders::folder( Kind::Projects ), "" );
}

// The real dialog: it opens in the kept folder, and the folder of the file
// chosen is kept for next time.
TEST( FileDialogFolders, TheDialogStartsThereAndKeepsTheNewFolder )
{
  test::TempDataDir data;
  QDir( data.path() ).mkpath( "old" );
  QDir( data.path() ).mkpath( "new" );
  QFile file( data.file( "new/points.txt" ) );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
  file.close();
  FileDialogFolders::remember( Kind::PointFiles, data.file( "old/before.txt" ) );

  QString startedIn;
  // openFileNames blocks in the modal dialog's event loop, so the answer is typed from a timer
  // that fires inside that loop, once the dialog is up.
  QTimer::singleShot( 200, [&] {
    auto *dialog = qobject_cast<QFileDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( dialog, nullptr );
    startedIn = dialog->directory().absolutePath();
    auto *name = dialog->findChild<QLineEdit *>( "fileNameEdit" );
    ASSERT_NE( name, nullptr );
    name->setFocus();
    // A full path in native form is typed, so the dialog picks a file in "new" while it started in
    // "old".
    QTest::keyClicks( name, QDir::toNativeSeparators( file.fileName() ) );
    QTest::keyClick( name, Qt::Key_Return );
  } );
  MessagePrompter prompter( nullptr );
  // The kind must be set before the dialog opens; that dialog takes it, so the next takeFileKind
  // gives Any.
  prompter.setNextFileKind( Kind::PointFiles );
  const QStringList chosen = prompter.openFileNames( "Import points from text/xls file", "All files (*)" );
  EXPECT_EQ( startedIn, data.file( "old" ) );
  ASSERT_EQ( chosen.size(), 1 );
  EXPECT_EQ( FileDialogFolders::folder( Kind::PointFiles ), data.file( "new" ) );
  // The kind is taken by one dialog only.
  EXPECT_EQ( prompter.takeFileKind(), Kind::Any );
}

TEST( FileDialogFolders, EveryDialogSaysItsKind )
{
  test::TempDataDir data;
  // ScriptedPrompter records the kind given to each file prompt in fileKinds, in the order the
  // prompts come.
  ScriptedPrompter prompter;
  Workspace ws( prompter );
  ws.points().recreate();
  MainWindow window( ws, prompter );
  window.show();
  test::clickButton( &window, "openButton" );
  test::clickButton( &window, "newButton" );
  // The tabs stay hidden behind the start page until this, and their titles cannot be clicked
  // before.
  test::showProjectTabs( window );
  test::clickTab( window, test::mapWorkspace( window ) );
  QTest::mouseClick( test::mapWorkspace( window )->button( "Add layer" ), Qt::LeftButton );
  test::clickTab( window, test::part<QWidget>( &window, "pointsTab" ) );
  test::clickButton( &window, "importPointsButton" );
  test::clickButton( &window, "exportPointsButton" );
  // One kind per click above, in click order: Open and New both give Projects.
  EXPECT_EQ( prompter.fileKinds,
             QList<Kind>( { Kind::Projects, Kind::Projects, Kind::Layers, Kind::PointFiles, Kind::Exports } ) );
}

} // namespace
