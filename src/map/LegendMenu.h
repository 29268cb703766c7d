#pragma once
// The legend's context menu: zoom to a layer, its style dialog (QGIS's
// layer properties dialogs for vector and raster layers), taking it out of
// the map, for a layer whose file was not found the file's new place, and
// "Add web map…" (also where no layer is).

#include <QObject>

#include <qgslayertreeview.h>

class QgsMapCanvas;
class QgsMapLayer;

namespace vermo {

class MapDocument;
class Prompter;

class LegendMenu : public QObject, public QgsLayerTreeViewMenuProvider
{
    Q_OBJECT

  public:
    LegendMenu( QgsLayerTreeView *view, QgsMapCanvas *canvas, MapDocument &map, Prompter &prompter );

    QMenu *createContextMenu() override;

    //! Opens the style dialog of \a layer; true when the user applied it.
    bool editStyle( QgsMapLayer *layer );

  signals:
    //! A layer's style was changed.
    void styleChanged();
    //! A layer was taken out or read from its file's new place.
    void layersChanged();
    //! "Add web map…" was chosen.
    void addWebMapChosen();

  private:
    //! What can be done with \a layer: for a layer whose file is missing, finding it or removing the layer.
    void addLayerActions( QMenu &menu, QgsMapLayer *layer );

    QgsLayerTreeView *mView = nullptr;
    QgsMapCanvas *mCanvas = nullptr;
    MapDocument &mMap;
    Prompter &mPrompter;
};

} // namespace vermo
