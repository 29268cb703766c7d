#pragma once
// The points table drawn over the map: its layer (PointsLayer) on top of
// whatever the canvas shows, its own one-entry legend that hides and shows
// it, and the ring around the current point of the grid. The points are no
// layer of the map document: they are never stored with the map.

#include <QObject>

#include <qgspointxy.h>

class QgsLayerTree;
class QgsLayerTreeView;
class QgsMapCanvas;
class QgsVertexMarker;
class QWidget;

namespace vermo {

class MapDocument;
class PointsLayer;
class PointsTable;

class PointsOverlay : public QObject
{
    Q_OBJECT

  public:
    //! Draws over \a canvas in the system of \a map; the legend is a child of
    //! \a legendParent. Its owner deletes it before the canvas and that parent.
    PointsOverlay( MapDocument &map, QgsMapCanvas *canvas, QWidget *legendParent );
    ~PointsOverlay() override;

    /**
     * Draws the points of \a table, read with the swap box \a swapped, from
     * now on; the legend appears. Once only: later calls change nothing.
     */
    void show( PointsTable &table, bool swapped );
    //! The points drawn; nullptr before show().
    PointsLayer *points() const { return mPoints; }
    //! The points' legend, hidden until there are points to draw.
    QgsLayerTreeView *legend() const { return mLegend; }
    //! Drawn and ticked in their legend.
    bool isShown() const;

    void setSwapped( bool swapped );
    bool swapped() const { return mSwapped; }

    //! Puts the points on top of the canvas's layers while they are shown.
    void placeOnCanvas();

    //! Rings the point with table id \a pointId (nothing for 0 or a point
    //! not drawn), selects it and pans to it when it lies outside the view.
    void showPoint( qint64 pointId );
    //! Centres the map on the point and zooms in to it.
    void zoomToPoint( qint64 pointId );

  private:
    //! Puts the ring where the current point is now (hides it without one).
    void placeRing();

    MapDocument &mMap;
    QgsMapCanvas *mCanvas = nullptr;
    PointsLayer *mPoints = nullptr;
    QgsLayerTree *mTree = nullptr;
    QgsLayerTreeView *mLegend = nullptr;
    bool mSwapped = false;
    qint64 mCurrentPointId = 0;
    //! The current point: a dark ring over a light one, seen on any background.
    QgsVertexMarker *mRing = nullptr;
    QgsVertexMarker *mHalo = nullptr;
};

} // namespace vermo
