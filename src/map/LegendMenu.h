#pragma once
// The legend's context menu: zoom to a layer and its style dialog (QGIS's
// layer properties dialogs for vector and raster layers), and "Add web
// map…" (also where no layer is).

#include <QObject>

#include <qgslayertreeview.h>

class QgsMapCanvas;
class QgsMapLayer;

namespace vermo {

class LegendMenu : public QObject, public QgsLayerTreeViewMenuProvider
{
    Q_OBJECT

  public:
    LegendMenu( QgsLayerTreeView *view, QgsMapCanvas *canvas );

    QMenu *createContextMenu() override;

    //! Opens the style dialog of \a layer; true when the user applied it.
    bool editStyle( QgsMapLayer *layer );

  signals:
    //! A layer's style was changed.
    void styleChanged();
    //! "Add web map…" was chosen.
    void addWebMapChosen();

  private:
    QgsLayerTreeView *mView = nullptr;
    QgsMapCanvas *mCanvas = nullptr;
};

} // namespace vermo
