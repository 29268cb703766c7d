#include "map/WebLayerMaker.h"

#include "map/WebLayers.h"
#include "map/WebSource.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <qgsmaplayer.h>
#include <qgsnetworkaccessmanager.h>
#include <qgsrasterlayer.h>

#include <algorithm>

namespace vermo {

namespace {

// How often a cancelled worker looks for requests of its own to abort.
constexpr int kAbortCheckMs = 50;
// How long the maker's end waits for a cancelled worker.
constexpr int kEndWaitMs = 5000;

} // namespace

class WebLayerMaker::Worker : public QThread
{
  public:
    Worker( Make make, QThread *target )
      : mMake( std::move( make ) ), mTarget( target )
    {
    }

    void cancel()
    {
      QMutexLocker hold( &mLock );
      mCancelled = true;
    }

    bool cancelled() const
    {
      QMutexLocker hold( &mLock );
      return mCancelled;
    }

    //! The layer made and handed over, once the worker has finished.
    std::unique_ptr<QgsMapLayer> layer;
    QString error;

  protected:
    void run() override
    {
      // The provider reads through this thread's own network access; a
      // cancelled worker aborts what it asks for, so that its wait ends soon.
      QgsNetworkAccessManager *network = QgsNetworkAccessManager::instance();
      QTimer abortCheck;
      abortCheck.setInterval( kAbortCheckMs );
      QObject::connect( &abortCheck, &QTimer::timeout, [this, network] {
        if ( !cancelled() )
          return;
        for ( QNetworkReply *reply : network->findChildren<QNetworkReply *>() )
          if ( reply->isRunning() )
            reply->abort();
      } );
      abortCheck.start();
      QString why;
      std::unique_ptr<QgsMapLayer> made = cancelled() ? nullptr : mMake( &why );
      abortCheck.stop();
      QMutexLocker hold( &mLock );
      // A layer nobody waits for any more goes here, on the thread it belongs to.
      if ( mCancelled )
        return;
      if ( made )
        made->moveToThread( mTarget );
      layer = std::move( made );
      error = why;
    }

  private:
    Make mMake;
    QThread *mTarget = nullptr;
    mutable QMutex mLock;
    bool mCancelled = false;
};

WebLayerMaker::WebLayerMaker( QObject *parent )
  : QObject( parent )
{
}

WebLayerMaker::~WebLayerMaker()
{
  cancel();
  for ( Worker *worker : mWorkers )
  {
    worker->disconnect( this );
    // Its requests are aborted; a worker that still waits (on the window's
    // thread, to answer a question of its network access) goes when done.
    if ( !worker->wait( kEndWaitMs ) )
    {
      connect( worker, &QThread::finished, worker, &QObject::deleteLater );
      continue;
    }
    delete worker;
  }
}

void WebLayerMaker::start( Make make )
{
  cancel();
  mLayer.reset();
  mError.clear();
  auto *worker = new Worker( std::move( make ), thread() );
  connect( worker, &QThread::finished, this, [this, worker] { workerFinished( worker ); } );
  mWorkers.push_back( worker );
  mCurrent = worker;
  worker->start();
}

void WebLayerMaker::start( const WebSource &source, const QString &name )
{
  start( [source, name]( QString *error ) -> std::unique_ptr<QgsMapLayer> { return WebLayers::make( source, name, error ); } );
}

void WebLayerMaker::cancel()
{
  if ( !mCurrent )
    return;
  mCurrent->cancel();
  mCurrent = nullptr;
}

std::unique_ptr<QgsMapLayer> WebLayerMaker::takeLayer()
{
  return std::move( mLayer );
}

void WebLayerMaker::workerFinished( Worker *worker )
{
  worker->wait();
  const bool current = worker == mCurrent;
  if ( current )
  {
    mCurrent = nullptr;
    mLayer = std::move( worker->layer );
    mError = worker->error;
  }
  forget( worker );
  if ( current )
    emit finished();
}

void WebLayerMaker::forget( Worker *worker )
{
  mWorkers.erase( std::remove( mWorkers.begin(), mWorkers.end(), worker ), mWorkers.end() );
  delete worker;
}

} // namespace vermo
