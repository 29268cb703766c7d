#pragma once

#include <QEvent>
#include <QObject>

namespace vermo::test {

//! Counts the paint events a widget receives (installed as its event filter).
class PaintCounter : public QObject
{
  public:
    int paints = 0;
    bool eventFilter( QObject *, QEvent *event ) override
    {
      if ( event->type() == QEvent::Paint )
        ++paints;
      return false;
    }
};

} // namespace vermo::test
