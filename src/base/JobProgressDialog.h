#pragma once
// The progress window "Progress ...": the text of the current
// step, a bar, and a Cancel button that cancels the job. The job runs on a
// worker thread; this window, modal over the window that started it, shows
// its reports as they arrive, so Cancel takes clicks at every moment while
// the windows beneath wait.

#include "base/TimeLeft.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vermo {

class Progress;

class JobProgressDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit JobProgressDialog( QWidget *parent = nullptr );

    /**
     * Runs \a job on a worker thread with \a progress as its report and
     * returns at once. The window shows itself modal and centred over
     * \a starter; Cancel or closing the window calls progress.cancel().
     * When the job has ended the window hides and \a finished runs on this
     * thread with the job's error ("" when it threw nothing). One job at a
     * time; \a progress must outlive it.
     */
    void start( Progress &progress, QWidget *starter, std::function<void()> job,
                std::function<void( const QString &error )> finished );

    /**
     * Runs \a job as start() does, \a title its first step's text, and
     * returns when it has ended; the window's events go on meanwhile (a
     * local event loop), so everything beneath repaints. Throws on what the
     * job threw. The window that was active before gets the keyboard back.
     */
    void run( Progress &progress, QWidget *starter, const QString &title, const std::function<void()> &job );

    //! Whether a job is running.
    bool isRunning() const { return mRunning; }

  protected:
    void reject() override;

  private:
    void showOver( QWidget *starter );
    void setValue( qint64 done, qint64 total );

    QProgressBar *mBar = nullptr;
    TimeLeft mTimeLeft;
    QPointer<Progress> mProgress;
    bool mRunning = false;

    QLabel *mStepLabel = nullptr;
    //! The time the run still needs, under the bar.
    QLabel *mTimeLeftLabel = nullptr;
    QPushButton *mCancelButton = nullptr;
};

} // namespace vermo
