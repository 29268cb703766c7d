#include "map/CollectionLayers.h"

#include "map/MapError.h"
#include "base/GdalErrorCapture.h"
#include "base/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QVector>

#include <qgsabstractgeometry.h>
#include <qgsfeatureiterator.h>
#include <qgsgeometry.h>
#include <qgsgeometrycollection.h>
#include <qgsmemoryproviderutils.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <array>

namespace vermo {

namespace {

const char *const kSourceProperty = "vermo/collection/source";
const char *const kKindProperty = "vermo/collection/kind";

enum Kind { Points, Lines, Areas, KindCount };

const char *kindKey( int k )
{
  static const char *const keys[] = { "points", "lines", "areas" };
  return keys[k];
}

QString kindName( int k )
{
  switch ( k )
  {
    case Points: return gt( "points" );
    case Lines: return gt( "lines" );
    default: return gt( "areas" );
  }
}

QgsWkbTypes::Type layerType( int k )
{
  switch ( k )
  {
    case Points: return QgsWkbTypes::MultiPoint;
    case Lines: return QgsWkbTypes::MultiLineString;
    default: return QgsWkbTypes::MultiPolygon;
  }
}

using Parts = std::array<QVector<QgsGeometry>, KindCount>;

// The simple members of \a g, at any depth of nesting, sorted by kind.
void takeApart( const QgsAbstractGeometry *g, Parts &parts )
{
  if ( !g )
    return;
  if ( const QgsGeometryCollection *collection = qgsgeometry_cast<const QgsGeometryCollection *>( g ) )
  {
    for ( int i = 0; i < collection->numGeometries(); ++i )
      takeApart( collection->geometryN( i ), parts );
    return;
  }
  switch ( QgsWkbTypes::geometryType( g->wkbType() ) )
  {
    case QgsWkbTypes::PointGeometry:
      parts[Points] << QgsGeometry( g->clone() );
      break;
    case QgsWkbTypes::LineGeometry:
      parts[Lines] << QgsGeometry( g->segmentize() );
      break;
    case QgsWkbTypes::PolygonGeometry:
      parts[Areas] << QgsGeometry( g->segmentize() );
      break;
    default:
      break;
  }
}

// Every feature of the source, taken apart: per kind, the features that
// hold members of that kind, each with one multi-part geometry.
struct SourceContents
{
    QgsFields fields;
    QgsCoordinateReferenceSystem crs;
    std::array<QgsFeatureList, KindCount> features;
};

SourceContents readSource( const QString &uri )
{
  GdalErrorCapture quiet;
  QgsVectorLayer::LayerOptions options;
  options.skipCrsValidation = true;
  options.loadDefaultStyle = false;
  QgsVectorLayer source( uri, QStringLiteral( "source" ), QStringLiteral( "ogr" ), options );
  if ( !source.isValid() )
  {
    const QString file = uri.section( '|', 0, 0 );
    if ( !QFileInfo::exists( file ) )
      throw MapError( gt( "The file does not exist: %1" ).arg( QDir::toNativeSeparators( file ) ) );
    throw MapError( quiet.reason( gt( "Unknown file format" ) ) );
  }
  SourceContents contents;
  contents.fields = source.fields();
  contents.crs = source.crs();
  QgsFeatureIterator it = source.getFeatures();
  QgsFeature f;
  while ( it.nextFeature( f ) )
  {
    Parts parts;
    takeApart( f.geometry().constGet(), parts );
    for ( int k = 0; k < KindCount; ++k )
    {
      if ( parts[k].isEmpty() )
        continue;
      QgsGeometry joined = QgsGeometry::collectGeometry( parts[k] );
      if ( QgsAbstractGeometry *g = joined.get() )
      {
        g->dropZValue();
        g->dropMValue();
      }
      QgsFeature part( contents.fields );
      part.setAttributes( f.attributes() );
      part.setGeometry( joined );
      contents.features[k] << part;
    }
  }
  return contents;
}

} // namespace

void CollectionLayers::Contents::add( OGRGeometryH geometry )
{
  if ( !geometry )
    return;
  const OGRwkbGeometryType type = wkbFlatten( OGR_G_GetGeometryType( geometry ) );
  if ( type == wkbGeometryCollection )
  {
    mCollections = true;
    for ( int i = 0; i < OGR_G_GetGeometryCount( geometry ); ++i )
      add( OGR_G_GetGeometryRef( geometry, i ) );
    return;
  }
  if ( OGR_GT_IsSubClassOf( type, wkbPoint ) || OGR_GT_IsSubClassOf( type, wkbMultiPoint ) )
    mPoints = true;
  else if ( OGR_GT_IsCurve( type ) || OGR_GT_IsSubClassOf( type, wkbMultiCurve ) )
    mLines = true;
  else if ( OGR_GT_IsSurface( type ) || OGR_GT_IsSubClassOf( type, wkbMultiSurface ) || type == wkbPolyhedralSurface || type == wkbTIN )
    mAreas = true;
}

bool CollectionLayers::Contents::needsSplit() const
{
  return mCollections || int( mPoints ) + int( mLines ) + int( mAreas ) > 1;
}

std::vector<std::unique_ptr<QgsVectorLayer>> CollectionLayers::create( const QString &uri, const QString &title )
{
  SourceContents contents = readSource( uri );
  std::vector<std::unique_ptr<QgsVectorLayer>> layers;
  for ( int k = 0; k < KindCount; ++k )
  {
    if ( contents.features[k].isEmpty() )
      continue;
    std::unique_ptr<QgsVectorLayer> layer( QgsMemoryProviderUtils::createMemoryLayer(
      title + QStringLiteral( " - " ) + kindName( k ), contents.fields, layerType( k ), contents.crs ) );
    layer->setCustomProperty( kSourceProperty, uri );
    layer->setCustomProperty( kKindProperty, QString::fromLatin1( kindKey( k ) ) );
    layer->dataProvider()->addFeatures( contents.features[k] );
    layer->updateExtents();
    layers.push_back( std::move( layer ) );
  }
  return layers;
}

bool CollectionLayers::isCollectionLayer( const QgsMapLayer *layer )
{
  return layer && !layer->customProperty( kSourceProperty ).toString().isEmpty();
}

QString CollectionLayers::sourcePath( const QgsMapLayer *layer )
{
  return layer ? layer->customProperty( kSourceProperty ).toString().section( '|', 0, 0 ) : QString();
}

QString CollectionLayers::sourceUri( const QgsMapLayer *layer )
{
  return layer ? layer->customProperty( kSourceProperty ).toString() : QString();
}

void CollectionLayers::setSourcePath( QgsMapLayer *layer, const QString &file )
{
  QStringList parts = sourceUri( layer ).split( '|' );
  parts[0] = file;
  layer->setCustomProperty( kSourceProperty, parts.join( '|' ) );
}

void CollectionLayers::refill( QgsVectorLayer *layer )
{
  if ( !layer || !layer->dataProvider() )
    return;
  const QString key = layer->customProperty( kKindProperty ).toString();
  SourceContents contents = readSource( layer->customProperty( kSourceProperty ).toString() );
  for ( int k = 0; k < KindCount; ++k )
  {
    if ( key != QLatin1String( kindKey( k ) ) )
      continue;
    layer->dataProvider()->truncate();
    layer->dataProvider()->addFeatures( contents.features[k] );
    layer->updateExtents();
    layer->triggerRepaint();
  }
}

} // namespace vermo
