// vermo-cli save with a web map from the command line, against a server on
// 127.0.0.1: the summary line, the overrides of the [Web] options, a
// failure's reason and status, and the area a map of web maps alone needs.
#include "ExportTestSupport.h"
#include "WebTestServer.h"
#include "TestSupport.h"
#include "base/SqliteDb.h"
#include "project/ProjectParams.h"
#include "export/TileGrid.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vermo;
using namespace vermo::test;

namespace {

// Each test has its own project, options file and empty tile cache. A local server counts every
// request it receives, so the summary lines printed by the CLI can be checked against the server's
// own count.
class WebCliTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      projectPath = dir.file( QStringLiteral( "site.vermo" ) );
      {
        // The database object lives only in this scope, so it is destroyed before any CLI run uses
        // the same project file.
        SqliteDb db;
        createDeviceProject( projectPath, db );
      }
      QFile ini( dir.file( QStringLiteral( "options.ini" ) ) );
      ASSERT_TRUE( ini.open( QIODevice::WriteOnly ) );
      // Each test gets its own cache folder, so a first save always has to ask the server. tries=1
      // means one attempt per tile unless --web-tries overrides it.
      ini.write( "[Web]\r\ncache_folder=" + cache.path().toUtf8() + "\r\ntries=1\r\n" );
    }

    // The tile (560, 328) at level 10, a little inside its edges, in EPSG 3857.
    static QString extent()
    {
      // Moving each side 100 units inward keeps the extent inside that one tile, so a save at
      // level 10 reports exactly one tile.
      const MercatorRect b = TileGrid::bounds( TileId { 560, 328, 10 } );
      return QStringLiteral( "%1,%2,%3,%4" )
        .arg( b.xMin + 100, 0, 'f', 3 )
        .arg( b.yMin + 100, 0, 'f', 3 )
        .arg( b.xMax - 100, 0, 'f', 3 )
        .arg( b.yMax - 100, 0, 'f', 3 );
    }

    CliRun save( const QStringList &more )
    {
      // Every save writes EPSG:3857 at level 10 only, leaves points out and adds one XYZ layer
      // from the local server; the test's extra arguments are appended last and the run uses dir
      // as its working directory.
      return runCli( QStringList { QStringLiteral( "save" ), projectPath, QStringLiteral( "--epsg" ), QStringLiteral( "3857" ),
                                   QStringLiteral( "--no-points" ), QStringLiteral( "--tiles" ), QStringLiteral( "10-10" ),
                                   QStringLiteral( "--layer" ), QStringLiteral( "xyz:" ) + server.xyzUrl() }
                       + more,
                     dir.path() );
    }

    TempDataDir dir;
    QTemporaryDir cache;
    QString projectPath;
    WebTestServer server;
};

} // namespace

TEST_F( WebCliTest, SummaryCountsRequestsAndTheCache )
{
  // The first run asks the server for the tile and the second finds it in the cache, so the server
  // sees only one request across both runs.
  CliRun first = save( { QStringLiteral( "--extent" ), extent() } );
  ASSERT_EQ( first.status, 0 ) << first.errText().toStdString();
  EXPECT_TRUE( first.outText().contains( QLatin1String( "tiles: 1\n" ) ) ) << first.outText().toStdString();
  EXPECT_TRUE( first.outText().contains( QLatin1String( "web: 1 requests, 0 from cache, 0 failed\n" ) ) ) << first.outText().toStdString();
  CliRun second = save( { QStringLiteral( "--extent" ), extent() } );
  ASSERT_EQ( second.status, 0 ) << second.errText().toStdString();
  EXPECT_TRUE( second.outText().contains( QLatin1String( "web: 0 requests, 1 from cache, 0 failed\n" ) ) ) << second.outText().toStdString();
  EXPECT_EQ( server.requests(), 1 );
}

TEST_F( WebCliTest, AFailureExitsWithItsReasonAndTheOverridesApply )
{
  // A 404 with two tries gives two requests and one failed tile. The run exits with 1 and prints
  // the reason and the summary on stderr.
  server.setAnswer( WebTestServer::Answer::Status404 );
  CliRun run = save( { QStringLiteral( "--extent" ), extent(), QStringLiteral( "--web-tries" ), QStringLiteral( "2" ),
                       QStringLiteral( "--web-rate" ), QStringLiteral( "50" ) } );
  EXPECT_EQ( run.status, 1 );
  EXPECT_TRUE( run.errText().contains( QLatin1String( "HTTP 404" ) ) ) << run.errText().toStdString();
  EXPECT_TRUE( run.errText().contains( QLatin1String( "web: 2 requests, 0 from cache, 1 failed" ) ) ) << run.errText().toStdString();
  EXPECT_EQ( server.requests(), 2 );
}

TEST_F( WebCliTest, BadWebArgumentsAreRefused )
{
  // Every case must be refused with status 2 before any tile is requested. The first case lacks
  // --extent, which a map made of web maps alone needs.
  const QStringList cases[] = {
    {},                                                             // web maps alone, no --extent
    { QStringLiteral( "--extent" ), extent(), QStringLiteral( "--web-timeout" ), QStringLiteral( "0" ) },
    { QStringLiteral( "--extent" ), extent(), QStringLiteral( "--web-tries" ), QStringLiteral( "many" ) },
    { QStringLiteral( "--extent" ), extent(), QStringLiteral( "--web-rate" ), QStringLiteral( "-1" ) },
    { QStringLiteral( "--extent" ), extent(), QStringLiteral( "--layer" ), QStringLiteral( "xyz:https://a.example/{z}.png" ) },
  };
  for ( const QStringList &more : cases )
  {
    SCOPED_TRACE( more.join( ' ' ).toStdString() );
    const CliRun run = save( more );
    EXPECT_EQ( run.status, 2 ) << run.errText().toStdString();
  }
  // The refusal for the missing extent has to name the option the user must add.
  const CliRun alone = save( {} );
  EXPECT_TRUE( alone.errText().contains( QLatin1String( "--extent" ) ) ) << alone.errText().toStdString();
  // None of the refused runs may reach the server.
  EXPECT_EQ( server.requests(), 0 );
}

TEST_F( WebCliTest, WmsAndWmtsMapsFromTheCommandLine )
{
  const MercatorRect b = TileGrid::bounds( TileId { 560, 328, 10 } );
  const QString picture = dir.file( QStringLiteral( "picture.tif" ) );
  // The picture reaches 1000 units past each side of the tile, so the WMS answer covers the whole
  // requested block.
  WebTestServer::writePicture( picture, b.xMin - 1000, b.yMin - 1000, b.xMax + 1000, b.yMax + 1000, 64, 64 );
  server.setWmsPicture( picture );
  struct Case
  {
      QString layer;
      int status;
      const char *line; //!< expected on standard output, or a part of the complaint
  };
  // Argument errors exit with 2 and name the missing part, while a layer the capabilities lack
  // exits with 1. WMTS needs two requests, WMS one.
  const Case cases[] = {
    // One GetMap for the tile's block.
    { QStringLiteral( "wms:%1#layers=parcels&crs=EPSG:3857" ).arg( server.wmsUrl() ), 0, "web: 1 requests, 0 from cache, 0 failed\n" },
    // The capabilities, then the one tile.
    { QStringLiteral( "wmts:%1#layer=ortho&tileMatrixSet=google" ).arg( server.wmtsUrl() ), 0, "web: 2 requests, 0 from cache, 0 failed\n" },
    { QStringLiteral( "wms:%1" ).arg( server.wmsUrl() ), 2, "#layers=NAME" },
    { QStringLiteral( "wmts:%1#layer=ortho" ).arg( server.wmtsUrl() ), 2, "tileMatrixSet=SET" },
    { QStringLiteral( "wmts:%1#layer=nothing&tileMatrixSet=google" ).arg( server.wmtsUrl() ), 1, "no layer \"nothing\"" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.layer.toStdString() );
    const CliRun run = runCli( QStringList { QStringLiteral( "save" ), projectPath, QStringLiteral( "--epsg" ), QStringLiteral( "3857" ),
                                             QStringLiteral( "--no-points" ), QStringLiteral( "--tiles" ), QStringLiteral( "10-10" ),
                                             QStringLiteral( "--extent" ), extent(), QStringLiteral( "--layer" ), c.layer },
                               dir.path() );
    EXPECT_EQ( run.status, c.status ) << run.errText().toStdString();
    // A success is checked on standard output and a failure on standard error.
    const QString said = c.status == 0 ? run.outText() : run.errText();
    EXPECT_TRUE( said.contains( QLatin1String( c.line ) ) ) << said.toStdString();
  }
}

// After the first save stores the web map in the project, later saves name no layer. With
// --allow-network the map loads and its tile comes from the cache; without it the save still
// succeeds, warns once with the server's host and prints no web summary.
TEST_F( WebCliTest, AStoredMapsWebMapsLoadOnlyWithAllowNetwork )
{
  const CliRun first = save( { QStringLiteral( "--extent" ), extent() } );
  ASSERT_EQ( first.status, 0 ) << first.errText().toStdString();
  const QStringList again { QStringLiteral( "save" ), projectPath, QStringLiteral( "--epsg" ), QStringLiteral( "3857" ), QStringLiteral( "--no-points" ), QStringLiteral( "--tiles" ),
                            QStringLiteral( "10-10" ), QStringLiteral( "--extent" ), extent() };

  const CliRun with = runCli( again + QStringList { QStringLiteral( "--allow-network" ) }, dir.path() );
  EXPECT_EQ( with.status, 0 ) << with.errText().toStdString();
  EXPECT_FALSE( with.errText().contains( QLatin1String( "--allow-network" ) ) ) << with.errText().toStdString();
  EXPECT_TRUE( with.outText().contains( QLatin1String( "web: 0 requests, 1 from cache, 0 failed\n" ) ) ) << with.outText().toStdString();

  const CliRun without = runCli( again, dir.path() );
  EXPECT_EQ( without.status, 0 ) << without.errText().toStdString();
  const QStringList lines = without.errLines().filter( QStringLiteral( "--allow-network" ) );
  ASSERT_EQ( lines.size(), 1 ) << without.errText().toStdString();
  EXPECT_TRUE( lines.first().contains( QLatin1String( "127.0.0.1" ) ) ) << lines.first().toStdString();
  EXPECT_FALSE( without.outText().contains( QLatin1String( "web:" ) ) ) << without.outText().toStdString();

}

namespace {

// An element as comparable text: its name, its attributes in name order, its
// text and its children, whatever order or indentation the writer chose.
QString canonical( const QDomElement &e )
{
  // Sorting the name=value pairs makes the order in which the writer put attributes irrelevant to
  // the comparison.
  QStringList attributes;
  const QDomNamedNodeMap map = e.attributes();
  for ( int i = 0; i < map.size(); ++i )
    attributes << map.item( i ).nodeName() + '=' + map.item( i ).nodeValue();
  attributes.sort();
  QString text = '<' + e.tagName() + ' ' + attributes.join( ' ' ) + '>';
  // Child elements are rendered recursively in document order, and other nodes add their raw
  // value.
  for ( QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling() )
    text += n.isElement() ? canonical( n.toElement() ) : n.nodeValue();
  return text + QStringLiteral( "</" ) + e.tagName() + '>';
}

// What a stored map text says of its layers: the entry of the one on 127.0.0.1
// (empty when there is none), the legend's order of layer names and the
// whole legend.
struct StoredLayers
{
    QString webEntry;
    QStringList order;
    QString legend;
};

StoredLayers storedLayers( const QString &text )
{
  StoredLayers stored;
  QDomDocument doc;
  // Text that does not parse gives all three fields empty.
  if ( !doc.setContent( text ) )
    return stored;
  const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
  for ( int i = 0; i < layers.size(); ++i )
    if ( layers.at( i ).firstChildElement( QStringLiteral( "datasource" ) ).text().contains( QLatin1String( "127.0.0.1" ) ) )
      stored.webEntry = canonical( layers.at( i ).toElement() );
  const QDomNodeList tree = doc.elementsByTagName( QStringLiteral( "layer-tree-layer" ) );
  for ( int i = 0; i < tree.size(); ++i )
    stored.order << tree.at( i ).toElement().attribute( QStringLiteral( "name" ) );
  // Only the first layer-tree-group directly under the root element is taken as the legend.
  stored.legend = canonical( doc.documentElement().firstChildElement( QStringLiteral( "layer-tree-group" ) ) );
  return stored;
}

} // namespace

// A save that leaves the stored map's web maps out keeps them in the map it
// stores: the same entry (source with its secret masked, style, attribution)
// in the same place, and nothing asked of the server; a second save too.
TEST_F( WebCliTest, AStoredMapKeepsTheWebMapsASaveLeftOut )
{
  const MercatorRect b = TileGrid::bounds( TileId { 560, 328, 10 } );
  const QString picture = dir.file( QStringLiteral( "picture.tif" ) );
  // A local raster layer next to the web map means the map is not web maps alone, so these saves
  // need no --extent.
  WebTestServer::writePicture( picture, b.xMin + 1000, b.yMin + 1000, b.xMax - 1000, b.yMax - 1000, 16, 16 );
  const QStringList common { QStringLiteral( "save" ), projectPath, QStringLiteral( "--epsg" ), QStringLiteral( "3857" ),
                             QStringLiteral( "--no-points" ), QStringLiteral( "--tiles" ), QStringLiteral( "10-10" ) };
  // The api_key in the URL must never appear in either stored text, however many saves follow.
  const CliRun first = runCli( common + QStringList { QStringLiteral( "--layer" ), picture, QStringLiteral( "--layer" ),
                                                      QStringLiteral( "xyz:" ) + server.xyzUrl() + QStringLiteral( "?api_key=S3cretKey" ) },
                               dir.path() );
  ASSERT_EQ( first.status, 0 ) << first.errText().toStdString();
  const int asked = server.requests();
  EXPECT_EQ( asked, 1 );

  // Both the ttkgp project parameter and the site.ttkgp file are reread after each save, each time
  // from a fresh read-only open of the project database.
  const auto storedTexts = [this] {
    SqliteDb db( projectPath, SqliteDb::Mode::ReadOnly );
    return QStringList { param_read_str( db, QStringLiteral( "ttkgp" ), QString() ),
                         QString::fromUtf8( readFile( dir.file( QStringLiteral( "site.ttkgp" ) ) ) ) };
  };
  const StoredLayers before = storedLayers( storedTexts().first() );
  ASSERT_FALSE( before.webEntry.isEmpty() );
  EXPECT_TRUE( before.webEntry.contains( QLatin1String( "wms" ) ) ) << before.webEntry.toStdString();
  // Two layers are stored: the picture and the web map.
  ASSERT_EQ( before.order.size(), 2 );

  for ( int save = 1; save <= 2; ++save )
  {
    SCOPED_TRACE( save );
    // A save naming no layers must leave the stored web entry, the layer order and the legend
    // unchanged; it warns once and does not contact the server.
    const CliRun without = runCli( common, dir.path() );
    ASSERT_EQ( without.status, 0 ) << without.errText().toStdString();
    EXPECT_EQ( without.errLines().filter( QStringLiteral( "--allow-network" ) ).size(), 1 ) << without.errText().toStdString();
    EXPECT_TRUE( without.outText().contains( QLatin1String( "tiles: 1\n" ) ) ) << without.outText().toStdString();
    EXPECT_EQ( server.requests(), asked );
    for ( const QString &text : storedTexts() )
    {
      const StoredLayers after = storedLayers( text );
      EXPECT_EQ( after.webEntry, before.webEntry );
      EXPECT_EQ( after.order, before.order );
      EXPECT_EQ( after.legend, before.legend );
      EXPECT_FALSE( text.contains( QLatin1String( "S3cretKey" ) ) );
    }
  }
  // Let in again, it is the web map it was: its tile comes from the cache.
  const CliRun with = runCli( common + QStringList { QStringLiteral( "--allow-network" ) }, dir.path() );
  ASSERT_EQ( with.status, 0 ) << with.errText().toStdString();
  EXPECT_TRUE( with.outText().contains( QLatin1String( "web: 0 requests, 1 from cache, 0 failed\n" ) ) ) << with.outText().toStdString();
  EXPECT_FALSE( storedLayers( storedTexts().first() ).webEntry.isEmpty() );
}
