// Files from elsewhere that go wrong: GDAL's words put in the user's terms,
// files damaged part-way refused whole, nothing written beside the files.
#include "map/DxfReader.h"
#include "map/GdalErrorCapture.h"
#include "map/LayerPlacement.h"
#include "map/MapDocument.h"
#include "map/MapError.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cpl_error.h>

#include <qgsmapsettings.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using vermo::test::fixture;

namespace {

QString copyShapefile( const QString &dir )
{
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir + QStringLiteral( "/parcels." ) + ext );
  return dir + QStringLiteral( "/parcels.shp" );
}

void truncate( const QString &path, int keep )
{
  test::writeFile( path, test::readFile( path ).left( keep ) );
}

class MapFaults : public ::testing::Test
{
  protected:
    QgsProject project;
    MapDocument map { &project };
    ScriptedPrompter prompter;
    QTemporaryDir dir;
};

TEST( GdalErrorCapture, MessagesInTheUsersTerms )
{
  struct Case { const char *gdal, *user; };
  const Case cases[] = {
    { "./ogr/ogrsf_frmts/dxf/ogrdxflayer.cpp, 3367: error at line 149 of a.dxf", "The drawing is damaged near line 149" },
    { "/build/gdal/port/cpl_vsil.cpp:120: Cannot open x", "Cannot open x" },
    { "ogrshapelayer.cpp, 12: Error in fread()", "Error in fread()" },
    { "Error in fread() reading object of size 136 at offset 236 from .shp file",
      "Error in fread() reading object of size 136 at offset 236 from .shp file" },
    { "", "" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( GdalErrorCapture::userText( c.gdal ), QString( c.user ) ) << c.gdal;

  GdalErrorCapture errors;
  EXPECT_FALSE( errors.failed() );
  CPLError( CE_Warning, CPLE_AppDefined, "only a warning" );
  EXPECT_FALSE( errors.failed() );
  CPLError( CE_Failure, CPLE_AppDefined, "%s", "x/ogrfoo.cpp, 7: error at line 3 of y" );
  CPLError( CE_Failure, CPLE_AppDefined, "second" );
  EXPECT_EQ( errors.reason(), "The drawing is damaged near line 3" );
  errors.reset();
  EXPECT_EQ( errors.reason( "none" ), "none" );
}

TEST_F( MapFaults, FilesDamagedPartWayAreRefusedWithTheReason )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  const QString shp = copyShapefile( dir.path() );
  truncate( shp, 300 ); // the header and the first of three parcels
  const QString dxf = dir.filePath( "cut.dxf" );
  test::writeFile( dxf, test::readFile( fixture( "map/plan.dxf" ) ).left( 9000 ) );

  EXPECT_EQ( map.add_layer( shp ), MapDocument::AddStatus::Failed );
  EXPECT_EQ( map.add_layer( dxf ), MapDocument::AddStatus::Failed );
  EXPECT_FALSE( map.hasLayers() );
  ASSERT_EQ( prompter.errors.size(), 2 );
  EXPECT_TRUE( prompter.errors[0].startsWith( "File can't be open\rThe file is damaged: Error in fread()" ) ) << prompter.errors[0].toStdString();
  EXPECT_EQ( prompter.errors[1], "File can't be open\rThe drawing is damaged near line 1660" );
}

TEST_F( MapFaults, BinaryDrawingsAreRefusedWithWhatToDo )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  EXPECT_EQ( map.add_layer( fixture( "map/binary.dxf" ) ), MapDocument::AddStatus::Failed );
  EXPECT_EQ( prompter.errors, QStringList( "File can't be open\rBinary DXF drawings can't be read; save the drawing as ASCII DXF" ) );
  EXPECT_FALSE( map.hasLayers() );
}

TEST_F( MapFaults, ALayerOutsideItsSystemIsAddedWithAWarning )
{
  // far.dxf: a zone-prefixed Gauss-Krueger drawing (metres times 1000),
  // which no transformation from EPSG:2180 places anywhere.
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( fixture( "map/plan.dxf" ) ), MapDocument::AddStatus::Added );
  EXPECT_TRUE( prompter.informations.isEmpty() );
  EXPECT_TRUE( LayerPlacement::problemInWgs84( project ).isEmpty() );

  ASSERT_EQ( map.add_layer( fixture( "map/far.dxf" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( prompter.informations.size(), 1 );
  const QString warning = prompter.informations[0];
  EXPECT_TRUE( warning.contains( QDir::toNativeSeparators( fixture( "map/far.dxf" ) ) ) ) << warning.toStdString();
  EXPECT_TRUE( warning.contains( "EPSG:2180" ) ) << warning.toStdString();
  EXPECT_TRUE( warning.contains( "7450000000.00, 5800000050.00" ) ) << warning.toStdString();
  EXPECT_EQ( LayerPlacement::problemInWgs84( project ),
             "The layer \"far.dxf - texts and points\" can't be placed in WGS 84: its coordinates don't lie in its "
             "system EPSG:2180. Remove the layer or add it again in its true system." );
}

TEST_F( MapFaults, AMapWhoseFileWasDamagedSinceLeavesItOut )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  const QString shp = copyShapefile( dir.path() );
  ASSERT_EQ( map.add_layer( shp ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
  const QString saved = dir.filePath( "map.ttkgp" );
  map.save( saved );
  truncate( shp, 300 );

  ASSERT_TRUE( map.open_map( saved ) );
  ASSERT_EQ( map.layers().size(), 1 );
  EXPECT_EQ( map.layers().first()->name(), "wells.geojson" );
  ASSERT_EQ( prompter.informations.size(), 1 );
  EXPECT_TRUE( prompter.informations[0].contains( "parcels.shp (The file is damaged: Error in fread()" ) )
    << prompter.informations[0].toStdString();
}

TEST_F( MapFaults, NothingIsWrittenBesideTheFilesShown )
{
  // A GeoTIFF whose statistics are computed for drawing, and a GML, which
  // GDAL would give a schema file (.gfs) beside it.
  QFile::copy( fixture( "map/ortho.tif" ), dir.filePath( "ortho.tif" ) );
  test::writeFile( dir.filePath( "wells.gml" ),
                   "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                   "<ogr:FeatureCollection xmlns:ogr=\"http://ogr.maptools.org/\" xmlns:gml=\"http://www.opengis.net/gml\">\n"
                   "<gml:featureMember><ogr:wells fid=\"wells.0\"><ogr:geometryProperty><gml:Point srsName=\"EPSG:2180\">"
                   "<gml:coordinates>500100,250100</gml:coordinates></gml:Point></ogr:geometryProperty>"
                   "<ogr:ID>1</ogr:ID></ogr:wells></gml:featureMember>\n"
                   "</ogr:FeatureCollection>\n" );
  const QStringList before = QDir( dir.path() ).entryList( QDir::Files );
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( dir.filePath( "ortho.tif" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( dir.filePath( "wells.gml" ) ), MapDocument::AddStatus::Added );
  EXPECT_EQ( qobject_cast<QgsVectorLayer *>( map.layers().first() )->featureCount(), 1 );

  QgsMapSettings settings;
  settings.setLayers( map.layers() );
  settings.setDestinationCrs( project.crs() );
  settings.setExtent( map.fullExtent() );
  settings.setOutputSize( QSize( 64, 64 ) );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  map.clear();
  EXPECT_EQ( QDir( dir.path() ).entryList( QDir::Files ), before );
}

} // namespace
