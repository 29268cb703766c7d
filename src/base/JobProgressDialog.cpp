/*
 * Runs a job on a QtConcurrent worker and shows its Progress reports in this modal window until a
 * QFutureWatcher signals that the job has finished. The worker turns any exception into an error
 * text. The watcher's handler drops the Progress connections, hides the window and passes that
 * text to the caller's finished callback. run() builds on start() with a local event loop. While
 * mRunning is set, reject() only asks the job to cancel, so the window stays up until the worker
 * has actually stopped.
 */
#include "base/JobProgressDialog.h"

#include "base/Progress.h"
#include "base/Translation.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace vermo {

JobProgressDialog::JobProgressDialog( QWidget *parent )
  : QDialog( parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint )
{
  setWindowTitle( gt( "Progress ..." ) );
  auto *layout = new QVBoxLayout( this );
  mStepLabel = new QLabel( this );
  mStepLabel->setObjectName( QStringLiteral( "stepLabel" ) );
  mStepLabel->setAlignment( Qt::AlignCenter );
  mStepLabel->setMinimumWidth( 167 );
  mBar = new QProgressBar( this );
  mBar->setVisible( false );
  mTimeLeftLabel = new QLabel( this );
  mTimeLeftLabel->setObjectName( QStringLiteral( "timeLeftLabel" ) );
  mTimeLeftLabel->setAlignment( Qt::AlignCenter );
  mCancelButton = new QPushButton( gt( "Cancel" ), this );
  mCancelButton->setObjectName( QStringLiteral( "cancelButton" ) );
  connect( mCancelButton, &QPushButton::clicked, this, &JobProgressDialog::reject );
  layout->addWidget( mStepLabel );
  layout->addWidget( mBar );
  layout->addWidget( mTimeLeftLabel );
  layout->addWidget( mCancelButton, 0, Qt::AlignCenter );
  setMinimumWidth( 265 );
}

void JobProgressDialog::start( Progress &progress, QWidget *starter, std::function<void()> job,
                       std::function<void( const QString &error )> finished )
{
  // Each start clears what the previous job left: the texts, the time estimate and the bar, which
  // stays hidden until a report with a known total arrives.
  mRunning = true;
  mProgress = &progress;
  mStepLabel->clear();
  mTimeLeftLabel->clear();
  mTimeLeft = TimeLeft();
  mBar->setVisible( false );
  // The reports come from the worker thread: queued, they reach this window
  // in its own event loop.
  connect( &progress, &Progress::textChanged, mStepLabel, &QLabel::setText, Qt::QueuedConnection );
  connect( &progress, &Progress::valueChanged, this, &JobProgressDialog::setValue, Qt::QueuedConnection );
  showOver( starter );

  auto *watcher = new QFutureWatcher<QString>( this );
  connect( watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, finished = std::move( finished )] {
    const QString error = watcher->result();
    watcher->deleteLater();
    // Both connections made in start() are undone, one per receiver; mProgress is a QPointer, so a
    // Progress already destroyed is skipped.
    if ( mProgress )
      mProgress->disconnect( this );
    if ( mProgress )
      mProgress->disconnect( mStepLabel );
    mProgress.clear();
    mRunning = false;
    hide();
    finished( error );
  } );
  watcher->setFuture( QtConcurrent::run( [job = std::move( job )]() -> QString {
    try
    {
      job();
      return QString();
    }
    catch ( const std::exception &e )
    {
      const QString message = QString::fromUtf8( e.what() );
      // An exception with an empty what() still yields a non-empty error, so an empty string
      // always means the job threw nothing.
      return message.isEmpty() ? gt( "Unknown error" ) : message;
    }
    catch ( ... )
    {
      return gt( "Unknown error" );
    }
  } ) );
}

void JobProgressDialog::run( Progress &progress, QWidget *starter, const QString &title, const std::function<void()> &job )
{
  std::exception_ptr failure;
  QEventLoop waiting;
  const QPointer<QWidget> active = QApplication::activeWindow();
  // The job's own exception is caught inside the worker and kept in failure, so the worker returns
  // an empty error and the exception is rethrown here with its type intact.
  start(
    progress, starter,
    [&job, &failure] {
      try
      {
        job();
      }
      catch ( ... )
      {
        failure = std::current_exception();
      }
    },
    [&waiting]( const QString & ) { waiting.quit(); } );
  progress.show( title );
  // Blocks until the finished callback quits the loop, while events for all windows keep being
  // processed.
  waiting.exec();
  if ( active && active->isVisible() )
    active->activateWindow();
  if ( failure )
    std::rethrow_exception( failure );
}

void JobProgressDialog::showOver( QWidget *starter )
{
  // Without a starter, the active modal widget, then the active window, then the parent are tried
  // in turn.
  if ( !starter )
    starter = QApplication::activeModalWidget();
  if ( !starter )
    starter = QApplication::activeWindow();
  if ( !starter )
    starter = parentWidget();
  setWindowModality( Qt::ApplicationModal );
  adjustSize();
  if ( starter && starter != this && starter->isVisible() )
    move( starter->frameGeometry().center() - rect().center() );
  else if ( QScreen *screen = QApplication::primaryScreen() )
    move( screen->availableGeometry().center() - rect().center() );
  show();
}

void JobProgressDialog::setValue( qint64 done, qint64 total )
{
  // A total of zero or less means the size is unknown, so the bar stays as it was: hidden if no
  // earlier report showed it.
  if ( total <= 0 )
    return;
  mBar->setVisible( true );
  mBar->setRange( 0, 1000 );
  // The bar counts in tenths of a percent, with done clamped to total: 3 of 7 gives 3000 / 7 =
  // 428.
  mBar->setValue( static_cast<int>( std::min( done, total ) * 1000 / total ) );
  mTimeLeftLabel->setText( mTimeLeft.update( done, total ) );
}

void JobProgressDialog::reject()
{
  // Cancel, Esc and closing the window all come here: the window goes
  // when the job has stopped, not before.
  if ( mProgress )
    mProgress->cancel();
  // While the job runs, the window is hidden later by the watcher's handler, not here.
  if ( !mRunning )
    QDialog::reject();
}

} // namespace vermo
