// vermo-cli save: exit statuses, and the same device file as the dialog's
// run for the same inputs.
#include "ExportTestSupport.h"
#include "app/ProjectLifecycle.h"
#include "base/Progress.h"
#include "export/SaveRun.h"
#include "base/SqliteDb.h"
#include "TestSupport.h"
#include "app/Workspace.h"

#include <gtest/gtest.h>
#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgsproject.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using namespace vermo::test;

namespace {

CliRun cli( const QStringList &args, const QString &dataDir )
{
  return runCli( args, dataDir );
}

const char *kParcels = R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::2180"}},"features":[
{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[500000,400000],[500100,400000],[500100,400100],[500000,400100],[500000,400000]]]}},
{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[500100,400000],[500200,400000],[500200,400100],[500100,400100],[500100,400000]]]}}]})";

// Everything the device reads, except the map project text (which carries
// the time of saving and generated layer ids).
QStringList deviceContent( const QString &path )
{
  SqliteDb db( path, SqliteDb::Mode::ReadOnly );
  QStringList all;
  all << rows( db, "SELECT * FROM lines ORDER BY id" ) << rows( db, "SELECT * FROM txt ORDER BY id" )
      << rows( db, "SELECT x, y, z, hex(t) FROM tiles ORDER BY rowid" ) << rows( db, "SELECT * FROM points ORDER BY id" )
      << rows( db, "SELECT name, v_str, v_float, v_int FROM params WHERE name <> 'ttkgp' ORDER BY rowid" );
  return all;
}

} // namespace

TEST( CliSave, ExitStatuses )
{
  TempDataDir dir;
  const QString project = dir.file( QStringLiteral( "p.vermo" ) );
  EXPECT_EQ( cli( { "new", project }, dir.path() ).status, 0 );

  for ( const QStringList &bad : QList<QStringList> { { "save" }, { "save", project, "--tiles", "5" },
                                                      { "save", project, "--tiles", "19-20" },
                                                      { "save", project, "--extent", "1,2,3" },
                                                      { "save", project, "--frobnicate" },
                                                      { "save", project, "--import", "a.txt" } } )
  {
    const CliRun r = cli( bad, dir.path() );
    EXPECT_EQ( r.status, 2 ) << bad.join( ' ' ).toStdString();
    EXPECT_TRUE( r.errText().contains( QStringLiteral( "vermo-cli save: " ) ) ) << r.errText().toStdString();
  }

  // A project without a coordinate system needs --epsg.
  CliRun r = cli( { "save", project }, dir.path() );
  EXPECT_EQ( r.status, 2 );
  EXPECT_TRUE( r.errText().contains( QStringLiteral( "--epsg" ) ) ) << r.errText().toStdString();

  writeFile( dir.file( QStringLiteral( "not-a-project.vermo" ) ), "hello" );
  EXPECT_EQ( cli( { "save", dir.file( QStringLiteral( "not-a-project.vermo" ) ), "--epsg", "2180" }, dir.path() ).status, 1 );
  EXPECT_EQ( readFile( dir.file( QStringLiteral( "not-a-project.vermo" ) ) ), QByteArray( "hello" ) );

  r = cli( { "save", project, "--epsg", "2180" }, dir.path() );
  EXPECT_EQ( r.status, 0 ) << r.errText().toStdString();
  EXPECT_TRUE( r.outText().contains( QStringLiteral( "points: 0" ) ) ) << r.outText().toStdString();

  // A step that fails leaves what came before it and the parameters; the
  // message says so instead of claiming a rollback.
  const QString bad = dir.file( QStringLiteral( "bad.geojson" ) );
  writeFile( bad, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::2180"}},)"
                  R"("features":[{"type":"Feature","properties":{"DXF_COLOR":"red"},)"
                  R"("geometry":{"type":"LineString","coordinates":[[400000,500000],[400010,500000]]}}]})" );
  r = cli( { "save", project, "--epsg", "2180", "--layer", bad }, dir.path() );
  EXPECT_EQ( r.status, 1 );
  EXPECT_TRUE( r.errText().contains( QStringLiteral( "DXF_COLOR" ) ) ) << r.errText().toStdString();
  EXPECT_TRUE( r.errText().contains( QStringLiteral( "partly written" ) ) ) << r.errText().toStdString();
  EXPECT_TRUE( r.outText().isEmpty() ) << r.outText().toStdString();
}

TEST( CliSave, SameFileAsTheDialogRun )
{
  TempDataDir dir;
  const QString layer = dir.file( QStringLiteral( "parcels.geojson" ) );
  writeFile( layer, kParcels );
  {
    // A style beside the file: without it each opening of the layer draws
    // its fill in a new random colour, and the tiles would differ.
    QgsVectorLayer styled( layer, QStringLiteral( "parcels" ), QStringLiteral( "ogr" ) );
    ASSERT_TRUE( styled.isValid() );
    auto *fill = new QgsSimpleFillSymbolLayer( QColor( 200, 220, 0 ), Qt::SolidPattern, QColor( 90, 0, 0 ), Qt::SolidLine, 0.5 );
    styled.setRenderer( new QgsSingleSymbolRenderer( new QgsFillSymbol( QgsSymbolLayerList() << fill ) ) );
    bool ok = false;
    styled.saveNamedStyle( dir.file( QStringLiteral( "parcels.qml" ) ), ok );
    ASSERT_TRUE( ok );
  }
  const QString byCli = dir.file( QStringLiteral( "cli.vermo" ) );
  const QString byRun = dir.file( QStringLiteral( "run.vermo" ) );
  ASSERT_EQ( cli( { "new", byCli }, dir.path() ).status, 0 );
  ASSERT_EQ( cli( { "new", byRun }, dir.path() ).status, 0 );

  const CliRun r = cli( { "save", byCli, "--epsg", "2180", "--swap", "--layer", layer, "--tiles", "15-16" }, dir.path() );
  ASSERT_EQ( r.status, 0 ) << r.errText().toStdString();
  EXPECT_TRUE( r.outText().contains( QStringLiteral( "segments: 7" ) ) ) << r.outText().toStdString();

  {
    Workspace ws;
    ProjectLifecycle lifecycle( ws );
    ASSERT_TRUE( lifecycle.open_projekt( byRun ) );
    ws.map().setEpsg( 2180 );
    ws.setSwap( true );
    ASSERT_EQ( ws.map().add_layer( layer ), MapDocument::AddStatus::Added );
    ws.setBaza( byRun );
    SaveOptions o;
    o.tiles = true;
    o.wholeMap = true;
    o.zoomMin = 15;
    o.zoomMax = 16;
    SaveRun run( ws.saveInputs(), o );
    Progress quiet;
    ASSERT_TRUE( run.prepare() ) << run.errorMessage().toStdString();
    ASSERT_EQ( run.run( quiet ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
    ws.map().clear();
  }

  const QStringList a = deviceContent( byCli );
  const QStringList b = deviceContent( byRun );
  EXPECT_GT( a.size(), 7 + 10 );
  EXPECT_TRUE( a.first().contains( QStringLiteral( "|90|0|0|" ) ) ) << "the outline colour of the style";
  EXPECT_EQ( a, b );
}
