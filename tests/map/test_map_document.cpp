// The window-free map: adding layers with the first-layer rule, bad files,
// map projects saved and reopened, the search and the hit test.
#include "map/DxfLayers.h"
#include "map/FeatureLabel.h"
#include "map/FeatureSearch.h"
#include "map/LayerFileTypes.h"
#include "map/MapDocument.h"
#include "map/MapError.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QTextStream>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <cpl_conv.h>

#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgspallabeling.h>
#include <qgsvectorlayerlabeling.h>
#include <qgscoordinatetransform.h>
#include <qgsmarkersymbol.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using vermo::test::fixture;

namespace {

// Collects the layer names in the order map.layers() returns them. The tests compare this list to
// check top-to-bottom order: after adding parcels and then wells, the list reads wells first.
QStringList layerNames( const MapDocument &map )
{
  QStringList names;
  for ( QgsMapLayer *l : map.layers() )
    names << l->name();
  return names;
}

// Copies the shapefile parcels.* into \a dir and returns the .shp path.
QString copyShapefile( const QString &dir, const QString &base = "parcels" )
{
  // QFile::copy returns false for a fixture part that is missing, and that result is ignored.
  // Copying under a new base name such as "cut" lets a test damage or move the copy without
  // touching the shared fixture.
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir + '/' + base + '.' + ext );
  return dir + '/' + base + ".shp";
}

// Each test gets a fresh project, prompter, map and temporary folder. The map is built from the
// project and the prompter, so it has to be declared after them, because members are initialized
// in declaration order.
class MapDocumentTest : public ::testing::Test
{
  protected:
    // Stands in for dialogs: the tests read the messages the map would show from its errors and
    // informations lists.
    ScriptedPrompter prompter;
    QgsProject project;
    MapDocument map { project, prompter };
    // The folder and its contents are deleted when the test ends, so the files a test writes into
    // it don't carry over to other tests.
    QTemporaryDir dir;
};

TEST_F( MapDocumentTest, FirstLayerGivesTheSystemAndACancelledChoiceAddsNothing )
{
  QList<int> offered;
  QStringList askedFor;
  // One answer is used per dialog, in order: 2180 for parcels, 0 for plan.dxf (which cancels that
  // add), and 4326 for wells.
  QList<int> answers { 2180, 0, 4326 };
  map.setCrsChooser( [&]( int own, const QString &file ) {
    offered << own;
    askedFor << QFileInfo( file ).fileName();
    return answers.takeFirst();
  } );
  // Only the first layer added sets the map's system, so exactly one epsgChanged signal is
  // expected across the three adds.
  int epsgSignals = 0;
  QObject::connect( &map, &MapDocument::epsgChanged, [&] { ++epsgSignals; } );

  EXPECT_EQ( map.add_layer( fixture( "map/parcels.shp" ) ), MapDocument::AddStatus::Added );
  EXPECT_EQ( map.add_layer( fixture( "map/plan.dxf" ) ), MapDocument::AddStatus::Cancelled );
  EXPECT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );

  EXPECT_EQ( offered, ( QList<int> { 2180, 0, 4326 } ) ); // each dialog starts at the layer's own code
  EXPECT_EQ( askedFor, ( QStringList { "parcels.shp", "plan.dxf", "wells.geojson" } ) ); // and names its file
  // The map's system comes from the code chosen for the first layer, 2180. The later 4326 answer
  // only sets the wells layer's own system.
  EXPECT_EQ( map.epsg(), 2180 );
  EXPECT_EQ( epsgSignals, 1 );
  // New layers go on top, so wells comes before parcels. The cancelled drawing added no layers.
  EXPECT_EQ( layerNames( map ), ( QStringList { "wells.geojson", "parcels.shp" } ) );
  EXPECT_EQ( map.layers().first()->crs().authid(), "EPSG:4326" ); // reprojected on the fly
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

TEST_F( MapDocumentTest, ChosenSystemReplacesTheLayersOwnAndMarkersGetSize3 )
{
  // Because the map's system is set first, the chooser's 2180 only replaces the layer's own
  // system, and the map stays at 2176.
  map.setEpsg( 2176 );
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
  EXPECT_EQ( map.epsg(), 2176 );
  QgsVectorLayer *wells = map.vectorLayers().first();
  EXPECT_EQ( wells->crs().authid(), "EPSG:2180" );
  QgsRenderContext context;
  // QgsFeatureRenderer::symbols needs a render context; a default-constructed one is enough to
  // read the symbol list.
  const QgsSymbolList symbols = wells->renderer()->symbols( context );
  ASSERT_FALSE( symbols.isEmpty() );
  // The cast assumes the wells layer is a point layer, whose first symbol is a marker.
  EXPECT_DOUBLE_EQ( static_cast<QgsMarkerSymbol *>( symbols.first() )->size(), 3.0 );
}

TEST_F( MapDocumentTest, WithoutAChooserALayerKeepsItsOwnSystem )
{
  // No chooser is set, so the raster keeps its own system, and as the first layer it gives the map
  // 2180.
  ASSERT_EQ( map.add_layer( fixture( "map/ortho.tif" ) ), MapDocument::AddStatus::Added );
  EXPECT_EQ( map.epsg(), 2180 );
  EXPECT_TRUE( qobject_cast<QgsRasterLayer *>( map.layers().first() ) );
  // The extent is given in the map's system. The expected corner values are those of the fixture
  // raster.
  const QgsRectangle full = map.fullExtent();
  EXPECT_DOUBLE_EQ( full.xMinimum(), 500000 );
  EXPECT_DOUBLE_EQ( full.yMaximum(), 250400 );
}

TEST_F( MapDocumentTest, UnknownFileTypeIsSkippedSilently )
{
  const QString path = dir.filePath( "notes.qqq" );
  test::writeFile( path, "just some words\n" );
  // If the chooser is called at all, the test fails. This shows that an unknown suffix is turned
  // down before any system is asked for, and without an error message.
  map.setCrsChooser( []( int, const QString & ) -> int { ADD_FAILURE() << "asked for a system"; return 0; } );
  EXPECT_EQ( map.add_layer( path ), MapDocument::AddStatus::Skipped );
  EXPECT_FALSE( map.hasLayers() );
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

TEST_F( MapDocumentTest, AnEmptyDrawingIsAnEmptyLayerWithoutASystem )
{
  const QString path = dir.filePath( "empty.dxf" );
  // A drawing whose ENTITIES section is empty: it carries no system, so the chooser is offered 0,
  // and the layer is still added with no features.
  test::writeFile( path, "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n" );
  QList<int> offered;
  map.setCrsChooser( [&]( int own, const QString & ) { offered << own; return 2180; } );
  ASSERT_EQ( map.add_layer( path ), MapDocument::AddStatus::Added );
  EXPECT_EQ( offered, QList<int> { 0 } );
  ASSERT_EQ( map.vectorLayers().size(), 1 );
  EXPECT_EQ( map.vectorLayers().first()->featureCount(), 0 );
  EXPECT_TRUE( prompter.errors.isEmpty() );
}

// Each damaged or missing file must fail with exactly one error message. It must leave the map
// with its single parcels layer and system 2180, as they were before.
TEST_F( MapDocumentTest, BadFilesShowTheReasonAndLeaveTheMapAsItWas )
{
  ASSERT_EQ( map.add_layer( fixture( "map/parcels.shp" ) ), MapDocument::AddStatus::Added );

  const QString truncatedShp = copyShapefile( dir.path(), "cut" );
  {
    QFile f( truncatedShp );
    ASSERT_TRUE( f.open( QIODevice::ReadWrite ) );
    // Only the .shp of the copy is cut short; its .shx and .dbf stay whole.
    f.resize( 150 );
  }
  const QString corruptShp = dir.filePath( "junk.shp" );
  test::writeFile( corruptShp, QByteArray( 300, '\x7f' ) );
  const QString corruptTif = dir.filePath( "junk.tif" );
  test::writeFile( corruptTif, QByteArray( "II*\0garbage garbage garbage", 27 ) );
  const QByteArray dxf = test::readFile( fixture( "map/plan.dxf" ) );
  const QString truncatedDxf = dir.filePath( "cut.dxf" );
  // Keeps only the first third of the drawing's text, so the file ends partway through.
  test::writeFile( truncatedDxf, dxf.left( dxf.size() / 3 ) );
  const QString emptyGeoJson = dir.filePath( "empty.geojson" );
  test::writeFile( emptyGeoJson, "" );

  for ( const QString &path : { dir.filePath( "missing.shp" ), truncatedShp, corruptShp, corruptTif, truncatedDxf, emptyGeoJson } )
  {
    SCOPED_TRACE( path.toStdString() );
    // Cleared on each pass, so the size check counts only the message for the current file.
    prompter.errors.clear();
    EXPECT_EQ( map.add_layer( path ), MapDocument::AddStatus::Failed );
    ASSERT_EQ( prompter.errors.size(), 1 );
    // The message starts with a fixed heading ended by a carriage return. The next check requires
    // more text after it, which is where the reason goes.
    EXPECT_TRUE( prompter.errors.first().startsWith( "File can't be open\r" ) );
    EXPECT_GT( prompter.errors.first().size(), QString( "File can't be open\r" ).size() );
    EXPECT_EQ( layerNames( map ), QStringList { "parcels.shp" } );
    EXPECT_EQ( map.epsg(), 2180 );
  }
}

TEST_F( MapDocumentTest, OpenMapReplacesTheMapOrClosesItOnFailure )
{
  // The wells layer is discarded by the open_map that follows, which replaces the layers instead
  // of adding to them.
  map.add_layer( fixture( "map/wells.geojson" ) );
  ASSERT_TRUE( map.open_map( fixture( "map/parcels.shp" ) ) );
  EXPECT_EQ( layerNames( map ), QStringList { "parcels.shp" } );
  EXPECT_EQ( map.epsg(), 2180 );

  // A failed open does not bring back the previous map: it reports one error and leaves no layers
  // and system 0.
  EXPECT_FALSE( map.open_map( dir.filePath( "nothing.shp" ) ) );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors.first().startsWith( "File can't be open\r" ) );
  EXPECT_FALSE( map.hasLayers() );
  EXPECT_EQ( map.epsg(), 0 );
}

TEST_F( MapDocumentTest, SavedMapReopensWithLayersSystemsStylesOrderVisibilityAndExtent )
{
  // Keeps a layer's own code and falls back to 2180 only when the file has none (own is 0).
  map.setCrsChooser( []( int own, const QString & ) { return own ? own : 2180; } );
  ASSERT_EQ( map.add_layer( fixture( "map/parcels.shp" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( fixture( "map/plan.dxf" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( fixture( "map/wells.geojson" ) ), MapDocument::AddStatus::Added );
  const QStringList names = layerNames( map );
  ASSERT_EQ( names.size(), 6 ); // the drawing: NAMES, PARCELS as lines and areas, ROADS
  // Unchecks only the parcels entry in the legend, to show that visibility is stored in the saved
  // map.
  project.layerTreeRoot()->findLayer( map.vectorLayer( "parcels.shp" ) )->setItemVisibilityChecked( false );
  const QgsRectangle extent( 500010, 250020, 500110, 250070 );
  map.setVisibleExtent( extent );

  const QString path = dir.filePath( "map.ttkgp" );
  map.save( path );
  // Saving twice to the same path and then listing the folder shows that an overwrite leaves
  // exactly one file.
  map.save( path ); // again over the first: no backup or side files
  EXPECT_EQ( QDir( dir.path() ).entryList( QDir::Files ), QStringList { "map.ttkgp" } );
  // A folder that can't be written to raises MapError instead of failing quietly.
  EXPECT_THROW( map.save( dir.filePath( "no/such/folder/map.ttkgp" ) ), MapError );
  const QByteArray text = test::readFile( path );
  EXPECT_TRUE( text.startsWith( "<!DOCTYPE qgis" ) ); // project text, not zipped
  EXPECT_TRUE( text.contains( fixture( "map/parcels.shp" ).toUtf8() ) ); // absolute path

  // The map is cleared and then reopened into a separate project, so nothing from the first map
  // can be what the checks see.
  map.clear();
  QgsProject other;
  MapDocument reopened( other, prompter );
  ASSERT_TRUE( reopened.open_map( path ) );
  EXPECT_EQ( layerNames( reopened ), names );
  EXPECT_EQ( reopened.epsg(), 2180 );
  EXPECT_EQ( reopened.vectorLayer( "wells.geojson" )->crs().authid(), "EPSG:4326" );
  EXPECT_FALSE( other.layerTreeRoot()->findLayer( reopened.vectorLayer( "parcels.shp" ) )->isVisible() );
  EXPECT_TRUE( other.layerTreeRoot()->findLayer( reopened.vectorLayer( "wells.geojson" ) )->isVisible() );
  // The 1e-6 tolerance allows for rounding when the extent is written to and read back from the
  // project text.
  EXPECT_NEAR( reopened.visibleExtent().xMinimum(), extent.xMinimum(), 1e-6 );
  EXPECT_NEAR( reopened.visibleExtent().yMaximum(), extent.yMaximum(), 1e-6 );
  // Every source file still exists, so no missing-file message should appear.
  EXPECT_TRUE( prompter.informations.isEmpty() );

  // The drawing's layers come back with their features, fields and style.
  int texts = 0;
  for ( QgsVectorLayer *l : reopened.vectorLayers() )
  {
    // Only layers made from the drawing carry the DXF_ fields checked below.
    if ( !DxfLayers::isDxfLayer( l ) )
      continue;
    EXPECT_GT( l->featureCount(), 0 ) << l->name().toStdString();
    EXPECT_EQ( l->crs().authid(), "EPSG:2180" );
    EXPECT_EQ( l->renderer()->type(), "singleSymbol" );
    QgsFeatureIterator it = l->getFeatures();
    QgsFeature f;
    while ( it.nextFeature( f ) )
      if ( f.attribute( "DXF_TYPE" ).toString() == "TEXT" && f.attribute( "DXF_LABEL" ).toString() == "Ulica Polna" )
      {
        // Counts matching text features across all the drawing's layers. Exactly one means the
        // text was neither lost nor duplicated.
        ++texts;
        EXPECT_EQ( f.attribute( "DXF_COLOR" ).toInt(), 1 );
        EXPECT_DOUBLE_EQ( f.attribute( "DXF_LABEL_HEIGHT" ).toDouble(), 3.0 );
        EXPECT_DOUBLE_EQ( f.attribute( "DXF_LABEL_ANGLE" ).toDouble(), 90.0 );
      }
  }
  EXPECT_EQ( texts, 1 );
}

// The <maplayer> element of the layer named \a name in the map project at \a path, without its id.
QString layerElement( const QString &path, const QString &name )
{
  // The result is empty when the file can't be read or parsed, when no layer has that name, or
  // when that layer has no renderer-v2 child. Otherwise it joins the datasource text and the
  // renderer written with indent 0. Any other part of the element, such as the id, is left out, so
  // two saves can be compared as plain strings.
  QDomDocument doc;
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) || !doc.setContent( &file ) )
    return QString();
  // elementsByTagName searches the whole document at any depth. The first layer whose name matches
  // is the one used.
  const QDomNodeList layers = doc.elementsByTagName( "maplayer" );
  for ( int i = 0; i < layers.size(); ++i )
  {
    QDomElement e = layers.at( i ).toElement();
    if ( e.firstChildElement( "layername" ).text() == name )
      return e.firstChildElement( "renderer-v2" ).isNull() ? QString() : [&] {
        QString text;
        QTextStream out( &text );
        e.firstChildElement( "renderer-v2" ).save( out, 0 );
        return e.firstChildElement( "datasource" ).text() + '\n' + text;
      }();
  }
  return QString();
}

TEST_F( MapDocumentTest, LayersOfMissingFilesStayUnavailableAndAreWrittenBackAsTheyWere )
{
  // Copies are used so that the files can later be moved away without touching the fixtures.
  const QString shp = copyShapefile( dir.path() );
  const QString dxf = dir.filePath( "gone.dxf" );
  QFile::copy( fixture( "map/plan.dxf" ), dxf );
  map.add_layer( shp );
  map.add_layer( dxf );
  map.add_layer( fixture( "map/wells.geojson" ) );
  // A style of the user's own, which the unavailable layer must keep.
  QgsRenderContext context;
  // Gives parcels a colour of the user's own. Later checks show that the style outlives the layer
  // being unavailable and being reloaded.
  map.vectorLayer( "parcels.shp" )->renderer()->symbols( context )[0]->setColor( QColor( 200, 10, 30 ) );
  const QStringList names = layerNames( map );
  const QString path = dir.filePath( "map.ttkgp" );
  map.save( path );
  // A snapshot of the parcels source and renderer as first saved, compared after the map is
  // reopened and saved again.
  const QString parcelsAsSaved = layerElement( path, "parcels.shp" );
  ASSERT_FALSE( parcelsAsSaved.isEmpty() );

  // The files go (a folder renamed): the map opens with every layer.
  QDir( dir.path() ).mkdir( "moved" );
  // Moves every part of the shapefile, and the drawing as well, so the paths stored in the saved
  // map no longer exist. The wells file stays in place.
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::rename( dir.filePath( QStringLiteral( "parcels." ) + ext ), dir.filePath( QStringLiteral( "moved/parcels." ) + ext ) );
  QFile::rename( dxf, dir.filePath( "moved/gone.dxf" ) );

  ASSERT_TRUE( map.open_map( path ) );
  EXPECT_EQ( layerNames( map ), names );
  QStringList unavailable;
  for ( QgsMapLayer *l : map.unavailableLayers() )
    unavailable << l->name();
  // Every layer except wells is unavailable: parcels plus all of the drawing's layers.
  EXPECT_EQ( unavailable.size(), names.size() - 1 );
  EXPECT_FALSE( unavailable.contains( "wells.geojson" ) );
  // Only two files are missing even though more layers are unavailable, because all the drawing's
  // layers share one file.
  EXPECT_EQ( map.missingFiles().size(), 2 );
  ASSERT_EQ( prompter.informations.size(), 1 ); // one message for all of them
  // The single message names the shapefile by its full path in native separators.
  EXPECT_TRUE( prompter.informations.first().contains( QDir::toNativeSeparators( shp ) ) );
  EXPECT_TRUE( prompter.informations.first().contains( "gone.dxf" ) );
  // An unavailable layer still reports the path it was saved with.
  EXPECT_EQ( MapDocument::layerFile( map.vectorLayer( "parcels.shp" ) ), shp );
  // They draw nothing and widen nothing.
  const QgsRectangle wells = map.vectorLayer( "wells.geojson" )->extent();
  // The full extent is as wide as the wells extent transformed into the map's system, so the
  // unavailable layers add nothing to it.
  EXPECT_NEAR( map.fullExtent().width(), QgsCoordinateTransform( map.vectorLayer( "wells.geojson" )->crs(), project.crs(), &project )
                                           .transformBoundingBox( wells ).width(), 1e-6 );

  // Saved again as they are: written back unchanged, source and style.
  const QString again = dir.filePath( "again.ttkgp" );
  map.save( again );
  // Saving an unavailable layer again writes back its datasource and renderer exactly as they were
  // first saved.
  EXPECT_EQ( layerElement( again, "parcels.shp" ), parcelsAsSaved );
  {
    // This block is scoped, so the second project and map are destroyed before the test goes on.
    QgsProject otherProject;
    MapDocument other( otherProject, prompter );
    ASSERT_TRUE( other.open_map( again ) );
    EXPECT_EQ( layerNames( other ), names );
    EXPECT_EQ( other.unavailableLayers().size(), names.size() - 1 );
  }

  // Shown the new place: read again, with the style they had.
  prompter.informations.clear();
  // A replacement file that doesn't exist throws, and the layer stays unavailable.
  EXPECT_THROW( map.relocate( map.vectorLayer( "parcels.shp" ), dir.filePath( "moved/none.shp" ) ), MapError );
  EXPECT_TRUE( map.isUnavailable( map.vectorLayer( "parcels.shp" ) ) );
  // Pointing parcels at the moved files reloads its features and keeps the colour set before
  // saving.
  map.relocate( map.vectorLayer( "parcels.shp" ), dir.filePath( "moved/parcels.shp" ) );
  QgsVectorLayer *parcels = map.vectorLayer( "parcels.shp" );
  ASSERT_TRUE( parcels->isValid() );
  EXPECT_GT( parcels->featureCount(), 0 );
  EXPECT_EQ( parcels->renderer()->symbols( context )[0]->color(), QColor( 200, 10, 30 ) );
  // Keeps the last drawing layer found. Any one of them will do, since relocating one brings back
  // all the layers of that drawing.
  QgsMapLayer *drawingLayer = nullptr;
  for ( QgsMapLayer *l : map.layers() )
    if ( DxfLayers::isDxfLayer( l ) )
      drawingLayer = l;
  ASSERT_NE( drawingLayer, nullptr );
  map.relocate( drawingLayer, dir.filePath( "moved/gone.dxf" ) );
  EXPECT_TRUE( map.unavailableLayers().isEmpty() ); // every layer of the drawing with it
  for ( QgsVectorLayer *l : map.vectorLayers() )
    EXPECT_GT( l->featureCount(), 0 ) << l->name().toStdString();
  EXPECT_TRUE( prompter.errors.isEmpty() );

  // Or taken out.
  map.removeLayer( map.vectorLayer( "wells.geojson" ) );
  // After removal, looking the layer up by name gives nullptr.
  EXPECT_EQ( map.vectorLayer( "wells.geojson" ), nullptr );
}

TEST_F( MapDocumentTest, AddingASavedMapBringsItsLayersAndKeepsTheSystem )
{
  const QString path = dir.filePath( "part.ttkgp" );
  {
    QgsProject other;
    MapDocument part( other, prompter );
    part.add_layer( fixture( "map/plan.dxf" ) );
    part.add_layer( fixture( "map/wells.geojson" ) );
    part.save( path );
  }
  map.setEpsg( 2180 );
  map.add_layer( fixture( "map/parcels.shp" ) );
  // A saved map already records its systems, so the chooser must not be called when its layers are
  // added.
  map.setCrsChooser( []( int, const QString & ) -> int { ADD_FAILURE() << "a saved map has its systems"; return 0; } );
  ASSERT_EQ( map.add_layer( path ), MapDocument::AddStatus::Added );
  EXPECT_EQ( map.epsg(), 2180 );
  const QStringList names = layerNames( map );
  // Four layers come from the drawing, one from wells and one from parcels. The added map's layers
  // go above the existing parcels layer, with wells on top.
  ASSERT_EQ( names.size(), 6 );
  EXPECT_EQ( names.first(), "wells.geojson" );
  EXPECT_EQ( names.last(), "parcels.shp" );
  EXPECT_EQ( map.vectorLayer( "wells.geojson" )->crs().authid(), "EPSG:4326" );
  for ( QgsVectorLayer *l : map.vectorLayers() )
    EXPECT_GT( l->featureCount(), 0 ) << l->name().toStdString();
}

TEST_F( MapDocumentTest, DamagedMapProjectIsReported )
{
  const QString path = dir.filePath( "bad.ttkgp" );
  // Unclosed XML: the project can't be parsed.
  test::writeFile( path, "<!DOCTYPE qgis><qgis><unclosed" );
  map.add_layer( fixture( "map/parcels.shp" ) );
  // As with other failed opens, the map is left empty, so the parcels layer added just before is
  // gone too.
  EXPECT_FALSE( map.open_map( path ) );
  ASSERT_EQ( prompter.errors.size(), 1 );
  EXPECT_TRUE( prompter.errors.first().startsWith( "File can't be open\r" ) );
  EXPECT_FALSE( map.hasLayers() );
}

TEST( LayerFileTypes, ArcInfoSectionsAreEntries8To10 )
{
  // sectionSuffix counts entries from 1, so entry n is entries[n - 1]. Entries 8 to 10 all read
  // *.e00 and map to the ARC, PAL and LAB sections, while entry 7 gives an empty suffix.
  const QStringList entries = LayerFileTypes::filterEntries();
  for ( int n = 8; n <= 10; ++n )
    EXPECT_TRUE( entries[n - 1].contains( "*.e00" ) ) << entries[n - 1].toStdString();
  EXPECT_EQ( LayerFileTypes::sectionSuffix( 8 ), "?ARC" );
  EXPECT_EQ( LayerFileTypes::sectionSuffix( 9 ), "?PAL" );
  EXPECT_EQ( LayerFileTypes::sectionSuffix( 10 ), "?LAB" );
  EXPECT_EQ( LayerFileTypes::sectionSuffix( 7 ), "" );
  // The overload taking a filter string gives the same result: entries[8] is entry 9, so it gives
  // "?PAL".
  EXPECT_EQ( LayerFileTypes::sectionSuffix( entries[8] ), "?PAL" );
  EXPECT_TRUE( entries.first().contains( "*.shp" ) && entries.first().contains( "*.ttkgp" ) );

  QString section;
  // A "?lab" after a .e00 path is split off and returned in upper case. A '?' elsewhere in the
  // path, as in the next case, leaves the path whole and the section empty.
  EXPECT_EQ( LayerFileTypes::splitSection( "/d/cover.e00?lab", &section ), "/d/cover.e00" );
  EXPECT_EQ( section, "LAB" );
  EXPECT_EQ( LayerFileTypes::splitSection( "/d/what?.shp", &section ), "/d/what?.shp" );
  EXPECT_EQ( section, "" );
}

TEST( FeatureSearch, QueryText )
{
  struct Case { const char *field, *op, *value; bool text; const char *query; };
  // Text values are put in single quotes with any quote inside doubled, so "''" becomes six quotes
  // inside the outer two. Numbers are written as given, and a field name with a space is put in
  // double quotes.
  const Case cases[] = {
    { "NAZWA", "=", "Main St", true, "NAZWA='Main St'" },
    { "NAZWA", "<>", "Kowalski's field", true, "NAZWA<>'Kowalski''s field'" },
    { "NAZWA", "=", "''", true, "NAZWA=''''''" },
    { "AREA", ">=", "100", false, "AREA>=100" },
    { "AREA", "<", "1e3", false, "AREA<1e3" },
    { "pole nr", "=", "5", false, "\"pole nr\"=5" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( FeatureSearch::query( c.field, c.op, c.value, c.text ), QString( c.query ) );
  EXPECT_EQ( FeatureSearch::operations(), ( QStringList { "=", "<>", ">", "<", ">=", "<=" } ) );
}

TEST( FeatureSearch, FindsInTheExtentAndReportsBadQueries )
{
  QgsVectorLayer layer( fixture( "map/parcels.shp" ), "parcels", "ogr" );
  ASSERT_TRUE( layer.isValid() );
  QgsProject project;
  project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 2180 ) );
  auto names = [&]( const QgsFeatureIds &ids ) {
    QStringList list;
    for ( QgsFeatureId id : ids )
      list << layer.getFeature( id ).attribute( "NAZWA" ).toString();
    list.sort();
    return list;
  };
  // The query is built by FeatureSearch::query, so the apostrophe in the name comes escaped.
  EXPECT_EQ( names( FeatureSearch::run( &layer, FeatureSearch::query( "NAZWA", "=", "Kowalski's field", true ), QgsRectangle(), &project ) ),
             QStringList { "Kowalski's field" } );
  // A null rectangle searches the whole layer. Two parcels have AREA of at least 6401.
  EXPECT_EQ( FeatureSearch::run( &layer, "AREA>=6401", QgsRectangle(), &project ).size(), 2 );
  // only the first parcel lies in this extent
  EXPECT_EQ( FeatureSearch::run( &layer, "AREA>0", QgsRectangle( 499990, 249990, 500050, 250050 ), &project ).size(), 1 );
  EXPECT_TRUE( FeatureSearch::run( &layer, "NAZWA='nobody'", QgsRectangle(), &project ).isEmpty() );
  // An expression that can't be parsed throws MapError; it does not return an empty result.
  EXPECT_THROW( FeatureSearch::run( &layer, "AREA>=abc def", QgsRectangle(), &project ), MapError );
  EXPECT_THROW( FeatureSearch::run( &layer, "AREA>=", QgsRectangle(), &project ), MapError );
}

// A search and a label see the variables of the map their layer is in, not
// those of QGIS's process-wide project.
TEST( FeatureSearch, ExpressionsSeeTheVariablesOfTheLayersOwnMap )
{
  QgsProject project;
  // The variables are set on this local project, not on QGIS's process-wide instance, so only a
  // search or label that uses the layer's own project can see them.
  QgsExpressionContextUtils::setProjectVariable( &project, "owner", "Kowalski's field" );
  QgsExpressionContextUtils::setProjectVariable( &project, "prefix", "plot " );
  auto *layer = new QgsVectorLayer( fixture( "map/parcels.shp" ), "parcels", "ogr" );
  ASSERT_TRUE( layer->isValid() );
  // addMapLayer gives ownership of the layer to the project, which deletes it when the test ends.
  project.addMapLayer( layer );

  const QgsFeatureIds found = FeatureSearch::run( layer, "NAZWA = @owner", QgsRectangle(), &project );
  ASSERT_EQ( found.size(), 1 );
  const QgsFeature feature = layer->getFeature( *found.begin() );
  EXPECT_EQ( feature.attribute( "NAZWA" ).toString(), "Kowalski's field" );

  QgsPalLayerSettings settings;
  settings.isExpression = true;
  // The label is an expression that joins the project's prefix variable with the NAZWA field.
  settings.fieldName = QStringLiteral( "@prefix || \"NAZWA\"" );
  layer->setLabeling( new QgsVectorLayerSimpleLabeling( settings ) );
  layer->setLabelsEnabled( true );
  EXPECT_EQ( FeatureLabel::labelOf( *layer, feature ), "plot Kowalski's field" );
}

TEST_F( MapDocumentTest, LocateFindsTheFeatureUnderAPointInTheTopLayer )
{
  map.add_layer( fixture( "map/parcels.shp" ) );
  map.add_layer( fixture( "map/wells.geojson" ) ); // EPSG:4326 on a 2180 map

  // Tolerance 1.0 is in map units. The point lies inside the second parcel, which is above no
  // other hit, so parcels is the layer reported.
  MapDocument::Located hit = map.locate( QgsPointXY( 500140, 250040 ), 1.0 );
  ASSERT_TRUE( hit.isValid() );
  EXPECT_EQ( hit.layer->name(), "parcels.shp" );
  EXPECT_EQ( hit.feature.attribute( "NR" ).toInt(), 2 );

  // just outside the third parcel, within and beyond the tolerance
  EXPECT_TRUE( map.locate( QgsPointXY( 500283, 250040 ), 5.0 ).isValid() );
  EXPECT_FALSE( map.locate( QgsPointXY( 500290, 250040 ), 5.0 ).isValid() );

  // a well, found through the reprojection
  const QgsPointXY well = QgsCoordinateTransform( QgsCoordinateReferenceSystem::fromEpsgId( 4326 ), project.crs(), &project )
                            .transform( QgsPointXY( 19.0, 52.0 ) );
  hit = map.locate( QgsPointXY( well.x() + 2, well.y() ), 5.0 );
  ASSERT_TRUE( hit.isValid() );
  EXPECT_EQ( hit.layer->name(), "wells.geojson" );
  EXPECT_EQ( hit.feature.attribute( "ID" ).toInt(), 1 );
}

} // namespace

TEST_F( MapDocumentTest, PicturesGoBelowTheDrawingsAndAboveEarlierPictures )
{
  const QString secondOrtho = dir.filePath( "second.tif" );
  ASSERT_TRUE( QFile::copy( fixture( "map/ortho.tif" ), secondOrtho ) );
  const QString plan = dir.filePath( "plan.dxf" );
  ASSERT_TRUE( QFile::copy( fixture( "map/plan.dxf" ), plan ) );
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );

  // A raster first, then a drawing on top of it, then two more pictures.
  ASSERT_EQ( map.add_layer( fixture( "map/ortho.tif" ) ), MapDocument::AddStatus::Added );
  // The vector layer goes above the first raster. The second raster then goes below parcels but
  // above the earlier ortho.tif.
  ASSERT_EQ( map.add_layer( fixture( "map/parcels.shp" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( secondOrtho ), MapDocument::AddStatus::Added );
  EXPECT_EQ( layerNames( map ), ( QStringList { "parcels.shp", "second.tif", "ortho.tif" } ) );

  // A drawing of several layers is a group: pictures still go below it.
  ASSERT_EQ( map.add_layer( plan ), MapDocument::AddStatus::Added );
  ASSERT_EQ( map.add_layer( fixture( "map/ortho.tif" ) ), MapDocument::AddStatus::Added );
  const QStringList names = layerNames( map );
  ASSERT_EQ( names.size(), map.layers().size() );
  // indexOf finds the newest ortho.tif, which is the topmost raster. Every layer above it must be
  // a vector layer, and every layer from it down a raster.
  const int firstRaster = names.indexOf( "ortho.tif" );
  for ( int i = 0; i < names.size(); ++i )
  {
    const bool vector = map.layers().at( i )->type() == QgsMapLayerType::VectorLayer;
    EXPECT_EQ( vector, i < firstRaster ) << names.join( ", ").toStdString();
  }
  // The rasters run newest first: the copy just added, then second.tif, then the original
  // ortho.tif.
  EXPECT_EQ( names.mid( firstRaster ), ( QStringList { "ortho.tif", "second.tif", "ortho.tif" } ) );

  // Moved by hand above the drawings, a picture stays where it was put.
  QgsLayerTree *root = project.layerTreeRoot();
  // Moves the bottom layer to the top by inserting a clone at index 0 and removing the original.
  // layers() then starts with the raster, showing the order follows the legend.
  QgsLayerTreeLayer *moved = root->findLayer( map.layers().last() );
  root->insertChildNode( 0, moved->clone() );
  root->removeChildNode( moved );
  EXPECT_EQ( map.layers().first()->type(), QgsMapLayerType::RasterLayer );
}

TEST_F( MapDocumentTest, ADrawingIsAGroupOfItsOwnLayersByNameAndReopensSo )
{
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  ASSERT_EQ( map.add_layer( fixture( "map/plan.dxf" ) ), MapDocument::AddStatus::Added );
  // The legend: plan.dxf > NAMES, PARCELS > (lines, areas), ROADS; one
  // switch per DXF layer name.
  auto tree = []( const QgsProject &p ) {
    QStringList out;
    // The walk is a std::function because the lambda calls itself, which a plain auto lambda can't
    // do.
    std::function<void( QgsLayerTreeNode *, const QString & )> walk = [&]( QgsLayerTreeNode *node, const QString &indent ) {
      for ( QgsLayerTreeNode *child : node->children() )
      {
        out << indent + child->name() + ( child->itemVisibilityChecked() ? "" : " (off)" );
        walk( child, indent + "  " );
      }
    };
    walk( p.layerTreeRoot(), QString() );
    return out;
  };
  EXPECT_EQ( tree( project ), ( QStringList { "plan.dxf", "  NAMES", "  PARCELS", "    PARCELS - lines", "    PARCELS - areas", "  ROADS" } ) );
  QgsLayerTreeGroup *drawing = project.layerTreeRoot()->findGroup( "plan.dxf" );
  ASSERT_NE( drawing, nullptr );
  // Unchecks the PARCELS group and the ROADS leaf separately, so the saved map has to keep checks
  // at both group and layer level.
  drawing->findGroup( "PARCELS" )->setItemVisibilityChecked( false );
  for ( QgsLayerTreeLayer *leaf : drawing->findLayers() )
    if ( leaf->name() == "ROADS" )
      leaf->setItemVisibilityChecked( false );
  const QStringList before = tree( project );

  const QString path = dir.filePath( "map.ttkgp" );
  map.save( path );
  QgsProject otherProject;
  MapDocument other( otherProject, prompter );
  ASSERT_TRUE( other.open_map( path ) );
  EXPECT_EQ( tree( otherProject ), before );
  // Expected feature counts, in the order vectorLayers() returns the drawing's four layers after
  // reopening.
  const long counts[] = { 4, 1, 2, 3 };
  const QList<QgsVectorLayer *> layers = other.vectorLayers();
  ASSERT_EQ( layers.size(), 4 );
  for ( int i = 0; i < 4; ++i )
    EXPECT_EQ( layers[i]->featureCount(), counts[i] ) << layers[i]->name().toStdString();
}
