#include "export/TileExport.h"

#include "base/Progress.h"
#include "export/TileRenderer.h"

#include <QMutex>
#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qgsmaprenderercustompainterjob.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vermo {

namespace {

class ProgressShown
{
  public:
    explicit ProgressShown( Progress &p ) : mP( p ) { mP.show( QString() ); }
    ~ProgressShown() { mP.hide(); }
    ProgressShown( const ProgressShown & ) = delete;
    ProgressShown &operator=( const ProgressShown & ) = delete;

  private:
    Progress &mP;
};

} // namespace

TileExport::TileExport( const QgsMapSettings &settings, TileFormat format, Store store )
  : mSettings( settings ), mFormat( format ), mStore( std::move( store ) ), mThreads( QThread::idealThreadCount() )
{
}

TileExport::Result TileExport::render_tiles( const MercatorRect &area, const MercatorRect &extent,
                                             const ZoomRange &zooms, qint64 total, Progress &progress )
{
  mStored = 0;
  if ( mThreads > 1 )
    return renderInParallel( area, extent, zooms, total, progress );
  return renderOneAtATime( area, extent, zooms, total, progress );
}

TileExport::Result TileExport::renderOneAtATime( const MercatorRect &area, const MercatorRect &extent,
                                                 const ZoomRange &zooms, qint64 total, Progress &progress )
{
  TileRenderer renderer( mSettings );
  TileEncoder encoder( mFormat );
  ProgressShown shown( progress );

  Result result = Result::Done;
  qint64 count = 0;
  TileGrid::forEachTile( area, extent, zooms, [&]( const TileId &tile ) {
    if ( count % 10 == 0 )
    {
      progress.setText( QStringLiteral( "%1/~%2" ).arg( count ).arg( total ) );
      progress.setValue( count, total );
    }
    ++count;
    const QImage &image = renderer.render( tile );
    const QByteArray bytes = encoder.encode( image );
    mStore( tile, bytes );
    ++mStored;
    if ( progress.isCanceled() )
    {
      result = Result::Stopped;
      return false;
    }
    return true;
  } );
  return result;
}

} // namespace vermo

namespace vermo {

namespace {

// One tile on its way: rendered by a QGIS job on a worker thread, then
// encoded by a pool task, then stored here in grid order.
struct TileInFlight
{
    TileId tile;
    QImage image;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<QgsMapRendererCustomPainterJob> job;
    QFuture<QByteArray> encoded;
    bool encoding = false;
};

void throwRenderErrors( const QgsMapRendererJob &job )
{
  const QgsMapRendererJob::Errors errors = job.errors();
  if ( errors.isEmpty() )
    return;
  QStringList messages;
  for ( const QgsMapRendererJob::Error &e : errors )
    messages << e.layerID + QStringLiteral( ": " ) + e.message;
  throw std::runtime_error( messages.join( QLatin1Char( '\n' ) ).toStdString() );
}

} // namespace

TileExport::Result TileExport::renderInParallel( const MercatorRect &area, const MercatorRect &extent,
                                                 const ZoomRange &zooms, qint64 total, Progress &progress )
{
  ProgressShown shown( progress );
  // Each encoder serves one task at a time; encoders wait in a free list.
  std::vector<std::unique_ptr<TileEncoder>> encoders;
  QMutex encodersLock;
  const auto encode = [&]( const QImage &image ) {
    std::unique_ptr<TileEncoder> encoder;
    {
      QMutexLocker lock( &encodersLock );
      if ( !encoders.empty() )
      {
        encoder = std::move( encoders.back() );
        encoders.pop_back();
      }
    }
    if ( !encoder )
      encoder = std::make_unique<TileEncoder>( mFormat );
    QByteArray bytes = encoder->encode( image );
    QMutexLocker lock( &encodersLock );
    encoders.push_back( std::move( encoder ) );
    return bytes;
  };

  const size_t window = static_cast<size_t>( mThreads ) * 2;
  std::deque<TileInFlight> queue;
  QgsMapSettings settings( mSettings );

  const auto launch = [&]( const TileId &t ) {
    const MercatorRect b = TileGrid::bounds( t );
    settings.setExtent( QgsRectangle( b.xMin, b.yMin, b.xMax, b.yMax ) );
    // The painter holds the picture's address: build both in place (a deque
    // never moves its elements on push_back / pop_front).
    TileInFlight &f = queue.emplace_back();
    f.tile = t;
    f.image = QImage( TileGrid::kTileSize, TileGrid::kTileSize, QImage::Format_ARGB32_Premultiplied );
    f.image.fill( Qt::white );
    f.painter = std::make_unique<QPainter>( &f.image );
    f.job = std::make_unique<QgsMapRendererCustomPainterJob>( settings, f.painter.get() );
    f.job->start();
  };
  // Hands every finished rendering to the encoders, without waiting.
  const auto startEncoding = [&]( bool waitForFront ) {
    for ( size_t i = 0; i < queue.size(); ++i )
    {
      TileInFlight &f = queue[i];
      if ( f.encoding )
        continue;
      if ( f.job->isActive() )
      {
        if ( i != 0 || !waitForFront )
          continue;
        f.job->waitForFinished();
      }
      f.painter->end();
      throwRenderErrors( *f.job );
      f.encoding = true;
      f.encoded = QtConcurrent::run( [&encode, image = f.image] { return encode( image ); } );
    }
  };
  // On a stop or an error the tiles still on their way are dropped; every
  // stored tile is complete.
  const auto drain = [&] {
    for ( TileInFlight &f : queue )
    {
      if ( f.job->isActive() )
        f.job->cancel();
      if ( f.painter->isActive() )
        f.painter->end();
      if ( f.encoding )
        f.encoded.waitForFinished();
    }
    queue.clear();
  };

  Result result = Result::Done;
  try
  {
    qint64 count = 0;
    const auto storeFront = [&]() -> bool {
      startEncoding( true );
      TileInFlight &f = queue.front();
      if ( count % 10 == 0 )
      {
        progress.setText( QStringLiteral( "%1/~%2" ).arg( count ).arg( total ) );
        progress.setValue( count, total );
        }
      ++count;
      const QByteArray bytes = f.encoded.result(); // rethrows an encoder error
      mStore( f.tile, bytes );
      ++mStored;
      queue.pop_front();
      return !progress.isCanceled();
    };

    TileGrid::forEachTile( area, extent, zooms, [&]( const TileId &t ) {
      launch( t );
      startEncoding( false );
      if ( queue.size() < window )
        return true;
      if ( !storeFront() )
      {
        result = Result::Stopped;
        return false;
      }
      return true;
    } );
    while ( result == Result::Done && !queue.empty() )
      if ( !storeFront() )
        result = Result::Stopped;
  }
  catch ( ... )
  {
    drain();
    throw;
  }
  drain();
  return result;
}

} // namespace vermo
