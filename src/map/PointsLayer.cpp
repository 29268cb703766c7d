#include "map/PointsLayer.h"

#include "project/PointsTable.h"
#include "base/Translation.h"

#include <qgscoordinatereferencesystem.h>
#include <qgsfeature.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometry.h>
#include <qgsmarkersymbol.h>
#include <qgspallabeling.h>
#include <qgssinglesymbolrenderer.h>
#include <qgstextbuffersettings.h>
#include <qgstextformat.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

namespace vermo {

namespace {

// At most this many numbers are placed in one drawing: with a hundred
// thousand points in view the labels would only cover one another, and
// placing them all costs seconds of the renderer's time.
constexpr int kMaxLabels = 3000;

// No spatial index on the layer: keeping an R-tree current made building
// the layer of 100,000 points take 3.7 s instead of 0.9 s (bench_map), and a
// click or a drawing scans the points in a few milliseconds without one.
std::unique_ptr<QgsVectorLayer> createLayer()
{
  const QString uri = QStringLiteral( "Point?field=id:long&field=nr:string(50)&field=code:string(50)&field=h:double" );
  auto layer = std::make_unique<QgsVectorLayer>( uri, gt( "Points" ), QStringLiteral( "memory" ) );

  QgsMarkerSymbol *marker = QgsMarkerSymbol::createSimple( {
    { QStringLiteral( "name" ), QStringLiteral( "circle" ) },
    { QStringLiteral( "color" ), QStringLiteral( "220,30,30" ) },
    { QStringLiteral( "outline_color" ), QStringLiteral( "90,0,0" ) },
    { QStringLiteral( "size" ), QStringLiteral( "1.6" ) },
  } );
  layer->setRenderer( new QgsSingleSymbolRenderer( marker ) );

  QgsPalLayerSettings label;
  label.fieldName = QStringLiteral( "nr" );
  label.placement = QgsPalLayerSettings::OrderedPositionsAroundPoint;
  label.dist = 0.6;
  QgsTextFormat format;
  format.setSize( 8 );
  format.setColor( QColor( 90, 0, 0 ) );
  QgsTextBufferSettings buffer;
  buffer.setEnabled( true );
  buffer.setSize( 0.6 );
  buffer.setColor( Qt::white );
  format.setBuffer( buffer );
  label.setFormat( format );
  label.thinningSettings().setLimitNumberLabelsEnabled( true );
  label.thinningSettings().setMaximumNumberLabels( kMaxLabels );
  layer->setLabeling( new QgsVectorLayerSimpleLabeling( label ) );
  layer->setLabelsEnabled( true );
  return layer;
}

} // namespace

PointsLayer::PointsLayer( PointsTable &table, bool swapped, QObject *parent )
  : QObject( parent ), mTable( table ), mSwapped( swapped ), mLayer( createLayer() )
{
  connect( &mTable, &PointsTable::tableReset, this, &PointsLayer::rebuild );
  connect( &mTable, &PointsTable::rowInserted, this, &PointsLayer::postRow );
  connect( &mTable, &PointsTable::rowChanged, this, &PointsLayer::postRow );
  connect( &mTable, &PointsTable::rowMoved, this, [this]( int, int to ) { postRow( to ); } );
  connect( &mTable, &PointsTable::rowAboutToBeRemoved, this, &PointsLayer::removeRow );
  rebuild();
}

PointsLayer::~PointsLayer() = default;

std::optional<QgsPointXY> PointsLayer::mapPosition( const PointRow &row, bool swapped )
{
  // The device's rule: no position unless both coordinates are above zero
  // ("not above" also turns away NaN).
  if ( !row.x || !row.y || !( *row.x > 0 ) || !( *row.y > 0 ) )
    return std::nullopt;
  const double north = swapped ? *row.x : *row.y;
  const double east = swapped ? *row.y : *row.x;
  return QgsPointXY( east, north );
}

void PointsLayer::setSwapped( bool swapped )
{
  if ( swapped == mSwapped )
    return;
  mSwapped = swapped;
  rebuild();
}

void PointsLayer::setCrs( const QgsCoordinateReferenceSystem &crs )
{
  mLayer->setCrs( crs );
  emit changed();
}

QgsFeature PointsLayer::feature( const PointRow &row, const QgsPointXY &at ) const
{
  QgsFeature f( mLayer->fields() );
  QgsAttributes attributes( 4 );
  attributes[FieldId] = row.id;
  attributes[FieldNr] = row.nr;
  attributes[FieldCode] = row.code;
  attributes[FieldH] = row.h ? QVariant( *row.h ) : QVariant( QVariant::Double );
  f.setAttributes( attributes );
  f.setGeometry( QgsGeometry::fromPointXY( at ) );
  return f;
}

void PointsLayer::rebuild()
{
  QgsVectorDataProvider *provider = mLayer->dataProvider();
  provider->truncate();
  mFeatures.clear();
  QgsFeatureList features;
  QVector<qint64> ids;
  mTable.forEach( [&]( const PointRow &row ) {
    if ( const std::optional<QgsPointXY> at = mapPosition( row, mSwapped ) )
    {
      features << feature( row, *at );
      ids << row.id;
    }
  } );
  provider->addFeatures( features );
  mFeatures.reserve( ids.size() );
  for ( int i = 0; i < ids.size(); ++i )
    mFeatures.insert( ids[i], features[i].id() );
  mLayer->updateExtents();
  mLayer->removeSelection();
  emit changed();
}

void PointsLayer::postRow( int position )
{
  const PointRow row = mTable.row( position );
  const std::optional<QgsPointXY> at = mapPosition( row, mSwapped );
  QgsVectorDataProvider *provider = mLayer->dataProvider();
  const QgsFeatureId fid = featureOf( row.id );
  if ( fid != FID_NULL && !at )
  {
    provider->deleteFeatures( { fid } );
    mFeatures.remove( row.id );
  }
  else if ( fid != FID_NULL )
  {
    const QgsFeature f = feature( row, *at );
    QgsAttributeMap attributes;
    for ( int i = 0; i < f.attributes().size(); ++i )
      attributes.insert( i, f.attributes().at( i ) );
    provider->changeAttributeValues( { { fid, attributes } } );
    provider->changeGeometryValues( { { fid, f.geometry() } } );
  }
  else if ( at )
  {
    QgsFeatureList added { feature( row, *at ) };
    provider->addFeatures( added );
    mFeatures.insert( row.id, added.first().id() );
  }
  else
    return;
  mLayer->updateExtents();
  emit changed();
}

void PointsLayer::removeRow( int position )
{
  const auto it = mFeatures.constFind( mTable.idAt( position ) );
  if ( it == mFeatures.constEnd() )
    return;
  const QgsFeatureId fid = it.value();
  mFeatures.erase( it );
  mLayer->dataProvider()->deleteFeatures( { fid } );
  mLayer->updateExtents();
  emit changed();
}

std::optional<QgsPointXY> PointsLayer::positionOf( qint64 pointId ) const
{
  const QgsFeatureId fid = featureOf( pointId );
  if ( fid == FID_NULL )
    return std::nullopt;
  QgsFeature f;
  if ( !mLayer->getFeatures( QgsFeatureRequest( fid ).setNoAttributes() ).nextFeature( f ) || !f.hasGeometry() )
    return std::nullopt;
  return f.geometry().asPoint();
}

qint64 PointsLayer::pointAt( const QgsPointXY &point, double tolerance ) const
{
  const QgsRectangle box( point.x() - tolerance, point.y() - tolerance, point.x() + tolerance, point.y() + tolerance );
  QgsFeatureIterator it = mLayer->getFeatures( QgsFeatureRequest().setFilterRect( box ).setSubsetOfAttributes( { FieldId } ) );
  qint64 best = 0;
  double bestDistance = tolerance * tolerance;
  QgsFeature f;
  while ( it.nextFeature( f ) )
  {
    const double d = f.geometry().asPoint().sqrDist( point );
    if ( d <= bestDistance )
    {
      bestDistance = d;
      best = f.attribute( FieldId ).toLongLong();
    }
  }
  return best;
}

std::optional<PointRow> PointsLayer::rowOf( qint64 pointId ) const
{
  const int position = mTable.positionOf( pointId );
  if ( position < 0 )
    return std::nullopt;
  return mTable.row( position );
}

} // namespace vermo
