#include "app/PointsMapLink.h"

#include "app/PointsGrid.h"
#include "app/PointsModel.h"
#include "map/MapWorkspace.h"
#include "map/PointsLayer.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace vermo {

PointsMapLink::PointsMapLink( PointsGrid *grid, PointsModel *model, MapWorkspace *map, QObject *parent )
  : QObject( parent ), mGrid( grid ), mModel( model ), mMap( map )
{
  connect( mGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this]( const QModelIndex &current ) {
    mMap->showPoint( current.isValid() ? mModel->idOfRow( current.row() ) : 0 );
  } );
  // A double click on a cell edits it; the row's indicator shows the point.
  connect( mGrid->verticalHeader(), &QHeaderView::sectionDoubleClicked, this, [this]( int row ) {
    const qint64 id = mModel->idOfRow( row );
    if ( !mMap->pointsLayer() || mMap->pointsLayer()->featureOf( id ) == FID_NULL )
      return;
    mMap->zoomToPoint( id );
    emit mapWanted();
  } );
  connect( mMap, &MapWorkspace::pointClicked, this, &PointsMapLink::selectPoint );
}

void PointsMapLink::selectPoint( qint64 pointId )
{
  const int row = mModel->rowOfId( pointId );
  if ( row < 0 )
    return;
  const QModelIndex at = mModel->index( row, std::max( 0, mGrid->currentIndex().column() ) );
  mGrid->setCurrentIndex( at );
  mGrid->scrollTo( at );
}

} // namespace vermo
