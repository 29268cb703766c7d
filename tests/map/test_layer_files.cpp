// Layer files from elsewhere, round two: collections and mixed kinds of
// geometry shown kind by kind, layers in a system whose area they don't lie
// in, damaged pictures, GDAL's syntax errors put in plain words, and
// nothing written beside the files read.
#include "map/CollectionLayers.h"
#include "base/GdalErrorCapture.h"
#include "map/LayerPlacement.h"
#include "map/MapDocument.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <qgslayertree.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmapsettings.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <cmath>

using namespace vermo;
using vermo::test::fixture;

namespace {

// One placemark holds a point and, inside a nested MultiGeometry, a line. The other holds a plain
// point. Split by kind, this gives two point features and one line feature.
const char *const kKmlCollections =
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
  "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
  "<Placemark><name>well and ditch</name><MultiGeometry><Point><coordinates>18.5,50.5</coordinates></Point>\n"
  "<MultiGeometry><LineString><coordinates>18.5,50.5 18.6,50.6</coordinates></LineString></MultiGeometry></MultiGeometry></Placemark>\n"
  "<Placemark><name>well</name><Point><coordinates>18.7,50.7</coordinates></Point></Placemark>\n"
  "</Document></kml>\n";

// One feature's collection holds a point, a polygon and a nested collection with a second polygon.
// The areas layer therefore gets one feature of two parts: both polygons, the nested one included.
const char *const kGeoJsonCollection =
  "{\"type\":\"FeatureCollection\",\"features\":[\n"
  "{\"type\":\"Feature\",\"properties\":{\"name\":\"parcel with stone\"},\"geometry\":{\"type\":\"GeometryCollection\",\"geometries\":["
  "{\"type\":\"Point\",\"coordinates\":[18.5,50.5]},"
  "{\"type\":\"Polygon\",\"coordinates\":[[[18.5,50.5],[18.6,50.5],[18.6,50.6],[18.5,50.5]]]},"
  "{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"Polygon\",\"coordinates\":[[[18.7,50.5],[18.8,50.5],[18.8,50.6],[18.7,50.5]]]}]}]}}\n"
  "]}\n";

// Points and lines in one GeoJSON layer, no collection.
const char *const kGeoJsonMixed =
  "{\"type\":\"FeatureCollection\",\"features\":[\n"
  "{\"type\":\"Feature\",\"properties\":{\"name\":\"a\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[18.5,50.5]}},\n"
  "{\"type\":\"Feature\",\"properties\":{\"name\":\"b\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[18.5,50.5],[18.6,50.6]]}}\n"
  "]}\n";

// A GeoPackage table of type GEOMETRYCOLLECTION with one member of each kind.
void writeCollectionGeoPackage( const QString &path )
{
  // Written through GDAL's C API as a layer typed as a geometry collection in EPSG:2180. Its one
  // feature, named mixed, holds a point, a line and a polygon, one of each kind.
  GDALDriverH driver = GDALGetDriverByName( "GPKG" );
  GDALDatasetH ds = GDALCreate( driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
  ASSERT_NE( ds, nullptr );
  OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
  OSRImportFromEPSG( srs, 2180 );
  OGRLayerH layer = GDALDatasetCreateLayer( ds, "survey", srs, wkbGeometryCollection, nullptr );
  OSRDestroySpatialReference( srs );
  OGRFieldDefnH field = OGR_Fld_Create( "name", OFTString );
  OGR_L_CreateField( layer, field, TRUE );
  OGR_Fld_Destroy( field );
  OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
  OGR_F_SetFieldString( f, 0, "mixed" );
  OGRGeometryH g = nullptr;
  // The text sits in a writable array because OGR_G_CreateFromWkt takes a char ** and moves it
  // past what it parsed.
  char wkt[] = "GEOMETRYCOLLECTION (POINT (500000 250000),LINESTRING (500000 250000,500100 250100),"
               "POLYGON ((500000 250000,500100 250000,500100 250100,500000 250000)))";
  char *text = wkt;
  OGR_G_CreateFromWkt( &text, nullptr, &g );
  // The Directly variant hands g to the feature, so destroying the feature also frees the
  // geometry.
  OGR_F_SetGeometryDirectly( f, g );
  EXPECT_EQ( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
  OGR_F_Destroy( f );
  // Closing the dataset writes the GeoPackage out before any test opens it.
  GDALClose( ds );
}

// Each test gets a fresh project, a scripted prompter that records errors and informations instead
// of showing them, a map document built over both, and a temporary folder. map is declared after
// project and prompter because its initialiser uses them.
class LayerFiles : public ::testing::Test
{
  protected:
    ScriptedPrompter prompter;
    QgsProject project;
    MapDocument map { project, prompter };
    QTemporaryDir dir;

    void chooseSystem( int epsg )
    {
      // The chooser ignores both arguments and returns epsg, so every request for a coordinate
      // system while adding a layer gets this answer without a prompt.
      map.setCrsChooser( [epsg]( int, const QString & ) { return epsg; } );
    }
};

TEST_F( LayerFiles, CollectionsAndMixedKindsAreShownKindByKind )
{
  writeCollectionGeoPackage( dir.filePath( "survey.gpkg" ) );
  test::writeFile( dir.filePath( "placemarks.kml" ), kKmlCollections );
  test::writeFile( dir.filePath( "parcel.geojson" ), kGeoJsonCollection );
  test::writeFile( dir.filePath( "mixed.geojson" ), kGeoJsonMixed );
  struct Case
  {
      const char *file;
      int epsg;
      // layer name -> feature count, parts in the first feature
      QList<std::tuple<QString, QgsWkbTypes::GeometryType, int, int>> layers;
  };
  // Each tuple holds a layer name, geometry kind, feature count and number of parts in the first
  // feature. The layers are listed in name order because the names taken from the map are sorted
  // before comparison.
  const Case cases[] = {
    { "placemarks.kml", 4326,
      { { "placemarks.kml - points", QgsWkbTypes::PointGeometry, 2, 1 }, { "placemarks.kml - lines", QgsWkbTypes::LineGeometry, 1, 1 } } },
    { "parcel.geojson", 4326, { { "parcel.geojson - areas", QgsWkbTypes::PolygonGeometry, 1, 2 }, { "parcel.geojson - points", QgsWkbTypes::PointGeometry, 1, 1 } } },
    { "survey.gpkg", 2180,
      { { "survey.gpkg - areas", QgsWkbTypes::PolygonGeometry, 1, 1 }, { "survey.gpkg - lines", QgsWkbTypes::LineGeometry, 1, 1 },
        { "survey.gpkg - points", QgsWkbTypes::PointGeometry, 1, 1 } } },
    { "mixed.geojson", 4326, { { "mixed.geojson - lines", QgsWkbTypes::LineGeometry, 1, 1 }, { "mixed.geojson - points", QgsWkbTypes::PointGeometry, 1, 1 } } },
  };
  for ( const Case &c : cases )
  {
    // Clearing between cases keeps the previous file's layers out of the names counted.
    map.clear();
    chooseSystem( c.epsg );
    ASSERT_EQ( map.add_layer( dir.filePath( c.file ) ), MapDocument::AddStatus::Added ) << c.file;
    QStringList names;
    for ( QgsVectorLayer *l : map.vectorLayers() )
      names << l->name();
    names.sort();
    ASSERT_EQ( names.size(), c.layers.size() ) << c.file << ": " << names.join( ", " ).toStdString();
    // Each expected layer is looked up by name, so a layer that is missing reports which names the
    // map holds.
    for ( const auto &[name, kind, count, parts] : c.layers )
    {
      QgsVectorLayer *layer = map.vectorLayer( name );
      ASSERT_NE( layer, nullptr ) << name.toStdString() << " among " << names.join( ", " ).toStdString();
      EXPECT_EQ( layer->geometryType(), kind ) << name.toStdString();
      EXPECT_EQ( layer->featureCount(), count ) << name.toStdString();
      EXPECT_EQ( layer->crs().authid(), QStringLiteral( "EPSG:%1" ).arg( c.epsg ) ) << name.toStdString();
      QgsFeature first;
      layer->getFeatures().nextFeature( first );
      // For parcel.geojson the areas layer's first feature has 2 parts, the polygon and the one
      // from the nested collection. Every other case has 1.
      EXPECT_EQ( first.geometry().constGet()->partCount(), parts ) << name.toStdString();
      // A non-null first attribute shows that the source feature's fields followed its members
      // into each kind layer.
      EXPECT_FALSE( first.attribute( 0 ).isNull() ) << name.toStdString();
      // A checkbox in the legend and a symbol to draw it with.
      EXPECT_NE( layer->renderer(), nullptr ) << name.toStdString();
    }

    // The saved map brings the members back from the file.
    const QString saved = dir.filePath( "map.ttkgp" );
    // Saving and reopening must rebuild each kind layer from the file with the same count and
    // system, not merely keep the names.
    map.save( saved );
    ASSERT_TRUE( map.open_map( saved ) ) << c.file;
    for ( const auto &[name, kind, count, parts] : c.layers )
    {
      QgsVectorLayer *layer = map.vectorLayer( name );
      ASSERT_NE( layer, nullptr ) << name.toStdString();
      EXPECT_EQ( layer->featureCount(), count ) << "restored " << name.toStdString();
      EXPECT_EQ( layer->crs().authid(), QStringLiteral( "EPSG:%1" ).arg( c.epsg ) ) << "restored " << name.toStdString();
    }
  }
  // Across all four files, splitting by kind must have raised no error and no information.
  EXPECT_TRUE( prompter.errors.isEmpty() ) << prompter.errors.join( '|' ).toStdString();
  EXPECT_TRUE( prompter.informations.isEmpty() ) << prompter.informations.join( '|' ).toStdString();
}

TEST_F( LayerFiles, ARestoredCollectionWhoseFileIsGoneStaysUnavailable )
{
  test::writeFile( dir.filePath( "placemarks.kml" ), kKmlCollections );
  chooseSystem( 4326 );
  ASSERT_EQ( map.add_layer( dir.filePath( "placemarks.kml" ) ), MapDocument::AddStatus::Added );
  const QString saved = dir.filePath( "map.ttkgp" );
  map.save( saved );
  // The file is removed after saving, so reopening finds its layers' source missing.
  QFile::remove( dir.filePath( "placemarks.kml" ) );
  // The KML gives a points layer and a lines layer; both must come back, each marked unavailable.
  const int layers = map.layers().size();
  ASSERT_TRUE( map.open_map( saved ) );
  EXPECT_EQ( map.layers().size(), layers );
  EXPECT_EQ( map.unavailableLayers().size(), layers );
  // Both layers come from one file, so a single information lists that one path.
  ASSERT_EQ( prompter.informations.size(), 1 );
  EXPECT_TRUE( prompter.informations[0].startsWith( "These map files were not found; their layers are kept" ) )
    << prompter.informations[0].toStdString();
  // The message ends with a colon, a \r line break and the missing file's path in native
  // separators.
  EXPECT_TRUE( prompter.informations[0].endsWith( ":\r" + QDir::toNativeSeparators( dir.filePath( "placemarks.kml" ) ) ) )
    << prompter.informations[0].toStdString();
}

// Parcels of zone 6 of the 2000 system (EPSG 2177), near 50.5 N 18.3 E.
QByteArray zone6Parcels()
{
  // An easting beginning with 6 places these parcels in zone 6 of the 2000 system, per the comment
  // above.
  return "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"nr\":\"12/3\"},"
         "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[6521000,5596000],[6521100,5596000],[6521100,5596080],[6521000,5596000]]]}}]}\n";
}

TEST_F( LayerFiles, ALayerOutsideItsSystemsAreaIsNamedWithTheSystemsThatHoldIt )
{
  test::writeFile( dir.filePath( "parcels.geojson" ), zone6Parcels() );
  struct Case
  {
      int chosen;
      bool warned;
  };
  // Choosing 2180 or 2176 must warn; choosing 2177, the zone that holds the coordinates, must not.
  for ( const Case c : { Case { 2180, true }, Case { 2177, false }, Case { 2176, true } } )
  {
    map.clear();
    prompter.informations.clear();
    chooseSystem( c.chosen );
    ASSERT_EQ( map.add_layer( dir.filePath( "parcels.geojson" ) ), MapDocument::AddStatus::Added ) << c.chosen;
    ASSERT_EQ( prompter.informations.size(), c.warned ? 1 : 0 ) << c.chosen;
    // The project-wide check agrees with the warning: empty exactly when no information was
    // raised.
    EXPECT_EQ( LayerPlacement::problemInWgs84( project ).isEmpty(), !c.warned ) << c.chosen;
    if ( !c.warned )
      continue;
    const QString warning = prompter.informations[0];
    // The warning names the file, the chosen system and the layer's extent to two decimals, in
    // that order.
    EXPECT_TRUE( warning.startsWith( QStringLiteral( "The coordinates of %1 don't lie in the system EPSG:%2 "
                                                     "(extent 6521000.00, 5596000.00 to 6521100.00, 5596080.00): " )
                                       .arg( QDir::toNativeSeparators( dir.filePath( "parcels.geojson" ) ) )
                                       .arg( c.chosen ) ) )
      << warning.toStdString();
    // After a \r it lists each system whose area holds the extent, here only EPSG:2177 with its
    // name.
    EXPECT_TRUE( warning.endsWith( "\rThe coordinates would lie in: EPSG:2177 ETRF2000-PL / CS2000/18" ) ) << warning.toStdString();
  }
  // The parcels' extent fits only one system, so the list has exactly one entry.
  EXPECT_EQ( LayerPlacement::systemsHolding( QgsRectangle( 6521000, 5596000, 6521100, 5596080 ) ), QList<int> { 2177 } );
  // 1992 coordinates in Warsaw; a zone-prefixed easting no system holds.
  EXPECT_EQ( LayerPlacement::systemsHolding( QgsRectangle( 637000, 486000, 638000, 487000 ) ).first(), 2180 );
  // These values are far beyond any system's area, so the list is empty.
  EXPECT_TRUE( LayerPlacement::systemsHolding( QgsRectangle( 7450000000, 5800000000, 7450000100, 5800000050 ) ).isEmpty() );
}

TEST_F( LayerFiles, ADamagedPictureIsRefusedWithWhereItIsDamaged )
{
  // A good tiled picture in EPSG:2180 is added first. A copy with one tile damaged must then be
  // refused.
  test::writeTiledTiff( dir.filePath( "ortho.tif" ), 2180, { 500000, 1, 0, 250032, 0, -1 }, 64, 32 );
  QFile::copy( dir.filePath( "ortho.tif" ), dir.filePath( "damaged.tif" ) );
  test::damageOneTile( dir.filePath( "damaged.tif" ) );
  chooseSystem( 2180 );
  ASSERT_EQ( map.add_layer( dir.filePath( "ortho.tif" ) ), MapDocument::AddStatus::Added );
  // The damaged copy fails while the good one stays, leaving one layer.
  EXPECT_EQ( map.add_layer( dir.filePath( "damaged.tif" ) ), MapDocument::AddStatus::Failed );
  // The error text is a header line, a \r, and the reason with the pixel row near the damage.
  EXPECT_EQ( prompter.errors, QStringList( "File can't be open\rThe file is damaged: the picture can't be read near pixel row 17" ) );
  EXPECT_EQ( map.layers().size(), 1 );
}

TEST_F( LayerFiles, AWorldPictureReachingPastTheWorldByHalfAPixelLiesInItsSystem )
{
  // 0.7 degree pixels whose centres run from -179.65 to 179.65 and -89.65 to 89.65.
  test::writeTiledTiff( dir.filePath( "world.tif" ), 4326, { -180.35, 0.7, 0, 90.35, 0, -0.7 }, 516, 259 );
  // The picture is in 4326 and its edges reach slightly past the world's bounds. Neither a 4326
  // nor a 2180 map may warn about its placement.
  for ( const int mapSystem : { 4326, 2180 } )
  {
    map.clear();
    // setEpsg sets the map's own system; the chooser answers for the picture.
    map.setEpsg( mapSystem );
    chooseSystem( 4326 );
    ASSERT_EQ( map.add_layer( dir.filePath( "world.tif" ) ), MapDocument::AddStatus::Added );
    EXPECT_TRUE( prompter.informations.isEmpty() ) << mapSystem << ": " << prompter.informations.join( '|' ).toStdString();
    EXPECT_TRUE( LayerPlacement::problemInWgs84( project ).isEmpty() ) << mapSystem;
  }
}

// userText turns GDAL's wording into the user's wording. Through the pointer it reports whether it
// recognised the message. An unrecognised message is passed on unchanged.
TEST( GdalErrorCaptureWords, SyntaxErrorsSayWhere )
{
  struct Case { const char *gdal, *user; bool explained; };
  const Case cases[] = {
    { "ERROR parsing kml cut.kml :no element found on line 35 at offset 0", "The file is cut short at line 35", true },
    { "ERROR parsing kml cut.kml :unclosed token on line 3 at offset 201", "The file is cut short at line 3", true },
    { "XML parsing of GML file failed : no element found at line 7, column 0", "The file is cut short at line 7", true },
    { "At line 1, character 6001: Unterminated array", "The file is cut short at line 1", true },
    { "At line 4, character 12: Unexpected character", "The file is damaged at line 4", true },
    { "XML parsing of KML file failed : mismatched tag at line 9, column 3", "The file is damaged at line 9", true },
    { "ERROR parsing kml bad.kml :Invalid root element", "The file is damaged: Invalid root element", true },
    { "Cannot UnreadValue(), likely due to a previous long line", "A line of the file is too long to be read", true },
    { "./ogr/ogrsf_frmts/dxf/ogrdxflayer.cpp, 3367: error at line 149 of a.dxf", "The drawing is damaged near line 149", true },
    { "ogrshapelayer.cpp, 12: Error in fread()", "Error in fread()", false },
  };
  for ( const Case &c : cases )
  {
    // explained starts as the opposite of the expected value, so each check shows that userText
    // set it.
    bool explained = !c.explained;
    EXPECT_EQ( GdalErrorCapture::userText( c.gdal, &explained ), QString( c.user ) ) << c.gdal;
    EXPECT_EQ( explained, c.explained ) << c.gdal;
  }
}

TEST_F( LayerFiles, FilesCutShortAreRefusedSayingWhere )
{
  QByteArray longLine = "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                        "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
  for ( int i = 0; i < 600; ++i )
    longLine += QByteArray( i ? "," : "" ) + "[18.5,50.5]";
  test::writeFile( dir.filePath( "cut.geojson" ), longLine );
  test::writeFile( dir.filePath( "cut.kml" ), QByteArray( kKmlCollections ).left( 250 ) );
  chooseSystem( 4326 );
  EXPECT_EQ( map.add_layer( dir.filePath( "cut.geojson" ) ), MapDocument::AddStatus::Failed );
  EXPECT_EQ( map.add_layer( dir.filePath( "cut.kml" ) ), MapDocument::AddStatus::Failed );
  // Each refusal gives one error: the header, a \r, then where the file is cut.
  EXPECT_EQ( prompter.errors, ( QStringList { "File can't be open\rThe file is cut short at line 1",
                                              "File can't be open\rThe file is cut short at line 4" } ) );
}

// Every kind of layer file the tests use, plus the ones whose drivers keep
// files of their own (GML's schema, NAS and CityGML named .xml, VFK's
// database), read, drawn and saved as a map from a read-only folder.
TEST_F( LayerFiles, NothingIsWrittenBesideFilesInAReadOnlyFolder )
{
  const QString folder = dir.filePath( "ro" );
  QDir().mkpath( folder );
  // Every fixture except the .py files is copied into the folder, so all kinds of layer file the
  // tests use are present.
  for ( QDirIterator it( fixture( "map" ), QDir::Files ); it.hasNext(); )
  {
    it.next();
    if ( it.fileName().endsWith( ".py" ) )
      continue;
    QFile::copy( it.filePath(), folder + '/' + it.fileName() );
  }
  writeCollectionGeoPackage( folder + "/survey.gpkg" );
  test::writeFile( folder + "/placemarks.kml", kKmlCollections );
  test::writeFile( folder + "/parcel.geojson", kGeoJsonCollection );
  test::writeFile( folder + "/wells.gml",
                   "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                   "<ogr:FeatureCollection xmlns:ogr=\"http://ogr.maptools.org/\" xmlns:gml=\"http://www.opengis.net/gml\">\n"
                   "<gml:featureMember><ogr:wells fid=\"wells.0\"><ogr:geometryProperty><gml:Point srsName=\"EPSG:2180\">"
                   "<gml:coordinates>500100,250100</gml:coordinates></gml:Point></ogr:geometryProperty>"
                   "<ogr:ID>1</ogr:ID></ogr:wells></gml:featureMember>\n"
                   "</ogr:FeatureCollection>\n" );
  test::writeFile( folder + "/cadastre.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<AX_Bestandsdatenauszug xmlns=\"http://www.adv-online.de/namespaces/adv/gid/6.0\" "
                   "xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:schemaLocation=\"http://www.adv-online.de/namespaces/adv/gid/6.0 NAS-Operationen.xsd\">\n"
                   "<enthaelt><wfs:FeatureCollection><gml:featureMember><AX_Flurstueck gml:id=\"F1\"><position>"
                   "<gml:Point srsName=\"EPSG:2180\"><gml:pos>500000 250000</gml:pos></gml:Point></position>"
                   "<kennzeichen>12/3</kennzeichen></AX_Flurstueck></gml:featureMember></wfs:FeatureCollection></enthaelt>\n"
                   "</AX_Bestandsdatenauszug>\n" );
  test::writeFile( folder + "/buildings.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<core:CityModel xmlns:core=\"http://www.opengis.net/citygml/2.0\" "
                   "xmlns:bldg=\"http://www.opengis.net/citygml/building/2.0\" xmlns:gml=\"http://www.opengis.net/gml\">\n"
                   "<core:cityObjectMember><bldg:Building gml:id=\"B1\"><bldg:measuredHeight uom=\"m\">5</bldg:measuredHeight>"
                   "<bldg:lod0FootPrint><gml:MultiSurface srsName=\"EPSG:2180\"><gml:surfaceMember><gml:Polygon><gml:exterior>"
                   "<gml:LinearRing><gml:posList srsDimension=\"2\">500000 250000 500010 250000 500010 250010 500000 250000</gml:posList>"
                   "</gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember></gml:MultiSurface></bldg:lod0FootPrint>"
                   "</bldg:Building></core:cityObjectMember>\n"
                   "</core:CityModel>\n" );
  test::writeFile( folder + "/points.vfk",
                   "&HVERZE;\"5.1\"\r\n&HCODEPAGE;\"WE8ISO8859P2\"\r\n"
                   "&BSOBR;ID N30;STAV_DAT N2;KATUZE_KOD N6;CISLO_ZPMZ N5;CISLO_TL N4;CISLO_BODU N12;UPLNE_CISLO N12;"
                   "SOURADNICE_Y N10.2;SOURADNICE_X N10.2;KODCHB_KOD N2\r\n"
                   "&DSOBR;1;0;600001;1;;1;1;750000.00;1050000.00;3\r\n"
                   "&DSOBR;2;0;600001;1;;2;2;750010.00;1050000.00;3\r\n&K\r\n" );
  // The listing includes hidden files and is sorted by name, so any file a driver adds, hidden or
  // not, shows in the final comparison.
  const QStringList before = QDir( folder ).entryList( QDir::Files | QDir::Hidden, QDir::Name );
  // Root ignores the permissions; the folder's listing is what tells.
  QFile::setPermissions( folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup );

  chooseSystem( 2180 );
  QStringList added;
  for ( const QString &name : before )
  {
    const QString path = folder + '/' + name;
    // Shapefile sidecars open through their .shp. Adding them separately would only add failed
    // attempts.
    if ( name.endsWith( ".dbf" ) || name.endsWith( ".shx" ) || name.endsWith( ".prj" ) || name.endsWith( ".cpg" ) )
      continue; // parts of the shapefile
    if ( map.add_layer( path ) == MapDocument::AddStatus::Added )
      added << name;
  }
  // Other files may be refused without failing the test, but each of these kinds must have been
  // added.
  for ( const char *kind : { "buildings.xml", "cadastre.xml", "points.vfk", "wells.gml", "survey.gpkg", "ortho.tif", "parcels.shp", "plan.dxf" } )
    EXPECT_TRUE( added.contains( kind ) ) << kind << " not added: " << prompter.errors.join( '|' ).toStdString();

  // Drawing all layers into a small image over the area near the data gives drivers the chance to
  // write files of their own during rendering.
  QgsMapSettings settings;
  settings.setLayers( map.layers() );
  settings.setDestinationCrs( project.crs() );
  settings.setExtent( QgsRectangle( 499000, 249000, 501000, 251000 ) );
  settings.setOutputSize( QSize( 64, 64 ) );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  // The map is saved outside the read-only folder, reopened, then cleared, so reading and saving
  // both run before the folder is listed again.
  map.save( dir.filePath( "map.ttkgp" ) );
  ASSERT_TRUE( map.open_map( dir.filePath( "map.ttkgp" ) ) );
  map.clear();

  EXPECT_EQ( QDir( folder ).entryList( QDir::Files | QDir::Hidden, QDir::Name ), before );
  // Write access comes back so the temporary folder can be removed.
  QFile::setPermissions( folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
}

} // namespace
