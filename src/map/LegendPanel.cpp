#include "map/LegendPanel.h"

#include "map/LegendMenu.h"
#include "map/LegendModel.h"
#include "map/MapDocument.h"

#include <QVBoxLayout>

#include <qgslayertree.h>
#include <qgslayertreeview.h>
#include <qgsproject.h>

namespace vermo {

LegendPanel::LegendPanel( MapDocument &map, QgsMapCanvas *canvas, QgsLayerTreeView *pointsLegend, Prompter &prompter,
                          QWidget *parent )
  : QWidget( parent ), mMap( map )
{
  mLegend = new QgsLayerTreeView( this );
  mLegend->setObjectName( QStringLiteral( "GIS_ControlLegend" ) );
  auto *model = new LegendModel( mMap, mMap.project()->layerTreeRoot(), mLegend );
  model->setFlag( QgsLayerTreeModel::AllowNodeReorder );
  model->setFlag( QgsLayerTreeModel::AllowNodeRename );
  model->setFlag( QgsLayerTreeModel::AllowNodeChangeVisibility );
  model->setFlag( QgsLayerTreeModel::ShowLegendAsTree );
  model->setFlag( QgsLayerTreeModel::AllowLegendChangeState );
  mLegend->setModel( model );
  mMenu = new LegendMenu( mLegend, canvas, mMap, prompter );
  mLegend->setMenuProvider( mMenu );
  connect( mLegend, &QAbstractItemView::doubleClicked, this, [this] {
    QgsMapLayer *layer = mLegend->currentLayer();
    if ( layer && !mMap.isUnavailable( layer ) )
      mMenu->editStyle( layer );
  } );

  auto *column = new QVBoxLayout( this );
  column->setContentsMargins( 0, 0, 0, 0 );
  column->setSpacing( 0 );
  pointsLegend->setParent( this );
  column->addWidget( pointsLegend );
  column->addWidget( mLegend, 1 );
}

} // namespace vermo
