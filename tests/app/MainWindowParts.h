#pragma once
// The main window's parts found as the tests need them: by the names its
// widgets carry, and clicked with the mouse as a person clicks them.

#include "app/MainWindow.h"
#include "app/PointsGrid.h"
#include "map/MapWorkspace.h"

#include <QAbstractButton>
#include <QAction>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace vermo::test {

//! The child of \a window named \a name; a test failure when there is none.
template <class T>
T *part( const QWidget *window, const char *name )
{
  T *found = window->findChild<T *>( QLatin1String( name ) );
  EXPECT_NE( found, nullptr ) << "no " << name;
  return found;
}

inline QTabWidget *projectTabs( const MainWindow &window ) { return part<QTabWidget>( &window, "projectTabs" ); }
inline PointsGrid *pointsGrid( const MainWindow &window ) { return part<PointsGrid>( &window, "pointsGrid" ); }
inline MapWorkspace *mapWorkspace( const MainWindow &window ) { return part<MapWorkspace>( &window, "MapWorkspace" ); }
inline QAction *windowAction( const MainWindow &window, const char *name ) { return part<QAction>( &window, name ); }

//! The tabs instead of the start page, as after opening a project.
inline void showProjectTabs( MainWindow &window )
{
  part<QStackedWidget>( &window, "pages" )->setCurrentWidget( projectTabs( window ) );
}

//! Shows the tab whose page is \a page by clicking its title.
inline void clickTab( MainWindow &window, QWidget *page )
{
  QTabWidget *tabs = projectTabs( window );
  QTabBar *bar = tabs->tabBar();
  QTest::mouseClick( bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect( tabs->indexOf( page ) ).center() );
}

//! A left click on the button named \a name (a disabled button does nothing).
inline void clickButton( const QWidget *window, const char *name )
{
  if ( auto *button = part<QAbstractButton>( window, name ) )
    QTest::mouseClick( button, Qt::LeftButton );
}

} // namespace vermo::test
