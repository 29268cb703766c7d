// Web maps (XYZ, WMTS, WMS) under the tiles, against a server on
// 127.0.0.1: the source tiles land pixel for pixel, a 4 x 4 block asks for
// 16 of them (a WMS one picture), the cache serves
// a second run, every failure stops the run with its reason and keeps no
// tile, Cancel is heard while a request hangs, neither the OSM
// Foundation's servers nor secrets get into a saved project, and the
// requests counted before a run are those the server sees.
#include "base/StderrPrompter.h"
#include "ExportTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "ScriptedPrompter.h"
#include "WebTestServer.h"
#include "TestSupport.h"
#include "app/Workspace.h"
#include "base/Progress.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "export/SaveRun.h"
#include "export/TileGrid.h"
#include "export/WebRequestEstimate.h"
#include "map/MapDocument.h"
#include "map/WebLayers.h"
#include "map/WebSource.h"

#include <QSet>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <qgscoordinatetransform.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>
#include <thread>

using namespace vermo;
using namespace vermo::test;

namespace {

// The block of columns 560..563 and rows 328..331 at level 10.
constexpr int kZoom = 10;
constexpr qint64 kFirstColumn = 560;
constexpr qint64 kFirstRow = 328;

class WebTilesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      projectPath = dir.file( QStringLiteral( "site.vermo" ) );
      openNewDeviceProject( ws, projectPath );
      ws.map().setEpsg( 3857 );
    }

    void TearDown() override { ws.map().clear(); }

    // A frame just inside the block's edges: it touches only the outer ring
    // of tiles, so the four inner ones show the web map alone.
    void addFrame()
    {
      const MercatorRect nw = TileGrid::bounds( TileId { kFirstColumn, kFirstRow, kZoom } );
      const MercatorRect se = TileGrid::bounds( TileId { kFirstColumn + 3, kFirstRow + 3, kZoom } );
      const double in = 200;
      const QString wkt = QStringLiteral( "LINESTRING(%1 %2, %3 %2, %3 %4, %1 %4, %1 %2)" )
                            .arg( nw.xMin + in, 0, 'f', 3 )
                            .arg( nw.yMax - in, 0, 'f', 3 )
                            .arg( se.xMax - in, 0, 'f', 3 )
                            .arg( se.yMin + in, 0, 'f', 3 );
      ws.map().project()->addMapLayer(
        memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:3857" ), {}, { { wkt, {} } }, Qt::red,
                     QStringLiteral( "frame" ) )
          .release() );
    }

    void addWeb( const QString &url, const QString &name = QStringLiteral( "ortho" ) )
    {
      addWebSpec( QStringLiteral( "xyz:" ) + url, name );
    }

    void addWebSpec( const QString &spec, const QString &name = QStringLiteral( "ortho" ) )
    {
      QString error;
      const std::optional<WebSource> source = WebSource::fromSpec( spec, &error );
      ASSERT_TRUE( source ) << error.toStdString();
      ASSERT_TRUE( WebLayers::add( ws.map(), *source, name, &error ) ) << error.toStdString();
    }

    SaveOptions options()
    {
      SaveOptions o;
      o.points = o.vectors = false;
      o.tiles = true;
      o.wholeMap = true;
      o.zoomMin = o.zoomMax = kZoom;
      o.web.cacheFolder = cache.path();
      o.web.retryPauseMs = 50;
      return o;
    }

    int storedTiles() { return rows( ws.connection(), "SELECT count(*) FROM tiles" ).first().toInt(); }

    QImage storedTile( qint64 x, qint64 y, int z )
    {
      SqliteStatement st( ws.connection().handle(), "SELECT t FROM tiles WHERE x = ? AND y = ? AND z = ?" );
      st.bind( 1, x ).bind( 2, y ).bind( 3, z );
      if ( !st.step() )
        return QImage();
      return QImage::fromData( st.columnBlob( 0 ) ).convertToFormat( QImage::Format_ARGB32 );
    }

    TempDataDir dir;
    QTemporaryDir cache;
    StderrPrompter quiet;
    ScriptedPrompter prompter;
    Workspace ws { quiet };
    QString projectPath;
    WebTestServer server;
};

} // namespace

TEST_F( WebTilesTest, SourceTilesLandPixelForPixelSixteenRequestsPerBlockAndTheCacheServesTheSecondRun )
{
  addFrame();
  addWeb( server.xyzUrl() );
  {
    // The progress line counts the web requests.
    struct TextsSeen : Progress
    {
        QStringList texts;
        void setText( const QString &text ) override { texts << text; }
    } seen;
    SaveRun run( ws.saveInputs(), options(), prompter );
    ASSERT_EQ( prepareAndRun( run, &seen ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
    EXPECT_FALSE( seen.texts.filter( QStringLiteral( "0/~16, web requests: 16" ) ).isEmpty() ) << seen.texts.join( '|' ).toStdString();
    // The web map's world extent did not widen the area: the frame's block alone.
    EXPECT_EQ( run.summary().tiles, 16 );
    EXPECT_EQ( run.summary().webRequests, 16 );
    EXPECT_EQ( run.summary().webFromCache, 0 );
    EXPECT_EQ( run.summary().webFailed, 0 );
  }
  EXPECT_EQ( storedTiles(), 16 );
  ASSERT_EQ( server.requests(), 16 );
  for ( const QString &agent : server.userAgents() )
    EXPECT_TRUE( agent.startsWith( QStringLiteral( "Vermo/" VERMO_VERSION ) ) ) << agent.toStdString();
  for ( qint64 x = kFirstColumn + 1; x <= kFirstColumn + 2; ++x )
    for ( qint64 y = kFirstRow + 1; y <= kFirstRow + 2; ++y )
    {
      SCOPED_TRACE( testing::Message() << "tile " << x << "/" << y );
      EXPECT_EQ( storedTile( x, y, kZoom ), WebTestServer::tile( kZoom, x, y ) );
    }

  // The same run again: every tile is fresh in the cache, no request.
  SaveRun again( ws.saveInputs(), options(), prompter );
  ASSERT_EQ( prepareAndRun( again ), SaveRun::Outcome::Done ) << again.errorMessage().toStdString();
  EXPECT_EQ( server.requests(), 16 );
  EXPECT_EQ( again.summary().webRequests, 0 );
  EXPECT_EQ( again.summary().webFromCache, 16 );
  EXPECT_EQ( storedTile( kFirstColumn + 1, kFirstRow + 1, kZoom ), WebTestServer::tile( kZoom, kFirstColumn + 1, kFirstRow + 1 ) );
}

TEST_F( WebTilesTest, EveryFailureStopsTheRunWithItsReasonAndKeepsNoTile )
{
  struct Case
  {
      const char *what;
      WebTestServer::Answer answer;
      bool refused;
      const char *reason;
  };
  const Case cases[] = {
    { "server error", WebTestServer::Answer::Status500, false, "HTTP 500" },
    { "missing tile", WebTestServer::Answer::Status404, false, "HTTP 404" },
    { "HTML with 200", WebTestServer::Answer::Html, false, "not an image" },
    { "broken PNG", WebTestServer::Answer::BrokenPng, false, "a damaged image" },
    { "no answer", WebTestServer::Answer::Hang, false, "timed out after 1 s" },
    { "refused connection", WebTestServer::Answer::Tile, true, "Connection refused" },
  };
  // Pictures fail, the capabilities of a WMTS are read (their failures follow).
  server.setPicturesOnly( true );
  // The kinds of web map; a service whose capabilities can't be read is refused when added, so only XYZ meets a refusing server.
  const QStringList kinds { QStringLiteral( "xyz" ), QStringLiteral( "wms" ), QStringLiteral( "wmts" ) };
  for ( const QString &kind : kinds )
    for ( const Case &c : cases )
    {
      if ( c.refused && kind != QLatin1String( "xyz" ) )
        continue;
      SCOPED_TRACE( kind.toStdString() + ": " + c.what );
      ws.map().clear();
      ws.map().setEpsg( 3857 );
      addFrame();
      server.setAnswer( WebTestServer::Answer::Tile );
      if ( kind == QLatin1String( "xyz" ) )
        addWeb( c.refused ? WebTestServer::refusingXyzUrl() : server.xyzUrl() );
      else if ( kind == QLatin1String( "wms" ) )
        addWebSpec( QStringLiteral( "wms:%1#layers=parcels" ).arg( server.wmsUrl() ) );
      else
        addWebSpec( QStringLiteral( "wmts:%1#layer=ortho&tileMatrixSet=google" ).arg( server.wmtsUrl() ) );
      server.setAnswer( c.answer );
      const int before = server.requests();
      QTemporaryDir caseCache; // nothing kept from an earlier case
      SaveOptions o = options();
      o.web.cacheFolder = caseCache.path();
      o.web.timeoutSeconds = 1;
      o.web.tries = 2;
      SaveRun run( ws.saveInputs(), o, prompter );
      EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::PartlyWritten );
      const QString message = run.errorMessage();
      EXPECT_TRUE( message.contains( QLatin1String( c.reason ) ) ) << message.toStdString();
      EXPECT_TRUE( message.contains( QLatin1String( "\"ortho\"" ) ) ) << message.toStdString();
      EXPECT_TRUE( message.contains( QStringLiteral( "http://127.0.0.1:" ) ) ) << message.toStdString();
      EXPECT_FALSE( run.summary().tilesWritten );
      EXPECT_EQ( run.summary().webFailed, 1 );
      EXPECT_EQ( storedTiles(), 0 );
      if ( !c.refused )
        EXPECT_GE( server.requests() - before, 2 ) << "the failed request was tried again";
    }

  // A WMTS whose capabilities fail when the run reads them.
  server.setPicturesOnly( false );
  for ( const Case &c : cases )
  {
    if ( c.refused || c.answer == WebTestServer::Answer::Hang )
      continue;
    SCOPED_TRACE( std::string( "wmts capabilities: " ) + c.what );
    ws.map().clear();
    ws.map().setEpsg( 3857 );
    addFrame();
    server.setAnswer( WebTestServer::Answer::Tile );
    addWebSpec( QStringLiteral( "wmts:%1#layer=ortho&tileMatrixSet=google" ).arg( server.wmtsUrl() ) );
    server.setAnswer( c.answer );
    QTemporaryDir caseCache;
    SaveOptions o = options();
    o.web.cacheFolder = caseCache.path();
    o.web.tries = 2;
    SaveRun run( ws.saveInputs(), o, prompter );
    EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::PartlyWritten );
    const QString message = run.errorMessage();
    const bool statusFailure = c.answer == WebTestServer::Answer::Status500 || c.answer == WebTestServer::Answer::Status404;
    EXPECT_TRUE( message.contains( statusFailure ? QLatin1String( c.reason ) : QLatin1String( "not an XML document" ) ) )
      << message.toStdString();
    EXPECT_TRUE( message.contains( QLatin1String( "REQUEST=GetCapabilities" ) ) ) << message.toStdString();
    EXPECT_EQ( storedTiles(), 0 );
  }
}

TEST_F( WebTilesTest, WmtsTilesOnTheDevicesGridLandPixelForPixelSixteenPerBlock )
{
  addFrame();
  addWebSpec( QStringLiteral( "wmts:%1#layer=ortho&tileMatrixSet=google" ).arg( server.wmtsUrl() ) );
  const int before = server.requests();
  {
    SaveRun run( ws.saveInputs(), options(), prompter );
    ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
    EXPECT_EQ( run.summary().tiles, 16 );
    // The capabilities once, then the block's 16 tiles.
    EXPECT_EQ( run.summary().webRequests, 17 );
  }
  const QStringList asked = server.paths().mid( before );
  ASSERT_EQ( asked.size(), 17 );
  EXPECT_TRUE( asked.first().contains( QLatin1String( "REQUEST=GetCapabilities" ) ) ) << asked.first().toStdString();
  for ( const QString &path : asked.mid( 1 ) )
    EXPECT_TRUE( path.contains( QLatin1String( "TILEMATRIX=10&" ) ) && path.contains( QLatin1String( "LAYER=ortho" ) ) ) << path.toStdString();
  for ( qint64 x = kFirstColumn + 1; x <= kFirstColumn + 2; ++x )
    for ( qint64 y = kFirstRow + 1; y <= kFirstRow + 2; ++y )
    {
      SCOPED_TRACE( testing::Message() << "tile " << x << "/" << y );
      EXPECT_EQ( storedTile( x, y, kZoom ), WebTestServer::tile( kZoom, x, y ) );
    }
  SaveRun again( ws.saveInputs(), options(), prompter );
  ASSERT_EQ( prepareAndRun( again ), SaveRun::Outcome::Done ) << again.errorMessage().toStdString();
  EXPECT_EQ( again.summary().webRequests, 0 );
  EXPECT_EQ( again.summary().webFromCache, 17 );
}

TEST_F( WebTilesTest, WmsAsksOneGetMapPerBlockAndItsPixelsLandUnchanged )
{
  // The picture covers the frame's block, one of its pixels a device pixel at level 10.
  const MercatorRect nw = TileGrid::bounds( TileId { kFirstColumn, kFirstRow, kZoom } );
  const MercatorRect se = TileGrid::bounds( TileId { kFirstColumn + 3, kFirstRow + 3, kZoom } );
  const QString picture = dir.file( QStringLiteral( "picture.tif" ) );
  WebTestServer::writePicture( picture, nw.xMin, se.yMin, se.xMax, nw.yMax, 1024, 1024 );
  server.setWmsPicture( picture );
  addFrame();
  addWebSpec( QStringLiteral( "wms:%1#layers=parcels&crs=EPSG:3857&format=image/png" ).arg( server.wmsUrl() ) );
  const int before = server.requests();
  SaveRun run( ws.saveInputs(), options(), prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  EXPECT_EQ( run.summary().tiles, 16 );
  EXPECT_EQ( run.summary().webRequests, 1 );
  const QStringList asked = server.paths().mid( before );
  ASSERT_EQ( asked.size(), 1 );
  for ( const char *part : { "REQUEST=GetMap", "LAYERS=parcels", "CRS=EPSG:3857", "WIDTH=1024", "HEIGHT=1024", "FORMAT=image%2Fpng" } )
    EXPECT_TRUE( asked.first().contains( QLatin1String( part ) ) ) << part << " in " << asked.first().toStdString();
  const QImage whole = WebTestServer::picture( 1024, 1024 );
  for ( qint64 x = kFirstColumn + 1; x <= kFirstColumn + 2; ++x )
    for ( qint64 y = kFirstRow + 1; y <= kFirstRow + 2; ++y )
    {
      SCOPED_TRACE( testing::Message() << "tile " << x << "/" << y );
      EXPECT_EQ( storedTile( x, y, kZoom ), whole.copy( int( x - kFirstColumn ) * 256, int( y - kFirstRow ) * 256, 256, 256 ) );
    }
}

TEST_F( WebTilesTest, WmsInAnotherSystemIsAskedInItAndResampledOntoTheTiles )
{
  const MercatorRect nw = TileGrid::bounds( TileId { kFirstColumn, kFirstRow, kZoom } );
  const MercatorRect se = TileGrid::bounds( TileId { kFirstColumn + 3, kFirstRow + 3, kZoom } );
  const QString picture = dir.file( QStringLiteral( "picture.tif" ) );
  WebTestServer::writePicture( picture, nw.xMin, se.yMin, se.xMax, nw.yMax, 1024, 1024 );
  server.setWmsPicture( picture );
  addFrame();
  addWebSpec( QStringLiteral( "wms:%1#layers=parcels&crs=EPSG:4326" ).arg( server.wmsUrl() ) );
  const int before = server.requests();
  SaveRun run( ws.saveInputs(), options(), prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  ASSERT_EQ( server.requests() - before, 1 );
  const QString asked = server.paths().last();
  EXPECT_TRUE( asked.contains( QLatin1String( "CRS=EPSG:4326" ) ) ) << asked.toStdString();
  // Latitude first, as WMS 1.3.0 writes EPSG:4326: the block lies near 51 N, 17 E.
  const QString box = QUrlQuery( QUrl( asked ) ).queryItemValue( QStringLiteral( "BBOX" ), QUrl::FullyDecoded );
  EXPECT_GT( box.section( ',', 0, 0 ).toDouble(), 45 ) << box.toStdString();
  EXPECT_LT( box.section( ',', 1, 1 ).toDouble(), 25 ) << box.toStdString();
  // Resampled twice (by the server and onto the tiles): most pixels stay within a pixel's change.
  const QImage whole = WebTestServer::picture( 1024, 1024 );
  const QImage stored = storedTile( kFirstColumn + 1, kFirstRow + 2, kZoom );
  const QImage expected = whole.copy( 256, 512, 256, 256 );
  ASSERT_EQ( stored.size(), expected.size() );
  int close = 0;
  for ( int y = 0; y < 256; ++y )
    for ( int x = 0; x < 256; ++x )
    {
      const QRgb a = stored.pixel( x, y ), b = expected.pixel( x, y );
      close += std::abs( qRed( a ) - qRed( b ) ) <= 30 && std::abs( qGreen( a ) - qGreen( b ) ) <= 30 && std::abs( qBlue( a ) - qBlue( b ) ) <= 30;
    }
  EXPECT_GT( close, 256 * 256 * 85 / 100 );
}

TEST_F( WebTilesTest, BusyServerSucceedsOnTheNextTry )
{
  addFrame();
  addWeb( server.xyzUrl() );
  server.setAnswer( WebTestServer::Answer::Busy503ThenTile );
  SaveRun run( ws.saveInputs(), options(), prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  EXPECT_EQ( run.summary().webRequests, 32 );
  EXPECT_EQ( storedTiles(), 16 );
  EXPECT_EQ( storedTile( kFirstColumn + 1, kFirstRow + 2, kZoom ), WebTestServer::tile( kZoom, kFirstColumn + 1, kFirstRow + 2 ) );
}

TEST_F( WebTilesTest, CancelIsHeardWhileRequestsHang )
{
  addFrame();
  addWeb( server.xyzUrl() );
  server.setAnswer( WebTestServer::Answer::Hang );
  SaveOptions o = options();
  // Far beyond the test's patience: only Cancel can end this run as Stopped.
  o.web.timeoutSeconds = 600;
  o.web.tries = 1;
  SaveRun run( ws.saveInputs(), o, prompter );
  ASSERT_TRUE( run.prepare() ) << run.errorMessage().toStdString();
  Progress progress;
  std::thread cancel( [&progress, this] {
    while ( server.requests() == 0 )
      std::this_thread::sleep_for( std::chrono::milliseconds( 10 ) );
    progress.cancel();
  } );
  EXPECT_EQ( run.run( progress ), SaveRun::Outcome::Stopped );
  cancel.join();
  EXPECT_EQ( storedTiles(), 0 );
}

TEST_F( WebTilesTest, OpenStreetMapFoundationServersAreShownButNotBaked )
{
  addFrame();
  addWeb( QStringLiteral( "https://tile.openstreetmap.org/{z}/{x}/{y}.png" ), QStringLiteral( "OSM" ) );
  SaveRun run( ws.saveInputs(), options(), prompter );
  EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::NothingWritten );
  EXPECT_TRUE( run.errorMessage().contains( QLatin1String( "tile usage policy" ) ) ) << run.errorMessage().toStdString();
  EXPECT_EQ( storedTiles(), 0 );
}

TEST_F( WebTilesTest, SecretsStayOutOfTheStoredMapAndTheMessages )
{
  addFrame();
  QString url = server.xyzUrl();
  url.replace( QLatin1String( "http://" ), QLatin1String( "http://surveyor:Pa55word@" ) );
  url += QStringLiteral( "?api_key=K3yS3cret&style=1&access_token=T0kS3cret" );
  addWeb( url );
  server.setAnswer( WebTestServer::Answer::Status500 );
  SaveOptions o = options();
  o.web.tries = 1;
  SaveRun run( ws.saveInputs(), o, prompter );
  EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::PartlyWritten );
  const QString stored = QString::fromUtf8( readFile( dir.file( QStringLiteral( "site.ttkgp" ) ) ) );
  const QString inDevice = rows( ws.connection(), "SELECT v_str FROM params WHERE name = 'ttkgp'" ).join( QString() );
  ASSERT_TRUE( stored.contains( QLatin1String( "style" ) ) ) << "the web layer is in the stored map";
  for ( const char *secret : { "surveyor", "Pa55word", "K3yS3cret", "T0kS3cret" } )
  {
    SCOPED_TRACE( secret );
    EXPECT_FALSE( stored.contains( QLatin1String( secret ) ) );
    EXPECT_FALSE( inDevice.contains( QLatin1String( secret ) ) );
    EXPECT_FALSE( run.errorMessage().contains( QLatin1String( secret ) ) ) << run.errorMessage().toStdString();
  }
  EXPECT_TRUE( run.errorMessage().contains( QLatin1String( "api_key=***" ) ) ) << run.errorMessage().toStdString();
}

TEST_F( WebTilesTest, AMapOfWebMapsAloneCoversTheVisibleAreaOnly )
{
  addWeb( server.xyzUrl() );
  SaveOptions whole = options();
  EXPECT_EQ( SaveRun::getNumOfTiles( ws.map(), whole ), 0 );

  const MercatorRect b = TileGrid::bounds( TileId { kFirstColumn + 1, kFirstRow + 1, kZoom } );
  SaveOptions visible = options();
  visible.wholeMap = false;
  visible.visibleExtent = QgsRectangle( b.xMin + 100, b.yMin + 100, b.xMax - 100, b.yMax - 100 );
  SaveRun run( ws.saveInputs(), visible, prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  EXPECT_EQ( run.summary().tiles, 1 );
  EXPECT_EQ( storedTile( kFirstColumn + 1, kFirstRow + 1, kZoom ), WebTestServer::tile( kZoom, kFirstColumn + 1, kFirstRow + 1 ) );
}

TEST_F( WebTilesTest, TheRequestsOfARunAreEstimatedFromTheGridsBeforeIt )
{
  struct Case
  {
      const char *spec; //!< WMS and WMTS stand for the server's addresses
      int requests;
  };
  const Case cases[] = {
    { "xyz:http://127.0.0.1:9/{z}/{x}/{y}.png", 16 },
    { "xyz:http://127.0.0.1:9/{z}/{x}/{y}.png", 4 }, // served to level 9 only: 2 x 2 of its tiles
    { "wms:WMS#layers=parcels", 1 },
    { "wmts:WMTS#layer=ortho&tileMatrixSet=google", 17 },
  };
  const MercatorRect nw = TileGrid::bounds( TileId { kFirstColumn, kFirstRow, kZoom } );
  const MercatorRect se = TileGrid::bounds( TileId { kFirstColumn + 3, kFirstRow + 3, kZoom } );
  const MercatorRect block { nw.xMin + 1, se.yMin + 1, se.xMax - 1, nw.yMax - 1 };
  for ( size_t i = 0; i < std::size( cases ); ++i )
  {
    const Case &c = cases[i];
    SCOPED_TRACE( c.spec );
    ws.map().clear();
    ws.map().setEpsg( 3857 );
    QString error;
    QString spec = QString::fromLatin1( c.spec );
    spec.replace( QLatin1String( "WMTS" ), server.wmtsUrl() ).replace( QLatin1String( "WMS#" ), server.wmsUrl() + QLatin1Char( '#' ) );
    std::optional<WebSource> source = WebSource::fromSpec( spec, &error );
    ASSERT_TRUE( source ) << error.toStdString();
    if ( i == 1 )
      source->zMax = 9;
    ASSERT_TRUE( WebLayers::add( ws.map(), *source, QString(), &error ) ) << error.toStdString();
    const WebRequestEstimate e = WebRequestEstimate::of( *ws.map().project(), block, block, ZoomRange { kZoom, kZoom }, options().web );
    EXPECT_EQ( e.webLayers, 1 );
    EXPECT_EQ( e.requests, c.requests );
    EXPECT_EQ( e.bytes, c.requests * ( source->kind == WebSource::Kind::Wms ? 16 : 1 ) * WebRequestEstimate::kBytesPerSourceTile );
  }
}

namespace {

// A picture in the national grid (EPSG:2180) near Warsaw: 4 x 4 cells of a
// kilometre, each of its own colour, 10 m pixels.
constexpr double kCellsWest = 636000;
constexpr double kCellsSouth = 484000;
constexpr int kCells = 4;
constexpr int kCellPixels = 100;

QRgb cellColour( int column, int row )
{
  return qRgb( 40 + 50 * column, 40 + 50 * row, 200 - 20 * ( column + row ) );
}

int colourDistance( QRgb a, QRgb b )
{
  return std::abs( qRed( a ) - qRed( b ) ) + std::abs( qGreen( a ) - qGreen( b ) ) + std::abs( qBlue( a ) - qBlue( b ) );
}

// The picture of the cells served by the WMTS on the national grid, and a
// frame just inside it to cover.
void addNationalGridMap( WebTestServer &server, Workspace &ws, const TempDataDir &dir )
{
  QImage cells( kCells * kCellPixels, kCells * kCellPixels, QImage::Format_RGB32 );
  for ( int row = 0; row < kCells; ++row )
    for ( int column = 0; column < kCells; ++column )
      for ( int y = 0; y < kCellPixels; ++y )
        for ( int x = 0; x < kCellPixels; ++x )
          cells.setPixel( column * kCellPixels + x, row * kCellPixels + y, cellColour( column, row ) );
  const double side = kCells * 1000.0;
  const QString picture = dir.file( QStringLiteral( "cells.tif" ) );
  WebTestServer::writeGeoTiff( picture, 2180, kCellsWest, kCellsSouth, kCellsWest + side, kCellsSouth + side, cells );
  server.setWmsPicture( picture );
  // The area to cover: a frame just inside the picture.
  const QString frame = QStringLiteral( "LINESTRING(%1 %2, %3 %2, %3 %4, %1 %4, %1 %2)" )
                          .arg( kCellsWest + 50 )
                          .arg( kCellsSouth + 50 )
                          .arg( kCellsWest + side - 50 )
                          .arg( kCellsSouth + side - 50 );
  ws.map().project()->addMapLayer(
    memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ), {}, { { frame, {} } }, Qt::red, QStringLiteral( "frame" ) )
      .release() );
}

} // namespace

// A WMTS on the national grid: the matrix nearest the device's pixel but not
// coarser is asked for, only for the source tiles under each block, and the
// cells' corners land on their device pixels.
TEST_F( WebTilesTest, WmtsOnTheNationalGridIsResampledOntoTheDevicesTiles )
{
  constexpr int z = 15;
  const double side = kCells * 1000.0;
  addNationalGridMap( server, ws, dir );
  addWebSpec( QStringLiteral( "wmts:%1#layer=ortho2180&tileMatrixSet=EPSG:2180" ).arg( server.wmtsUrl() ) );
  SaveOptions o = options();
  o.zoomMin = o.zoomMax = z;
  const int before = server.requests();
  SaveRun run( ws.saveInputs(), o, prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  const QStringList asked = server.paths().mid( before );
  ASSERT_FALSE( asked.isEmpty() );
  EXPECT_TRUE( asked.first().contains( QLatin1String( "REQUEST=GetCapabilities" ) ) ) << asked.first().toStdString();

  // A device pixel at level 15 near 52 N is about 2.9 m of the grid: the
  // matrix of 1:7500 (2.1 m) is the coarsest that is not coarser.
  const double matrixSpan = 7500 * 0.28e-3 * 512;
  const QgsCoordinateTransform toGrid( QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ),
                                       QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:2180" ) ), ws.map().project()->transformContext() );
  // The source tiles under each block of 4 x 4 device tiles stored.
  QMap<QPair<qint64, qint64>, MercatorRect> blocks;
  SqliteStatement stored( ws.connection().handle(), "SELECT x, y FROM tiles WHERE z = ?" );
  stored.bind( 1, z );
  while ( stored.step() )
  {
    const TileId t { stored.columnInt64( 0 ), stored.columnInt64( 1 ), z };
    const MercatorRect b = TileGrid::bounds( t );
    const QPair<qint64, qint64> key( t.x / 4, t.y / 4 );
    if ( !blocks.contains( key ) )
      blocks.insert( key, b );
    MercatorRect &r = blocks[key];
    r = MercatorRect { std::min( r.xMin, b.xMin ), std::min( r.yMin, b.yMin ), std::max( r.xMax, b.xMax ), std::max( r.yMax, b.yMax ) };
  }
  ASSERT_FALSE( blocks.isEmpty() );
  QSet<QString> needed;
  for ( const MercatorRect &r : qAsConst( blocks ) )
  {
    const QgsRectangle g = toGrid.transformBoundingBox( QgsRectangle( r.xMin, r.yMin, r.xMax, r.yMax ) );
    for ( qint64 col = qint64( std::floor( ( g.xMinimum() - 100000 ) / matrixSpan ) ); col * matrixSpan + 100000 < g.xMaximum(); ++col )
      for ( qint64 row = qint64( std::floor( ( 850000 - g.yMaximum() ) / matrixSpan ) ); 850000 - row * matrixSpan > g.yMinimum(); ++row )
        needed.insert( QStringLiteral( "%1/%2" ).arg( col ).arg( row ) );
  }
  QSet<QString> fetched;
  for ( const QString &path : asked.mid( 1 ) )
  {
    const QUrlQuery query { QUrl( path ) };
    EXPECT_EQ( query.queryItemValue( QStringLiteral( "LAYER" ) ), QStringLiteral( "ortho2180" ) );
    EXPECT_EQ( query.queryItemValue( QStringLiteral( "TILEMATRIX" ), QUrl::FullyDecoded ), QStringLiteral( "EPSG:2180:11" ) ) << path.toStdString();
    fetched.insert( query.queryItemValue( QStringLiteral( "TILECOL" ) ) + '/' + query.queryItemValue( QStringLiteral( "TILEROW" ) ) );
  }
  EXPECT_EQ( fetched, needed );
  EXPECT_EQ( run.summary().webRequests, asked.size() );

  // Every inner corner of the cells lands where the map puts it: along a row
  // just north of it the colour turns from the west cell's to the east
  // cell's, and along a column just west of it from the north cell's to the
  // south cell's, within a pixel of the corner.
  const QgsCoordinateTransform toMercator( toGrid.destinationCrs(), toGrid.sourceCrs(), ws.map().project()->transformContext() );
  QMap<QPair<qint64, qint64>, QImage> tiles;
  const auto pixel = [&]( qint64 gx, qint64 gy ) {
    const QPair<qint64, qint64> key( gx / 256, gy / 256 );
    if ( !tiles.contains( key ) )
      tiles.insert( key, storedTile( key.first, key.second, z ) );
    const QImage &tile = tiles[key];
    return tile.isNull() ? QRgb( 0 ) : tile.pixel( int( gx % 256 ), int( gy % 256 ) );
  };
  const double tileSide = double( TileGrid::tileSide( z ) );
  for ( int row = 1; row < kCells; ++row )
    for ( int column = 1; column < kCells; ++column )
    {
      SCOPED_TRACE( testing::Message() << "corner " << column << "/" << row );
      const QgsPointXY m = toMercator.transform( QgsPointXY( kCellsWest + column * 1000, kCellsSouth + side - row * 1000 ) );
      const double px = ( m.x() + double( TileGrid::W ) ) / tileSide * 256;
      const double py = ( double( TileGrid::W ) - m.y() ) / tileSide * 256;
      const qint64 cx = qint64( std::lround( px ) ), cy = qint64( std::lround( py ) );
      // North cells west and east; west cells north and south (rows count from the north).
      const QRgb nw = cellColour( column - 1, row - 1 ), ne = cellColour( column, row - 1 ), sw = cellColour( column - 1, row );
      qint64 turnX = -1, turnY = -1;
      for ( qint64 x = cx - 4; x <= cx + 4 && turnX < 0; ++x )
        if ( colourDistance( pixel( x, cy - 3 ), ne ) < colourDistance( pixel( x, cy - 3 ), nw ) )
          turnX = x;
      for ( qint64 y = cy - 4; y <= cy + 4 && turnY < 0; ++y )
        if ( colourDistance( pixel( cx - 3, y ), sw ) < colourDistance( pixel( cx - 3, y ), nw ) )
          turnY = y;
      EXPECT_LE( colourDistance( pixel( cx - 3, cy - 3 ), nw ), 6 );
      EXPECT_LE( colourDistance( pixel( cx + 3, cy - 3 ), ne ), 6 );
      EXPECT_LE( colourDistance( pixel( cx - 3, cy + 3 ), sw ), 6 );
      EXPECT_LE( std::abs( turnX - cx ), 1 ) << px;
      EXPECT_LE( std::abs( turnY - cy ), 1 ) << py;
    }
}

// Before the run, the Save dialog counts the requests of a WMTS map on the
// national grid as the run will make them: its capabilities (fetched for the
// count and kept in the cache the run reads), then every source tile the
// blocks of each level need, once. The server counts the same. Where the
// capabilities can't be had, the count falls back to a tile per device tile.
TEST_F( WebTilesTest, WmtsRequestsOnTheNationalGridAreCountedBeforeTheRunAsTheServerSeesThem )
{
  addNationalGridMap( server, ws, dir );
  addWebSpec( QStringLiteral( "wmts:%1#layer=ortho2180&tileMatrixSet=EPSG:2180" ).arg( server.wmtsUrl() ) );
  struct Case
  {
      int zMin;
      int zMax;
  };
  const Case cases[] = { { 15, 15 }, { 13, 16 } };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( testing::Message() << "levels " << c.zMin << ".." << c.zMax );
    QTemporaryDir ownCache;
    SaveOptions o = options();
    o.web.cacheFolder = ownCache.path();
    o.web.requestsPerSecond = 1000;
    o.zoomMin = c.zMin;
    o.zoomMax = c.zMax;
    const qint64 deviceTiles = qint64( SaveRun::getNumOfTiles( ws.map(), o ) );
    const MapExtents::TileAreas areas = SaveRun::tileAreas( ws.map(), o );
    const int before = server.requests();
    const WebRequestEstimate e =
      WebRequestEstimate::of( *ws.map().project(), areas.area, areas.extent, TileGrid::zoomRange( o.zoomMin, o.zoomMax ), o.web );
    EXPECT_EQ( server.requests() - before, 1 ); // the capabilities
    SaveRun run( ws.saveInputs(), o, prompter );
    ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
    EXPECT_EQ( run.summary().tiles, deviceTiles );
    EXPECT_EQ( e.requests, server.requests() - before );
    EXPECT_EQ( e.bytes, e.requests * WebRequestEstimate::kBytesPerSourceTile );
    // Not a source tile per device tile: the matrix's tiles are larger.
    EXPECT_LT( e.requests, 1 + deviceTiles );
  }

  QTemporaryDir emptyCache;
  SaveOptions o = options();
  o.web.cacheFolder = emptyCache.path();
  o.zoomMin = o.zoomMax = 15;
  const qint64 deviceTiles = qint64( SaveRun::getNumOfTiles( ws.map(), o ) );
  const MapExtents::TileAreas areas = SaveRun::tileAreas( ws.map(), o );
  server.setAnswer( WebTestServer::Answer::Status500 );
  const int before = server.requests();
  const WebRequestEstimate e = WebRequestEstimate::of( *ws.map().project(), areas.area, areas.extent, ZoomRange { 15, 15 }, o.web );
  EXPECT_EQ( server.requests() - before, 1 ); // one try: the dialog waits for it
  EXPECT_EQ( e.requests, 1 + deviceTiles );
}
