#pragma once
// A left click where a person clicks: at the widget's centre, delivered to
// its window as the window system delivers one, so that the window's
// modality decides who gets it (a click on a window beneath a modal one is
// lost, as it is for a person).

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace vermo::test {

inline void clickAsAPerson( QWidget *widget )
{
  ASSERT_NE( widget, nullptr );
  QWidget *top = widget->window();
  ASSERT_NE( top->windowHandle(), nullptr );
  QTest::mouseClick( top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo( top, widget->rect().center() ) );
}

} // namespace vermo::test
