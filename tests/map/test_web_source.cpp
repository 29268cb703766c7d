// Web map addresses: what a command line may give, the addresses of single
// tiles and WMS pictures, secrets taken out, the servers whose tiles may not
// be baked, and the capabilities of WMS and WMTS services (on 127.0.0.1).
#include "map/MapDocument.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "WebTestServer.h"
#include "map/WebUserOptions.h"
#include "map/WebCapabilities.h"
#include "map/WebLayers.h"
#include "map/WebSource.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

using namespace vermo;

TEST( WebSource, CommandLineSpecs )
{
  struct Case
  {
      const char *spec;
      bool accepted;
      const char *complaint; //!< a part of the reason when refused
  };
  const Case cases[] = {
    { "xyz:https://a.example/{z}/{x}/{y}.png", true, "" },
    { "XYZ:http://a.example/tms/{z}/{x}/{-y}.jpg", true, "" },
    { "xyz:ftp://a.example/{z}/{x}/{y}.png", false, "http://" },
    { "xyz:https://a.example/{z}/{x}.png", false, "{x}, {y}" },
    { "xyz:https://a.example/{x}/{y}.png", false, "{x}, {y}" },
    { "tms:https://a.example/{z}/{x}/{y}.png", false, "xyz:" },
    { "xyz:https://user:pw@a.example/{z}/{x}.png?key=abc", false, "?key=***" },
    { "wms:https://a.example/wms#layers=dzialki,numery_dzialek&crs=EPSG:2180&format=image/png", true, "" },
    { "wms:https://a.example/wms", false, "#layers=NAME" },
    { "wms:https://a.example/wms#crs=EPSG:2180", false, "#layers=NAME" },
    { "wmts:https://a.example/wmts#layer=ORTO&tileMatrixSet=EPSG:3857", true, "" },
    { "wmts:https://a.example/wmts#layer=ORTO", false, "tileMatrixSet=SET" },
    { "wmts:ftp://a.example/wmts#layer=ORTO&tileMatrixSet=EPSG:3857", false, "http://" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.spec );
    QString error;
    const std::optional<WebSource> s = WebSource::fromSpec( QString::fromUtf8( c.spec ), &error );
    EXPECT_EQ( s.has_value(), c.accepted ) << error.toStdString();
    if ( !c.accepted )
    {
      EXPECT_TRUE( error.contains( QLatin1String( c.complaint ) ) ) << error.toStdString();
      EXPECT_FALSE( error.contains( QLatin1String( "pw@" ) ) ) << error.toStdString();
    }
  }
}

TEST( WebSource, TileAddressesCountRowsFromTheNorthOrForTmsFromTheSouth )
{
  WebSource s;
  s.url = QStringLiteral( "https://a.example/{z}/{x}/{y}.png" );
  EXPECT_EQ( s.tileUrl( 560, 328, 10 ).toString(), QStringLiteral( "https://a.example/10/560/328.png" ) );
  s.url = QStringLiteral( "https://a.example/{z}/{x}/{-y}.png" );
  // 2^10 - 1 - 328
  EXPECT_EQ( s.tileUrl( 560, 328, 10 ).toString(), QStringLiteral( "https://a.example/10/560/695.png" ) );
}

TEST( WebSource, WmsSourcesFromTheCommandLineAndTheirGetMapAddresses )
{
  QString error;
  const std::optional<WebSource> s
    = WebSource::fromSpec( QStringLiteral( "wms:https://a.example/wms?map=x&service=wms#layers=dzialki,numery_dzialek&crs=EPSG:2180" ), &error );
  ASSERT_TRUE( s ) << error.toStdString();
  EXPECT_EQ( s->kind, WebSource::Kind::Wms );
  EXPECT_EQ( s->layers, ( QStringList { QStringLiteral( "dzialki" ), QStringLiteral( "numery_dzialek" ) } ) );
  EXPECT_EQ( s->requestFormat(), QStringLiteral( "image/png" ) );
  const QString eastFirst = s->getMapUrl( 1, 2, 3, 4, 10, 20, false ).toString();
  const QString northFirst = s->getMapUrl( 1, 2, 3, 4, 10, 20, true ).toString();
  for ( const char *part : { "map=x", "SERVICE=WMS", "REQUEST=GetMap", "LAYERS=dzialki,numery_dzialek", "STYLES=,",
                             "CRS=EPSG:2180", "WIDTH=10", "HEIGHT=20", "TRANSPARENT=TRUE" } )
    EXPECT_TRUE( eastFirst.contains( QLatin1String( part ) ) ) << part << " in " << eastFirst.toStdString();
  EXPECT_FALSE( eastFirst.contains( QLatin1String( "service=wms" ) ) ) << "the address's own SERVICE is replaced";
  EXPECT_TRUE( eastFirst.contains( QLatin1String( "BBOX=1.000000,2.000000,3.000000,4.000000" ) ) ) << eastFirst.toStdString();
  EXPECT_TRUE( northFirst.contains( QLatin1String( "BBOX=2.000000,1.000000,4.000000,3.000000" ) ) ) << northFirst.toStdString();
}

TEST( WebCapabilities, LayersSystemsFormatsAndTileMatrixSetsAreReadFromTheService )
{
  test::WebTestServer server;
  QString error;
  const std::optional<WebCapabilities> wms = WebCapabilities::fetch( WebCapabilities::Service::Wms, server.wmsUrl(), 5, &error );
  ASSERT_TRUE( wms ) << error.toStdString();
  ASSERT_EQ( wms->layers.size(), 2u ) << "the unnamed group is no layer";
  EXPECT_EQ( wms->layers[0].name, QStringLiteral( "parcels" ) );
  EXPECT_EQ( wms->layers[0].crs, ( QStringList { QStringLiteral( "EPSG:3857" ), QStringLiteral( "EPSG:4326" ) } ) );
  EXPECT_EQ( wms->layers[0].attribution, QStringLiteral( "Test survey office" ) );
  EXPECT_EQ( wms->layers[1].crs.size(), 3 ) << "systems are inherited";
  EXPECT_EQ( wms->mapFormats, ( QStringList { QStringLiteral( "image/png" ), QStringLiteral( "image/jpeg" ) } ) );

  const std::optional<WebCapabilities> wmts = WebCapabilities::fetch( WebCapabilities::Service::Wmts, server.wmtsUrl(), 5, &error );
  ASSERT_TRUE( wmts ) << error.toStdString();
  ASSERT_TRUE( wmts->layer( QStringLiteral( "ortho" ) ) );
  EXPECT_EQ( wmts->layer( QStringLiteral( "ortho" ) )->tileMatrixSets, QStringList { QStringLiteral( "google" ) } );
  const WebCapabilities::TileMatrixSet *set = wmts->tileMatrixSet( QStringLiteral( "google" ) );
  ASSERT_TRUE( set );
  EXPECT_EQ( set->crs, QStringLiteral( "urn:ogc:def:crs:EPSG::3857" ) );
  ASSERT_EQ( set->matrices.size(), 19u );
  EXPECT_EQ( set->matrices[10].matrixWidth, 1024 );
  EXPECT_NEAR( set->matrices[10].left, -20037508.34, 0.01 );
  EXPECT_TRUE( wmts->tileUrl.startsWith( server.wmtsUrl() ) ) << wmts->tileUrl.toStdString();

  struct Case
  {
      test::WebTestServer::Answer answer;
      const char *reason;
  };
  for ( const Case &c : { Case { test::WebTestServer::Answer::Status500, "HTTP 500" },
                          Case { test::WebTestServer::Answer::Html, "no WMTS capabilities" },
                          Case { test::WebTestServer::Answer::BrokenPng, "no XML document" } } )
  {
    SCOPED_TRACE( c.reason );
    server.setAnswer( c.answer );
    EXPECT_FALSE( WebCapabilities::fetch( WebCapabilities::Service::Wmts, server.wmtsUrl(), 5, &error ) );
    EXPECT_TRUE( error.contains( QLatin1String( c.reason ) ) ) << error.toStdString();
  }
}

TEST( WebSource, SecretsAreTakenOut )
{
  struct Case
  {
      const char *address;
      const char *shown;
      QStringList secrets;
  };
  const Case cases[] = {
    { "https://a.example/{z}/{x}/{y}.png", "https://a.example/{z}/{x}/{y}.png", {} },
    { "https://bob:s3cr3t@a.example/{z}/{x}/{y}.png", "https://a.example/{z}/{x}/{y}.png", { "bob", "s3cr3t" } },
    { "https://a.example/t.png?key=K1&style=dark", "https://a.example/t.png?key=***&style=dark", { "K1" } },
    { "https://a.example/t.png?ApiKey=K2&api_key=K3", "https://a.example/t.png?ApiKey=***&api_key=***", { "K2", "K3" } },
    { "https://a.example/t.png?token=T1&access_token=T2&tokens=no", "https://a.example/t.png?token=***&access_token=***&tokens=no",
      { "T1", "T2" } },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.address );
    EXPECT_EQ( WebSource::withoutSecrets( QString::fromUtf8( c.address ) ), QString::fromUtf8( c.shown ) );
    EXPECT_EQ( WebSource::secrets( QString::fromUtf8( c.address ) ), c.secrets );
  }
}

TEST( WebSource, OpenStreetMapFoundationHostsAreRefusedForBaking )
{
  const std::pair<const char *, bool> cases[] = {
    { "tile.openstreetmap.org", true },    { "a.tile.openstreetmap.org", true }, { "C.Tile.OpenStreetMap.org", true },
    { "tile.openstreetmap.de", false },    { "openstreetmap.org", false },       { "mytile.openstreetmap.org.example", false },
    { "tiles.example.com", false },
  };
  for ( const auto &[host, refused] : cases )
    EXPECT_EQ( WebSource::forbidsBaking( QString::fromUtf8( host ) ), refused ) << host;
}

TEST( WebLayers, AWebMapGoesBelowTheFileLayersAndKeepsItsSource )
{
  ScriptedPrompter prompter;
  QgsProject project;
  MapDocument map( project, prompter );
  map.setEpsg( 3857 );
  auto *drawing = new QgsVectorLayer( QStringLiteral( "Point?crs=EPSG:3857" ), QStringLiteral( "drawing" ), QStringLiteral( "memory" ) );
  project.addMapLayer( drawing );
  ASSERT_TRUE( WebLayers::providerAvailable() ) << WebLayers::missingProviderText().toStdString();
  QString error;
  const std::optional<WebSource> source = WebSource::fromSpec( QStringLiteral( "xyz:http://127.0.0.1:9/{z}/{x}/{y}.png" ), &error );
  ASSERT_TRUE( source );
  QgsRasterLayer *web = WebLayers::add( map, *source, QString(), &error );
  ASSERT_TRUE( web ) << error.toStdString();
  EXPECT_EQ( web->name(), QStringLiteral( "127.0.0.1" ) );
  const QList<QgsMapLayer *> order = project.layerTreeRoot()->layerOrder();
  ASSERT_EQ( order.size(), 2 );
  EXPECT_EQ( order.first(), drawing );
  EXPECT_EQ( order.last(), web );
  const std::optional<WebSource> back = WebSource::fromLayer( *web );
  ASSERT_TRUE( back );
  EXPECT_EQ( back->url, source->url );
  EXPECT_FALSE( WebSource::fromLayer( *drawing ) );
}

namespace {

// A map project holding the web map \a url (and nothing else), written to \a path.
void writeWebMap( const QString &path, const QString &url, Prompter &prompter )
{
  QgsProject project;
  MapDocument map( project, prompter );
  map.setEpsg( 3857 );
  QString error;
  const std::optional<WebSource> source = WebSource::fromSpec( QStringLiteral( "xyz:" ) + url, &error );
  ASSERT_TRUE( source ) << error.toStdString();
  ASSERT_TRUE( WebLayers::add( map, *source, QStringLiteral( "web" ), &error ) ) << error.toStdString();
  ASSERT_TRUE( project.write( path ) );
}

// The address of the web map that opening \a path gave, asking \a prompter,
// empty when it was left out.
QString openedWebUrl( const QString &path, Prompter &prompter )
{
  QgsProject project;
  MapDocument map( project, prompter );
  QString error;
  EXPECT_TRUE( map.open_map( path, QString(), &error ) ) << error.toStdString();
  for ( QgsMapLayer *layer : project.mapLayers() )
    if ( const std::optional<WebSource> s = WebSource::fromLayer( *layer ) )
      return s->url;
  return QString();
}

} // namespace

TEST( WebUserOptions, AStoredMapAsksBeforeItsWebMapsUnlessTheServerIsAllowedForGood )
{
  test::TempDataDir data;
  ScriptedPrompter prompter;
  const QString here = data.file( QStringLiteral( "here.qgs" ) );
  const QString elsewhere = data.file( QStringLiteral( "elsewhere.qgs" ) );
  writeWebMap( here, QStringLiteral( "http://127.0.0.1:9/{z}/{x}/{y}.png" ), prompter );
  writeWebMap( elsewhere, QStringLiteral( "http://tiles.example/{z}/{x}/{y}.png" ), prompter );

  // Load: yes; always allow: no. Then asked again, and left out on No.
  prompter.confirmAnswers << true << false << false;
  EXPECT_FALSE( openedWebUrl( here, prompter ).isEmpty() );
  ASSERT_EQ( prompter.questions.size(), 2 );
  EXPECT_TRUE( prompter.questions[1].contains( QLatin1String( "127.0.0.1" ) ) ) << prompter.questions[1].toStdString();
  EXPECT_TRUE( openedWebUrl( here, prompter ).isEmpty() );
  EXPECT_EQ( prompter.questions.size(), 3 );

  // Allowed for good: no question the next time, for that server alone.
  prompter.confirmAnswers << true << true;
  EXPECT_FALSE( openedWebUrl( here, prompter ).isEmpty() );
  EXPECT_EQ( WebUserOptions::allowedHosts(), QStringList { QStringLiteral( "127.0.0.1" ) } );
  EXPECT_TRUE( test::readFile( data.file( QStringLiteral( "options.ini" ) ) ).contains( "allowed_hosts=127.0.0.1" ) );
  const int asked = prompter.questions.size();
  EXPECT_FALSE( openedWebUrl( here, prompter ).isEmpty() );
  EXPECT_EQ( prompter.questions.size(), asked );
  prompter.confirmAnswers << false;
  EXPECT_TRUE( openedWebUrl( elsewhere, prompter ).isEmpty() );
  EXPECT_EQ( prompter.questions.size(), asked + 1 );
}

TEST( WebUserOptions, SecretsComeBackWhenTheMapIsOpenedOnTheSameMachineOnly )
{
  const QString address = QStringLiteral( "http://surveyor:Pa55word@127.0.0.1:9/{z}/{x}/{y}.png?style=1&api_key=K3yS3cret" );
  QTemporaryDir maps;
  const QString path = maps.filePath( QStringLiteral( "map.qgs" ) );
  ScriptedPrompter prompter;
  {
    test::TempDataDir data;
    writeWebMap( path, address, prompter );
    WebLayers::removeSecrets( path );
    const QByteArray stored = test::readFile( path );
    for ( const char *secret : { "surveyor", "Pa55word", "K3yS3cret" } )
      EXPECT_FALSE( stored.contains( secret ) ) << secret;
    prompter.confirmAnswers << true << false;
    EXPECT_EQ( openedWebUrl( path, prompter ), address );
  }
  // Another machine (another options.ini) gets the address as stored.
  test::TempDataDir other;
  prompter.confirmAnswers << true << false;
  const QString opened = openedWebUrl( path, prompter );
  EXPECT_FALSE( opened.contains( QLatin1String( "Pa55word" ) ) ) << opened.toStdString();
  EXPECT_TRUE( opened.contains( QLatin1String( "api_key=***" ) ) ) << opened.toStdString();
}
