#pragma once
// MapWorkspace, the whole Map tab: the bar of map buttons (MapToolBar), the
// legend column (LegendPanel, 166 pixels wide, with a splitter) and the map
// canvas "GIS" showing the MapDocument, with the mouse modes zoom rectangle,
// drag, info and the two measures. It owns the search window
// (FeatureSearchWindow) and the information window (FeatureInfoWindow). The
// main window embeds it, adds its three actions to itself and shows its
// status texts.
//
// Over the map it draws the points table (PointsOverlay), which is kept out
// of the map document and listed in a legend of its own above the map's;
// it follows the grid (showPoint, zoomToPoint) and reports the point
// clicked in the Info mode (pointClicked).

#include "map/MapDocument.h"
#include "project/PointRow.h"

#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

#include <qgspointxy.h>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QToolButton;
class QgsLayerTreeMapCanvasBridge;
class QgsLayerTreeView;
class QgsMapCanvas;
class QgsMapTool;
class QgsScaleWidget;

namespace vermo {

class FeatureInfoWindow;
class FeatureSearchWindow;
class JobProgressDialog;
class LegendMenu;
class LegendPanel;
class MapAttribution;
class MapToolBar;
class MapToolInfo;
class MapToolMeasure;
class PointsLayer;
class PointsOverlay;
class PointsTable;
class Prompter;
class VertexSnapper;

class MapWorkspace : public QWidget
{
    Q_OBJECT

  public:
    enum class MouseMode { Zoom, Drag, Info, MeasureDistance, MeasureArea };
    //! Status bar panels of the main window this widget writes.
    enum StatusPanel { BusyPanel = 0, PositionPanel = 1, MeasurePanel = 2, FilePanel = 3 };

    MapWorkspace( MapDocument &map, Prompter &prompter, QWidget *parent = nullptr );
    ~MapWorkspace() override;

    MapDocument &map() { return mMap; }
    //! The map canvas, named "GIS".
    QgsMapCanvas *canvas() const { return mCanvas; }
    QgsLayerTreeView *legend() const;
    FeatureSearchWindow *searchWindow() const { return mSearch; }
    FeatureInfoWindow *infoWindow() const { return mInfo; }
    LegendMenu *legendMenu() const;
    //! The progress window of long reads (adding a large file).
    JobProgressDialog *progressWindow() const { return mProgressWindow; }

    //! Ctrl+A "&Add ...", Ctrl+Q "New map", Ctrl+S "&Search": enabled only
    //! while the map holds a layer. The main window adds them to itself.
    QAction *addLayersAction() const { return mAddLayersAction; }
    QAction *newMapAction() const { return mNewMapAction; }
    QAction *searchAction() const { return mSearchAction; }

    //! The scale of the map as 1:N, which also takes a typed scale; the
    //! main window puts it in its status bar.
    QgsScaleWidget *scaleWidget() const { return mScale; }

    /**
     * Draws the points of \a table over the map, read with the swap box
     * \a swapped, from now on. The points' own legend appears above the map's.
     */
    void showPoints( PointsTable &table, bool swapped );
    //! The points drawn over the map; nullptr before showPoints().
    PointsLayer *pointsLayer() const;
    //! The points' legend: one entry that hides and shows them.
    QgsLayerTreeView *pointsLegend() const;
    //! The swap box changed: the points move, the readout names the axes anew.
    void setSwapped( bool swapped );
    bool swapped() const;

    //! Highlights the point with table id \a pointId (no highlight for 0 or
    //! a point not drawn) and pans to it when it lies outside the view.
    void showPoint( qint64 pointId );
    //! Centres the map on the point and zooms in to it.
    void zoomToPoint( qint64 pointId );

    //! The button of the bar with the hint \a caption ("Zoom in", ...).
    QToolButton *button( const QString &caption ) const;

    MouseMode mouseMode() const { return mMode; }
    void setMouseMode( MouseMode mode );

    //! Opens the map file given on the command line: replaces the map and
    //! shows the file name in panel 3; the canvas shows a map project's
    //! saved view, else the whole map.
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
    /**
     * Panel 1 text "X : %.4f | Y : %.4f" for the map point \a point
     * (easting, northing), naming the axes as the points grid does: with
     * the swap box ticked X is the northing and Y the easting.
     */
    static QString positionText( const QgsPointXY &point, bool swapped = false );
    //! What the Info window shows of a point: the grid's columns as the grid writes them.
    static QVector<QPair<QString, QString>> pointInfoRows( const PointRow &row );

  signals:
    //! Text for panel \a panel of the main window's status bar.
    void statusText( int panel, const QString &text );
    //! The user changed the map (the main window sets `modified`).
    void mapChanged();
    //! A file was added as layers.
    void layerAdded( const QString &path );
    //! The point with table id \a pointId was clicked in the Info mode.
    void pointClicked( qint64 pointId );

  protected:
    void showEvent( QShowEvent *event ) override;
    //! The Search and Info windows belong to the Map tab: they leave with it.
    void hideEvent( QHideEvent *event ) override;

  private:
    void createToolBar();
    void createMouseTools();
    void createActions();
    void createScale();
    void followTheMap();

    void onNewMap();                 //!< "New map"
    void onAddLayer();               //!< "Add layer"
    void onAddWebMap();              //!< "Add web map…"
    void onShowAll();                //!< "Show all"
    void onSearch();                 //!< "&Search"
    //! Info mode: the feature within 5 pixels of \a point flashes and is shown.
    void onMapClicked( const QgsPointXY &point );
    void onCursorMoved( const QgsPointXY &point );

    void updateActions();
    void showOpenedMap();
    //! Moves a tool window that is not shown yet beside the map.
    void placeBesideMap( QWidget *tool ) const;
    bool pointsShown() const;
    //! The point or map vertex nearest to \a at within \a tolerance (map units).
    std::optional<QgsPointXY> knownPlaceNear( const QgsPointXY &at, double tolerance );

    MapDocument &mMap;
    Prompter &mPrompter;
    QgsMapCanvas *mCanvas = nullptr;
    std::unique_ptr<PointsOverlay> mOverlay;
    LegendPanel *mLegendPanel = nullptr;
    MapToolBar *mToolBar = nullptr;
    QgsLayerTreeMapCanvasBridge *mBridge = nullptr;
    QgsMapTool *mZoomTool = nullptr;
    QgsMapTool *mPanTool = nullptr;
    MapToolInfo *mInfoTool = nullptr;
    MapToolMeasure *mDistanceTool = nullptr;
    MapToolMeasure *mAreaTool = nullptr;
    std::unique_ptr<VertexSnapper> mSnapper;
    QgsScaleWidget *mScale = nullptr;
    MapAttribution *mAttribution = nullptr;
    bool mShownOnce = false;
    //! The tool windows the tab hid when it was left, shown again on return.
    QList<QWidget *> mHiddenWithTab;
    MouseMode mMode = MouseMode::Zoom;
    FeatureSearchWindow *mSearch = nullptr;
    FeatureInfoWindow *mInfo = nullptr;
    JobProgressDialog *mProgressWindow = nullptr;
    QAction *mAddLayersAction = nullptr;
    QAction *mNewMapAction = nullptr;
    QAction *mSearchAction = nullptr;
};

} // namespace vermo
