#pragma once
// The map legend's model: QGIS's layer tree model, with the layers whose
// files were not found shown greyed, named with the path they were looked
// for at.

#include <qgslayertreemodel.h>

namespace vermo {

class MapDocument;

class LegendModel : public QgsLayerTreeModel
{
    Q_OBJECT

  public:
    LegendModel( const MapDocument &map, QgsLayerTree *root, QObject *parent = nullptr );

    QVariant data( const QModelIndex &index, int role = Qt::DisplayRole ) const override;

  private:
    const MapDocument &mMap;
};

} // namespace vermo
