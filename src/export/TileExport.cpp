#include "TileExport.h"

#include "Progress.h"
#include "TileRenderer.h"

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
  : mSettings( settings ), mFormat( format ), mStore( std::move( store ) )
{
}

TileExport::Result TileExport::render_tiles( const MercatorRect &area, const MercatorRect &extent,
                                             const ZoomRange &zooms, qint64 total, Progress &progress )
{
  progress.prog_cancel = false;
  mStored = 0;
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
      progress.processEvents();
    }
    ++count;
    const QImage &image = renderer.render( tile );
    const QByteArray bytes = encoder.encode( image );
    mStore( tile, bytes );
    ++mStored;
    if ( progress.prog_cancel )
    {
      result = Result::Stopped;
      return false;
    }
    return true;
  } );
  return result;
}

} // namespace vermo
