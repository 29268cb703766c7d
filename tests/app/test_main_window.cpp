// The main window and its points grid, driven through the real widgets.
#include "base/MessagePrompter.h"
#include "base/StderrPrompter.h"
#include "app/PointsGrid.h"
#include "app/PointsModel.h"
#include "project/PointsTable.h"
#include "ScriptedPrompter.h"
#include "PaintCounter.h"
#include "TestSupport.h"
#include "MainWindowFixture.h"
#include "MainWindowParts.h"
#include "app/Workspace.h"
#include "app/GuideWindow.h"
#include "import/ImportTemplate.h"
#include "import/TemplateListDialog.h"
#include "import/PointFileReader.h"
#include "base/JobProgressDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <QLabel>
#include <QAbstractButton>
#include <QTextBrowser>
#include <QStackedWidget>
#include <QPushButton>
#include <QItemSelectionModel>
#include <gtest/gtest.h>

using namespace vermo;

namespace {

TEST_F( MainWindowTest, EnterWalksTheCellsAndWrapsAtRowEnds )
{
  // Column order here: Enter from ColCode reaches ColTag, the row's last column, and the next
  // Enter crosses to ColNr of the next row.
  addPoints( { "1", "2" } );
  grid->setFocus();
  grid->setCurrentIndex( model->index( 0, PointsModel::ColCode ) );
  key( Qt::Key_Return );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColTag ) );
  key( Qt::Key_Return );
  EXPECT_EQ( grid->currentIndex(), model->index( 1, PointsModel::ColNr ) );
  // On the last row the cursor stays and the first column is selected.
  grid->setCurrentIndex( model->index( 1, PointsModel::ColTag ) );
  // Row 1 is the last row, so Enter from its last column wraps to ColNr of the same row and adds
  // no row.
  key( Qt::Key_Return );
  EXPECT_EQ( grid->currentIndex(), model->index( 1, PointsModel::ColNr ) );
  // Shift+Enter on "No" of the first row stays there and selects "Tag".
  grid->setCurrentIndex( model->index( 0, PointsModel::ColNr ) );
  // Shift+Enter walks backwards; from ColNr of row 0 it wraps to that row's last column instead of
  // leaving the grid.
  key( Qt::Key_Return, Qt::ShiftModifier );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColTag ) );
  // The second Shift+Enter goes back one column, from ColTag to ColCode.
  key( Qt::Key_Return, Qt::ShiftModifier );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColCode ) );
}

TEST_F( MainWindowTest, TagToggledByClickAndSpaceOnlyAndPosted )
{
  addPoints( { "1" } );
  // Cleared first, so the modified flag checked below comes from the click alone.
  ws.setModified( false );
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColTag ) );
  EXPECT_TRUE( ws.points().row( 0 ).tg );
  EXPECT_TRUE( ws.modified() );
  EXPECT_FALSE( grid->isEditing() ); // no editor opened
  // The click also made the tag cell current, so Space acts on the same cell and toggles it back.
  key( Qt::Key_Space );
  EXPECT_FALSE( ws.points().row( 0 ).tg );
  // Typing on the tag column never edits it.
  key( Qt::Key_A );
  EXPECT_FALSE( grid->isEditing() );
  EXPECT_FALSE( ws.points().row( 0 ).tg );
}

TEST_F( MainWindowTest, NewRowByDownOrInsertIsDroppedWhenUntouched )
{
  addPoints( { "1", "2" } );
  grid->setFocus();
  grid->setCurrentIndex( model->index( 1, PointsModel::ColNr ) );
  // Down on the last row adds a blank row to the model only: three rows shown while the table
  // still holds two.
  key( Qt::Key_Down );
  EXPECT_EQ( model->rowCount(), 3 );
  EXPECT_EQ( grid->currentIndex().row(), 2 );
  // Leaving the blank row without typing drops it from the model again.
  key( Qt::Key_Up );
  EXPECT_EQ( model->rowCount(), 2 );
  EXPECT_EQ( ws.points().count(), 2 );

  grid->setCurrentIndex( model->index( 0, PointsModel::ColNr ) );
  // Insert opens a blank row too, here at the top of the grid.
  key( Qt::Key_Insert );
  EXPECT_EQ( model->rowCount(), 3 );
  // Typing a number posts the row, which then takes its sorted place.
  type( "15" );
  key( Qt::Key_Return );
  EXPECT_EQ( ws.points().count(), 3 );
  // "15" sorts after "1" and "2", so the posted point lands in row 2 and not at the top where it
  // was typed.
  EXPECT_EQ( ws.points().row( 2 ).nr, "15" );
}

// Typing a whole point in a sorted table: after each post the cursor stays
// on the point that was typed, wherever it now sorts, so the following
// values land in that point and never in a neighbour.
TEST_F( MainWindowTest, TypedPointKeepsItsValuesWhereverItSorts )
{
  // startRow is the row clicked on before key opens the new row.
  struct Case
  {
    const char *name;
    int startRow;
    int key;
  };
  // With points 1, 2, 3 and 5, point 4 always sorts to row 3: Down on row 3 appends after "5", and
  // Insert on row 0 or 2 opens the row elsewhere first.
  const Case cases[] = {
    { "new row below the last", 3, Qt::Key_Down },
    { "row inserted at the top", 0, Qt::Key_Insert },
    { "row inserted in the middle", 2, Qt::Key_Insert },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    // Emptied for each case so every case starts from the same four points.
    ws.points().recreate();
    addPoints( { "1", "2", "3", "5" } );
    grid->setFocus();
    QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( c.startRow, PointsModel::ColNr ) );
    key( c.key );
    // After the number, each Enter moves one column on, so the three numbers go in turn to x, y
    // and h of the new point.
    type( "4" );
    key( Qt::Key_Return );
    type( "500004" );
    key( Qt::Key_Return );
    type( "600004" );
    key( Qt::Key_Return );
    type( "12.5" );
    key( Qt::Key_Return );
    ASSERT_EQ( ws.points().count(), 5 );
    QStringList order;
    for ( int i = 0; i < 5; ++i )
      order << ws.points().row( i ).nr;
    EXPECT_EQ( order, QStringList( { "1", "2", "3", "4", "5" } ) );
    const PointRow four = ws.points().row( 3 );
    EXPECT_EQ( four.x, 500004.0 );
    EXPECT_EQ( four.y, 600004.0 );
    EXPECT_EQ( four.h, 12.5 );
    // Point 5 now sits where the new row was in the first case; its empty x and y show that no
    // value went to the neighbour.
    const PointRow five = ws.points().row( 4 );
    EXPECT_FALSE( five.x.has_value() );
    EXPECT_FALSE( five.y.has_value() );
    // The fourth Enter leaves the cursor one column past h, on ColCode of point 4's row.
    EXPECT_EQ( grid->currentIndex(), model->index( 3, PointsModel::ColCode ) );
  }
}

TEST_F( MainWindowTest, RenumberedPointKeepsTheCursor )
{
  addPoints( { "1", "2", "3" } );
  grid->setFocus();
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColNr ) );
  // Typing on the clicked cell starts an editor without F2, replacing the number.
  type( "9" );
  key( Qt::Key_Return );
  type( "7" );
  key( Qt::Key_Tab );
  // Renumbered from 1 to 9, the point sorts to the end, and the cursor follows it, so "7" goes
  // into its x and Tab moves on to ColY.
  ASSERT_EQ( ws.points().row( 2 ).nr, "9" );
  EXPECT_EQ( ws.points().row( 2 ).x, 7.0 );
  // Row 0 is now point 2, which never got the value.
  EXPECT_FALSE( ws.points().row( 0 ).x.has_value() );
  EXPECT_EQ( grid->currentIndex(), model->index( 2, PointsModel::ColY ) );
}

TEST_F( MainWindowTest, DownInAnEmptyGridStartsTheFirstPoint )
{
  grid->setFocus();
  // An empty grid has no current cell, yet Down still creates the first row and puts the cursor on
  // its ColNr.
  key( Qt::Key_Down );
  ASSERT_EQ( model->rowCount(), 1 );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColNr ) );
  type( "1" );
  key( Qt::Key_Return );
  type( "100" );
  key( Qt::Key_Return );
  ASSERT_EQ( ws.points().count(), 1 );
  EXPECT_EQ( ws.points().row( 0 ).nr, "1" );
  EXPECT_EQ( ws.points().row( 0 ).x, 100.0 );
}

// A damaged project (its ids repeat out of order, found by fuzzing) is
// refused by Open, and the points the surveyor typed stay on screen.
TEST_F( MainWindowTest, ARefusedProjectLeavesTheTypedPoints )
{
  QTemporaryDir dir;
  const QString damaged = dir.filePath( "damaged-ids.vermo" );
  // Open is given a copy in a temporary folder, so the fixture file itself is never opened by the
  // window.
  ASSERT_TRUE( QFile::copy( test::fixture( "project/damaged-ids.vermo" ), damaged ) );
  grid->setFocus();
  key( Qt::Key_Down );
  type( "7" );
  key( Qt::Key_Return );
  type( "100" );
  key( Qt::Key_Return );
  // Point 7 is the only and last row, so Down from it starts a second point, 8, which sorts after
  // it.
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColNr ) );
  key( Qt::Key_Down );
  type( "8" );
  key( Qt::Key_Return );
  type( "200" );
  key( Qt::Key_Return );
  ASSERT_EQ( ws.points().count(), 2 );
  ASSERT_TRUE( ws.modified() );

  // Open asks first because the typed points are unsaved; Yes lets it go on to the file prompt,
  // which returns the damaged copy.
  prompter.confirmAnswers << true; // "Changes not saved. Close current project?"
  prompter.fileAnswers << damaged;
  // Ctrl+O on the window runs Open as the user would start it.
  QTest::keyClick( mainWindow.get(), Qt::Key_O, Qt::ControlModifier );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors[0].startsWith( "Can't open project" ) ) << prompter.errors[0].toStdString();
  ASSERT_EQ( ws.points().count(), 2 );
  EXPECT_EQ( ws.points().row( 0 ).nr, "7" );
  EXPECT_EQ( ws.points().row( 0 ).x, 100.0 );
  EXPECT_EQ( ws.points().row( 1 ).nr, "8" );
  EXPECT_EQ( ws.points().row( 1 ).x, 200.0 );
  // The model shows the same two rows, and the project stays modified, so the typed points can
  // still be saved.
  EXPECT_EQ( model->rowCount(), 2 );
  EXPECT_TRUE( ws.modified() );
}

TEST_F( MainWindowTest, RefusedNumberStaysInItsEditor )
{
  addPoints( { "1" } );
  grid->setFocus();
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColX ) );
  type( "12a" );
  // Enter commits the text; the refusal is reported once and the editor stays open on the same
  // cell with the text as typed.
  key( Qt::Key_Return );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_EQ( prompter.errors.first(), "'12a' is not a valid floating point value" );
  ASSERT_TRUE( grid->isEditing() );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColX ) );
  auto *editor = qobject_cast<QLineEdit *>( QApplication::focusWidget() );
  ASSERT_NE( editor, nullptr );
  EXPECT_EQ( editor->text(), "12a" );
  // The user mends the text and goes on.
  key( Qt::Key_Backspace );
  key( Qt::Key_Return );
  EXPECT_EQ( ws.points().row( 0 ).x, 12.0 );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColY ) );
  EXPECT_FALSE( grid->isEditing() );
}

TEST_F( MainWindowTest, CtrlDeleteAsksFirst )
{
  addPoints( { "1", "2" } );
  grid->setFocus();
  grid->setCurrentIndex( model->index( 0, PointsModel::ColNr ) );
  ws.setModified( false );
  // The first answer declines and the second accepts, one for each Ctrl+Delete.
  prompter.confirmAnswers << false << true;
  key( Qt::Key_Delete, Qt::ControlModifier );
  EXPECT_FALSE( ws.modified() ); // declined: nothing changed
  EXPECT_EQ( ws.points().count(), 2 );
  key( Qt::Key_Delete, Qt::ControlModifier );
  EXPECT_EQ( ws.points().count(), 1 );
  EXPECT_EQ( ws.points().row( 0 ).nr, "2" );
  EXPECT_EQ( prompter.questions, QStringList( { "Delete record?", "Delete record?" } ) );
  EXPECT_TRUE( ws.modified() );
  // The count shown in the window follows the deletion.
  EXPECT_EQ( mainWindow->pointsCountText(), QStringLiteral( "Points: 1" ) );
}

TEST_F( MainWindowTest, NumbersAreCheckedWhenTyped )
{
  addPoints( { "1" } );
  const QModelIndex x = model->index( 0, PointsModel::ColX );
  // setData is called without the grid: a refused text returns false, reports one error and leaves
  // x empty.
  EXPECT_FALSE( model->setData( x, "12a", Qt::EditRole ) );
  EXPECT_EQ( prompter.errors.size(), 1 );
  EXPECT_FALSE( ws.points().row( 0 ).x.has_value() );
  EXPECT_TRUE( model->setData( x, "5512345.678", Qt::EditRole ) );
  EXPECT_EQ( ws.points().row( 0 ).x, 5512345.678 );
  // SetUp made C the default locale, so display rounds to two places with comma grouping:
  // 5512345.678 shows as "5,512,345.68".
  EXPECT_EQ( model->data( x, Qt::DisplayRole ).toString(), "5,512,345.68" );
  // The edit role keeps every digit, so opening an editor and committing does not round the value.
  EXPECT_EQ( model->data( x, Qt::EditRole ).toString(), "5512345.678" );
  // An empty text is accepted and clears the value.
  EXPECT_TRUE( model->setData( x, "", Qt::EditRole ) );
  EXPECT_FALSE( ws.points().row( 0 ).x.has_value() );
}

TEST_F( MainWindowTest, DisplayFollowsTheLocale )
{
  const QLocale pl( QLocale::Polish, QLocale::Poland );
  // The locale is passed in: Polish groups with no-break spaces and uses a comma, so 1234567.891
  // to two places gives "1 234 567,89".
  EXPECT_EQ( PointsModel::displayNumber( pl, 1234567.891, 2 ), QStringLiteral( "1\u00a0234\u00a0567,89" ) );
}

// Either mark is the decimal separator in any language; nothing is read
// as a thousands separator, so an ambiguous text is refused with a reason.
TEST( PointsModelNumbers, EitherMarkIsTheDecimalSeparator )
{
  struct Case
  {
      const char *text;
      std::optional<double> value;
      // The checks below accept the text exactly when reason is nullptr; otherwise the refusal
      // must contain that word.
      const char *reason; // a word of the refusal; nullptr when accepted
  };
  const Case cases[] = {
    { "12,5", 12.5, nullptr },
    { "49,399", 49.399, nullptr },
    { "50.100", 50.1, nullptr },
    { " -5512345.678 ", -5512345.678, nullptr },
    { "1,5e+15", 1.5e15, nullptr },
    { "", std::nullopt, nullptr },
    { "1.234,5", std::nullopt, "both" },
    { "1,234.5", std::nullopt, "both" },
    { "1 234,5", std::nullopt, "thousands" },
    { "1\u00a0234", std::nullopt, "thousands" },
    { "1'234", std::nullopt, "thousands" },
    { "1,2,3", std::nullopt, "not a valid" },
    { "12a", std::nullopt, "not a valid" },
    { "inf", std::nullopt, "not a valid" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.text );
    // v starts at 99, so the accepted empty text shows that parseNumber sets it to nullopt and
    // does not leave it as it was.
    std::optional<double> v = 99.0;
    QString why;
    const bool ok = PointsModel::parseNumber( QString::fromUtf8( c.text ), v, &why );
    EXPECT_EQ( ok, c.reason == nullptr ) << why.toStdString();
    if ( ok )
      EXPECT_EQ( v, c.value );
    else
      EXPECT_TRUE( why.contains( c.reason ) ) << why.toStdString();
  }
}

TEST_F( MainWindowTest, TypedCommaAndPointAreBothDecimalInEveryLanguage )
{
  addPoints( { "1" } );
  grid->setFocus();
  // Click makes the cell current, F2 opens its editor and selectAll makes the typed text replace
  // what the cell held before Enter commits.
  const auto typeInto = [&]( int column, const QString &text ) {
    QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, column ) );
    QTest::keyClick( keyTarget(), Qt::Key_F2 );
    if ( auto *editor = qobject_cast<QLineEdit *>( QApplication::focusWidget() ) )
      editor->selectAll();
    type( text );
    key( Qt::Key_Return );
  };
  typeInto( PointsModel::ColX, "49,399" );
  EXPECT_EQ( ws.points().row( 0 ).x, 49.399 );
  typeInto( PointsModel::ColY, "1.234,5" );
  ASSERT_EQ( prompter.errors.size(), 1 );
  // The refusal names both marks and leaves y empty.
  EXPECT_EQ( prompter.errors.first(), "'1.234,5' holds both \".\" and \",\": type one decimal separator and no thousands separators" );
  EXPECT_FALSE( ws.points().row( 0 ).y.has_value() );
  // The refused text left its editor open; Escape closes it before the window is replaced.
  key( Qt::Key_Escape );

  // The same grid in a Polish window takes a point as well.
  QLocale::setDefault( QLocale( QLocale::Polish, QLocale::Poland ) );
  showWindow();
  grid->setFocus();
  typeInto( PointsModel::ColY, "50.100" );
  EXPECT_EQ( ws.points().row( 0 ).y, 50.1 );
  // Typed with a point, shown with the Polish comma and two places.
  EXPECT_EQ( model->data( model->index( 0, PointsModel::ColY ), Qt::DisplayRole ).toString(), "50,10" );
  // Set back to C for the rest of this test's teardown and for later tests.
  QLocale::setDefault( QLocale::c() );
}

TEST_F( MainWindowTest, RemoveAllPointsAsksAndMarksTheProjectModified )
{
  addPoints( { "1", "2" } );
  ws.setModified( false );
  // One answer for each click: No, then Yes.
  prompter.confirmAnswers << false << true;
  test::clickButton( mainWindow.get(), "removeAllPointsButton" );
  EXPECT_EQ( ws.points().count(), 2 );
  // Declined: the points stay and the project is not marked modified.
  EXPECT_FALSE( ws.modified() );
  test::clickButton( mainWindow.get(), "removeAllPointsButton" );
  EXPECT_EQ( ws.points().count(), 0 );
  // Closing now must ask, or the removal would silently not be saved.
  EXPECT_TRUE( ws.modified() );
}

TEST_F( MainWindowTest, CloseGuard )
{
  ws.setModified( true );
  // Declining makes close return false and keeps the window shown.
  prompter.confirmAnswers << false;
  EXPECT_FALSE( mainWindow->close() );
  EXPECT_TRUE( mainWindow->isVisible() );
  prompter.confirmAnswers << true;
  EXPECT_TRUE( mainWindow->close() );
  // The question was asked once for each close.
  EXPECT_EQ( prompter.questions.count( "Changes not saved. Close application?" ), 2 );

  ws.setModified( false );
  // Shown again because the accepted close hid it.
  mainWindow->show();
  EXPECT_TRUE( mainWindow->close() ); // nothing asked
  // With nothing unsaved, the close asks no question, so the count stays at two.
  EXPECT_EQ( prompter.questions.size(), 2 );
}

// The real Open dialog: a project name typed without its suffix opens the
// project, as New creates it.
TEST( FileDialogs, OpenAddsTheProjectSuffixToATypedName )
{
  QTemporaryDir dir;
  ASSERT_TRUE( dir.isValid() );
  QFile project( dir.filePath( "job1.vermo" ) );
  ASSERT_TRUE( project.open( QIODevice::WriteOnly ) );
  project.close();
  QDir::setCurrent( dir.path() );

  bool typed = false;
  QTimer::singleShot( 200, [&] {
    auto *dialog = qobject_cast<QFileDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( dialog, nullptr );
    // The dialog is pointed at the folder where job1.vermo exists before the name is typed.
    dialog->setDirectory( dir.path() );
    auto *name = dialog->findChild<QLineEdit *>( "fileNameEdit" );
    ASSERT_NE( name, nullptr );
    name->setFocus();
    QTest::keyClicks( name, "job1" );
    QTest::keyClick( name, Qt::Key_Return );
    typed = true;
  } );
  MessagePrompter prompter( nullptr );
  // "vermo" is the suffix added to a typed name that has none, so "job1" opens job1.vermo.
  const QString chosen = prompter.openFileName( "Open project", "Vermo Projects (*.vermo);;All files (*)", "vermo" );
  EXPECT_TRUE( typed );
  // Canonical paths are compared, so two spellings of the same temporary path still match.
  EXPECT_EQ( QFileInfo( chosen ).canonicalFilePath(), QFileInfo( project.fileName() ).canonicalFilePath() );
}

TEST( FileDialogs, SaveDialogTellsWhichTypeWasChosen )
{
  QTemporaryDir dir;
  ASSERT_TRUE( dir.isValid() );
  // Both types end in .txt; only the chosen type tells them apart.
  const QStringList types { "Text, UTF-8 (*.txt)", "Text, Windows-1250 (*.txt)" };
  for ( const int pick : { 0, 1 } )
  {
    QString shownFirst;
    QTimer::singleShot( 200, [&] {
      auto *dialog = qobject_cast<QFileDialog *>( QApplication::activeModalWidget() );
      ASSERT_NE( dialog, nullptr );
      dialog->setDirectory( dir.path() );
      auto *typeBox = dialog->findChild<QComboBox *>( "fileTypeCombo" );
      ASSERT_NE( typeBox, nullptr );
      shownFirst = typeBox->currentText();
      // Chosen with the keyboard, as a person does in the type list.
      typeBox->setFocus();
      // pick 1 starts on the first type and Down reaches the second; pick 0 starts on the second
      // and Up reaches the first.
      QTest::keyClick( typeBox, pick == 1 ? Qt::Key_Down : Qt::Key_Up );
      auto *name = dialog->findChild<QLineEdit *>( "fileNameEdit" );
      ASSERT_NE( name, nullptr );
      name->setFocus();
      QTest::keyClicks( name, "points" );
      QTest::keyClick( name, Qt::Key_Return );
    } );
    MessagePrompter prompter( nullptr );
    QString selected = types.at( 1 - pick ); // the other one is offered first
    // selected goes in as the type offered first and comes back as the type chosen.
    const QString chosen = prompter.saveFileNameOfType( "Export", types, "txt", selected );
    EXPECT_EQ( shownFirst, types.at( 1 - pick ) );
    EXPECT_EQ( selected, types.at( pick ) );
    // The dialog adds "txt" to the typed "points".
    EXPECT_EQ( QFileInfo( chosen ).fileName(), QStringLiteral( "points.txt" ) );
  }
}

TEST( Startup, SwapBoxFollowsTheLanguage )
{
  // LANGUAGE is saved and put back after the loop so later tests see it as before.
  const QByteArray saved = qgetenv( "LANGUAGE" );
  const struct
  {
    const char *language;
    bool swap;
  } cases[] = {
    { "pl_PL", true }, { "pl", true }, { "pl:en", true }, { "pl_PL.UTF-8", true },
    { "en_GB", false }, { "en:pl", false }, { "plt", false },
  };
  for ( const auto &c : cases )
  {
    qputenv( "LANGUAGE", c.language );
    // A Workspace is built for each value of LANGUAGE, with a prompter that needs no window.
    StderrPrompter quiet;
    EXPECT_EQ( Workspace( quiet ).swap(), c.swap ) << c.language;
  }
  qputenv( "LANGUAGE", saved );
}

} // namespace
