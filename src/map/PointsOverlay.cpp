#include "map/PointsOverlay.h"

#include "map/MapDocument.h"
#include "map/PointsLayer.h"

#include <qgslayertree.h>
#include <qgslayertreemodel.h>
#include <qgslayertreeview.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>
#include <qgsvertexmarker.h>

namespace vermo {

PointsOverlay::PointsOverlay( MapDocument &map, QgsMapCanvas *canvas, QWidget *legendParent )
  : mMap( map ), mCanvas( canvas )
{
  mTree = new QgsLayerTree;
  mLegend = new QgsLayerTreeView( legendParent );
  mLegend->setObjectName( QStringLiteral( "PointsLegend" ) );
  auto *model = new QgsLayerTreeModel( mTree, mLegend );
  model->setFlag( QgsLayerTreeModel::AllowNodeChangeVisibility );
  mLegend->setModel( model );
  mLegend->setHeaderHidden( true );
  mLegend->setRootIsDecorated( false );
  mLegend->setVerticalScrollBarPolicy( Qt::ScrollBarAlwaysOff );
  mLegend->setFixedHeight( mLegend->fontMetrics().height() + 12 );
  mLegend->hide();
  connect( mTree, &QgsLayerTreeNode::visibilityChanged, this, [this] {
    placeOnCanvas();
    mCanvas->refresh();
  } );
}

PointsOverlay::~PointsOverlay()
{
  // The legend's model goes with the view; the tree it shows after it.
  delete mLegend;
  delete mTree;
}

void PointsOverlay::show( PointsTable &table, bool swapped )
{
  if ( mPoints )
    return;
  mSwapped = swapped;
  mPoints = new PointsLayer( table, swapped, this );
  mPoints->setCrs( mMap.project()->crs() );
  // The project's own signal: a map project read by open_map sets the system too.
  connect( mMap.project(), &QgsProject::crsChanged, mPoints, [this] { mPoints->setCrs( mMap.project()->crs() ); } );
  connect( mPoints, &PointsLayer::changed, this, [this] {
    if ( mCurrentPointId )
      placeRing();
    if ( isShown() )
      mPoints->layer()->triggerRepaint();
  } );
  mTree->addLayer( mPoints->layer() );
  mLegend->show();
  placeOnCanvas();
  mCanvas->refresh();
}

bool PointsOverlay::isShown() const
{
  if ( !mPoints )
    return false;
  const QgsLayerTreeLayer *node = mTree->findLayer( mPoints->layer() );
  return node && node->isVisible();
}

void PointsOverlay::setSwapped( bool swapped )
{
  mSwapped = swapped;
  if ( mPoints )
    mPoints->setSwapped( swapped );
}

void PointsOverlay::placeOnCanvas()
{
  if ( !mPoints )
    return;
  QList<QgsMapLayer *> layers = mCanvas->layers();
  layers.removeAll( mPoints->layer() );
  if ( isShown() )
    layers.prepend( mPoints->layer() );
  if ( layers != mCanvas->layers() )
    mCanvas->setLayers( layers );
}

void PointsOverlay::placeRing()
{
  const std::optional<QgsPointXY> at = mPoints && mCurrentPointId ? mPoints->positionOf( mCurrentPointId ) : std::nullopt;
  if ( !mRing )
  {
    mHalo = new QgsVertexMarker( mCanvas );
    mHalo->setIconType( QgsVertexMarker::ICON_CIRCLE );
    mHalo->setIconSize( 22 );
    mHalo->setPenWidth( 6 );
    mHalo->setColor( Qt::white );
    mRing = new QgsVertexMarker( mCanvas );
    mRing->setIconType( QgsVertexMarker::ICON_CIRCLE );
    mRing->setIconSize( 22 );
    mRing->setPenWidth( 3 );
    mRing->setColor( QColor( 220, 0, 0 ) );
  }
  for ( QgsVertexMarker *m : { mHalo, mRing } )
  {
    m->setVisible( at.has_value() );
    if ( at )
      m->setCenter( *at );
  }
}

void PointsOverlay::showPoint( qint64 pointId )
{
  if ( !mPoints )
    return;
  mCurrentPointId = pointId;
  placeRing();
  QgsVectorLayer *layer = mPoints->layer();
  const QgsFeatureId fid = mPoints->featureOf( pointId );
  if ( fid == FID_NULL )
  {
    layer->removeSelection();
    return;
  }
  layer->selectByIds( { fid } );
  const std::optional<QgsPointXY> at = mPoints->positionOf( pointId );
  if ( at && !mCanvas->extent().contains( *at ) )
  {
    mCanvas->setCenter( *at );
    mCanvas->refresh();
  }
}

void PointsOverlay::zoomToPoint( qint64 pointId )
{
  if ( !mPoints )
    return;
  showPoint( pointId );
  const std::optional<QgsPointXY> at = mPoints->positionOf( pointId );
  if ( !at )
    return;
  // Close enough to tell the point from its neighbours; closer views stay.
  constexpr double kPointScale = 500;
  mCanvas->setCenter( *at );
  if ( mCanvas->scale() > kPointScale )
    mCanvas->zoomScale( kPointScale );
  mCanvas->refresh();
}

} // namespace vermo
