// The "Coordinate system" window, driven headless by clicks: the list it shows, its
// preselection, Add through a stand-in chooser (and once through QGIS's own),
// Delete, Edit description, and the rewrite of cs.ini on every close.
#include "coords/CsCatalogue.h"
#include "base/IniFile.h"
#include "ScriptedPrompter.h"
#include "coords/CrsCatalogueDialog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QAbstractButton>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <qgsapplication.h>
#include <qgscoordinatereferencesystem.h>
#include <qgsprojectionselectiondialog.h>

using namespace vermo;
using vermo::test::readFile;
using vermo::test::writeFile;

namespace {

// Looks the list up by its object name, so renaming the widget in the dialog breaks every test
// here. EXPECT rather than ASSERT lets the test go on and report further failures.
QListWidget *listIn( const CrsCatalogueDialog &dlg )
{
  auto *list = dlg.findChild<QListWidget *>( QStringLiteral( "systemList" ) );
  EXPECT_NE( list, nullptr );
  return list;
}

QAbstractButton *button( const CrsCatalogueDialog &dlg, const char *name )
{
  // The name is streamed into the failure message, so a missing button is named in the output.
  auto *b = dlg.findChild<QAbstractButton *>( QString::fromLatin1( name ) );
  EXPECT_NE( b, nullptr ) << name;
  return b;
}

//! A click as a person makes it: nothing happens on a disabled button.
void click( const CrsCatalogueDialog &dlg, const char *name )
{
  QTest::mouseClick( button( dlg, name ), Qt::LeftButton );
}

QStringList listOf( const CrsCatalogueDialog &dlg )
{
  // Items are read in row order, and the tests compare whole lists, so order matters as much as
  // content.
  QStringList lines;
  for ( int i = 0; i < listIn( dlg )->count(); ++i )
    lines << listIn( dlg )->item( i )->text();
  return lines;
}

QString selectedText( const CrsCatalogueDialog &dlg )
{
  const QList<QListWidgetItem *> items = listIn( dlg )->selectedItems();
  // An empty string stands for "nothing selected"; with several selected items only the first
  // counts.
  return items.isEmpty() ? QString() : items.first()->text();
}

// A stand-in for QGIS's chooser: records where it started and answers from a queue.
struct FakeChooser
{
  // The authid of each start system, in call order, e.g. "EPSG:2177".
  QStringList starts;
  QList<CrsCatalogueDialog::Choice> answers; // an entry with epsg -1 cancels

  CrsCatalogueDialog::Chooser chooser()
  {
    // The lambda captures this, so the FakeChooser has to outlive every dialog that uses it; the
    // tests declare it before the dialog for that reason.
    return [this]( QWidget *, const QgsCoordinateReferenceSystem &start, CrsCatalogueDialog::Choice &chosen ) {
      starts << start.authid();
      // QList::takeFirst needs a non-empty list, so each Add click must have an answer queued
      // beforehand.
      const CrsCatalogueDialog::Choice answer = answers.takeFirst();
      // A negative code answers false and leaves chosen as it was, which the dialog treats as a
      // cancelled chooser.
      if ( answer.epsg < 0 )
        return false;
      chosen = answer;
      return true;
    };
  }
};

TEST( CrsCatalogueDialogTest, NoFileShowsTheDefaultsAndCancelStillWritesThem )
{
  ScriptedPrompter prompter;
  test::TempDataDir dir;
  // With no cs.ini the list falls back to the defaults. Code 0 matches no line, so the first line
  // is preselected.
  CrsCatalogueDialog dlg( 0, prompter );
  EXPECT_EQ( dlg.windowTitle(), "Coordinate system" );
  EXPECT_EQ( listOf( dlg ), CsCatalogue::defaultLines() );
  EXPECT_EQ( selectedText( dlg ), QStringLiteral( "2176 - układ 2000/5" ) );
  EXPECT_FALSE( QFile::exists( dir.file( "cs.ini" ) ) ); // nothing written on opening

  // Cancel still rewrites cs.ini. The choice holds the selected line's code even though isChosen
  // is false.
  click( dlg, "cancelButton" );
  EXPECT_FALSE( dlg.isChosen() );
  EXPECT_EQ( dlg.choice().epsg, 2176 );
  const QByteArray file = readFile( dir.file( "cs.ini" ) );
  // The file is written with CRLF line ends and keys numbered from 1. The UTF-8 bytes of "ł" end
  // one string literal so that the following "ad" is not read as more hex digits of the \x82
  // escape.
  EXPECT_TRUE( file.startsWith( "[CS]\r\nEPSG1=2176\r\nDesc1=uk\xc5\x82" "ad 2000/5\r\n" ) );
  EXPECT_TRUE( file.endsWith( "EPSG10=2175\r\nDesc10=uk\xc5\x82" "ad 65/V\r\n" ) );
}

TEST( CrsCatalogueDialogTest, GapsAreClosedAndBadCodesDroppedOnClose )
{
  ScriptedPrompter prompter;
  test::TempDataDir dir;
  // Code 0 and code -1 are dropped. The remaining line is renumbered from 1 when the file is
  // written back.
  writeFile( dir.file( "cs.ini" ), "[CS]\nEPSG3=0\nDesc3=zero\nEPSG5=2180\nDesc5=x\nEPSG9=-1\n" );
  CrsCatalogueDialog dlg( 2180, prompter );
  EXPECT_EQ( listOf( dlg ), QStringList { "2180 - x" } );
  dlg.show();
  dlg.close(); // the window frame: like Cancel
  EXPECT_FALSE( dlg.isChosen() );
  EXPECT_EQ( readFile( dir.file( "cs.ini" ) ), QByteArray( "[CS]\r\nEPSG1=2180\r\nDesc1=x\r\n" ) );
}

TEST( CrsCatalogueDialogTest, PreselectionAndTheResultOfOk )
{
  ScriptedPrompter prompter;
  test::TempDataDir dir;
  // Each case gives the code the window opens with, the line expected selected, and the choice OK
  // then returns.
  const struct { int opened; const char *selected; int epsg; const char *descr; } cases[] = {
    { 2180, "2180 - układ 1992", 2180, "układ 1992" },
    { 217, "2176 - układ 2000/5", 2176, "układ 2000/5" },   // a text prefix, not a code
    { 4326, "2176 - układ 2000/5", 2176, "układ 2000/5" },  // no line: the first one
    { 2174, "2174 - układ 65/IV", 2174, "układ 65/IV" },
  };
  for ( const auto &c : cases )
  {
    // Each OK in the loop writes cs.ini, so it is removed to start every case from the defaults.
    QFile::remove( dir.file( "cs.ini" ) );
    CrsCatalogueDialog dlg( c.opened, prompter );
    EXPECT_EQ( selectedText( dlg ), QString::fromUtf8( c.selected ) ) << c.opened;
    click( dlg, "okButton" );
    EXPECT_TRUE( dlg.isChosen() );
    EXPECT_EQ( dlg.choice().epsg, c.epsg );
    EXPECT_EQ( dlg.choice().descr, QString::fromUtf8( c.descr ) );
  }
}

TEST( CrsCatalogueDialogTest, DeleteRemovesTheSelectedLineAndLeavesNothingSelected )
{
  ScriptedPrompter prompter;
  test::TempDataDir dir;
  CrsCatalogueDialog dlg( 2180, prompter );
  // 2180 is preselected, so the first Delete removes it and the ten defaults become nine.
  click( dlg, "deleteButton" );
  EXPECT_EQ( listIn( dlg )->count(), 9 );
  EXPECT_FALSE( listOf( dlg ).contains( QStringLiteral( "2180 - układ 1992" ) ) );
  EXPECT_TRUE( selectedText( dlg ).isEmpty() );
  click( dlg, "deleteButton" ); // nothing selected: nothing happens
  EXPECT_EQ( listIn( dlg )->count(), 9 );

  // OK with nothing selected returns the code the window was opened with.
  click( dlg, "okButton" );
  EXPECT_TRUE( dlg.isChosen() );
  EXPECT_EQ( dlg.choice().epsg, 2180 );
  // CsCatalogue::path() resolves inside the TempDataDir, so this reads what OK just wrote.
  EXPECT_EQ( CsCatalogue::readLines( CsCatalogue::path() ).size(), 9 );
}

TEST( CrsCatalogueDialogTest, EditDescription )
{
  test::TempDataDir dir;
  // EPSG2 has no Desc key, so its line is shown as the bare code at first.
  writeFile( dir.file( "cs.ini" ), "[CS]\nEPSG1=2180\nDesc1=PL-1992\nEPSG2=2176\n" );
  ScriptedPrompter prompter;
  {
    CrsCatalogueDialog dlg( 2180, prompter );
    // Answers are consumed one per Edit click. The null QString() is a cancel, while
    // QStringLiteral("") is a non-null empty string meaning "emptied"; the two must stay distinct.
    prompter.textAnswers << QStringLiteral( "  układ - 1992 " ) << QString() /* cancel */ << QStringLiteral( "" );
    click( dlg, "editButton" );
    EXPECT_EQ( prompter.questions, QStringList { "Name" } );
    // The shown text is code, " - ", then the description exactly as entered, spaces included.
    EXPECT_EQ( listIn( dlg )->item( 0 )->text(), QStringLiteral( "2180 -   układ - 1992 " ) ); // as typed
    click( dlg, "editButton" ); // cancelled
    EXPECT_EQ( listIn( dlg )->item( 0 )->text(), QStringLiteral( "2180 -   układ - 1992 " ) );
    listIn( dlg )->setCurrentRow( 1 );
    click( dlg, "editButton" ); // emptied
    EXPECT_EQ( listIn( dlg )->item( 1 )->text(), "2176 - " );
    click( dlg, "cancelButton" );
  }
  // The description with its own " - " survives; the emptied one comes back as the bare code.
  CrsCatalogueDialog again( 0, prompter );
  EXPECT_EQ( listOf( again ), ( QStringList { QStringLiteral( "2180 - układ - 1992" ), "2176" } ) );
  click( again, "cancelButton" );
}

TEST( CrsCatalogueDialogTest, AddStartsFromTheSelectedOrTheCurrentSystem )
{
  ScriptedPrompter prompter;
  test::TempDataDir dir;
  FakeChooser chooser;
  // Four answers for four Add clicks, in order: a new system, a cancel, a duplicate code and code
  // 0.
  chooser.answers << CrsCatalogueDialog::Choice { 4326, "WGS 84" } << CrsCatalogueDialog::Choice { -1, {} }
                  << CrsCatalogueDialog::Choice { 2180, "układ 1992" } << CrsCatalogueDialog::Choice { 0, "no code" };
  // Passing the fake chooser keeps QGIS's own chooser out of this test.
  CrsCatalogueDialog dlg( 2177, prompter, nullptr, chooser.chooser() );
  EXPECT_EQ( selectedText( dlg ), QStringLiteral( "2177 - układ 2000/6" ) );

  click( dlg, "addButton" );
  EXPECT_EQ( listIn( dlg )->count(), 11 );
  EXPECT_EQ( listIn( dlg )->item( 10 )->text(), "4326 - WGS 84" );
  EXPECT_EQ( selectedText( dlg ), QStringLiteral( "2177 - układ 2000/6" ) ); // the new line is not selected

  // Row 5 holds 3120, which becomes the chooser's start, as the second entry of starts shows.
  listIn( dlg )->setCurrentRow( 5 );
  click( dlg, "addButton" ); // cancelled
  EXPECT_EQ( listIn( dlg )->count(), 11 );

  // Nothing selected: the window's own system is the start.
  listIn( dlg )->setCurrentRow( -1 );
  listIn( dlg )->clearSelection();
  click( dlg, "addButton" );
  EXPECT_EQ( listIn( dlg )->item( 11 )->text(), QStringLiteral( "2180 - układ 1992" ) ); // a code may come twice
  click( dlg, "addButton" );
  EXPECT_EQ( listIn( dlg )->item( 12 )->text(), "0 - no code" );
  // Only the second Add had a line selected; the others started from 2177, the code the window
  // opened with.
  EXPECT_EQ( chooser.starts, ( QStringList { "EPSG:2177", "EPSG:3120", "EPSG:2177", "EPSG:2177" } ) );

  click( dlg, "cancelButton" );
  // 13 lines were written, and the 13th carries code 0. The default -1 would show the key missing.
  EXPECT_EQ( IniFile( dir.file( "cs.ini" ) ).readInt( "CS", "EPSG13", -1 ), 0 ); // stored with code 0 ...
  CrsCatalogueDialog again( 0, prompter );
  // The code-0 line is dropped on reading, so 13 stored lines give 12 shown.
  EXPECT_EQ( listIn( again )->count(), 12 ); // ... and gone at the next opening
  EXPECT_EQ( listIn( again )->item( 11 )->text(), QStringLiteral( "2180 - układ 1992" ) );
  click( again, "cancelButton" );
}

TEST( CrsCatalogueDialogTest, UnwritableCatalogueIsReported )
{
  test::TempDataDir dir;
  // A folder named cs.ini makes the write fail while the dialog still closes with OK.
  ASSERT_TRUE( QDir( dir.path() ).mkdir( "cs.ini" ) ); // a folder where the file should be
  ScriptedPrompter prompter;
  CrsCatalogueDialog dlg( 0, prompter );
  click( dlg, "okButton" );
  EXPECT_TRUE( dlg.isChosen() );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors.first().startsWith( "Can't save the list of coordinate systems" ) );
}

TEST( CrsCatalogueDialogTest, ChooseShowsTheWindowModally )
{
  ScriptedPrompter prompter;
  test::TempDataDir dir;
  CrsCatalogueDialog::Choice choice;
  // A zero-delay timer fires once choose() is running its modal loop, so activeModalWidget() finds
  // the dialog. An ASSERT in the lambda only returns from the lambda.
  QTimer::singleShot( 0, [] {
    auto *dlg = qobject_cast<CrsCatalogueDialog *>( QApplication::activeModalWidget() );
    ASSERT_TRUE( dlg );
    // Row 6 of the defaults is 2172, układ 65/II, checked below.
    listIn( *dlg )->setCurrentRow( 6 );
    click( *dlg, "okButton" );
  } );
  ASSERT_TRUE( CrsCatalogueDialog::choose( nullptr, prompter, 2180, choice ) );
  EXPECT_EQ( choice.epsg, 2172 );
  EXPECT_EQ( choice.descr, QStringLiteral( "układ 65/II" ) );

  QTimer::singleShot( 0, [] {
    auto *dlg = qobject_cast<CrsCatalogueDialog *>( QApplication::activeModalWidget() );
    ASSERT_TRUE( dlg );
    click( *dlg, "cancelButton" );
  } );
  // Cancel makes choose() return false.
  EXPECT_FALSE( CrsCatalogueDialog::choose( nullptr, prompter, 2180, choice ) );
}

TEST( CrsCatalogueDialogTest, AddThroughQgisProjectionSelection )
{
  ScriptedPrompter prompter;
  // QGIS lists its systems from srs.db (package qgis-common); without it the
  // chooser is empty and picks nothing.
  if ( !QFile::exists( QgsApplication::srsDatabaseFilePath() ) )
    GTEST_SKIP() << "no QGIS srs.db at " << QgsApplication::srsDatabaseFilePath().toStdString();
  test::TempDataDir dir;
  CrsCatalogueDialog dlg( 2180, prompter );
  QgsCoordinateReferenceSystem shown;
  // Capturing shown by reference is valid because the click below blocks until the chooser's modal
  // loop ends.
  QTimer::singleShot( 0, [&shown] {
    auto *chooser = qobject_cast<QgsProjectionSelectionDialog *>( QApplication::activeModalWidget() );
    ASSERT_TRUE( chooser );
    shown = chooser->crs();
    // The chooser is accepted with EPSG 4326, so the dialog appends it with the description QGIS
    // gives.
    chooser->setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 4326 ) );
    chooser->accept();
  } );
  click( dlg, "addButton" );
  // The chooser opened on the line selected in the dialog, 2180.
  EXPECT_EQ( shown.authid(), "EPSG:2180" );
  ASSERT_EQ( listIn( dlg )->count(), 11 );
  EXPECT_EQ( listIn( dlg )->item( 10 )->text(), "4326 - WGS 84" );
  click( dlg, "cancelButton" );
}

} // namespace

// A drawing without a system on a map without one: Enter must not accept a
// system nobody chose.
TEST( CrsCatalogueDialogTest, ALayerWithoutASystemStartsOnNothingAndOkWaitsForAChoice )
{
  ScriptedPrompter prompter;
  test::TempDataDir dir;
  CrsCatalogueDialog::Choice choice;
  QTimer::singleShot( 0, [] {
    auto *dlg = qobject_cast<CrsCatalogueDialog *>( QApplication::activeModalWidget() );
    ASSERT_TRUE( dlg );
    EXPECT_TRUE( listIn( *dlg )->selectedItems().isEmpty() );
    EXPECT_FALSE( button( *dlg, "okButton" )->isEnabled() );
    // OK is disabled, so Return, which would trigger the default button, leaves the window open.
    QTest::keyClick( dlg, Qt::Key_Return ); // nothing happens
    EXPECT_TRUE( dlg->isVisible() );
    QListWidgetItem *item = listIn( *dlg )->item( 6 );
    // The click goes to the viewport at the item's centre, so the selection changes the way a
    // user's click would change it.
    QTest::mouseClick( listIn( *dlg )->viewport(), Qt::LeftButton, Qt::NoModifier, listIn( *dlg )->visualItemRect( item ).center() );
    EXPECT_TRUE( button( *dlg, "okButton" )->isEnabled() );
    click( *dlg, "okButton" );
  } );
  // Code 0 with a file name opens with nothing selected, unlike the direct constructor tests,
  // which preselect the first line.
  ASSERT_TRUE( CrsCatalogueDialog::choose( nullptr, prompter, 0, choice, "/data/plan.dxf" ) );
  EXPECT_EQ( choice.epsg, 2172 );

  // With the points' system it starts there and OK is ready.
  QTimer::singleShot( 0, [] {
    auto *dlg = qobject_cast<CrsCatalogueDialog *>( QApplication::activeModalWidget() );
    ASSERT_TRUE( dlg );
    // Only the four-digit code is compared, not the description.
    EXPECT_EQ( selectedText( *dlg ).left( 4 ), "2180" );
    EXPECT_TRUE( button( *dlg, "okButton" )->isEnabled() );
    // With 2180 preselected and OK enabled, Return accepts the window.
    QTest::keyClick( dlg, Qt::Key_Return );
  } );
  ASSERT_TRUE( CrsCatalogueDialog::choose( nullptr, prompter, 2180, choice, "/data/plan.dxf" ) );
  EXPECT_EQ( choice.epsg, 2180 );
}
