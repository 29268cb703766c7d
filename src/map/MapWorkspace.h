#pragma once
// MapWorkspace, the whole Map tab: the bar of eight map buttons, the legend
// (a QGIS layer tree view, 166 pixels wide, with a splitter) and the map
// canvas GIS showing the MapDocument, with the mouse modes zoom rectangle,
// drag and info. It owns the search window (TFSearch) and the information
// window (TfrmInfo). The main window embeds it, adds its three actions to
// itself and shows its status texts.

#include "map/MapDocument.h"

#include <QString>
#include <QWidget>

class QAction;
class QToolButton;
class QgsLayerTreeMapCanvasBridge;
class QgsLayerTreeView;
class QgsMapCanvas;
class QgsMapTool;

namespace vermo {

class LegendMenu;
class MapToolInfo;
class TFSearch;
class TfrmInfo;

class MapWorkspace : public QWidget
{
    Q_OBJECT

  public:
    enum class MouseMode { Zoom, Drag, Info };
    //! Status bar panels of the main window this widget writes.
    enum StatusPanel { BusyPanel = 0, PositionPanel = 1, FilePanel = 3 };

    MapWorkspace( MapDocument &map, QWidget *parent = nullptr );
    ~MapWorkspace() override;

    MapDocument &map() { return mMap; }
    //! The map canvas, named "GIS".
    QgsMapCanvas *GIS() const { return mCanvas; }
    QgsLayerTreeView *legend() const { return mLegend; }
    TFSearch *searchWindow() const { return mSearch; }
    TfrmInfo *infoWindow() const { return mInfo; }
    LegendMenu *legendMenu() const { return mLegendMenu; }

    //! Ctrl+A "&Add ...", Ctrl+Q "New map", Ctrl+S "&Search": enabled only
    //! while the map holds a layer. The main window adds them to itself.
    QAction *actAdd() const { return mActAdd; }
    QAction *actClose() const { return mActClose; }
    QAction *actSearch() const { return mActSearch; }

    //! The button of the bar with the hint \a caption ("Zoom in", ...).
    QToolButton *button( const QString &caption ) const;

    MouseMode mouseMode() const { return mMode; }
    void setMouseMode( MouseMode mode );

    //! open_map for the command-line file: replaces the map and shows the
    //! file name in panel 3; the canvas shows a map project's saved view,
    //! else the whole map.
    bool openMapFile( const QString &path );
    //! openMapFile() one second from now (the start-up timer).
    void openMapFileLater( const QString &path );

    /**
     * Adds the chosen files as layers, each through MapDocument::add_layer,
     * and signals mapChanged() for every one of them (added or not).
     * \a filterNumber is the number (from 1) of the filter entry the files
     * were chosen with; entries 8 to 10 read one Arc/Info E00 section.
     */
    void addLayers( const QStringList &files, int filterNumber = 0 );

    //! Panel 0 text for the canvas's progress: "Busy %d%%", empty when \a end is 0.
    static QString busyText( qint64 position, qint64 end );
    //! Panel 1 text: "X : %.4f | Y : %.4f".
    static QString positionText( const QgsPointXY &point );

  public slots:
    void actCloseExecute();            //!< "New map"
    void btnAppendClick();             //!< "Add layer"
    void actViewFullExtentExecute();   //!< "Show all"
    void btn_zoom_inClick();
    void btn_zoom_outClick();
    void actViewZoomModeExecute();
    void actViewDragModeExecute();
    void actViewSelectModeExecute();
    void actSearchExecute();
    //! Info mode: the feature within 5 pixels of \a point flashes and is shown.
    void GISMouseDown( const QgsPointXY &point );
    void GISMouseMove( const QgsPointXY &point );

  signals:
    //! Text for panel \a panel of the main window's status bar.
    void statusText( int panel, const QString &text );
    //! The user changed the map (the main window sets `modified`).
    void mapChanged();
    //! A file was added as layers.
    void layerAdded( const QString &path );

  private:
    QToolButton *addButton( const QString &caption, const QString &icon, const char *slot, bool checkable = false );
    void updateActions();
    void showOpenedMap();
    //! Moves a tool window that is not shown yet beside the map.
    void placeBesideMap( QWidget *tool ) const;

    MapDocument &mMap;
    QgsMapCanvas *mCanvas = nullptr;
    QgsLayerTreeView *mLegend = nullptr;
    QgsLayerTreeMapCanvasBridge *mBridge = nullptr;
    LegendMenu *mLegendMenu = nullptr;
    QgsMapTool *mZoomTool = nullptr;
    QgsMapTool *mPanTool = nullptr;
    MapToolInfo *mInfoTool = nullptr;
    MouseMode mMode = MouseMode::Zoom;
    TFSearch *mSearch = nullptr;
    TfrmInfo *mInfo = nullptr;
    QAction *mActAdd = nullptr;
    QAction *mActClose = nullptr;
    QAction *mActSearch = nullptr;
    QList<QToolButton *> mButtons;
    QString mFilePanel;
};

} // namespace vermo
