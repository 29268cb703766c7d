// The stored map on its own: what is refused on reading, relative paths read
// against the folder they belong to, and a layer held back from the network
// written back as the stored map had it.
#include "map/MapProjectFile.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using vermo::test::fixture;

namespace {

// The first element named \a tag of \a path whose \a idOf gives \a id.
QDomElement elementOf( const QString &path, const QString &tag, const QString &id,
                       const std::function<QString( const QDomElement & )> &idOf )
{
  // Parses the whole file on each call. If no element matches, or the text does not parse, it
  // returns a null element.
  QDomDocument doc;
  doc.setContent( test::readFile( path ) );
  const QDomNodeList nodes = doc.elementsByTagName( tag );
  for ( int i = 0; i < nodes.size(); ++i )
    if ( idOf( nodes.at( i ).toElement() ) == id )
      return nodes.at( i ).toElement();
  return QDomElement();
}

// For a maplayer, whose id is its <id> child.
QString childId( const QDomElement &e ) { return e.firstChildElement( QStringLiteral( "id" ) ).text(); }
// For a layer-tree-layer, whose id is its id attribute.
QString attributeId( const QDomElement &e ) { return e.attribute( QStringLiteral( "id" ) ); }

} // namespace

TEST( MapProjectFile, WhatIsNoMapProjectIsRefusedWithTheReasonAndReadsNothing )
{
  // Three cases: a missing file, an empty file and XML cut off mid-tag. Each must fail with its
  // reason, add no layer and ask nothing.
  test::TempDataDir dir;
  struct Case { const char *file; const char *text; const char *reason; };
  const Case cases[] = {
    { "gone.qgs", nullptr, "The file does not exist: " },
    { "empty.qgs", "", "Not a map project (" },
    { "cut.qgs", "<qgis>\n<projectlayers>\n<maplayer", "Not a map project (" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.file );
    const QString path = dir.file( c.file );
    // A null text leaves the file unwritten, so the file is missing.
    if ( c.text )
      test::writeFile( path, c.text );
    ScriptedPrompter prompter;
    QgsProject target;
    QSet<QString> notLoaded;
    QString error;
    EXPECT_FALSE( MapProjectFile::read( path, target, QString(), prompter, notLoaded, error ) );
    EXPECT_TRUE( error.startsWith( c.reason ) ) << error.toStdString();
    EXPECT_EQ( target.count(), 0 );
    EXPECT_TRUE( prompter.questions.isEmpty() );
  }
  // The reason of damaged text names its line.
  ScriptedPrompter prompter;
  QgsProject target;
  QSet<QString> notLoaded;
  QString error;
  // cut.qgs has three lines, and the third holds the unfinished <maplayer. The error names that
  // line.
  ASSERT_FALSE( MapProjectFile::read( dir.file( "cut.qgs" ), target, QString(), prompter, notLoaded, error ) );
  EXPECT_TRUE( error.contains( "line 3" ) ) << error.toStdString();
}

TEST( MapProjectFile, RelativePathsAreReadAgainstTheFolderTheyBelongTo )
{
  test::TempDataDir dir;
  QDir( dir.path() ).mkdir( "job" );
  QDir( dir.path() ).mkdir( "elsewhere" );
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir.file( QStringLiteral( "job/parcels." ) + ext ) );
  {
    // The project is written with relative paths and destroyed before reading, so the read starts
    // from the file alone.
    QgsProject project;
    project.addMapLayer( new QgsVectorLayer( dir.file( "job/parcels.shp" ), "parcels", "ogr" ) );
    project.setFilePathStorage( Qgis::FilePathType::Relative );
    ASSERT_TRUE( project.write( dir.file( "job/map.qgs" ) ) );
  }
  // The stored path is relative, "./parcels.shp".
  ASSERT_TRUE( test::readFile( dir.file( "job/map.qgs" ) ).contains( "./parcels.shp" ) );
  // The text as a device project carries it: away from the folder it names.
  QFile::rename( dir.file( "job/map.qgs" ), dir.file( "elsewhere/map.qgs" ) );

  struct Case { const char *relativeTo; bool found; };
  // Read against job, the layer is found. With no folder given, the path is read against
  // elsewhere, where the layer is invalid, yet the read still succeeds.
  for ( const Case &c : { Case { "job", true }, Case { "", false } } )
  {
    SCOPED_TRACE( c.relativeTo );
    ScriptedPrompter prompter;
    QgsProject target;
    QSet<QString> notLoaded;
    QString error;
    // An empty C string stands for a null QString, meaning no folder is given.
    const QString relativeTo = *c.relativeTo ? dir.file( c.relativeTo ) : QString();
    ASSERT_TRUE( MapProjectFile::read( dir.file( "elsewhere/map.qgs" ), target, relativeTo, prompter, notLoaded, error ) )
      << error.toStdString();
    ASSERT_EQ( target.count(), 1 );
    const QgsMapLayer *layer = target.mapLayers().first();
    EXPECT_EQ( layer->isValid(), c.found );
    if ( c.found )
      EXPECT_EQ( QDir::cleanPath( layer->source().section( '|', 0, 0 ) ), QDir::cleanPath( dir.file( "job/parcels.shp" ) ) );
    EXPECT_TRUE( prompter.questions.isEmpty() ) << "a file on this machine is no question";
  }
}

TEST( MapProjectFile, ALayerHeldBackFromTheNetworkIsWrittenBackAsItWasStored )
{
  test::TempDataDir dir;
  const QString stored = dir.file( "stored.qgs" );
  const QString again = dir.file( "again.qgs" );
  QString webId;
  QString parcelsId;
  {
    QgsProject project;
    // A tile layer on this machine, read through the wms provider.
    auto *web = new QgsRasterLayer( QStringLiteral( "type=xyz&url=http://127.0.0.1:9/%7Bz%7D/%7Bx%7D/%7By%7D.png" ),
                                    QStringLiteral( "web" ), QStringLiteral( "wms" ) );
    auto *parcels = new QgsVectorLayer( fixture( "map/parcels.shp" ), "parcels", "ogr" );
    project.addMapLayers( { web, parcels } );
    webId = web->id();
    parcelsId = parcels->id();
    // Written with no held-back layers, so this is the map as first stored.
    MapProjectFile::write( project, stored, {} );
  }

  ScriptedPrompter prompter;
  prompter.confirmAnswers << false; // do not load the layers on the network
  QgsProject target;
  QSet<QString> notLoaded;
  QString error;
  ASSERT_TRUE( MapProjectFile::read( stored, target, QString(), prompter, notLoaded, error ) ) << error.toStdString();
  ASSERT_EQ( prompter.questions.size(), 1 );
  EXPECT_TRUE( prompter.questions[0].contains( "127.0.0.1" ) ) << prompter.questions[0].toStdString();
  // Only the web layer is held back; the local parcels layer is loaded as usual.
  EXPECT_EQ( notLoaded, QSet<QString> { webId } );
  ASSERT_TRUE( target.mapLayer( webId ) );
  // The held-back layer keeps its id but not its provider, so nothing is read from the network.
  EXPECT_NE( target.mapLayer( webId )->providerType(), QStringLiteral( "wms" ) ) << "reads nothing";
  ASSERT_TRUE( target.mapLayer( parcelsId ) );
  EXPECT_TRUE( target.mapLayer( parcelsId )->isValid() );

  // Passing notLoaded makes write restore the stored provider and datasource of the layer and the
  // providerKey and source of its layer-tree entry.
  MapProjectFile::write( target, again, notLoaded );
  const QDomElement before = elementOf( stored, "maplayer", webId, childId );
  const QDomElement after = elementOf( again, "maplayer", webId, childId );
  ASSERT_FALSE( after.isNull() );
  for ( const char *tag : { "provider", "datasource" } )
    EXPECT_EQ( after.firstChildElement( tag ).text(), before.firstChildElement( tag ).text() ) << tag;
  const QDomElement entryBefore = elementOf( stored, "layer-tree-layer", webId, attributeId );
  const QDomElement entryAfter = elementOf( again, "layer-tree-layer", webId, attributeId );
  ASSERT_FALSE( entryAfter.isNull() );
  for ( const char *attribute : { "providerKey", "source" } )
    EXPECT_EQ( entryAfter.attribute( attribute ), entryBefore.attribute( attribute ) ) << attribute;
  // No *.partial file remains beside the written maps.
  EXPECT_TRUE( QDir( dir.path() ).entryList( { "*.partial" }, QDir::Files ).isEmpty() ) << "no version left half-way";
}
