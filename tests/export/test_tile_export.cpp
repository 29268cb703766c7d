// Tile rendering, encoding and storing: a known line checked pixel by pixel
// in the decoded PNG, the PNG's own settings, varied pictures surviving a
// round trip through the encoder, the progress labels, Cancel, a repeated
// run replacing its tiles, blocks drawn at once without an event loop, a
// line continuous across tile borders, tiles independent of the run's area,
// empty blocks left undrawn, layers read through a spatial index and
// overlapping features drawn in the same order in a block as alone.
#include "ExportTestSupport.h"
#include "base/Progress.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "TestSupport.h"
#include "export/TileContent.h"
#include "export/TileEncoder.h"
#include "export/TileExport.h"
#include "export/TileRenderer.h"
#include "project/TileStore.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgsmaplayerrenderer.h>
#include <qgsproperty.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorfilewriter.h>
#include <qgspallabeling.h>
#include <qgspluginlayer.h>
#include <qgsvectordataprovider.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsvectorlayer.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

using namespace vermo;
using namespace vermo::test;

namespace {

// Records what the progress window would show; can press Cancel at a given label.
class RecordingProgress : public Progress
{
  public:
    void show( const QString &text ) override
    {
      shown = true;
      Q_UNUSED( text )
    }
    void setText( const QString &text ) override
    {
      labels << text;
      if ( !cancelAtLabel.isEmpty() && text == cancelAtLabel )
        cancel();
    }
    void hide() override { hidden = true; }

    QStringList labels;
    QString cancelAtLabel;
    bool shown = false;
    bool hidden = false;
};

struct PngFacts
{
    int width = 0, height = 0, bitDepth = 0, colourType = 0;
    std::vector<int> rowFilters;
};

// Reads the header and the filter byte of every row straight from the file.
PngFacts pngFacts( const QByteArray &png )
{
  PngFacts f;
  QByteArray idat;
  int pos = 8;
  while ( pos + 8 <= png.size() )
  {
    const quint32 len = qFromBigEndian<quint32>( png.constData() + pos );
    const QByteArray type = png.mid( pos + 4, 4 );
    const QByteArray data = png.mid( pos + 8, static_cast<int>( len ) );
    if ( type == "IHDR" )
    {
      f.width = static_cast<int>( qFromBigEndian<quint32>( data.constData() ) );
      f.height = static_cast<int>( qFromBigEndian<quint32>( data.constData() + 4 ) );
      f.bitDepth = static_cast<unsigned char>( data[8] );
      f.colourType = static_cast<unsigned char>( data[9] );
    }
    else if ( type == "IDAT" )
      idat += data;
    pos += 12 + static_cast<int>( len );
  }
  const int stride = 1 + f.width * 4;
  std::vector<unsigned char> raw( static_cast<size_t>( stride ) * f.height );
  uLongf rawSize = raw.size();
  if ( uncompress( raw.data(), &rawSize, reinterpret_cast<const Bytef *>( idat.constData() ), idat.size() ) == Z_OK )
    for ( int y = 0; y < f.height; ++y )
      f.rowFilters.push_back( raw[static_cast<size_t>( y ) * stride] );
  return f;
}

class TileExportTest : public ::testing::Test
{
  protected:
    void SetUp() override { project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ) ); }

    TileExport::Store memoryStore()
    {
      return [this]( const TileId &t, const QByteArray &bytes ) {
        stored.emplace_back( t, bytes );
      };
    }

    QgsProject project;
    std::vector<std::pair<TileId, QByteArray>> stored;
};

} // namespace

TEST_F( TileExportTest, AKnownLineLandsOnItsPixelRow )
{
  // Tile (4, 2, 3): pixels of 19567.88 m. A black line across the whole tile
  // through the middle of pixel row 100.
  const TileId tile { 4, 2, 3 };
  const MercatorRect b = TileGrid::bounds( tile );
  const double pixel = ( b.xMax - b.xMin ) / 256;
  const double north = b.yMax - 100.5 * pixel;
  project.addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:3857" ), {},
                                    { { QStringLiteral( "LINESTRING(%1 %2, %3 %2)" )
                                          .arg( b.xMin - 1e6, 0, 'f', 3 )
                                          .arg( north, 0, 'f', 3 )
                                          .arg( b.xMax + 1e6, 0, 'f', 3 ),
                                        {} } } )
                         .release() );

  TileRenderer renderer( TileRenderer::mapSettings( project ) );
  TileEncoder encoder( TileFormat::Png );
  const QByteArray png = encoder.encode( renderer.render( tile ) );

  QImage decoded;
  ASSERT_TRUE( decoded.loadFromData( png, "PNG" ) );
  ASSERT_EQ( decoded.size(), QSize( 256, 256 ) );
  decoded = decoded.convertToFormat( QImage::Format_ARGB32 );
  for ( int y = 0; y < 256; ++y )
    for ( int x = 0; x < 256; ++x )
    {
      const QRgb c = decoded.pixel( x, y );
      if ( y == 100 )
      {
        ASSERT_EQ( qAlpha( c ), 255 ) << x;
        ASSERT_LT( qGray( c ), 128 ) << x << ": the line is dark";
      }
      else if ( y < 99 || y > 101 )
      {
        ASSERT_EQ( qAlpha( c ), 0 ) << x << "," << y << ": the white background is transparent";
      }
    }

  const PngFacts facts = pngFacts( png );
  EXPECT_EQ( facts.width, 256 );
  EXPECT_EQ( facts.height, 256 );
  EXPECT_EQ( facts.bitDepth, 8 );
  EXPECT_EQ( facts.colourType, 6 ) << "RGB with alpha";
  ASSERT_EQ( facts.rowFilters.size(), 256u );
  for ( int filter : facts.rowFilters )
    ASSERT_EQ( filter, 4 ) << "every row filtered with Paeth";
}

TEST_F( TileExportTest, WhiteOfTheMapIsTransparentAndJpegHasNone )
{
  QImage image( 256, 256, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::white );
  for ( int x = 0; x < 256; ++x )
    image.setPixel( x, 7, qRgb( 254, 255, 255 ) );
  TileEncoder png( TileFormat::Png );
  QImage decoded;
  ASSERT_TRUE( decoded.loadFromData( png.encode( image ), "PNG" ) );
  EXPECT_EQ( qAlpha( decoded.pixel( 0, 0 ) ), 0 );
  EXPECT_EQ( qAlpha( decoded.pixel( 0, 7 ) ), 255 ) << "only pure white is see-through";

  TileEncoder jpeg( TileFormat::Jpeg );
  const QByteArray bytes = jpeg.encode( image );
  ASSERT_TRUE( bytes.startsWith( "\xFF\xD8" ) );
  ASSERT_TRUE( decoded.loadFromData( bytes, "JPEG" ) );
  EXPECT_EQ( decoded.size(), QSize( 256, 256 ) );
  EXPECT_FALSE( decoded.hasAlphaChannel() );
}

TEST( TileEncoderTest, PngDecodesToTheSamePixels )
{
  // Pictures whose rows make the Paeth predictor take each of its three
  // neighbours, at the tile size and at sizes where rows are short.
  const auto noise = []( int x, int y ) {
    const unsigned h = ( static_cast<unsigned>( x ) * 2654435761u ) ^ ( static_cast<unsigned>( y ) * 40503u );
    return qRgb( static_cast<int>( h & 255 ), static_cast<int>( ( h >> 8 ) & 255 ), static_cast<int>( ( h >> 16 ) & 255 ) );
  };
  const auto ramps = []( int x, int y ) { return qRgb( ( x * 37 ) & 255, ( y * 11 ) & 255, ( ( x + y ) * 5 ) & 255 ); };
  const auto stripes = []( int x, int y ) { return ( x / 3 + y / 2 ) % 3 == 0 ? qRgb( 255, 255, 255 ) : qRgb( 120, 60, 20 ); };
  const auto white = []( int, int ) { return qRgb( 255, 255, 255 ); };
  const auto oneDot = []( int x, int y ) { return x == 200 && y == 3 ? qRgb( 255, 255, 254 ) : qRgb( 255, 255, 255 ); };
  const struct
  {
      const char *name;
      QSize size;
      std::function<QRgb( int, int )> colour;
      bool emptyTile = false;
  } cases[] = {
    { "noise 256", { 256, 256 }, noise },
    { "white 256", { 256, 256 }, white, true },
    { "ramps 256", { 256, 256 }, ramps },
    { "white 256 again", { 256, 256 }, white, true },
    { "one off-white pixel", { 256, 256 }, oneDot },
    { "stripes with white 256", { 256, 256 }, stripes },
    { "one pixel", { 1, 1 }, noise },
    { "white 3 x 2", { 3, 2 }, white },
    { "one row", { 7, 1 }, ramps },
    { "one column", { 1, 9 }, ramps },
  };
  // One encoder for all: what it keeps from one picture must not leak into the next.
  TileEncoder encoder( TileFormat::Png );
  QByteArray firstWhite;
  for ( const auto &c : cases )
  {
    SCOPED_TRACE( c.name );
    QImage image( c.size, QImage::Format_ARGB32_Premultiplied );
    for ( int y = 0; y < c.size.height(); ++y )
      for ( int x = 0; x < c.size.width(); ++x )
        image.setPixel( x, y, c.colour( x, y ) );
    const QByteArray png = encoder.encode( image );
    if ( c.emptyTile )
    {
      if ( firstWhite.isEmpty() )
        firstWhite = png;
      EXPECT_EQ( png, firstWhite ) << "every empty tile is the same file";
      EXPECT_EQ( png, TileEncoder( TileFormat::Png ).encode( image ) ) << "and the one a fresh encoder writes";
    }
    const PngFacts facts = pngFacts( png );
    EXPECT_EQ( facts.colourType, 6 );
    EXPECT_EQ( facts.rowFilters, std::vector<int>( static_cast<size_t>( c.size.height() ), 4 ) );
    QImage decoded;
    ASSERT_TRUE( decoded.loadFromData( png, "PNG" ) );
    ASSERT_EQ( decoded.size(), c.size );
    decoded = decoded.convertToFormat( QImage::Format_ARGB32 );
    for ( int y = 0; y < c.size.height(); ++y )
      for ( int x = 0; x < c.size.width(); ++x )
      {
        const QRgb want = c.colour( x, y );
        const QRgb got = decoded.pixel( x, y );
        if ( want == qRgb( 255, 255, 255 ) )
          ASSERT_EQ( qAlpha( got ), 0 ) << x << "," << y;
        else
          ASSERT_EQ( got, want ) << x << "," << y;
      }
  }
}

TEST( TileEncoderTest, ATileReadInPlaceFromItsBlockIsTheTileCutOut )
{
  // The pipeline hands the encoder a window on the drawn block: rows longer
  // than the tile, premultiplied, some pixels not opaque (a layer drawn
  // with a blend mode) and some white.
  QImage block( 700, 600, QImage::Format_ARGB32_Premultiplied );
  for ( int y = 0; y < block.height(); ++y )
    for ( int x = 0; x < block.width(); ++x )
    {
      const unsigned h = ( static_cast<unsigned>( x ) * 2654435761u ) ^ ( static_cast<unsigned>( y ) * 40503u );
      const int alpha = h % 7 == 0 ? static_cast<int>( 40 + ( h >> 24 ) % 200 ) : 255;
      const QColor c( ( h >> 3 ) & 255, ( h >> 11 ) & 255, ( h >> 19 ) & 255, alpha );
      block.setPixelColor( x, y, ( x + y ) % 13 == 0 ? QColor( Qt::white ) : c );
    }
  const QRect window( 301, 97, 256, 256 );
  const QImage cut = block.copy( window );
  const QImage inPlace( block.constScanLine( window.top() ) + 4 * window.left(), window.width(), window.height(),
                        block.bytesPerLine(), block.format() );

  TileEncoder encoder( TileFormat::Png );
  const QByteArray png = encoder.encode( inPlace );
  EXPECT_EQ( png, encoder.encode( cut ) );
  QImage decoded;
  ASSERT_TRUE( decoded.loadFromData( png, "PNG" ) );
  decoded = decoded.convertToFormat( QImage::Format_ARGB32 );
  const QImage plain = cut.convertToFormat( QImage::Format_ARGB32 );
  for ( int y = 0; y < plain.height(); ++y )
    for ( int x = 0; x < plain.width(); ++x )
    {
      const QRgb want = plain.pixel( x, y );
      const QRgb got = decoded.pixel( x, y );
      if ( ( want & 0xffffffu ) == 0xffffffu )
        ASSERT_EQ( qAlpha( got ), 0 ) << x << "," << y;
      else
        ASSERT_EQ( got, want | 0xff000000u ) << x << "," << y;
    }
}

namespace {

// At level 6 a strip over the interiors of columns 10..46 of row 20: 37 tiles.
MercatorRect strip37()
{
  const long double d = TileGrid::tileSide( 6 );
  return MercatorRect { static_cast<double>( -TileGrid::W + 10.5L * d ), static_cast<double>( TileGrid::W - 20.6L * d ),
                        static_cast<double>( -TileGrid::W + 46.5L * d ), static_cast<double>( TileGrid::W - 20.4L * d ) };
}

} // namespace

TEST_F( TileExportTest, ProgressLabelsEveryTenTilesAndCancel )
{
  const MercatorRect strip = strip37();
  ASSERT_EQ( TileGrid::countTiles( strip, strip, ZoomRange { 6, 6 } ), 37 );

  for ( int threads : { 1, 3 } )
  {
    SCOPED_TRACE( threads );
    stored.clear();
    RecordingProgress progress;
    TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png, memoryStore() );
    step.setThreads( threads );
    EXPECT_EQ( step.render_tiles( strip, strip, ZoomRange { 6, 6 }, 37, progress ), TileExport::Result::Done );
    EXPECT_EQ( progress.labels, ( QStringList { "0/~37", "10/~37", "20/~37", "30/~37" } ) );
    EXPECT_TRUE( progress.shown );
    EXPECT_TRUE( progress.hidden );
    ASSERT_EQ( stored.size(), 37u );
    EXPECT_EQ( stored.front().first, ( TileId { 10, 20, 6 } ) );
    EXPECT_EQ( stored.back().first, ( TileId { 46, 20, 6 } ) );

    // Cancel pressed while tile 15 is drawn is seen at the label before tile 21,
    // which is still drawn and stored.
    stored.clear();
    progress.labels.clear();
    progress.cancelAtLabel = QStringLiteral( "20/~37" );
    EXPECT_EQ( step.render_tiles( strip, strip, ZoomRange { 6, 6 }, 37, progress ), TileExport::Result::Stopped );
    EXPECT_EQ( stored.size(), 21u );
    EXPECT_EQ( step.stored(), 21 );
    EXPECT_TRUE( progress.hidden );

    // No candidate tile: nothing stored, the window still shown and hidden.
    stored.clear();
    RecordingProgress quiet;
    EXPECT_EQ( step.render_tiles( strip, strip, ZoomRange { 7, 6 }, 0, quiet ), TileExport::Result::Done );
    EXPECT_TRUE( stored.empty() );
    EXPECT_TRUE( quiet.shown && quiet.hidden );
  }
}

TEST_F( TileExportTest, ParallelRunStoresTheSameBytesAsOneAtATime )
{
  // Polygons, lines crossing tile edges and labels, over the 37-tile strip.
  const MercatorRect s = strip37();
  const double w = s.xMax - s.xMin, h = s.yMax - s.yMin;
  std::vector<FeatureSpec> parcels, roads;
  for ( int i = 0; i < 40; ++i )
  {
    const double x = s.xMin + w * ( i / 40.0 ), y = s.yMin + h * ( ( i % 5 ) / 5.0 );
    parcels.push_back( { QStringLiteral( "POLYGON((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" )
                           .arg( x, 0, 'f', 2 ).arg( y, 0, 'f', 2 ).arg( x + w / 30, 0, 'f', 2 ).arg( y + h / 3, 0, 'f', 2 ),
                         { QStringLiteral( "P%1" ).arg( i ) } } );
  }
  roads.push_back( { QStringLiteral( "LINESTRING(%1 %2, %3 %4)" ).arg( s.xMin, 0, 'f', 2 ).arg( s.yMin, 0, 'f', 2 ).arg( s.xMax, 0, 'f', 2 ).arg( s.yMax, 0, 'f', 2 ), {} } );
  auto polygons = memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:3857" ), { QStringLiteral( "nr:string" ) }, parcels, QColor( 120, 60, 20 ) );
  QgsPalLayerSettings labels;
  labels.fieldName = QStringLiteral( "nr" );
  polygons->setLabeling( new QgsVectorLayerSimpleLabeling( labels ) );
  polygons->setLabelsEnabled( true );
  project.addMapLayer( polygons.release() );
  project.addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:3857" ), {}, roads, Qt::blue ).release() );

  std::vector<std::vector<std::pair<TileId, QByteArray>>> runs;
  for ( int threads : { 1, 2, 4 } )
  {
    stored.clear();
    Progress quiet;
    TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png, memoryStore() );
    step.setThreads( threads );
    ASSERT_EQ( step.render_tiles( s, s, ZoomRange { 5, 7 }, 0, quiet ), TileExport::Result::Done );
    runs.push_back( stored );
  }
  ASSERT_GT( runs[0].size(), 37u );
  for ( size_t r = 1; r < runs.size(); ++r )
  {
    ASSERT_EQ( runs[r].size(), runs[0].size() );
    for ( size_t i = 0; i < runs[0].size(); ++i )
    {
      ASSERT_EQ( runs[r][i].first, runs[0][i].first ) << i;
      ASSERT_EQ( runs[r][i].second, runs[0][i].second ) << "tile " << i << " differs with " << ( r == 1 ? 2 : 4 ) << " threads";
    }
  }
}

TEST_F( TileExportTest, ARepeatedRunReplacesItsTiles )
{
  TempDataDir dir;
  SqliteDb db;
  createDeviceProject( dir.file( "t.vermo" ), db );
  // One tile already stored from an earlier run, one that this run does not touch.
  db.exec( "INSERT INTO tiles VALUES (0, 0, 1, x'00'); INSERT INTO tiles VALUES (9, 9, 9, x'01');" );

  const MercatorRect nw = TileGrid::bounds( TileId { 0, 0, 1 } );
  const MercatorRect area { nw.xMin + 1, nw.yMin + 1, nw.xMax - 1, nw.yMax - 1 };
  auto layer = memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:3857" ), {},
                            { { QStringLiteral( "POLYGON((-1e7 1e7, -5e6 1e7, -5e6 5e6, -1e7 1e7))" ), {} } }, Qt::red );
  project.addMapLayer( layer.release() );

  Progress progress;
  for ( int run = 0; run < 2; ++run )
  {
    TileStore store( db );
    TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png,
                     [&store]( const TileId &t, const QByteArray &bytes ) {
                       store.tile_store( static_cast<int>( t.x ), static_cast<int>( t.y ), t.z, bytes );
                     } );
    ASSERT_EQ( step.render_tiles( area, area, ZoomRange { 1, 1 }, 1, progress ), TileExport::Result::Done );
  }
  EXPECT_EQ( rows( db, "SELECT x, y, z, count(*) FROM tiles GROUP BY x, y, z ORDER BY z" ),
             ( QStringList { "0|0|1|1", "9|9|9|1" } ) );
  SqliteStatement st = db.prepare( "SELECT t FROM tiles WHERE z = 1" );
  ASSERT_TRUE( st.step() );
  EXPECT_TRUE( st.columnBlob( 0 ).startsWith( "\x89PNG" ) ) << "the newer image replaced the old bytes";
}

namespace {

// A layer whose drawing waits until a second drawing has begun: the first
// two blocks of a run meet only when they are drawn at the same time.
// Nothing here runs an event loop, as in vermo-cli.
class MeetingPoint
{
  public:
    //! \a wait false: nobody waits (for a run on one thread).
    explicit MeetingPoint( bool wait ) : mWait( wait ) {}

    void arrive()
    {
      std::unique_lock<std::mutex> lock( mLock );
      ++mArrived;
      mMet.notify_all();
      // Only the first two wait for each other (a serial run ends the wait
      // with the time-out and the test fails).
      if ( mWait && mArrived <= 2 )
      {
        mMet.wait_for( lock, std::chrono::seconds( 20 ), [this] { return mArrived >= 2; } );
        if ( mArrived >= 2 )
          mMeetings += 1;
      }
    }
    int meetings()
    {
      const std::lock_guard<std::mutex> lock( mLock );
      return mMeetings;
    }

  private:
    // Standard locks: a thread checker sees their order.
    const bool mWait;
    std::mutex mLock;
    std::condition_variable mMet;
    int mArrived = 0;
    int mMeetings = 0;
};

class MeetingRenderer : public QgsMapLayerRenderer
{
  public:
    MeetingRenderer( const QString &id, QgsRenderContext *context, MeetingPoint *point )
      : QgsMapLayerRenderer( id, context ), mPoint( point )
    {
    }
    bool render() override
    {
      mPoint->arrive();
      return true;
    }

  private:
    MeetingPoint *mPoint;
};

class MeetingLayer : public QgsPluginLayer
{
  public:
    explicit MeetingLayer( MeetingPoint *point )
      : QgsPluginLayer( QStringLiteral( "meeting" ), QStringLiteral( "meeting" ) ), mPoint( point )
    {
      setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ) );
      setExtent( QgsRectangle( -2e7, -2e7, 2e7, 2e7 ) );
      setValid( true );
    }
    QgsPluginLayer *clone() const override { return new MeetingLayer( mPoint ); }
    QgsMapLayerRenderer *createMapRenderer( QgsRenderContext &context ) override
    {
      return new MeetingRenderer( id(), &context, mPoint );
    }
    bool readSymbology( const QDomNode &, QString &, QgsReadWriteContext &, StyleCategories ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString &, const QgsReadWriteContext &, StyleCategories ) const override
    {
      return true;
    }
    void setTransformContext( const QgsCoordinateTransformContext & ) override {}

  private:
    MeetingPoint *mPoint;
};

QImage decodedTile( const QByteArray &png )
{
  QImage image;
  image.loadFromData( png, "PNG" );
  return image.convertToFormat( QImage::Format_ARGB32 );
}

//! Rows of column \a x of \a image that are drawn (not see-through).
std::vector<int> drawnRows( const QImage &image, int x )
{
  std::vector<int> rows;
  for ( int y = 0; y < image.height(); ++y )
    if ( qAlpha( image.pixel( x, y ) ) > 0 )
      rows.push_back( y );
  return rows;
}

} // namespace

// With nothing running an event loop (as on the command line) two blocks
// are drawn at the same moment; one thread draws one at a time.
TEST_F( TileExportTest, BlocksAreDrawnAtOnceWithoutAnEventLoop )
{
  for ( int threads : { 2, 1 } )
  {
    SCOPED_TRACE( threads );
    MeetingPoint point( threads > 1 );
    auto *layer = new MeetingLayer( &point );
    project.addMapLayer( layer );
    const MercatorRect s = strip37();
    Progress quiet;
    TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png, memoryStore() );
    step.setThreads( threads );
    ASSERT_EQ( step.render_tiles( s, s, ZoomRange { 6, 6 }, 37, quiet ), TileExport::Result::Done );
    EXPECT_EQ( step.stored(), 37 );
    EXPECT_EQ( step.blocksDrawn(), 10 ) << "columns 10..46 of row 20 lie in blocks 2..11";
    EXPECT_EQ( step.mostBlocksAtOnce(), threads );
    if ( threads == 2 )
      EXPECT_EQ( point.meetings(), 2 ) << "the first two blocks met";
    project.removeMapLayer( layer );
  }
}

// A block is one picture: a slanted line leaves each tile where it enters
// the next, at a border inside a block as at a border between blocks; and
// a tile's bytes do not depend on the run's area.
TEST_F( TileExportTest, ALineCrossingTileBordersIsContinuousAndTilesDoNotDependOnTheArea )
{
  // Level 6, row 20, columns 10..13: borders 10|11 and 11|12 lie inside block 2
  // (columns 8..11) or between blocks 2 and 3 (11|12).
  const long double d = TileGrid::tileSide( 6 );
  const double x0 = double( -TileGrid::W + 10.3L * d ), x1 = double( -TileGrid::W + 13.7L * d );
  const double y0 = double( TileGrid::W - 20.2L * d ), y1 = double( TileGrid::W - 20.8L * d );
  project.addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:3857" ), {},
                                    { { QStringLiteral( "LINESTRING(%1 %2, %3 %4)" )
                                          .arg( x0, 0, 'f', 3 ).arg( y0, 0, 'f', 3 ).arg( x1, 0, 'f', 3 ).arg( y1, 0, 'f', 3 ),
                                        {} } } )
                         .release() );
  const MercatorRect row { double( -TileGrid::W + 10.1L * d ), double( TileGrid::W - 20.9L * d ),
                           double( -TileGrid::W + 13.9L * d ), double( TileGrid::W - 20.1L * d ) };
  Progress quiet;
  TileExport step( TileRenderer::mapSettings( project ), TileFormat::Png, memoryStore() );
  ASSERT_EQ( step.render_tiles( row, row, ZoomRange { 6, 6 }, 0, quiet ), TileExport::Result::Done );
  std::map<qint64, QByteArray> byColumn;
  for ( const auto &[t, bytes] : stored )
    if ( t.y == 20 )
      byColumn[t.x] = bytes;
  ASSERT_EQ( byColumn.size(), 4u ); // columns 10..13
  for ( qint64 x = 10; x < 13; ++x )
  {
    SCOPED_TRACE( x );
    const std::vector<int> west = drawnRows( decodedTile( byColumn[x] ), 255 );
    const std::vector<int> east = drawnRows( decodedTile( byColumn[x + 1] ), 0 );
    ASSERT_FALSE( west.empty() );
    ASSERT_FALSE( east.empty() );
    // The line's pixels on both sides of the border touch.
    EXPECT_LE( std::abs( west.front() - east.front() ), 1 );
    EXPECT_LE( std::abs( west.back() - east.back() ), 1 );
  }

  // Tile (12, 20) from a run over it alone is the same file.
  const MercatorRect one { double( -TileGrid::W + 12.2L * d ), double( TileGrid::W - 20.8L * d ),
                           double( -TileGrid::W + 12.8L * d ), double( TileGrid::W - 20.2L * d ) };
  const QByteArray fromTheRow = byColumn[12];
  stored.clear();
  ASSERT_EQ( step.render_tiles( one, row, ZoomRange { 6, 6 }, 0, quiet ), TileExport::Result::Done );
  ASSERT_FALSE( stored.empty() );
  EXPECT_EQ( stored.front().first, ( TileId { 12, 20, 6 } ) );
  EXPECT_TRUE( stored.front().second == fromTheRow );
}

// Blocks without a feature are not drawn and store the empty tile; a layer
// without a spatial index is read from an indexed copy.
TEST_F( TileExportTest, EmptyBlocksAreNotDrawnAndEveryLayerIsReadThroughAnIndex )
{
  const MercatorRect s = strip37();
  const long double d = TileGrid::tileSide( 6 );
  // A small square inside tile (30, 20, 6), in block 7 (columns 28..31).
  const double x = double( -TileGrid::W + 30.4L * d ), y = double( TileGrid::W - 20.6L * d ), w = double( d / 10 );
  auto layer = memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:3857" ), {},
                            { { QStringLiteral( "POLYGON((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" )
                                  .arg( x, 0, 'f', 3 ).arg( y, 0, 'f', 3 ).arg( x + w, 0, 'f', 3 ).arg( y + w, 0, 'f', 3 ),
                                {} } },
                            Qt::red );
  ASSERT_NE( layer->hasSpatialIndex(), QgsFeatureSource::SpatialIndexPresent );
  QgsVectorLayer *source = layer.get();
  project.addMapLayer( layer.release() );

  const QgsMapSettings settings = TileRenderer::mapSettings( project );
  {
    const TileContent content( settings );
    EXPECT_EQ( content.copiedLayers(), 1 );
    ASSERT_EQ( content.settings().layers().size(), 1 );
    auto *copy = qobject_cast<QgsVectorLayer *>( content.settings().layers().front() );
    ASSERT_TRUE( copy );
    EXPECT_NE( copy, source );
    EXPECT_EQ( copy->hasSpatialIndex(), QgsFeatureSource::SpatialIndexPresent );
    EXPECT_EQ( copy->featureCount(), 1 );
    const double pixel = double( d / 256 );
    EXPECT_TRUE( content.holdsFeature( TileGrid::bounds( TileId { 30, 20, 6 } ), pixel ) );
    EXPECT_FALSE( content.holdsFeature( TileGrid::bounds( TileId { 20, 20, 6 } ), pixel ) );
    // Within the margin of a neighbour still counts.
    EXPECT_TRUE( content.holdsFeature( TileGrid::bounds( TileId { 29, 20, 6 } ), pixel * 200 ) );
  }

  Progress quiet;
  TileExport step( settings, TileFormat::Png, memoryStore() );
  ASSERT_EQ( step.render_tiles( s, s, ZoomRange { 6, 6 }, 37, quiet ), TileExport::Result::Done );
  ASSERT_EQ( stored.size(), 37u );
  EXPECT_EQ( step.blocksDrawn(), 1 );
  QImage white( 256, 256, QImage::Format_ARGB32_Premultiplied );
  white.fill( Qt::white );
  const QByteArray empty = TileEncoder( TileFormat::Png ).encode( white );
  for ( const auto &[t, bytes] : stored )
  {
    if ( t.x == 30 )
    {
      EXPECT_FALSE( bytes == empty );
      EXPECT_EQ( qRed( decodedTile( bytes ).pixel( int( 0.45 * 256 ), int( 0.55 * 256 ) ) ), 255 ) << "the red square";
    }
    else
      EXPECT_TRUE( bytes == empty ) << t;
  }

  // A memory layer is copied even with an index of its own (opened again
  // it would be empty), and draws the same.
  ASSERT_TRUE( source->dataProvider()->createSpatialIndex() );
  EXPECT_EQ( TileContent( settings ).copiedLayers(), 1 );
  const std::vector<std::pair<TileId, QByteArray>> before = stored;
  stored.clear();
  ASSERT_EQ( step.render_tiles( s, s, ZoomRange { 6, 6 }, 37, quiet ), TileExport::Result::Done );
  EXPECT_TRUE( stored == before );
}

// Where features overlap, the one drawn last shows. A source read through
// its spatial index hands out the features of an area in an order that
// depends on the area; the run draws them in the order of their ids, so a
// tile cut from its block is the tile drawn alone, away from its borders
// (at most a rounding step of the antialiasing there).
TEST_F( TileExportTest, OverlappingFeaturesShowTheSameWhetherCutFromABlockOrDrawnAlone )
{
  // 12 x 8 overlapping squares over tiles (29..30, 20..21) of level 6, all
  // in block 7, each with its own colour and no outline.
  const long double d = TileGrid::tileSide( 6 );
  std::vector<FeatureSpec> squares;
  for ( int r = 0; r < 8; ++r )
    for ( int c = 0; c < 12; ++c )
    {
      const double x = double( -TileGrid::W + ( 29.05L + c * 0.15L ) * d ), y = double( TileGrid::W - ( 20.05L + r * 0.22L ) * d );
      const double w = double( d * 0.3L );
      squares.push_back( { QStringLiteral( "POLYGON((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" )
                             .arg( x, 0, 'f', 3 ).arg( y, 0, 'f', 3 ).arg( x + w, 0, 'f', 3 ).arg( y - w, 0, 'f', 3 ),
                           { QColor::fromHsv( ( r * 12 + c ) * 37 % 360, 200, 220 ).name() } } );
    }
  QTemporaryDir dir;
  const QString gpkg = dir.filePath( QStringLiteral( "squares.gpkg" ) );
  {
    auto memory = memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:3857" ), { QStringLiteral( "c:string" ) }, squares );
    QgsVectorFileWriter::SaveVectorOptions options;
    options.driverName = QStringLiteral( "GPKG" );
    QString error;
    ASSERT_EQ( QgsVectorFileWriter::writeAsVectorFormatV3( memory.get(), gpkg, QgsCoordinateTransformContext(), options, &error ),
               QgsVectorFileWriter::NoError )
      << error.toStdString();
  }
  const auto styled = []( QgsVectorLayer *layer ) {
    auto *fill = new QgsSimpleFillSymbolLayer( Qt::gray, Qt::SolidPattern, Qt::black, Qt::NoPen );
    fill->setDataDefinedProperty( QgsSymbolLayer::PropertyFillColor, QgsProperty::fromField( QStringLiteral( "c" ) ) );
    layer->setRenderer( new QgsSingleSymbolRenderer( new QgsFillSymbol( QgsSymbolLayerList() << fill ) ) );
    return layer;
  };

  const std::vector<std::pair<const char *, std::function<QgsVectorLayer *()>>> sources = {
    { "GeoPackage with its R-tree", [&] { return styled( new QgsVectorLayer( gpkg, QStringLiteral( "squares" ), QStringLiteral( "ogr" ) ) ); } },
    { "memory layer, copied with an index",
      [&] { return styled( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:3857" ), { QStringLiteral( "c:string" ) }, squares ).release() ); } },
  };
  for ( const auto &[name, make] : sources )
  {
    SCOPED_TRACE( name );
    QgsVectorLayer *layer = make();
    ASSERT_TRUE( layer->isValid() );
    project.addMapLayer( layer );
    stored.clear();
    const MercatorRect area { double( -TileGrid::W + 29.1L * d ), double( TileGrid::W - 21.9L * d ),
                              double( -TileGrid::W + 30.9L * d ), double( TileGrid::W - 20.1L * d ) };
    const QgsMapSettings settings = TileRenderer::mapSettings( project );
    Progress quiet;
    TileExport step( settings, TileFormat::Png, memoryStore() );
    ASSERT_EQ( step.render_tiles( area, area, ZoomRange { 6, 6 }, 0, quiet ), TileExport::Result::Done );
    ASSERT_EQ( stored.size(), 4u );

    const TileContent content( settings );
    QgsMapSettings alone( content.settings() );
    for ( const auto &[t, bytes] : stored )
    {
      SCOPED_TRACE( t );
      QImage single( TileGrid::kTileSize, TileGrid::kTileSize, QImage::Format_ARGB32_Premultiplied );
      TileRenderer::renderInto( alone, t, single );
      const QImage a = decodedTile( TileEncoder( TileFormat::Png ).encode( single ) );
      const QImage b = decodedTile( bytes );
      EXPECT_EQ( qAlpha( b.pixel( 128, 128 ) ), 255 ) << "the squares are drawn";
      int largest = 0;
      for ( int y = 8; y < 248; ++y )
        for ( int x = 8; x < 248; ++x )
        {
          const QRgb p = a.pixel( x, y ), q = b.pixel( x, y );
          largest = std::max( { largest, std::abs( qRed( p ) - qRed( q ) ), std::abs( qGreen( p ) - qGreen( q ) ),
                                std::abs( qBlue( p ) - qBlue( q ) ) } );
        }
      EXPECT_LE( largest, 2 );
    }
    project.removeMapLayer( layer );
  }
}

TEST( TileErrors, APictureDamagedAfterAddingIsToldOnceNamingTheLayer )
{
  // A picture of 64 x 32 pixels of 1000 m at the origin of Web Mercator;
  // its file is damaged after it was added (on another disk, say).
  QTemporaryDir dir;
  const QString path = dir.filePath( "ortho.tif" );
  writeTiledTiff( path, 3857, { 0, 1000, 0, 32000, 0, -1000 }, 64, 32 );
  QgsRasterLayer layer( path, QStringLiteral( "ortho.tif" ), QStringLiteral( "gdal" ) );
  ASSERT_TRUE( layer.isValid() );
  damageOneTile( path );

  QgsProject project;
  project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ) );
  project.addMapLayer( &layer, true, false );
  TileRenderer renderer( TileRenderer::mapSettings( project ) );
  // The tile of level 10 that holds the whole picture (39135.76 m a side).
  const TileId tile { 512, 511, 10 };
  try
  {
    renderer.render( tile );
    FAIL() << "the damaged tile was drawn without a word";
  }
  catch ( const std::runtime_error &e )
  {
    EXPECT_EQ( QString::fromStdString( e.what() ),
               "The layer \"ortho.tif\" can't be drawn: its file is damaged, part of the picture can't be read" );
  }
  project.takeMapLayer( &layer );
}
