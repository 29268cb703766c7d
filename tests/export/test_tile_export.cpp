// Tile rendering, encoding and storing: a known line checked pixel by pixel
// in the decoded PNG, the PNG's own settings, varied pictures surviving a
// round trip through the encoder, the progress labels, Cancel,
// and a repeated run replacing its tiles.
#include "ExportTestSupport.h"
#include "base/Progress.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "TestSupport.h"
#include "export/TileEncoder.h"
#include "export/TileExport.h"
#include "export/TileRenderer.h"
#include "project/TileStore.h"

#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>
#include <qgspallabeling.h>
#include <qgsproject.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsvectorlayer.h>
#include <zlib.h>

#include <functional>
#include <map>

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
