// DXF drawings as map layers: the DXF_* fields the vector export reads,
// taken from GDAL's DXF driver for a drawing written by another program.
#include "map/AciPalette.h"
#include "base/Progress.h"
#include "map/DxfLayers.h"
#include "map/DxfDecoder.h"
#include "map/DxfReader.h"
#include "map/MapError.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <gtest/gtest.h>

#include <qgsfeatureiterator.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using vermo::test::fixture;

namespace {

const DxfEntity *byHandle( const QVector<DxfEntity> &entities, const QString &handle )
{
  for ( const DxfEntity &e : entities )
    if ( e.handle == handle )
      return &e;
  return nullptr;
}

TEST( AciPalette, EveryIndexOfTheDriverComesBack )
{
  // aci.dxf has one line per index 1..255; indices sharing a colour with a
  // lower one (10 = 1, 50 = 2, ...) come back as the lower one, which draws
  // the same.
  const QVector<DxfEntity> lines = DxfReader().read( fixture( "map/aci.dxf" ) );
  ASSERT_EQ( lines.size(), 255 );
  for ( int i = 1; i <= 255; ++i )
  {
    const int got = lines[i - 1].color;
    EXPECT_EQ( AciPalette::color( got ), AciPalette::color( i ) ) << "index " << i;
    EXPECT_LE( got, i );
  }
  EXPECT_EQ( lines[0].color, 1 );
  EXPECT_EQ( lines[6].color, 7 );   // white/black
  EXPECT_EQ( lines[11].color, 12 );
  EXPECT_EQ( lines[254].color, 255 );
}

TEST( AciPalette, NearestIndexForTrueColours )
{
  EXPECT_EQ( AciPalette::index( QColor( 254, 1, 0 ) ), 1 );
  EXPECT_EQ( AciPalette::index( QColor( 0, 0, 0 ) ), 7 );
  EXPECT_EQ( AciPalette::color( 300 ), QColor( 0, 0, 0 ) );
}

TEST( DxfReader, EntityValues )
{
  const QVector<DxfEntity> e = DxfReader().read( fixture( "map/plan.dxf" ) );
  ASSERT_EQ( e.size(), 10 );

  struct Case { const char *handle; int color; double weight; const char *type; const char *label; double height; double angle; };
  const Case cases[] = {
    { "32", 1, 0, "LINE", "", 0, 0 },              // BYLAYER on red layer ROADS
    { "33", 4, 0.5, "LINE", "", 0, 0 },            // cyan by entity, weight 0.50 mm
    { "34", 30, 0, "POLYLINE", "", 0, 0 },
    { "35", 3, 0, "POLYLINE", "", 0, 0 },          // closed, BYLAYER green
    { "36", 2, 0, "HATCH", "", 0, 0 },             // hatch pattern name is not a label
    { "37", 6, 0, "SOLID", "", 0, 0 },
    { "38", 5, 0, "TEXT", "Działka 12/3", 2.5, 30 },
    { "39", 7, 0, "TEXT", "K1", 1.5, 0 },
    { "3A", 1, 0, "TEXT", "Ulica Polna", 3, 90 },  // MTEXT
    { "3B", 8, 0, "POINT", "", 0, 0 },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.handle );
    const DxfEntity *x = byHandle( e, c.handle );
    ASSERT_TRUE( x );
    EXPECT_EQ( x->color, c.color );
    EXPECT_DOUBLE_EQ( x->weight, c.weight );
    EXPECT_EQ( x->type, QString( c.type ) );
    EXPECT_EQ( x->label, QString::fromUtf8( c.label ) );
    EXPECT_DOUBLE_EQ( x->labelHeight, c.height );
    EXPECT_DOUBLE_EQ( x->labelAngle, c.angle );
  }
  EXPECT_EQ( byHandle( e, "36" )->geometry.type(), QgsWkbTypes::PolygonGeometry );
  EXPECT_EQ( byHandle( e, "35" )->geometry.type(), QgsWkbTypes::LineGeometry );
  EXPECT_EQ( byHandle( e, "38" )->geometry.asPoint(), QgsPointXY( 20, 50 ) );
}

TEST( DxfReader, BlockInsertsComeAsTheirEntities )
{
  // Block WELL: a BYBLOCK circle and a yellow text "S", inserted green on
  // layer SIGNS (cyan), then BYLAYER and turned by 90 degrees.
  const QVector<DxfEntity> e = DxfReader().read( fixture( "map/blocks.dxf" ) );
  ASSERT_EQ( e.size(), 4 );
  EXPECT_EQ( e[0].type, "CIRCLE" );
  EXPECT_EQ( e[0].color, 3 );
  EXPECT_EQ( e[2].color, 4 );
  EXPECT_EQ( e[1].type, "TEXT" );
  EXPECT_EQ( e[1].label, "S" );
  EXPECT_EQ( e[1].color, 2 );
  EXPECT_DOUBLE_EQ( e[1].labelAngle, 0 );
  EXPECT_DOUBLE_EQ( e[3].labelAngle, 90 );
  EXPECT_NEAR( e[3].geometry.asPoint().x(), 30.0, 1e-9 );
  EXPECT_NEAR( e[3].geometry.asPoint().y(), 11.5, 1e-9 );
  EXPECT_EQ( e[1].layer, "SIGNS" );
}

TEST( DxfLayers, OneLayerPerDxfLayerNameAndKindWithTheExportFields )
{
  // plan.dxf: ROADS holds three lines, PARCELS a closed polyline, a hatch
  // and a solid, NAMES three texts and a point.
  const auto layers = DxfLayers::create( fixture( "map/plan.dxf" ), "plan.dxf" );
  struct Expected { const char *name, *dxfLayer; QgsWkbTypes::GeometryType kind; long count; bool labels; };
  const Expected expected[] = {
    { "NAMES", "NAMES", QgsWkbTypes::PointGeometry, 4, true },
    { "PARCELS - lines", "PARCELS", QgsWkbTypes::LineGeometry, 1, false },
    { "PARCELS - areas", "PARCELS", QgsWkbTypes::PolygonGeometry, 2, false },
    { "ROADS", "ROADS", QgsWkbTypes::LineGeometry, 3, false },
  };
  ASSERT_EQ( layers.size(), std::size( expected ) );
  for ( size_t i = 0; i < layers.size(); ++i )
  {
    QgsVectorLayer *l = layers[i].get();
    const Expected &e = expected[i];
    EXPECT_EQ( l->name(), e.name );
    EXPECT_EQ( DxfLayers::dxfLayerName( l ), e.dxfLayer );
    EXPECT_TRUE( l->isValid() );
    EXPECT_EQ( l->geometryType(), e.kind ) << e.name;
    EXPECT_EQ( l->featureCount(), e.count ) << e.name;
    EXPECT_EQ( l->labelsEnabled(), e.labels ) << e.name;
    EXPECT_TRUE( DxfLayers::isDxfLayer( l ) );
    // One legend entry per DXF layer: one symbol, coloured per entity.
    EXPECT_EQ( l->renderer()->type(), "singleSymbol" ) << e.name;
    for ( const char *name : { "dxf_color", "DXF_WEIGHT", "dxf_label", "DXF_TYPE", "dxf_label_height", "DXF_LABEL_ANGLE" } )
      EXPECT_GE( l->fields().lookupField( name ), 0 ) << name;
    QgsFeatureIterator it = l->getFeatures();
    QgsFeature f;
    while ( it.nextFeature( f ) )
      EXPECT_EQ( f.attribute( "Layer" ).toString(), e.dxfLayer );
  }
}

TEST( DxfLayers, ReadingStopsOnCancelAndOnWhatTheSinkThrows )
{
  Progress cancelled;
  cancelled.cancel();
  EXPECT_THROW( DxfLayers::create( fixture( "map/plan.dxf" ), "plan.dxf", &cancelled ), MapCancelled );
  int taken = 0;
  EXPECT_THROW( DxfReader().read( fixture( "map/plan.dxf" ), [&]( DxfEntity && ) {
    if ( ++taken == 2 )
      throw MapError( "enough" );
  } ), MapError );
  EXPECT_EQ( taken, 2 );
  // About as many as there are: the estimate drives the progress bar.
  EXPECT_GE( DxfDecoder::expectedEntities( fixture( "map/plan.dxf" ) ), 9 );
  EXPECT_LE( DxfDecoder::expectedEntities( fixture( "map/plan.dxf" ) ), 12 );
}

TEST( DxfReader, DamagedDrawingsGiveAReason )
{
  QTemporaryDir dir;
  const QByteArray good = test::readFile( fixture( "map/plan.dxf" ) );
  const QString cut = dir.filePath( "cut.dxf" );
  test::writeFile( cut, good.left( good.size() / 2 ) );
  const QString junk = dir.filePath( "junk.dxf" );
  test::writeFile( junk, QByteArray( "\x00\x01garbage\xff", 11 ) );
  for ( const QString &path : { cut, junk, dir.filePath( "none.dxf" ) } )
  {
    try
    {
      DxfReader().read( path );
      ADD_FAILURE() << "no error for " << path.toStdString();
    }
    catch ( const MapError &e )
    {
      EXPECT_FALSE( e.message().isEmpty() );
    }
  }
}

TEST( DxfReader, ChildReadGivesWhatAReadInProcessGives )
{
  // Everything an entity carries crosses from the reading child intact.
  // A drawing of many lines crosses in several pieces.
  QTemporaryDir dir;
  const QString many = dir.filePath( "many.dxf" );
  QByteArray dxf = "0\nSECTION\n2\nENTITIES\n";
  for ( int i = 0; i < 6000; ++i )
    dxf += QStringLiteral( "0\nLINE\n8\nL%1\n62\n%2\n10\n%3.25\n20\n%4.5\n11\n%5.75\n21\n%6.125\n" )
             .arg( i % 7 ).arg( 1 + i % 200 ).arg( i ).arg( 2 * i ).arg( i + 1 ).arg( 3 * i ).toLatin1();
  dxf += "0\nENDSEC\n0\nEOF\n";
  test::writeFile( many, dxf );
  for ( const QString &path : { fixture( "map/plan.dxf" ), fixture( "map/blocks.dxf" ), fixture( "map/aci.dxf" ), many } )
  {
    const std::string name = path.toStdString();
    const QVector<DxfEntity> here = DxfReader::readInProcess( path );
    const QVector<DxfEntity> child = DxfReader().read( path );
    ASSERT_EQ( child.size(), here.size() ) << name;
    ASSERT_FALSE( here.isEmpty() ) << name;
    if ( path == many )
      EXPECT_EQ( here.size(), 6000 );
    for ( int i = 0; i < here.size(); ++i )
    {
      const DxfEntity &a = here[i], &b = child[i];
      EXPECT_EQ( a.geometry.asWkb(), b.geometry.asWkb() ) << name << " #" << i;
      EXPECT_EQ( QStringList( { a.layer, a.subClasses, a.lineType, a.handle, a.text, a.type, a.label } ),
                 QStringList( { b.layer, b.subClasses, b.lineType, b.handle, b.text, b.type, b.label } ) ) << name << " #" << i;
      EXPECT_EQ( a.color, b.color );
      EXPECT_EQ( a.weight, b.weight );
      EXPECT_EQ( a.labelHeight, b.labelHeight );
      EXPECT_EQ( a.labelAngle, b.labelAngle );
    }
  }
}

TEST( DxfReader, DrawingsTheDriverNeverFinishesAreRefused )
{
  // GDAL's DXF driver loops for ever on these (one while opening, one while
  // reading the entities); the drawing is refused instead of freezing us.
  DxfReader impatient;
  impatient.setStallSeconds( 2 );
  for ( const char *name : { "map/endless-header.dxf", "map/endless-features.dxf" } )
  {
    try
    {
      impatient.read( fixture( name ) );
      ADD_FAILURE() << "no error for " << name;
    }
    catch ( const MapError &e )
    {
      EXPECT_EQ( e.message(), "The drawing could not be read: the DXF reader stopped responding" ) << name;
    }
  }
  // The reader is usable again afterwards; given the usual patience, as a
  // reading program that starts slowly on a busy machine is no stall.
  impatient.setStallSeconds( 30 );
  EXPECT_FALSE( impatient.read( fixture( "map/plan.dxf" ) ).isEmpty() );
}

} // namespace

namespace {

TEST( DxfReader, DrawingsAreReadByAProgramOfTheirOwn )
{
  const QString program = DxfReader().program();
  ASSERT_FALSE( program.isEmpty() );
  QProcess reader;
  reader.start( program, { fixture( "map/plan.dxf" ) } );
  ASSERT_TRUE( reader.waitForFinished( 60000 ) );
  EXPECT_EQ( reader.exitCode(), 0 );
  const QByteArray out = reader.readAllStandardOutput();
  ASSERT_GE( out.size(), 4 );
  quint32 first = 0;
  std::memcpy( &first, out.constData(), sizeof first );
  EXPECT_EQ( qint64( first ) + 4, out.size() ) << "one frame for a small drawing";
  EXPECT_TRUE( reader.readAllStandardError().isEmpty() );

  reader.start( program, QStringList() );
  ASSERT_TRUE( reader.waitForFinished( 60000 ) );
  EXPECT_EQ( reader.exitCode(), 2 );
}

#ifdef Q_OS_UNIX
TEST( DxfReader, WhatAReaderSendsIsCapped )
{
  // Readers that misbehave, as scripts: an oversized frame, a death
  // half-way, and a frame that never ends.
  struct Case { const char *script, *message; };
  const Case cases[] = {
    { "printf '\\377\\377\\377\\177'; sleep 20", "The drawing could not be read: it holds more than the program can take in" },
    { "printf '\\010\\000\\000\\000\\001'; exit 3", "The drawing could not be read: the DXF reader stopped unexpectedly" },
    { "printf '\\000\\000\\001\\000'; sleep 20", "The drawing could not be read: the DXF reader stopped responding" },
  };
  QTemporaryDir dir;
  DxfReader reader;
  reader.setStallSeconds( 2 );
  for ( const Case &c : cases )
  {
    const QString script = dir.filePath( "reader.sh" );
    test::writeFile( script, QByteArray( "#!/bin/sh\n" ) + c.script + "\n" );
    QFile::setPermissions( script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
    reader.setProgram( script );
    QElapsedTimer took;
    took.start();
    try
    {
      reader.read( fixture( "map/plan.dxf" ) );
      ADD_FAILURE() << c.script;
    }
    catch ( const MapError &e )
    {
      EXPECT_EQ( e.message(), c.message ) << c.script;
    }
    EXPECT_LT( took.elapsed(), 15000 ) << c.script;
  }
  EXPECT_EQ( DxfReader().read( fixture( "map/plan.dxf" ) ).size(), 10 );
}
#endif

TEST( DxfReader, WhatTheDrawingHidesStaysOut )
{
  // hidden.dxf: a line and a text to be seen, a block whose first line is
  // seen; a layer off, a frozen layer, the invisible flag on a polyline, on
  // a text and inside the block, and a frozen layer inside the block.
  const QVector<DxfEntity> e = DxfReader().read( fixture( "map/hidden.dxf" ) );
  QStringList seen;
  for ( const DxfEntity &x : e )
    seen << x.layer + ':' + x.type + ':' + x.label + ':' + x.geometry.asWkt( 0 );
  EXPECT_EQ( seen, QStringList( { "SHOWN:LINE::LineString (1000 1000, 1100 1000)", "SHOWN:TEXT:SEEN:Point (1010 1010)",
                                  "SHOWN:LINE::LineString (1200 1000, 1210 1000)" } ) );
}

TEST( DxfReader, MeshesComeAsTheAreasOfTheirFaces )
{
  // A polyface mesh of two faces, and a thick circle (its bottom, top and
  // wall as four faces), in plan view.
  const QVector<DxfEntity> e = DxfReader().read( fixture( "map/mesh.dxf" ) );
  ASSERT_EQ( e.size(), 6 );
  EXPECT_EQ( e[0].geometry.asWkt( 0 ), "Polygon ((0 0, 10 0, 10 10, 0 10, 0 0))" );
  EXPECT_EQ( e[1].geometry.asWkt( 0 ), "Polygon ((10 0, 20 0, 20 10, 10 10, 10 0))" );
  double largest = 0;
  for ( int i = 0; i < e.size(); ++i )
  {
    EXPECT_EQ( e[i].geometry.type(), QgsWkbTypes::PolygonGeometry );
    EXPECT_EQ( e[i].color, 3 );
    EXPECT_EQ( e[i].layer, "DTM" );
    if ( i >= 2 )
      largest = std::max( largest, e[i].geometry.area() );
  }
  EXPECT_NEAR( largest, M_PI * 9, 0.2 );
  const auto layers = DxfLayers::create( fixture( "map/mesh.dxf" ), "mesh.dxf" );
  ASSERT_EQ( layers.size(), 1u );
  EXPECT_EQ( layers[0]->geometryType(), QgsWkbTypes::PolygonGeometry );
  EXPECT_EQ( layers[0]->featureCount(), 6 );
}

TEST( DxfReader, EscapedLettersAreDecoded )
{
  const QVector<DxfEntity> e = DxfReader().read( fixture( "map/escapes.dxf" ) );
  ASSERT_EQ( e.size(), 2 );
  EXPECT_EQ( e[0].label, QString::fromUtf8( "Obręb Łódź" ) );
  EXPECT_EQ( e[0].text, QString::fromUtf8( "Obręb Łódź" ) );
  EXPECT_EQ( e[1].label, QString::fromUtf8( "Ul. Św. Ducha" ) );

  struct Case { const char *in, *out; };
  const Case cases[] = {
    { "plain", "plain" }, { "\\U+0119", "ę" }, { "a\\u+00f3b", "aób" }, { "\\U+01", "\\U+01" },
    { "\\U+0141\\U+0142", "Łł" }, { "x\\U+zzzz", "x\\U+zzzz" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( DxfDecoder::decodeEscapes( QString::fromUtf8( c.in ) ), QString::fromUtf8( c.out ) ) << c.in;
}

} // namespace
