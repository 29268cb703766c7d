/*
 * Sets the wait cursor when built and restores the prior one when destroyed.
 */
#include "base/BusyCursor.h"

#include <QApplication>

namespace vermo {

BusyCursor::BusyCursor()
{
  QApplication::setOverrideCursor( Qt::WaitCursor );
}

BusyCursor::~BusyCursor()
{
  QApplication::restoreOverrideCursor();
}

} // namespace vermo
