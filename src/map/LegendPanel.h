#pragma once
// The Map tab's legend column: the points' own one-entry legend on top
// (shown once there are points to draw), the map's legend under it (a QGIS
// layer tree view of the map document's layers, reordered, renamed and
// ticked by the user) with its context menu, and a double click that opens
// a layer's style.

#include <QWidget>

class QgsLayerTreeView;
class QgsMapCanvas;

namespace vermo {

class LegendMenu;
class MapDocument;
class Prompter;

class LegendPanel : public QWidget
{
    Q_OBJECT

  public:
    LegendPanel( MapDocument &map, QgsMapCanvas *canvas, QgsLayerTreeView *pointsLegend, Prompter &prompter,
                 QWidget *parent = nullptr );

    //! The map's legend.
    QgsLayerTreeView *legend() const { return mLegend; }
    LegendMenu *menu() const { return mMenu; }

  private:
    MapDocument &mMap;
    QgsLayerTreeView *mLegend = nullptr;
    LegendMenu *mMenu = nullptr;
};

} // namespace vermo
