// The main window and its points grid, driven through the real widgets.
#include "base/MessagePrompter.h"
#include "app/PointsGrid.h"
#include "app/PointsModel.h"
#include "project/PointsTable.h"
#include "ScriptedPrompter.h"
#include "PaintCounter.h"
#include "TestSupport.h"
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

class MainWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      QLocale::setDefault( QLocale::c() );
      ws.points().recreate();
      showWindow();
    }

    //! A main window over the workspace, on the Points tab, as the user gets it.
    void showWindow()
    {
      mainWindow = std::make_unique<MainWindow>( ws, prompter );
      mainWindow->resize( 900, 600 );
      mainWindow->show();
      test::showProjectTabs( *mainWindow );
      QApplication::setActiveWindow( mainWindow.get() );
      grid = test::pointsGrid( *mainWindow );
      model = static_cast<PointsModel *>( grid->model() );
    }

    void addPoints( std::initializer_list<const char *> numbers )
    {
      for ( const char *nr : numbers )
      {
        PointRow r;
        r.nr = nr;
        ws.points().append( r );
      }
    }

    // Keys go where the user's would: to the cell editor while one is open.
    QWidget *keyTarget() const
    {
      QWidget *focus = QApplication::focusWidget();
      return focus && grid->isAncestorOf( focus ) ? focus : grid;
    }

    void key( int k, Qt::KeyboardModifiers mods = Qt::NoModifier )
    {
      QTest::keyClick( keyTarget(), static_cast<Qt::Key>( k ), mods );
    }

    void type( const QString &text )
    {
      for ( const QChar c : text )
        QTest::keyClick( keyTarget(), c.toLatin1() );
    }

    QPoint cellCenter( int row, int column )
    {
      return grid->visualRect( model->index( row, column ) ).center();
    }

    ScriptedPrompter prompter;
    Workspace ws;
    std::unique_ptr<MainWindow> mainWindow;
    PointsGrid *grid = nullptr;
    PointsModel *model = nullptr;
};

TEST_F( MainWindowTest, EnterWalksTheCellsAndWrapsAtRowEnds )
{
  addPoints( { "1", "2" } );
  grid->setFocus();
  grid->setCurrentIndex( model->index( 0, PointsModel::ColCode ) );
  key( Qt::Key_Return );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColTag ) );
  key( Qt::Key_Return );
  EXPECT_EQ( grid->currentIndex(), model->index( 1, PointsModel::ColNr ) );
  // On the last row the cursor stays and the first column is selected.
  grid->setCurrentIndex( model->index( 1, PointsModel::ColTag ) );
  key( Qt::Key_Return );
  EXPECT_EQ( grid->currentIndex(), model->index( 1, PointsModel::ColNr ) );
  // Shift+Enter on "No" of the first row stays there and selects "Tag".
  grid->setCurrentIndex( model->index( 0, PointsModel::ColNr ) );
  key( Qt::Key_Return, Qt::ShiftModifier );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColTag ) );
  key( Qt::Key_Return, Qt::ShiftModifier );
  EXPECT_EQ( grid->currentIndex(), model->index( 0, PointsModel::ColCode ) );
}

TEST_F( MainWindowTest, TagToggledByClickAndSpaceOnlyAndPosted )
{
  addPoints( { "1" } );
  ws.setModified( false );
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColTag ) );
  EXPECT_TRUE( ws.points().row( 0 ).tg );
  EXPECT_TRUE( ws.modified() );
  EXPECT_FALSE( grid->isEditing() ); // no editor opened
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
  key( Qt::Key_Down );
  EXPECT_EQ( model->rowCount(), 3 );
  EXPECT_EQ( grid->currentIndex().row(), 2 );
  key( Qt::Key_Up );
  EXPECT_EQ( model->rowCount(), 2 );
  EXPECT_EQ( ws.points().count(), 2 );

  grid->setCurrentIndex( model->index( 0, PointsModel::ColNr ) );
  key( Qt::Key_Insert );
  EXPECT_EQ( model->rowCount(), 3 );
  // Typing a number posts the row, which then takes its sorted place.
  type( "15" );
  key( Qt::Key_Return );
  EXPECT_EQ( ws.points().count(), 3 );
  EXPECT_EQ( ws.points().row( 2 ).nr, "15" );
}

// Typing a whole point in a sorted table: after each post the cursor stays
// on the point that was typed, wherever it now sorts, so the following
// values land in that point and never in a neighbour.
TEST_F( MainWindowTest, TypedPointKeepsItsValuesWhereverItSorts )
{
  struct Case
  {
    const char *name;
    int startRow;
    int key;
  };
  const Case cases[] = {
    { "new row below the last", 3, Qt::Key_Down },
    { "row inserted at the top", 0, Qt::Key_Insert },
    { "row inserted in the middle", 2, Qt::Key_Insert },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    ws.points().recreate();
    addPoints( { "1", "2", "3", "5" } );
    grid->setFocus();
    QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( c.startRow, PointsModel::ColNr ) );
    key( c.key );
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
    const PointRow five = ws.points().row( 4 );
    EXPECT_FALSE( five.x.has_value() );
    EXPECT_FALSE( five.y.has_value() );
    EXPECT_EQ( grid->currentIndex(), model->index( 3, PointsModel::ColCode ) );
  }
}

TEST_F( MainWindowTest, RenumberedPointKeepsTheCursor )
{
  addPoints( { "1", "2", "3" } );
  grid->setFocus();
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColNr ) );
  type( "9" );
  key( Qt::Key_Return );
  type( "7" );
  key( Qt::Key_Tab );
  ASSERT_EQ( ws.points().row( 2 ).nr, "9" );
  EXPECT_EQ( ws.points().row( 2 ).x, 7.0 );
  EXPECT_FALSE( ws.points().row( 0 ).x.has_value() );
  EXPECT_EQ( grid->currentIndex(), model->index( 2, PointsModel::ColY ) );
}

TEST_F( MainWindowTest, DownInAnEmptyGridStartsTheFirstPoint )
{
  grid->setFocus();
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
  ASSERT_TRUE( QFile::copy( test::fixture( "project/damaged-ids.vermo" ), damaged ) );
  grid->setFocus();
  key( Qt::Key_Down );
  type( "7" );
  key( Qt::Key_Return );
  type( "100" );
  key( Qt::Key_Return );
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColNr ) );
  key( Qt::Key_Down );
  type( "8" );
  key( Qt::Key_Return );
  type( "200" );
  key( Qt::Key_Return );
  ASSERT_EQ( ws.points().count(), 2 );
  ASSERT_TRUE( ws.modified() );

  prompter.confirmAnswers << true; // "Changes not saved. Close current project?"
  prompter.fileAnswers << damaged;
  QTest::keyClick( mainWindow.get(), Qt::Key_O, Qt::ControlModifier );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors[0].startsWith( "Can't open project" ) ) << prompter.errors[0].toStdString();
  ASSERT_EQ( ws.points().count(), 2 );
  EXPECT_EQ( ws.points().row( 0 ).nr, "7" );
  EXPECT_EQ( ws.points().row( 0 ).x, 100.0 );
  EXPECT_EQ( ws.points().row( 1 ).nr, "8" );
  EXPECT_EQ( ws.points().row( 1 ).x, 200.0 );
  EXPECT_EQ( model->rowCount(), 2 );
  EXPECT_TRUE( ws.modified() );
}

TEST_F( MainWindowTest, RefusedNumberStaysInItsEditor )
{
  addPoints( { "1" } );
  grid->setFocus();
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColX ) );
  type( "12a" );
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
  prompter.confirmAnswers << false << true;
  key( Qt::Key_Delete, Qt::ControlModifier );
  EXPECT_FALSE( ws.modified() ); // declined: nothing changed
  EXPECT_EQ( ws.points().count(), 2 );
  key( Qt::Key_Delete, Qt::ControlModifier );
  EXPECT_EQ( ws.points().count(), 1 );
  EXPECT_EQ( ws.points().row( 0 ).nr, "2" );
  EXPECT_EQ( prompter.questions, QStringList( { "Delete record?", "Delete record?" } ) );
  EXPECT_TRUE( ws.modified() );
  EXPECT_EQ( mainWindow->pointsCountText(), QStringLiteral( "Points: 1" ) );
}

TEST_F( MainWindowTest, NumbersAreCheckedWhenTyped )
{
  addPoints( { "1" } );
  const QModelIndex x = model->index( 0, PointsModel::ColX );
  EXPECT_FALSE( model->setData( x, "12a", Qt::EditRole ) );
  EXPECT_EQ( prompter.errors.size(), 1 );
  EXPECT_FALSE( ws.points().row( 0 ).x.has_value() );
  EXPECT_TRUE( model->setData( x, "5512345.678", Qt::EditRole ) );
  EXPECT_EQ( ws.points().row( 0 ).x, 5512345.678 );
  EXPECT_EQ( model->data( x, Qt::DisplayRole ).toString(), "5,512,345.68" );
  EXPECT_EQ( model->data( x, Qt::EditRole ).toString(), "5512345.678" );
  EXPECT_TRUE( model->setData( x, "", Qt::EditRole ) );
  EXPECT_FALSE( ws.points().row( 0 ).x.has_value() );
}

TEST_F( MainWindowTest, DisplayFollowsTheLocale )
{
  const QLocale pl( QLocale::Polish, QLocale::Poland );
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
  EXPECT_EQ( prompter.errors.first(), "'1.234,5' holds both \".\" and \",\": type one decimal separator and no thousands separators" );
  EXPECT_FALSE( ws.points().row( 0 ).y.has_value() );
  key( Qt::Key_Escape );

  // The same grid in a Polish window takes a point as well.
  QLocale::setDefault( QLocale( QLocale::Polish, QLocale::Poland ) );
  showWindow();
  grid->setFocus();
  typeInto( PointsModel::ColY, "50.100" );
  EXPECT_EQ( ws.points().row( 0 ).y, 50.1 );
  EXPECT_EQ( model->data( model->index( 0, PointsModel::ColY ), Qt::DisplayRole ).toString(), "50,10" );
  QLocale::setDefault( QLocale::c() );
}

TEST_F( MainWindowTest, RemoveAllPointsAsksAndMarksTheProjectModified )
{
  addPoints( { "1", "2" } );
  ws.setModified( false );
  prompter.confirmAnswers << false << true;
  test::clickButton( mainWindow.get(), "removeAllPointsButton" );
  EXPECT_EQ( ws.points().count(), 2 );
  EXPECT_FALSE( ws.modified() );
  test::clickButton( mainWindow.get(), "removeAllPointsButton" );
  EXPECT_EQ( ws.points().count(), 0 );
  // Closing now must ask, or the removal would silently not be saved.
  EXPECT_TRUE( ws.modified() );
}

TEST_F( MainWindowTest, CloseGuard )
{
  ws.setModified( true );
  prompter.confirmAnswers << false;
  EXPECT_FALSE( mainWindow->close() );
  EXPECT_TRUE( mainWindow->isVisible() );
  prompter.confirmAnswers << true;
  EXPECT_TRUE( mainWindow->close() );
  EXPECT_EQ( prompter.questions.count( "Changes not saved. Close application?" ), 2 );

  ws.setModified( false );
  mainWindow->show();
  EXPECT_TRUE( mainWindow->close() ); // nothing asked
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
    dialog->setDirectory( dir.path() );
    auto *name = dialog->findChild<QLineEdit *>( "fileNameEdit" );
    ASSERT_NE( name, nullptr );
    name->setFocus();
    QTest::keyClicks( name, "job1" );
    QTest::keyClick( name, Qt::Key_Return );
    typed = true;
  } );
  MessagePrompter prompter( nullptr );
  const QString chosen = prompter.openFileName( "Open project", "Vermo Projects (*.vermo);;All files (*)", "vermo" );
  EXPECT_TRUE( typed );
  EXPECT_EQ( QFileInfo( chosen ).canonicalFilePath(), QFileInfo( project.fileName() ).canonicalFilePath() );
}

TEST( FileDialogs, SaveDialogTellsWhichTypeWasChosen )
{
  QTemporaryDir dir;
  ASSERT_TRUE( dir.isValid() );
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
      QTest::keyClick( typeBox, pick == 1 ? Qt::Key_Down : Qt::Key_Up );
      auto *name = dialog->findChild<QLineEdit *>( "fileNameEdit" );
      ASSERT_NE( name, nullptr );
      name->setFocus();
      QTest::keyClicks( name, "points" );
      QTest::keyClick( name, Qt::Key_Return );
    } );
    MessagePrompter prompter( nullptr );
    QString selected = types.at( 1 - pick ); // the other one is offered first
    const QString chosen = prompter.saveFileNameOfType( "Export", types, "txt", selected );
    EXPECT_EQ( shownFirst, types.at( 1 - pick ) );
    EXPECT_EQ( selected, types.at( pick ) );
    EXPECT_EQ( QFileInfo( chosen ).fileName(), QStringLiteral( "points.txt" ) );
  }
}

TEST( Startup, SwapBoxFollowsTheLanguage )
{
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
    EXPECT_EQ( Workspace().swap(), c.swap ) << c.language;
  }
  qputenv( "LANGUAGE", saved );
}

} // namespace

namespace {

QToolButton *barButtonNamed( QWidget *parent, const QString &hint )
{
  for ( QToolButton *b : parent->findChildren<QToolButton *>() )
    if ( b->toolTip() == hint )
      return b;
  return nullptr;
}

} // namespace

TEST_F( MainWindowTest, ImportTellsOfPointsWithoutCoordinatesAndSelectsThem )
{
  test::TempDataDir data;
  ImportTemplate tmpl;
  tmpl.positions = { { "1", "", "2", "3", "" } };
  ASSERT_TRUE( tmpl.save( templateFilePath( "tabs" ) ) );
  // A header read as a point at 0, 0, a point without Y and two good ones.
  test::writeFile( data.file( "p.txt" ), "Nr\tX\tY\n1\t5500000.10\t6500000.20\n2\t5500001\n3\t5500002\t6500002\n" );
  addPoints( { "0" } );
  // As after opening a project: the tabs instead of the start page.
  test::showProjectTabs( *mainWindow );

  prompter.filesAnswers << QStringList { data.file( "p.txt" ) };
  QTimer::singleShot( 0, [] {
    auto *list = qobject_cast<TemplateListDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( list, nullptr );
    QTest::mouseClick( list->findChild<QPushButton *>( QStringLiteral( "importButton" ) ), Qt::LeftButton );
  } );
  QToolButton *import = barButtonNamed( mainWindow.get(), "Import points from text/xls file" );
  ASSERT_NE( import, nullptr );
  QTest::mouseClick( import, Qt::LeftButton );
  ASSERT_EQ( ws.points().count(), 5 );
  ASSERT_TRUE( test::part<QWidget>( mainWindow.get(), "importWarning" )->isVisible() );
  EXPECT_EQ( test::part<QLabel>( mainWindow.get(), "importWarningText" )->text(), "2 imported point(s) have no coordinates" );

  QApplication::processEvents(); // the line is laid out before a person can click it
  QTest::mouseClick( test::part<QPushButton>( mainWindow.get(), "selectUnplacedButton" ), Qt::LeftButton );
  QStringList selected;
  for ( const QModelIndex &row : grid->selectionModel()->selectedRows() )
    selected << ws.points().row( row.row() ).nr;
  selected.sort();
  EXPECT_EQ( selected, ( QStringList { "2", "Nr" } ) );
  EXPECT_EQ( ws.points().row( grid->currentIndex().row() ).nr, "Nr" ); // the first of them in the grid

  // An import where every point has its place takes the line away.
  test::writeFile( data.file( "q.txt" ), "4\t1\t2\n" );
  prompter.filesAnswers << QStringList { data.file( "q.txt" ) };
  QTimer::singleShot( 0, [] { QTest::mouseClick( qobject_cast<TemplateListDialog *>( QApplication::activeModalWidget() )->findChild<QPushButton *>( QStringLiteral( "importButton" ) ), Qt::LeftButton ); } );
  QTest::mouseClick( import, Qt::LeftButton );
  EXPECT_EQ( ws.points().count(), 6 );
  EXPECT_FALSE( test::part<QWidget>( mainWindow.get(), "importWarning" )->isVisible() );

  // Each import is one step of Undo.
  QApplication::setActiveWindow( mainWindow.get() ); // back in the main window after the dialogs
  EXPECT_EQ( test::windowAction( *mainWindow, "undoAction" )->text(), "Undo import of 1 points" );
  QTest::keyClick( grid, Qt::Key_Z, Qt::ControlModifier );
  EXPECT_EQ( ws.points().count(), 5 );
  QTest::keyClick( grid, Qt::Key_Z, Qt::ControlModifier );
  ASSERT_EQ( ws.points().count(), 1 );
  EXPECT_EQ( ws.points().row( 0 ).nr, "0" );
}

namespace {

// The points progress window while it is shown.
JobProgressDialog *shownProgressWindow()
{
  for ( QWidget *w : QApplication::topLevelWidgets() )
    if ( auto *window = qobject_cast<JobProgressDialog *>( w ) )
      if ( window->isVisible() )
        return window;
  return nullptr;
}

} // namespace

TEST_F( MainWindowTest, ASlowImportKeepsTheWindowDrawingAndCancelLeavesThePointsAsTheyWere )
{
  test::TempDataDir data;
  ImportTemplate tmpl;
  tmpl.positions = { { "1", "", "2", "3", "" } };
  ASSERT_TRUE( tmpl.save( templateFilePath( "tabs" ) ) );
  QByteArray lines;
  for ( int i = 0; i < 5000; ++i )
    lines += "N" + QByteArray::number( i ) + "\t1\t2\n";
  test::writeFile( data.file( "slow.txt" ), lines );
  addPoints( { "1", "2" } );
  ws.setModified( false );
  test::showProjectTabs( *mainWindow );
  // A disk that hands over a row every 2 ms: the whole file would take 10 s.
  PointFileReader::setRowHook( [] { QThread::msleep( 2 ); } );

  test::PaintCounter counter;
  grid->viewport()->installEventFilter( &counter );
  bool progressShown = false;
  int paintsAtLook = 0;
  int paintsWhileReading = -1;
  QElapsedTimer sinceCancel;
  QTimer look;
  look.setSingleShot( true );
  QTimer cancel;
  cancel.setSingleShot( true );
  QObject::connect( &look, &QTimer::timeout, [&] {
    progressShown = shownProgressWindow() != nullptr;
    paintsAtLook = counter.paints;
    grid->viewport()->update();
    cancel.start( 400 );
  } );
  QObject::connect( &cancel, &QTimer::timeout, [&] {
    paintsWhileReading = counter.paints - paintsAtLook;
    JobProgressDialog *window = shownProgressWindow();
    ASSERT_NE( window, nullptr );
    sinceCancel.start();
    QTest::mouseClick( window->findChild<QPushButton *>( QStringLiteral( "cancelButton" ) ), Qt::LeftButton );
  } );
  prompter.filesAnswers << QStringList { data.file( "slow.txt" ) };
  QTimer::singleShot( 0, [&] {
    auto *list = qobject_cast<TemplateListDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( list, nullptr );
    look.start( 400 );
    QTest::mouseClick( list->findChild<QPushButton *>( QStringLiteral( "importButton" ) ), Qt::LeftButton );
  } );
  QTest::mouseClick( barButtonNamed( mainWindow.get(), "Import points from text/xls file" ), Qt::LeftButton );
  const qint64 stopping = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
  PointFileReader::setRowHook( {} );

  EXPECT_TRUE( progressShown );
  EXPECT_GT( paintsWhileReading, 0 );
  EXPECT_GE( stopping, 0 );
  EXPECT_LT( stopping, 5000 ); // a generous bound: the reading stops at the next row
  EXPECT_EQ( shownProgressWindow(), nullptr );
  // The points, the modified flag and the history as they were.
  ASSERT_EQ( ws.points().count(), 2 );
  EXPECT_EQ( ws.points().row( 0 ).nr, "1" );
  EXPECT_EQ( ws.points().row( 1 ).nr, "2" );
  EXPECT_FALSE( ws.modified() );
  EXPECT_FALSE( test::windowAction( *mainWindow, "undoAction" )->text().contains( "import" ) ) << test::windowAction( *mainWindow, "undoAction" )->text().toStdString();
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();

  // Without the slow disk the same import runs to its end as one step.
  prompter.filesAnswers << QStringList { data.file( "slow.txt" ) };
  QTimer::singleShot( 0, [] { QTest::mouseClick( qobject_cast<TemplateListDialog *>( QApplication::activeModalWidget() )->findChild<QPushButton *>( QStringLiteral( "importButton" ) ), Qt::LeftButton ); } );
  QTest::mouseClick( barButtonNamed( mainWindow.get(), "Import points from text/xls file" ), Qt::LeftButton );
  EXPECT_EQ( ws.points().count(), 5002 );
  EXPECT_TRUE( ws.modified() );
  EXPECT_EQ( test::windowAction( *mainWindow, "undoAction" )->text(), "Undo import of 5000 points" );
}

TEST_F( MainWindowTest, ExportWritesTheGridsPointsThroughTheButton )
{
  test::TempDataDir data;
  addPoints( { "2", "1" } );
  const QString path = data.file( "out.txt" );
  prompter.fileAnswers << path;
  QTest::mouseClick( barButtonNamed( mainWindow.get(), "Export points to text file" ), Qt::LeftButton );
  EXPECT_EQ( test::readFile( path ), QByteArray( "1\t\t\t\t\tFalse\r\n2\t\t\t\t\tFalse\r\n" ) );
  EXPECT_EQ( shownProgressWindow(), nullptr );
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '\n' ).toStdString();
}

TEST_F( MainWindowTest, CtrlFFindsAPointByItsNumber )
{
  addPoints( { "1", "2", "10", "2a" } );
  test::showProjectTabs( *mainWindow );
  grid->setFocus();
  prompter.textAnswers << " 10 " << "77";
  QTest::keyClick( grid, Qt::Key_F, Qt::ControlModifier );
  ASSERT_EQ( prompter.questions.size(), 1 );
  EXPECT_EQ( ws.points().row( grid->currentIndex().row() ).nr, "10" );
  QTest::keyClick( grid, Qt::Key_F, Qt::ControlModifier );
  EXPECT_EQ( prompter.informations, QStringList { "No point has the number 77" } );
  EXPECT_EQ( ws.points().row( grid->currentIndex().row() ).nr, "10" ) << "the cursor stays";
}

TEST_F( MainWindowTest, AClickOnTheDuplicatesCountGoesToTheNextDuplicate )
{
  addPoints( { "1", "2", "2", "3", "5", "5" } );
  QApplication::processEvents();
  auto *count = mainWindow->findChild<QAbstractButton *>( "duplicatesCount" );
  ASSERT_NE( count, nullptr );
  test::showProjectTabs( *mainWindow );
  QApplication::processEvents();
  ASSERT_TRUE( count->isVisible() );
  QList<int> visited;
  for ( int i = 0; i < 5; ++i )
  {
    QTest::mouseClick( count, Qt::LeftButton );
    visited << grid->currentIndex().row();
  }
  EXPECT_EQ( visited, ( QList<int> { 1, 2, 4, 5, 1 } ) );
}

TEST_F( MainWindowTest, TheCodeColumnWidensToItsText )
{
  const int before = grid->columnWidth( PointsModel::ColCode );
  PointRow r;
  r.nr = "1";
  r.code = QString( 45, QLatin1Char( 'W' ) ); // within the column's 50 characters
  ws.points().append( r );
  QApplication::processEvents();
  EXPECT_GT( grid->columnWidth( PointsModel::ColCode ), before );
  EXPECT_GE( grid->columnWidth( PointsModel::ColCode ), grid->fontMetrics().horizontalAdvance( r.code ) );
}

TEST_F( MainWindowTest, F1OpensTheGuideInTheProgramsLanguage )
{
  QTest::keyClick( mainWindow.get(), Qt::Key_F1 );
  auto *guide = mainWindow->findChild<GuideWindow *>();
  ASSERT_NE( guide, nullptr );
  EXPECT_TRUE( guide->isVisible() );
  EXPECT_TRUE( guide->browser->toPlainText().contains( "A job from a new project to Send" ) );
  EXPECT_TRUE( guide->browser->toPlainText().contains( "cs65.txt" ) );
  QTest::keyClick( mainWindow.get(), Qt::Key_F1 );
  EXPECT_EQ( mainWindow->findChildren<GuideWindow *>().size(), 1 ) << "one guide window";
  guide->close();

  EXPECT_EQ( GuideWindow::guideResource( "pl_PL" ), ":/vermo/guide/guide.pl.html" );
  EXPECT_EQ( GuideWindow::guideResource( "en_GB" ), ":/vermo/guide/guide.en.html" );
  EXPECT_EQ( GuideWindow::guideResource( "C" ), ":/vermo/guide/guide.en.html" );
  QFile polish( GuideWindow::guideResource( "pl_PL" ) );
  ASSERT_TRUE( polish.open( QIODevice::ReadOnly ) );
  EXPECT_TRUE( QString::fromUtf8( polish.readAll() ).contains( QStringLiteral( "Strefy układu 1965" ) ) );
}

// Every kind of change is one step back and forth, named in the Edit menu,
// and a Save leaves the steps there.
TEST_F( MainWindowTest, UndoAndRedoTakeEveryChangeBackAndForth )
{
  test::showProjectTabs( *mainWindow );
  addPoints( { "1", "2" } );
  const auto numbers = [this] {
    QStringList list;
    ws.points().forEach( [&]( const PointRow &r ) { list << r.nr + '=' + ( r.x ? QString::number( *r.x ) : QString( "-" ) ); } );
    return list.join( ' ' );
  };
  grid->setFocus();
  // An edit, a renumbering, a new row, a deletion.
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 0, PointsModel::ColX ) );
  type( "12,5" );
  key( Qt::Key_Return );
  EXPECT_EQ( test::windowAction( *mainWindow, "undoAction" )->text(), "Undo edit of point 1" );
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter( 1, PointsModel::ColNr ) );
  type( "7" );
  key( Qt::Key_Return );
  grid->setCurrentIndex( model->index( 1, PointsModel::ColNr ) );
  key( Qt::Key_Insert );
  type( "3" );
  key( Qt::Key_Return );
  prompter.confirmAnswers << true;
  grid->setCurrentIndex( model->index( 0, PointsModel::ColNr ) );
  key( Qt::Key_Delete, Qt::ControlModifier );
  const QString last = numbers();
  EXPECT_EQ( last, "3=- 7=-" );
  EXPECT_EQ( test::windowAction( *mainWindow, "undoAction" )->text(), "Undo deleting point 1" );

  // Remove all points and a save: still one step each way.
  prompter.confirmAnswers << true;
  test::clickButton( mainWindow.get(), "removeAllPointsButton" );
  EXPECT_EQ( numbers(), "" );
  QTest::keyClick( grid, Qt::Key_Z, Qt::ControlModifier );
  EXPECT_EQ( numbers(), last );

  const QStringList expectedBack { "1=12.5 3=- 7=-", "1=12.5 7=-", "1=12.5 2=-", "1=- 2=-" };
  for ( const QString &expected : expectedBack )
  {
    QTest::keyClick( grid, Qt::Key_Z, Qt::ControlModifier );
    EXPECT_EQ( numbers(), expected );
  }
  EXPECT_FALSE( test::windowAction( *mainWindow, "undoAction" )->isEnabled() );
  QTest::keyClick( grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier );
  EXPECT_EQ( numbers(), "1=12.5 2=-" );
  for ( int i = 0; i < 3; ++i )
    QTest::keyClick( grid, Qt::Key_Y, Qt::ControlModifier );
  EXPECT_EQ( numbers(), last );
  EXPECT_EQ( test::windowAction( *mainWindow, "redoAction" )->text(), "Redo removing all points" );
  EXPECT_TRUE( ws.modified() );
}
