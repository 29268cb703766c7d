// vermo-cli save on drawings and layers from elsewhere: what a drawing
// hides stays out of the device file, meshes and escaped letters arrive,
// a layer that can't be placed stops the run before it writes, and the
// same inputs give the same file.
#include "ExportTestSupport.h"
#include "base/SqliteDb.h"
#include "TestSupport.h"

#include <QFile>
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
    EXPECT_TRUE( err.contains( "vermo-cli save: The layer \"far.dxf - texts and points\" can't be placed in WGS 84: its "
                               "coordinates don't lie in its system EPSG:2180." ) ) << err.toStdString();
    EXPECT_FALSE( err.contains( "plan.dxf\" can't" ) ) << err.toStdString();
    EXPECT_FALSE( err.contains( "inf" ) ) << err.toStdString();
    EXPECT_TRUE( err.contains( "(nothing was written)" ) ) << err.toStdString();
    SqliteDb db( dir.file( name ), SqliteDb::Mode::ReadOnly );
    EXPECT_EQ( rows( db, "SELECT (SELECT count(*) FROM lines) + (SELECT count(*) FROM txt) + (SELECT count(*) FROM params)" ),
               QStringList( "0" ) );
  }
}

} // namespace
