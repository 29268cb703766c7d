#pragma once
// The time a long run still needs, told beside its count: the rate so far
// of the current step carried to its end. Silent for the first seconds and
// until something is done, when a guess would only jump about.

#include <QElapsedTimer>
#include <QString>

namespace vermo {

class TimeLeft
{
  public:
    //! "2 min 05 s left" for \a done of \a total after \a elapsedMs; empty while no fair guess can be made.
    static QString estimate( qint64 done, qint64 total, qint64 elapsedMs );

    //! The estimate for the step running now; a new total starts a new step.
    QString update( qint64 done, qint64 total );

  private:
    QElapsedTimer mClock;
    qint64 mTotal = -1;
};

} // namespace vermo
