#include "map/LegendModel.h"

#include "map/MapDocument.h"
#include "base/Translation.h"

#include <QBrush>
#include <QDir>
#include <QPalette>

#include <qgslayertree.h>
#include <qgsmaplayer.h>

namespace vermo {

LegendModel::LegendModel( const MapDocument &map, QgsLayerTree *root, QObject *parent )
  : QgsLayerTreeModel( root, parent ), mMap( map )
{
}

QVariant LegendModel::data( const QModelIndex &index, int role ) const
{
  QgsLayerTreeNode *node = index2node( index );
  if ( node && QgsLayerTree::isLayer( node ) )
  {
    const QgsMapLayer *layer = QgsLayerTree::toLayer( node )->layer();
    if ( layer && mMap.isNotLoaded( layer ) )
    {
      switch ( role )
      {
        case Qt::DisplayRole:
          return gt( "%1 (not loaded from the network)" ).arg( layer->name() );
        case Qt::ToolTipRole:
          return gt( "The map was opened without its layers on the network; this one is kept in the map as it was "
                     "and drawn again when the map is opened and they are let in." );
        case Qt::ForegroundRole:
          return QBrush( QPalette().color( QPalette::Disabled, QPalette::Text ) );
        default:
          break;
      }
    }
    else if ( layer && mMap.isUnavailable( layer ) )
    {
      const QString path = QDir::toNativeSeparators( MapDocument::layerFile( layer ) );
      switch ( role )
      {
        case Qt::DisplayRole:
          return QStringLiteral( "%1 (%2)" ).arg( layer->name(), path );
        case Qt::ToolTipRole:
          return gt( "File not found: %1" ).arg( path );
        case Qt::ForegroundRole:
          return QBrush( QPalette().color( QPalette::Disabled, QPalette::Text ) );
        default:
          break;
      }
    }
  }
  return QgsLayerTreeModel::data( index, role );
}

} // namespace vermo
