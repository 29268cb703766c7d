// The Points tab's import and export, Find, the duplicates count, the
// guide and Undo / Redo, driven through the widgets a person uses.
#include "base/MessagePrompter.h"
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
#include "app/PointsTab.h"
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

#include <functional>

using namespace vermo;

namespace {

// A template named \a name that reads the number, X and Y from the first three fields.
bool saveNumberXYTemplate( const QString &name )
{
  ImportTemplate tmpl;
  tmpl.positions = { { "1", "", "2", "3", "" } };
  return tmpl.save( templateFilePath( name ) );
}

QToolButton *barButtonNamed( QWidget *parent, const QString &hint )
{
  for ( QToolButton *b : parent->findChildren<QToolButton *>() )
    if ( b->toolTip() == hint )
      return b;
  return nullptr;
}

// Imports \a file as a person does: the bar's Import button, the file, then
// Import in the template list (after \a inList, when given).
void importThroughTheBar( MainWindow &window, ScriptedPrompter &prompter, const QString &file,
                          const std::function<void()> &inList = {} )
{
  prompter.filesAnswers << QStringList { file };
  QTimer::singleShot( 0, [inList] {
    auto *list = qobject_cast<TemplateListDialog *>( QApplication::activeModalWidget() );
    ASSERT_NE( list, nullptr );
    if ( inList )
      inList();
    QTest::mouseClick( list->findChild<QPushButton *>( QStringLiteral( "importButton" ) ), Qt::LeftButton );
  } );
  QToolButton *import = barButtonNamed( &window, "Import points from text/xls file" );
  ASSERT_NE( import, nullptr );
  QTest::mouseClick( import, Qt::LeftButton );
}

} // namespace

TEST_F( MainWindowTest, ImportTellsOfPointsWithoutCoordinatesAndSelectsThem )
{
  test::TempDataDir data;
  ASSERT_TRUE( saveNumberXYTemplate( "tabs" ) );
  // A header read as a point at 0, 0, a point without Y and two good ones.
  test::writeFile( data.file( "p.txt" ), "Nr\tX\tY\n1\t5500000.10\t6500000.20\n2\t5500001\n3\t5500002\t6500002\n" );
  addPoints( { "0" } );
  // As after opening a project: the tabs instead of the start page.
  test::showProjectTabs( *mainWindow );

  importThroughTheBar( *mainWindow, prompter, data.file( "p.txt" ) );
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
  importThroughTheBar( *mainWindow, prompter, data.file( "q.txt" ) );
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
  ASSERT_TRUE( saveNumberXYTemplate( "tabs" ) );
  QByteArray lines;
  for ( int i = 0; i < 5000; ++i )
    lines += "N" + QByteArray::number( i ) + "\t1\t2\n";
  test::writeFile( data.file( "slow.txt" ), lines );
  addPoints( { "1", "2" } );
  ws.setModified( false );
  test::showProjectTabs( *mainWindow );
  // A disk that hands over a row every 2 ms: the whole file would take 10 s.
  PointsTab *tab = mainWindow->findChild<PointsTab *>();
  ASSERT_NE( tab, nullptr );
  tab->setImportRowHook( [] { QThread::msleep( 2 ); } );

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
  importThroughTheBar( *mainWindow, prompter, data.file( "slow.txt" ), [&] { look.start( 400 ); } );
  const qint64 stopping = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
  tab->setImportRowHook( {} );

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
  importThroughTheBar( *mainWindow, prompter, data.file( "slow.txt" ) );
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
