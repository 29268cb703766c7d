// Files from elsewhere that go wrong: GDAL's words put in the user's terms,
// files damaged part-way refused whole, nothing written beside the files.
#include "map/DxfReader.h"
#include "base/GdalErrorCapture.h"
#include "map/LayerPlacement.h"
#include "map/MapDocument.h"
#include "map/MapError.h"
#include "map/MapSources.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_error.h>

#include <qgslayertree.h>
#include <qgsmapsettings.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
#include <qgssymbol.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using vermo::test::fixture;

namespace {

// Copies the five parts of the parcels fixture into dir and returns the path of the .shp.
// QFile::copy does not overwrite, so copying twice into one folder leaves the first copies in
// place.
QString copyShapefile( const QString &dir )
{
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir + QStringLiteral( "/parcels." ) + ext );
  return dir + QStringLiteral( "/parcels.shp" );
}

// Keeps only the first keep bytes of the file and rewrites it in place. This makes a file that is
// readable at its start and damaged part-way.
void truncate( const QString &path, int keep )
{
  test::writeFile( path, test::readFile( path ).left( keep ) );
}

// Each test gets a fresh project, a MapDocument on it, the scripted prompter that records every
// message and answer, and a temporary folder that is removed with the fixture.
class MapFaults : public ::testing::Test
{
  protected:
    ScriptedPrompter prompter;
    QgsProject project;
    // Declared after prompter and project, so both exist when map is built. Members are destroyed
    // in reverse order, so both also outlive it.
    MapDocument map { project, prompter };
    QTemporaryDir dir;
};

// userText strips a leading source location, in either the "file.cpp, 12: " or the "path.cpp:120:
// " form. It rewrites "error at line N of F" as "The drawing is damaged near line N". Text without
// such a prefix, including the empty string, passes unchanged.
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

  // A warning does not count as a failure. After two failures reason() gives the first one, in the
  // user's terms. reset() forgets it, so reason() then returns the fallback it is given.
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
  // The chooser returns 2180 whatever it is asked, so every layer the test adds is placed in
  // EPSG:2180.
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  const QString shp = copyShapefile( dir.path() );
  truncate( shp, 300 ); // the header and the first of three parcels
  const QString dxf = dir.filePath( "cut.dxf" );
  test::writeFile( dxf, test::readFile( fixture( "map/plan.dxf" ) ).left( 9000 ) );

  // Both files read correctly at their start, yet both are refused and nothing of them is kept.
  EXPECT_EQ( map.add_layer( shp ), MapDocument::AddStatus::Failed );
  EXPECT_EQ( map.add_layer( dxf ), MapDocument::AddStatus::Failed );
  EXPECT_FALSE( map.hasLayers() );
  ASSERT_EQ( prompter.errors.size(), 2 );
  // Only the start is compared, because GDAL's fread message goes on with sizes and offsets. "\r"
  // separates the title from the reason.
  EXPECT_TRUE( prompter.errors[0].startsWith( "File can't be open\rThe file is damaged: Error in fread()" ) ) << prompter.errors[0].toStdString();
  EXPECT_EQ( prompter.errors[1], "File can't be open\rThe drawing is damaged near line 1660" );
}

TEST_F( MapFaults, BinaryDrawingsAreRefusedWithWhatToDo )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  // A binary drawing is refused with a reason that tells the user how to save it instead.
  EXPECT_EQ( map.add_layer( fixture( "map/binary.dxf" ) ), MapDocument::AddStatus::Failed );
  EXPECT_EQ( prompter.errors, QStringList( "File can't be open\rBinary DXF drawings can't be read; save the drawing as ASCII DXF" ) );
  EXPECT_FALSE( map.hasLayers() );
}

TEST_F( MapFaults, ALayerOutsideItsSystemIsAddedWithAWarning )
{
  // far.dxf: a zone-prefixed Gauss-Krueger drawing (metres times 1000),
  // which no transformation from EPSG:2180 places anywhere.
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  // plan.dxf lies inside EPSG:2180, so it produces no information message and no placement
  // problem. far.dxf below is judged against this.
  ASSERT_EQ( map.add_layer( fixture( "map/plan.dxf" ) ), MapDocument::AddStatus::Added );
  EXPECT_TRUE( prompter.informations.isEmpty() );
  EXPECT_TRUE( LayerPlacement::problemInWgs84( project ).isEmpty() );

  // far.dxf is still added, but with one information message. The message names the file with
  // native separators, its system, and its first coordinates with two decimals.
  ASSERT_EQ( map.add_layer( fixture( "map/far.dxf" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( prompter.informations.size(), 1 );
  const QString warning = prompter.informations[0];
  EXPECT_TRUE( warning.contains( QDir::toNativeSeparators( fixture( "map/far.dxf" ) ) ) ) << warning.toStdString();
  EXPECT_TRUE( warning.contains( "EPSG:2180" ) ) << warning.toStdString();
  EXPECT_TRUE( warning.contains( "7450000000.00, 5800000050.00" ) ) << warning.toStdString();
  // The problem names the layer as "file / sublayer" and tells the user what to do.
  EXPECT_EQ( LayerPlacement::problemInWgs84( project ),
             "The layer \"far.dxf / 0 - texts and points\" can't be placed in WGS 84: its coordinates don't lie in its "
             "system EPSG:2180. Remove the layer or add it again in its true system." );
}

// The colour of the first symbol of the layer on top.
QColor topColour( const MapDocument &map )
{
  // A default render context is enough to list a renderer's symbols. The top layer must be a
  // vector layer with at least one symbol, or qobject_cast or first() fails.
  QgsRenderContext context;
  return qobject_cast<QgsVectorLayer *>( map.layers().first() )->renderer()->symbols( context ).first()->color();
}

TEST_F( MapFaults, ALayerWithoutAStyleGetsTheColourOfItsFileName )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  const QString a = copyShapefile( dir.path() );
  QTemporaryDir other;
  // b is a copy in a second folder, renamed below to roads.*, so it differs from a only in its
  // name.
  const QString b = copyShapefile( other.path() );
  QFile::rename( b, other.filePath( "roads.shp" ) );
  for ( const char *ext : { "shx", "dbf", "prj", "cpg" } )
    QFile::rename( other.filePath( QStringLiteral( "parcels." ) + ext ), other.filePath( QStringLiteral( "roads." ) + ext ) );

  QList<QColor> colours;
  // Each file is opened in its own project and MapDocument, so no earlier layer can sway the
  // colour. The list is: a, the fixture (same name, other folder), a again (another run), and
  // roads (another name).
  for ( const QString &file : { a, fixture( "map/parcels.shp" ), a, other.filePath( "roads.shp" ) } )
  {
    QgsProject p;
    MapDocument m( p, prompter );
    m.setCrsChooser( []( int, const QString & ) { return 2180; } );
    ASSERT_EQ( m.add_layer( file ), MapDocument::AddStatus::Added );
    colours << topColour( m );
  }
  // The same name in any folder, on any run, gives the same colour.
  EXPECT_EQ( colours[0], colours[1] );
  EXPECT_EQ( colours[0], colours[2] );
  // Another file name gives another colour, and the colour is never black.
  EXPECT_NE( colours[0], colours[3] );
  EXPECT_NE( colours[0], QColor( Qt::black ) );
}

TEST_F( MapFaults, DrawingsInTheSavedMapNameTheirSystem )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( fixture( "map/plan.dxf" ) ), MapDocument::AddStatus::Added );
  // The drawing's four sublayers are stored in the saved map and read back from it.
  const QString saved = dir.filePath( "map.ttkgp" );
  map.save( saved );
  const QString text = QString::fromUtf8( test::readFile( saved ) );
  // Each sublayer is a memory layer whose URI names crs=EPSG:2180. "&amp;" appears because the URI
  // sits XML-escaped in the file.
  EXPECT_EQ( text.count( "memory?geometry=" ), 4 );
  EXPECT_EQ( text.count( "crs=EPSG:2180&amp;" ), 4 );
  EXPECT_FALSE( text.contains( "EPSG:4326" ) );
  // Reopened, all four layers keep the system and their features, so the drawing's content comes
  // back with the map.
  ASSERT_TRUE( map.open_map( saved ) );
  ASSERT_EQ( map.layers().size(), 4 );
  for ( QgsMapLayer *l : map.layers() )
  {
    EXPECT_EQ( l->crs().authid(), "EPSG:2180" );
    EXPECT_GT( qobject_cast<QgsVectorLayer *>( l )->featureCount(), 0 );
  }
}

TEST_F( MapFaults, RemoteSourcesOfAMapAreLoadedOnlyWhenTheUserAgrees )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( copyShapefile( dir.path() ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
  const QString saved = dir.filePath( "map.ttkgp" );
  map.save( saved );
  // The second layer now lives on a server; the map is read from its own folder.
  QString text = QString::fromUtf8( test::readFile( saved ) );
  // The wells layer is made to point at a /vsicurl/ address on this machine. The parcels path is
  // made relative, to be read against the map's own folder.
  text.replace( fixture( "map/wells.geojson" ), "/vsicurl/http://127.0.0.1:9/wells.geojson" );
  text.replace( dir.filePath( "parcels.shp" ), "./parcels.shp" );
  test::writeFile( saved, text.toUtf8() );

  // The one scripted answer refuses the question about network layers.
  prompter.confirmAnswers << false;
  ASSERT_TRUE( map.open_map( saved ) );
  // Exactly one question, listing each remote layer as "name: source".
  ASSERT_EQ( prompter.questions.size(), 1 );
  EXPECT_EQ( prompter.questions[0], "The map names data on the network or web services:\r"
                                    "wells.geojson: /vsicurl/http://127.0.0.1:9/wells.geojson\r"
                                    "Load these layers? Without them the map opens with its other layers." );
  // The refused layer reads nothing but stays in the map, to be written back as it was.
  const QList<QgsMapLayer *> notLoaded = map.notLoadedLayers();
  ASSERT_EQ( notLoaded.size(), 1 );
  EXPECT_EQ( notLoaded.first()->name(), "wells.geojson" );
  EXPECT_FALSE( notLoaded.first()->isValid() );
  // unavailableLayers stays empty: a refused layer is told apart from a missing file.
  EXPECT_TRUE( map.unavailableLayers().isEmpty() ) << "no file is missing";
  QList<QgsMapLayer *> loaded = map.layers();
  loaded.removeAll( notLoaded.first() );
  ASSERT_EQ( loaded.size(), 1 );
  EXPECT_EQ( loaded.first()->name(), "parcels.shp" );
  EXPECT_TRUE( loaded.first()->isValid() );
  // Both entries stay in the layer tree, the refused one included.
  EXPECT_EQ( project.layerTreeRoot()->findLayers().size(), 2 );
  // Refusing the network is not reported as a failure to open.
  EXPECT_TRUE( prompter.informations.isEmpty() ) << prompter.informations.join( '|' ).toStdString();
  const QString again = dir.filePath( "again.ttkgp" );
  map.save( again );
  const QString written = QString::fromUtf8( test::readFile( again ) );
  // Written back unchanged, the source appears once in the layer and once in its legend entry.
  EXPECT_EQ( written.count( "/vsicurl/http://127.0.0.1:9/wells.geojson" ), 2 ) << "the layer and its legend entry";
}

TEST( MapSources, WhatCountsAsRemote )
{
  struct Case { const char *provider, *source; bool remote; };
  const Case cases[] = {
    { "ogr", "/home/a/parcels.shp", false },
    { "ogr", "./parcels.shp|layername=parcels", false },
    { "gdal", "C:/maps/ortho.tif", false },
    { "ogr", "/vsicurl/https://example.org/a.shp", true },
    { "gdal", "/vsis3/bucket/a.tif", true },
    { "ogr", "https://example.org/a.geojson", true },
    { "gdal", "WMS:https://example.org/wms?SERVICE=WMS", true },
    { "wms", "contextualWMSLegend=0&crs=EPSG:2180&format=image/png&layers=a&url=https://example.org/wms", true },
    { "wfs", "typename='a' url='https://example.org/wfs'", true },
    { "postgres", "dbname='gis' host=10.0.0.1 table=\"a\"", true },
    { "memory", "memory?geometry=Point&crs=EPSG:2180", false },
    // Encoded, nested and unknown forms: what is not plainly a file here is asked about.
    { "ogr", "%2Fvsicurl%2Fhttp%3A%2F%2F127.0.0.1%3A9%2Fa.geojson", true },
    { "ogr", "%252Fvsicurl%252Fhttp%253A%252F%252F127.0.0.1%253A9%252Fa.geojson", true },
    { "virtual", "?layer=ogr:%2Fvsicurl%2Fhttp%3A%2F%2F127.0.0.1%3A9%2Fa.geojson:a:UTF-8&query=SELECT%20*%20FROM%20a", true },
    { "virtual", "?layer=ogr:%2Fhome%2Fa%2Fparcels.shp:a:UTF-8&query=SELECT%20*%20FROM%20a", false },
    { "virtual", "?layer=wms:url%3Dhttps:a:UTF-8", true },
    { "gdal", "/vsizip//home/a/maps.zip/ortho.tif", false },
    { "gdal", "/vsizip//home/a/maps.zip/ortho.vrt", true },
    { "gdal", "/vsizip//vsicurl/http://127.0.0.1:9/maps.zip/ortho.tif", true },
    { "gdal", "/vsimem/x.tif", true },
    { "ogr", "\\\\server\\share\\parcels.shp", true },
    { "ogr", "//server/share/parcels.shp", true },
    { "ogr", "PG:dbname=gis host=10.0.0.1", true },
    { "gdal", "EEDAI:projects/a/assets/b", true },
    { "delimitedtext", "file:///home/a/points.csv?type=csv&xField=x&yField=y", false },
    { "delimitedtext", "http://127.0.0.1:9/points.csv?type=csv", true },
    { "arcgisfeatureserver", "url='https://example.org/FeatureServer/0'", true },
    { "", "/home/a/parcels.shp", true },
  };
  for ( const Case &c : cases )
  {
    QDomDocument doc;
    doc.setContent( QStringLiteral( "<qgis><projectlayers><maplayer><id>x</id><layername>L</layername>"
                                    "<datasource></datasource><provider>%1</provider></maplayer></projectlayers></qgis>" )
                      .arg( c.provider ) );
    // The source is added as a text node after parsing, so the DOM escapes its &, quotes and
    // backslashes instead of breaking the XML given to setContent.
    doc.elementsByTagName( "datasource" ).at( 0 ).appendChild( doc.createTextNode( c.source ) );
    EXPECT_EQ( MapSources::remote( doc ).size(), c.remote ? 1 : 0 ) << c.provider << " " << c.source;
  }
}

// Forms of a network source that once reached the network without the
// question; refused, nothing reaches the server. A map whose VRT names only
// local files opens without asking.
TEST_F( MapFaults, NoForeignSourceIsFetchedWithoutTheUsersYes )
{
  // A real server on a free local port. Any fetch of a layer shows up as a pending connection.
  QTcpServer server;
  ASSERT_TRUE( server.listen( QHostAddress::LocalHost ) );
  const QString address = QStringLiteral( "http://127.0.0.1:%1/wells.geojson" ).arg( server.serverPort() );
  // The whole /vsicurl/ path is percent-encoded, so no plain "/vsicurl/" or "http" appears in the
  // source.
  const QByteArray encoded = QUrl::toPercentEncoding( "/vsicurl/" + address );
  // A refused source must not wait for the server for long when the check fails.
  CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", "2" );

  // remote.vrt names the server directly. nested.vrt names remote.vrt beside it. local.vrt names a
  // copy of the geojson beside it.
  test::writeFile( dir.filePath( "remote.vrt" ),
                   ( "<OGRVRTDataSource><OGRVRTLayer name=\"wells\"><SrcDataSource>/vsicurl/" + address
                     + "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>" )
                     .toUtf8() );
  test::writeFile( dir.filePath( "nested.vrt" ),
                   "<OGRVRTDataSource><OGRVRTLayer name=\"wells\"><SrcDataSource relativeToVRT=\"1\">remote.vrt"
                   "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>" );
  QFile::copy( fixture( "map/wells.geojson" ), dir.filePath( "wells.geojson" ) );
  test::writeFile( dir.filePath( "local.vrt" ),
                   "<OGRVRTDataSource><OGRVRTLayer name=\"wells\"><SrcDataSource relativeToVRT=\"1\">wells.geojson"
                   "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>" );

  struct Form { const char *what; QString provider, source; bool asked; };
  const Form forms[] = {
    { "percent-encoded /vsicurl/", "ogr", QString::fromLatin1( encoded ), true },
    { "virtual layer of an encoded address", "virtual",
      QStringLiteral( "?layer=ogr:%1:wells:UTF-8&query=SELECT%20*%20FROM%20wells" ).arg( QString::fromLatin1( encoded ) ), true },
    { "local VRT naming a remote source", "ogr", dir.filePath( "remote.vrt" ), true },
    { "local VRT naming a local VRT naming a remote source", "ogr", dir.filePath( "nested.vrt" ), true },
    { "local VRT naming a local file", "ogr", dir.filePath( "local.vrt" ), false },
  };
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  // The saved one-layer map serves as a template; each form below swaps in its own source and
  // provider.
  ASSERT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
  const QString saved = dir.filePath( "map.ttkgp" );
  map.save( saved );
  const QString text = QString::fromUtf8( test::readFile( saved ) );
  for ( const Form &f : forms )
  {
    SCOPED_TRACE( f.what );
    QString changed = text;
    // The source is escaped because it goes into XML text. The provider is swapped by matching the
    // exact element the saved map contains.
    changed.replace( fixture( "map/wells.geojson" ), f.source.toHtmlEscaped() );
    changed.replace( "<provider encoding=\"UTF-8\">ogr</provider>", "<provider encoding=\"UTF-8\">" + f.provider + "</provider>" );
    test::writeFile( dir.filePath( "changed.ttkgp" ), changed.toUtf8() );
    // The prompter is reset each round, so the counts checked belong to this form alone, and the
    // single answer is again a refusal.
    prompter.questions.clear();
    prompter.informations.clear();
    prompter.confirmAnswers.clear();
    prompter.confirmAnswers << false;
    map.open_map( dir.filePath( "changed.ttkgp" ) );
    EXPECT_EQ( prompter.questions.size(), f.asked ? 1 : 0 );
    // Waits 300 ms for a connection; none may arrive, whether the form was asked about or not.
    EXPECT_FALSE( server.waitForNewConnection( 300 ) ) << "a request reached the server";
    if ( !f.asked )
    {
      ASSERT_EQ( map.layers().size(), 1 );
      EXPECT_TRUE( map.layers().first()->isValid() );
    }
    else
    {
      // Kept in the map, reading nothing.
      ASSERT_EQ( map.layers().size(), 1 );
      // An asked form keeps its layer in the map, marked not loaded and invalid.
      EXPECT_TRUE( map.isNotLoaded( map.layers().first() ) );
      EXPECT_FALSE( map.layers().first()->isValid() );
    }
  }
  // Clears the option, so later tests use GDAL's default timeout.
  CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", nullptr );
}

// The relative paths of a stored map belong to the folder of the file that
// stored it, not to wherever it is read from.
TEST_F( MapFaults, RelativePathsAreReadAgainstTheirOwnFolder )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( copyShapefile( dir.path() ) ), MapDocument::AddStatus::Added );
  const QString saved = dir.filePath( "map.ttkgp" );
  map.save( saved );
  QString text = QString::fromUtf8( test::readFile( saved ) );
  // The stored path becomes "./parcels.shp", and the copy is put in another folder where no
  // parcels file exists.
  text.replace( dir.filePath( "parcels.shp" ), "./parcels.shp" );
  QTemporaryDir elsewhere;
  test::writeFile( elsewhere.filePath( "copy.ttkgp" ), text.toUtf8() );
  // The second argument names the folder the relative paths are read against. The layer resolves
  // there, and no question is asked, since it is a local file.
  ASSERT_TRUE( map.open_map( elsewhere.filePath( "copy.ttkgp" ), dir.path() ) );
  ASSERT_EQ( map.layers().size(), 1 );
  EXPECT_TRUE( map.layers().first()->isValid() );
  EXPECT_TRUE( prompter.questions.isEmpty() );
}

TEST_F( MapFaults, AMapWhoseFileWasDamagedSinceLeavesItOut )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  const QString shp = copyShapefile( dir.path() );
  ASSERT_EQ( map.add_layer( shp ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
  const QString saved = dir.filePath( "map.ttkgp" );
  map.save( saved );
  // The shapefile is damaged after the map was saved.
  truncate( shp, 300 );

  ASSERT_TRUE( map.open_map( saved ) );
  // The map still opens with the other layer. One information message names the left-out file and
  // the reader's reason.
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
  // A one-feature GML point layer in EPSG:2180, written with no .gfs beside it.
  test::writeFile( dir.filePath( "wells.gml" ),
                   "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                   "<ogr:FeatureCollection xmlns:ogr=\"http://ogr.maptools.org/\" xmlns:gml=\"http://www.opengis.net/gml\">\n"
                   "<gml:featureMember><ogr:wells fid=\"wells.0\"><ogr:geometryProperty><gml:Point srsName=\"EPSG:2180\">"
                   "<gml:coordinates>500100,250100</gml:coordinates></gml:Point></ogr:geometryProperty>"
                   "<ogr:ID>1</ogr:ID></ogr:wells></gml:featureMember>\n"
                   "</ogr:FeatureCollection>\n" );
  // The folder listing before anything is read, compared at the end.
  const QStringList before = QDir( dir.path() ).entryList( QDir::Files );
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( dir.filePath( "ortho.tif" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( dir.filePath( "wells.gml" ) ), MapDocument::AddStatus::Added );
  // layers() lists the last added first, so this is the GML, which has one feature.
  EXPECT_EQ( qobject_cast<QgsVectorLayer *>( map.layers().first() )->featureCount(), 1 );

  // Draws every layer over the whole map into a 64×64 image and waits for it to finish, so reading
  // and drawing have both run before the folder is checked.
  QgsMapSettings settings;
  settings.setLayers( map.layers() );
  settings.setDestinationCrs( project.crs() );
  settings.setExtent( map.fullExtent() );
  settings.setOutputSize( QSize( 64, 64 ) );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  // Clearing the map removes its layers before the folder is listed again.
  map.clear();
  EXPECT_EQ( QDir( dir.path() ).entryList( QDir::Files ), before );
}

} // namespace
