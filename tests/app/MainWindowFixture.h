#pragma once
// The main window over a workspace with an empty points table, on the
// Points tab, and the keys and clicks a person gives its grid.

#include "app/PointsGrid.h"
#include "app/PointsModel.h"
#include "app/Workspace.h"
#include "project/PointsTable.h"
#include "MainWindowParts.h"
#include "ScriptedPrompter.h"

#include <QApplication>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vermo {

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
    Workspace ws { prompter };
    std::unique_ptr<MainWindow> mainWindow;
    PointsGrid *grid = nullptr;
    PointsModel *model = nullptr;
};

} // namespace vermo
