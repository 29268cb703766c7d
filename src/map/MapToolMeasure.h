#pragma once
// The measure mouse modes: left clicks put down the vertices of a polyline
// (distance along it) or of a polygon (its area), drawn as a rubber band
// that follows the mouse; a right click ends the figure and the next left
// click starts a new one; Esc clears it. A place within a few pixels of a
// point or a vertex of the map is taken at that point (a square marks it),
// as a surveyor measures between known points. Lengths are in metres and
// areas in square metres and hectares with their perimeter, on the
// ellipsoid when the map's system is geographic and in the plane of the
// system otherwise.

#include <QVector>

#include <functional>
#include <optional>

#include <qgsdistancearea.h>
#include <qgsmaptool.h>
#include <qgspointxy.h>

class QgsRubberBand;
class QgsVertexMarker;

namespace vermo {

class MapToolMeasure : public QgsMapTool
{
    Q_OBJECT

  public:
    enum class Kind { Distance, Area };
    //! The known place within \a tolerance of \a point (map system and units), if any.
    using Snap = std::function<std::optional<QgsPointXY>( const QgsPointXY &point, double tolerance )>;
    //! How far from a known place, in pixels, the mouse still takes it.
    static constexpr int kSnapPixels = 8;

    MapToolMeasure( QgsMapCanvas *canvas, Kind kind );
    ~MapToolMeasure() override;

    Kind kind() const { return mKind; }
    //! Where the known places are; none snaps to nothing.
    void setSnap( Snap snap ) { mSnap = std::move( snap ); }

    void canvasMoveEvent( QgsMapMouseEvent *e ) override;
    void canvasReleaseEvent( QgsMapMouseEvent *e ) override;
    void keyPressEvent( QKeyEvent *e ) override;
    void deactivate() override;

    //! Forgets the figure and its rubber band.
    void clear();
    //! The vertices put down so far (map system).
    QVector<QgsPointXY> vertices() const { return mVertices; }
    //! Length of the polyline through the vertices (Distance) or area of the
    //! polygon they close (Area), in metres or square metres.
    double measure() const;
    //! Perimeter of the polygon the vertices close, in metres (Area only).
    double perimeter() const;
    //! "Distance: %1 m" for a length in metres.
    static QString distanceText( double metres );
    //! The area in m² and ha with the perimeter in m.
    static QString areaText( double squareMetres, double perimeterMetres );

  signals:
    //! The text of the current result; empty once cleared.
    void measured( const QString &text );

  private:
    void redraw( const QgsPointXY *moving );
    double measureOf( const QVector<QgsPointXY> &vertices ) const;
    double perimeterOf( const QVector<QgsPointXY> &vertices ) const;
    QString textOf( const QVector<QgsPointXY> &vertices ) const;
    QgsDistanceArea measurer() const;
    //! \a point, or the known place the mouse is on there (marked).
    QgsPointXY snapped( const QgsPointXY &point );

    Kind mKind;
    QVector<QgsPointXY> mVertices;
    bool mFinished = false;
    QgsRubberBand *mBand = nullptr;
    QgsVertexMarker *mSnapMarker = nullptr;
    Snap mSnap;
};

} // namespace vermo
