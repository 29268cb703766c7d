#pragma once
// The progress window of a terminal: one line on standard error, redrawn in
// place a few times a second, with a bar, the step's text and the time left.
// Nothing is drawn when standard error is not a terminal (scripts, logs).
// TerminalProgress shows a job's Progress reports on it.

#include "base/TimeLeft.h"

#include <QElapsedTimer>

namespace vermo::cli {

class TerminalBar
{
  public:
    TerminalBar();

    void show( const QString &text );
    void setText( const QString &text );
    void setValue( qint64 done, qint64 total );
    //! Clears the line.
    void hide();

    //! Whether standard error is a terminal.
    static bool stderrIsTerminal();

  private:
    void draw( bool always );

    bool mTty = false;
    bool mDrawn = false;
    QString mText;
    qint64 mDone = 0;
    qint64 mTotal = 0;
    QElapsedTimer mLastDraw;
    TimeLeft mTimeLeft;
};

} // namespace vermo::cli
