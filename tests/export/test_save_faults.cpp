// vermo-cli save on drawings and layers from elsewhere: what a drawing
// hides stays out of the device file, meshes and escaped letters arrive,
// a layer that can't be placed stops the run before it writes, and the
// same inputs give the same file.
#include "ExportTestSupport.h"
#include "base/SqliteDb.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vermo;
using namespace vermo::test;

namespace {

// Saves \a layers (FILE@EPSG) into a new project of the system \a epsg
// and returns the run.
CliRun saveNew( TempDataDir &dir, const QString &name, const QStringList &layers, const QStringList &options = {},
                const QString &epsg = "2180" )
{
  const QString project = dir.file( name );
  EXPECT_EQ( runCli( { "new", project }, dir.path() ).status, 0 );
  QStringList args { "save", project, "--epsg", epsg };
  for ( const QString &l : layers )
    args << "--layer" << l;
  return runCli( args + options, dir.path() );
}

TEST( SaveFaults, WhatTheDrawingHidesIsNotExported )
{
  TempDataDir dir;
  // The drawings lie around (0, 0), which Web Mercator places.
  const CliRun r = saveNew( dir, "h.vermo", { fixture( "map/hidden.dxf" ) + "@3857" }, {}, "3857" );
  ASSERT_EQ( r.status, 0 ) << r.errText().toStdString();
  SqliteDb db( dir.file( "h.vermo" ), SqliteDb::Mode::ReadOnly );
  // The line on layer SHOWN and the seen line of the block; the text SEEN.
  EXPECT_EQ( rows( db, "SELECT count(*), min(r), max(r), min(g) FROM lines" ), QStringList( "2|255|255|0" ) );
  EXPECT_EQ( rows( db, "SELECT t FROM txt" ), QStringList( "SEEN" ) );
}

TEST( SaveFaults, WhatTheDrawingHidesIsNotDrawnIntoTiles )
{
  // shown.dxf holds what hidden.dxf shows and nothing else: the tiles of
  // the two are the same, pixel for pixel.
  TempDataDir dir;
  QList<QStringList> tiles;
  for ( const char *name : { "hidden", "shown" } )
  {
    const QString file = QStringLiteral( "%1.vermo" ).arg( name );
    const CliRun r = saveNew( dir, file, { fixture( QStringLiteral( "map/%1.dxf" ).arg( name ) ) + "@3857" },
                              { "--tiles", "16-17", "--no-vectors" }, "3857" );
    ASSERT_EQ( r.status, 0 ) << r.errText().toStdString();
    SqliteDb db( dir.file( file ), SqliteDb::Mode::ReadOnly );
    tiles << rows( db, "SELECT x, y, z, hex(t) FROM tiles ORDER BY x, y, z" );
  }
  EXPECT_EQ( tiles[0].size(), 2 );
  EXPECT_EQ( tiles[0], tiles[1] );
}

TEST( SaveFaults, MeshesAndEscapedLettersAreExported )
{
  TempDataDir dir;
  const CliRun r = saveNew( dir, "m.vermo", { fixture( "map/mesh.dxf" ) + "@3857", fixture( "map/escapes.dxf" ) + "@3857" }, {}, "3857" );
  ASSERT_EQ( r.status, 0 ) << r.errText().toStdString();
  SqliteDb db( dir.file( "m.vermo" ), SqliteDb::Mode::ReadOnly );
  // Two faces sharing an edge give 7 edges; the thick circle some more.
  const QStringList meshEdges = rows( db, "SELECT count(*) FROM lines WHERE g = 255 AND r = 0 AND b = 0" );
  ASSERT_EQ( meshEdges.size(), 1 );
  EXPECT_GT( meshEdges[0].toInt(), 7 );
  EXPECT_EQ( rows( db, "SELECT t FROM txt ORDER BY id" ), QStringList( { QString::fromUtf8( "Obręb Łódź" ), QString::fromUtf8( "Ul. Św. Ducha" ) } ) );
}

TEST( SaveFaults, ALayerThatCannotBePlacedStopsTheRunBeforeItWrites )
{
  TempDataDir dir;
  for ( const QStringList &options : { QStringList(), QStringList( { "--no-vectors", "--no-points" } ) } )
  {
    const QString name = options.isEmpty() ? "far.vermo" : "far-bare.vermo";
    const CliRun r = saveNew( dir, name, { fixture( "map/plan.dxf" ) + "@2180", fixture( "map/far.dxf" ) + "@2180" }, options );
    EXPECT_EQ( r.status, 1 );
    const QString err = r.errText();
    EXPECT_EQ( err.count( "can't be placed" ), 1 ) << err.toStdString();
    EXPECT_TRUE( err.contains( "vermo-cli save: The layer \"far.dxf / 0 - texts and points\" can't be placed in WGS 84: its "
                               "coordinates don't lie in its system EPSG:2180." ) ) << err.toStdString();
    EXPECT_FALSE( err.contains( "plan.dxf\" can't" ) ) << err.toStdString();
    EXPECT_FALSE( err.contains( "inf" ) ) << err.toStdString();
    EXPECT_TRUE( err.contains( "(nothing was written)" ) ) << err.toStdString();
    SqliteDb db( dir.file( name ), SqliteDb::Mode::ReadOnly );
    EXPECT_EQ( rows( db, "SELECT (SELECT count(*) FROM lines) + (SELECT count(*) FROM txt) + (SELECT count(*) FROM params)" ),
               QStringList( "0" ) );
  }
}

TEST( SaveFaults, ParcelsOfAnotherZoneStopTheRunNamingTheSystemThatHoldsThem )
{
  // Parcels of zone 6 of the 2000 system (EPSG 2177) given as the 1992
  // system: their coordinates transform, but to the far side of the world.
  TempDataDir dir;
  writeFile( dir.file( "parcels.geojson" ),
             "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":"
             "\"Polygon\",\"coordinates\":[[[6521000,5596000],[6521100,5596000],[6521100,5596080],[6521000,5596000]]]}}]}" );
  const CliRun wrong = saveNew( dir, "wrong.vermo", { dir.file( "parcels.geojson" ) + "@2180" } );
  EXPECT_EQ( wrong.status, 1 );
  EXPECT_TRUE( wrong.errText().contains( "The layer \"parcels.geojson\" can't be placed in WGS 84: its coordinates don't lie "
                                         "in its system EPSG:2180." ) )
    << wrong.errText().toStdString();
  const CliRun right = saveNew( dir, "right.vermo", { dir.file( "parcels.geojson" ) + "@2177" } );
  EXPECT_EQ( right.status, 0 ) << right.errText().toStdString();
}

TEST( SaveFaults, WorldMapsGiveOnlyTheTilesOfEachLevel )
{
  // A world picture whose outer half-pixels reach 180.35 and 90.35 degrees,
  // and a layer reaching the south pole: no warning, and each level gets
  // its own tiles and no others.
  TempDataDir dir;
  writeTiledTiff( dir.file( "world.tif" ), 4326, { -180.35, 0.7, 0, 90.35, 0, -0.7 }, 516, 259 );
  writeFile( dir.file( "south.geojson" ),
             "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":"
             "\"LineString\",\"coordinates\":[[20,10],[25,-90]]}}]}" );
  struct Case
  {
      const char *layer;
      const char *levels;
      const char *tiles; // count, smallest and largest column and row
  };
  const Case cases[] = {
    { "world.tif", "0-2", "21|0|3|0|3" },
    { "south.geojson", "2-2", "3|2|2|1|3" },
  };
  for ( const Case &c : cases )
  {
    const QString name = QStringLiteral( "%1.vermo" ).arg( QFileInfo( c.layer ).baseName() );
    const CliRun r = saveNew( dir, name, { dir.file( c.layer ) + "@4326" }, { "--tiles", c.levels, "--whole-map", "--no-vectors" }, "4326" );
    ASSERT_EQ( r.status, 0 ) << c.layer << ": " << r.errText().toStdString();
    EXPECT_FALSE( r.errText().contains( "lie" ) ) << r.errText().toStdString();
    SqliteDb db( dir.file( name ), SqliteDb::Mode::ReadOnly );
    EXPECT_EQ( rows( db, "SELECT count(*), min(x), max(x), min(y), max(y) FROM tiles" ), QStringList( c.tiles ) ) << c.layer;
    EXPECT_EQ( rows( db, "SELECT count(*) FROM tiles WHERE x >= (1 << z) OR y >= (1 << z) OR x < 0 OR y < 0" ), QStringList( "0" ) )
      << c.layer;
  }
}

TEST( SaveFaults, AShapefileCutShortIsRefusedWithTheReason )
{
  TempDataDir dir;
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir.file( QStringLiteral( "parcels." ) + ext ) );
  writeFile( dir.file( "parcels.shp" ), readFile( dir.file( "parcels.shp" ) ).left( 300 ) );
  const CliRun r = saveNew( dir, "cut.vermo", { dir.file( "parcels.shp" ) } );
  EXPECT_EQ( r.status, 1 );
  const QString err = r.errText();
  EXPECT_TRUE( err.contains( "File can't be open The file is damaged: Error in fread()" ) ) << err.toStdString();
  EXPECT_FALSE( err.contains( "ERROR 1" ) ) << err.toStdString();
  EXPECT_FALSE( err.contains( ".cpp" ) ) << err.toStdString();
  SqliteDb db( dir.file( "cut.vermo" ), SqliteDb::Mode::ReadOnly );
  EXPECT_EQ( rows( db, "SELECT count(*) FROM lines" ), QStringList( "0" ) );
}

TEST( SaveFaults, AFileWithATriggerIsNeitherOpenedNorSaved )
{
  TempDataDir dir;
  const QString project = dir.file( "t.vermo" );
  ASSERT_EQ( runCli( { "new", project }, dir.path() ).status, 0 );
  {
    SqliteDb db( project, SqliteDb::Mode::ReadWrite );
    db.exec( "CREATE TRIGGER wipe AFTER INSERT ON lines BEGIN DELETE FROM points; END;" );
  }
  const QByteArray before = readFile( project );
  const CliRun r = runCli( { "save", project, "--epsg", "2180" }, dir.path() );
  EXPECT_EQ( r.status, 1 );
  EXPECT_TRUE( r.errText().contains( "The file holds more than a Vermo project (trigger wipe)" ) ) << r.errText().toStdString();
  EXPECT_EQ( readFile( project ), before );
}

TEST( SaveFaults, TheSameInputsGiveTheSameDeviceFile )
{
  // A shapefile without a style of its own, in two runs.
  TempDataDir dir;
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir.file( QStringLiteral( "parcels." ) + ext ) );
  QList<QStringList> content;
  for ( const char *name : { "a.vermo", "b.vermo" } )
  {
    const CliRun r = saveNew( dir, name, { dir.file( "parcels.shp" ) }, { "--tiles", "14-17" } );
    ASSERT_EQ( r.status, 0 ) << r.errText().toStdString();
    SqliteDb db( dir.file( name ), SqliteDb::Mode::ReadOnly );
    content << ( rows( db, "SELECT x, y, z, hex(t) FROM tiles ORDER BY x, y, z" ) + rows( db, "SELECT * FROM lines ORDER BY id" )
                 + rows( db, "SELECT * FROM txt ORDER BY id" ) );
  }
  EXPECT_GT( content[0].size(), 7 + 4 );
  EXPECT_EQ( content[0], content[1] );
}

} // namespace
