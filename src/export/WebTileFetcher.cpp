#include "export/WebTileFetcher.h"

#include "base/Translation.h"
#include "export/WebTileCache.h"
#include "map/WebSource.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <qgsfeedback.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace vermo {

namespace {

// One fetch() call: its answers, and whether it is over.
struct Batch
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<QImage> images;
    std::vector<QByteArray> documents; //!< the bytes of the requests for documents
    int remaining = 0;
    QString failure;
    bool dropped = false; //!< cancelled, or failed: its requests still on their way are dropped

    bool over()
    {
      std::lock_guard<std::mutex> hold( lock );
      return dropped;
    }
};

struct Job
{
    std::shared_ptr<Batch> batch;
    size_t index = 0;
    QUrl url;
    QString layer;
    bool document = false;
    int tries = 0; //!< tries made
};

// Why an answer is no tile, in the user's words; empty when it is one.
QString rejection( QNetworkReply &reply, bool timedOut, int timeoutSeconds, const QByteArray &bytes, bool document, QImage &image )
{
  if ( timedOut )
    return gt( "timed out after %1 s" ).arg( timeoutSeconds );
  const QVariant status = reply.attribute( QNetworkRequest::HttpStatusCodeAttribute );
  if ( status.isValid() && status.toInt() >= 400 )
    return gt( "HTTP %1" ).arg( status.toInt() );
  if ( reply.error() != QNetworkReply::NoError )
    return reply.errorString();
  const QString type = reply.header( QNetworkRequest::ContentTypeHeader ).toString().trimmed().toLower();
  if ( document )
    return type.contains( QLatin1String( "xml" ) ) ? QString() : gt( "not an XML document" );
  if ( !type.startsWith( QLatin1String( "image/" ) ) )
    return gt( "not an image" );
  if ( !image.loadFromData( bytes ) )
    return gt( "a damaged image" );
  return QString();
}

} // namespace

struct WebTileFetcher::Shared
{
    std::atomic<qint64> requests { 0 };
    std::atomic<qint64> fromCache { 0 };
    std::atomic<qint64> failed { 0 };
};

// Lives on the fetcher's thread: keeps the queues of every host and the
// requests on their way.
class WebTileFetcher::Worker : public QObject
{
  public:
    Worker( const WebFetchSettings &settings, std::shared_ptr<Shared> shared, const WebTileCache &cache );

    void add( std::vector<Job> jobs );
    //! Drops everything waiting and on its way.
    void dropAll();

  private:
    struct Host
    {
        int active = 0;
        std::deque<Job> waiting;
        qint64 nextStartMs = 0;
        bool wakeSet = false;
    };

    //! Starts what the host's limits allow now, and sets a wake-up for the rest.
    void pump( const QString &name );
    void launch( const QString &hostName, Job job );
    void finished( QNetworkReply *reply, const QString &hostName, bool timedOut, Job job );
    //! Hands the answer of \a job to its batch, and keeps it in the cache.
    void deliver( const Job &job, const QByteArray &bytes, QImage image );
    //! Queues \a job again after a pause that grows with every try.
    void retryLater( const QString &hostName, Job job );
    //! Ends the batch of \a job with its failure.
    void failForGood( const Job &job, const QString &reason );

    WebFetchSettings mSettings;
    std::shared_ptr<Shared> mShared;
    const WebTileCache &mCache;
    QNetworkAccessManager *mNetwork = nullptr;
    std::map<QString, Host> mHosts;
    QSet<QNetworkReply *> mReplies;
    QElapsedTimer mClock;
};

WebTileFetcher::Worker::Worker( const WebFetchSettings &settings, std::shared_ptr<Shared> shared, const WebTileCache &cache )
  : mSettings( settings ), mShared( std::move( shared ) ), mCache( cache )
{
  mClock.start();
}

void WebTileFetcher::Worker::add( std::vector<Job> jobs )
{
  if ( !mNetwork )
    mNetwork = new QNetworkAccessManager( this );
  QSet<QString> hosts;
  for ( Job &job : jobs )
  {
    const QString host = job.url.host();
    hosts << host;
    mHosts[host].waiting.push_back( std::move( job ) );
  }
  for ( const QString &host : qAsConst( hosts ) )
    pump( host );
}

void WebTileFetcher::Worker::dropAll()
{
  for ( auto &entry : mHosts )
    entry.second.waiting.clear();
  const QSet<QNetworkReply *> replies = mReplies;
  for ( QNetworkReply *reply : replies )
    reply->abort();
}

void WebTileFetcher::Worker::pump( const QString &name )
{
  Host &host = mHosts[name];
  const qint64 gapMs = static_cast<qint64>( 1000.0 / std::max( 0.01, mSettings.requestsPerSecond ) );
  while ( host.active < mSettings.connectionsPerHost && !host.waiting.empty() )
  {
    if ( host.waiting.front().batch->over() )
    {
      host.waiting.pop_front();
      continue;
    }
    const qint64 now = mClock.elapsed();
    if ( now < host.nextStartMs )
    {
      if ( !host.wakeSet )
      {
        host.wakeSet = true;
        QTimer::singleShot( static_cast<int>( host.nextStartMs - now ), this, [this, name] {
          mHosts[name].wakeSet = false;
          pump( name );
        } );
      }
      return;
    }
    host.nextStartMs = now + gapMs;
    Job job = std::move( host.waiting.front() );
    host.waiting.pop_front();
    launch( name, std::move( job ) );
  }
}

void WebTileFetcher::Worker::launch( const QString &hostName, Job job )
{
  QNetworkRequest request( job.url );
  request.setHeader( QNetworkRequest::UserAgentHeader, userAgent() );
  request.setAttribute( QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy );
  ++job.tries;
  ++mShared->requests;
  ++mHosts[hostName].active;
  QNetworkReply *reply = mNetwork->get( request );
  mReplies.insert( reply );
  auto timedOut = std::make_shared<bool>( false );
  auto *timer = new QTimer( reply );
  timer->setSingleShot( true );
  connect( timer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  } );
  timer->start( mSettings.timeoutSeconds * 1000 );
  connect( reply, &QNetworkReply::finished, this,
           [this, reply, hostName, timedOut, job = std::move( job )]() mutable { finished( reply, hostName, *timedOut, std::move( job ) ); } );
}

void WebTileFetcher::Worker::finished( QNetworkReply *reply, const QString &hostName, bool timedOut, Job job )
{
  mReplies.remove( reply );
  reply->deleteLater();
  --mHosts[hostName].active;
  if ( !job.batch->over() )
  {
    const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
    QImage image;
    const QString reason = rejection( *reply, timedOut, mSettings.timeoutSeconds, bytes, job.document, image );
    if ( reason.isEmpty() )
      deliver( job, bytes, std::move( image ) );
    else if ( job.tries < mSettings.tries )
      retryLater( hostName, std::move( job ) );
    else
      failForGood( job, reason );
  }
  pump( hostName );
}

void WebTileFetcher::Worker::deliver( const Job &job, const QByteArray &bytes, QImage image )
{
  mCache.put( job.url, bytes );
  std::lock_guard<std::mutex> hold( job.batch->lock );
  if ( job.document )
    job.batch->documents[job.index] = bytes;
  else
    job.batch->images[job.index] = std::move( image );
  --job.batch->remaining;
  job.batch->changed.notify_all();
}

void WebTileFetcher::Worker::retryLater( const QString &hostName, Job job )
{
  const int pauseMs = mSettings.retryPauseMs * job.tries;
  QTimer::singleShot( pauseMs, this, [this, hostName, job = std::move( job )]() mutable {
    mHosts[hostName].waiting.push_front( std::move( job ) );
    pump( hostName );
  } );
}

void WebTileFetcher::Worker::failForGood( const Job &job, const QString &reason )
{
  ++mShared->failed;
  std::lock_guard<std::mutex> hold( job.batch->lock );
  job.batch->failure = gt( "The web map \"%1\" failed at %2: %3" )
                         .arg( job.layer, WebSource::withoutSecrets( job.url.toString() ), reason );
  job.batch->dropped = true;
  job.batch->changed.notify_all();
}

WebTileFetcher::WebTileFetcher( const WebFetchSettings &settings )
  : mSettings( settings )
  , mShared( std::make_shared<Shared>() )
  , mCache( std::make_unique<WebTileCache>( settings.cacheFolderInUse(), settings.freshDays ) )
{
  mSettings.tries = std::max( 1, mSettings.tries );
  mSettings.connectionsPerHost = std::max( 1, mSettings.connectionsPerHost );
  mSettings.timeoutSeconds = std::max( 1, mSettings.timeoutSeconds );
  mWorker = new Worker( mSettings, mShared, *mCache );
  mWorker->moveToThread( &mThread );
  QObject::connect( &mThread, &QThread::finished, mWorker, &QObject::deleteLater );
  mThread.start();
}

WebTileFetcher::~WebTileFetcher()
{
  QMetaObject::invokeMethod( mWorker, [w = mWorker] { w->dropAll(); } );
  mThread.quit();
  mThread.wait();
  mCache->trim( mSettings.cacheBytes );
}

QString WebTileFetcher::userAgent()
{
  return WebSource::userAgent();
}

WebTileFetcher::Counts WebTileFetcher::counts() const
{
  return Counts { mShared->requests, mShared->fromCache, mShared->failed };
}

bool WebTileFetcher::fetch( const std::vector<Request> &requests, std::vector<QImage> &images, const QgsFeedback *feedback )
{
  std::vector<QByteArray> documents;
  return fetchAll( requests, images, documents, feedback );
}

std::optional<QByteArray> WebTileFetcher::fetchDocument( const Request &request, const QgsFeedback *feedback )
{
  Request asked = request;
  asked.document = true;
  std::vector<QImage> images;
  std::vector<QByteArray> documents;
  if ( !fetchAll( { asked }, images, documents, feedback ) )
    return std::nullopt;
  return documents.front();
}

bool WebTileFetcher::fetchAll( const std::vector<Request> &requests, std::vector<QImage> &images,
                               std::vector<QByteArray> &documents, const QgsFeedback *feedback )
{
  auto batch = std::make_shared<Batch>();
  batch->images.resize( requests.size() );
  batch->documents.resize( requests.size() );
  std::vector<Job> jobs;
  for ( size_t i = 0; i < requests.size(); ++i )
  {
    if ( const std::optional<QByteArray> kept = mCache->fresh( requests[i].url ) )
    {
      if ( requests[i].document )
      {
        batch->documents[i] = *kept;
        ++mShared->fromCache;
        continue;
      }
      QImage image;
      if ( image.loadFromData( *kept ) )
      {
        batch->images[i] = std::move( image );
        ++mShared->fromCache;
        continue;
      }
    }
    jobs.push_back( Job { batch, i, requests[i].url, requests[i].layer, requests[i].document, 0 } );
  }
  batch->remaining = static_cast<int>( jobs.size() );
  if ( !jobs.empty() )
    QMetaObject::invokeMethod( mWorker, [w = mWorker, jobs = std::move( jobs )]() mutable { w->add( std::move( jobs ) ); } );

  std::unique_lock<std::mutex> hold( batch->lock );
  while ( batch->remaining > 0 && batch->failure.isEmpty() )
  {
    batch->changed.wait_for( hold, std::chrono::milliseconds( 50 ) );
    if ( feedback && feedback->isCanceled() )
    {
      batch->dropped = true;
      hold.unlock();
      QMetaObject::invokeMethod( mWorker, [w = mWorker] { w->dropAll(); } );
      return false;
    }
  }
  if ( !batch->failure.isEmpty() )
  {
    const QString failure = batch->failure;
    hold.unlock();
    QMetaObject::invokeMethod( mWorker, [w = mWorker] { w->dropAll(); } );
    throw Failure( failure.toStdString() );
  }
  images = std::move( batch->images );
  documents = std::move( batch->documents );
  return true;
}

} // namespace vermo
