#pragma once
// The measure mouse modes: left clicks put down the vertices of a polyline
// (distance along it) or of a polygon (its area), drawn as a rubber band
// that follows the mouse; a right click ends the figure and the next left
// click starts a new one; Esc clears it. Lengths are in metres and areas in
// square metres, on the ellipsoid when the map's system is geographic and
// in the plane of the system otherwise.

#include <QVector>

#include <qgsdistancearea.h>
#include <qgsmaptool.h>
#include <qgspointxy.h>

class QgsRubberBand;

namespace vermo {

class MapToolMeasure : public QgsMapTool
{
    Q_OBJECT

  public:
    enum class Kind { Distance, Area };

    MapToolMeasure( QgsMapCanvas *canvas, Kind kind );
    ~MapToolMeasure() override;

    Kind kind() const { return mKind; }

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
    //! "Distance: %1 m" or "Area: %1 m²" for \a value.
    static QString resultText( Kind kind, double value );

  signals:
    //! The text of the current result; empty once cleared.
    void measured( const QString &text );

  private:
    void redraw( const QgsPointXY *moving );
    double measureOf( const QVector<QgsPointXY> &vertices ) const;
    QgsDistanceArea measurer() const;

    Kind mKind;
    QVector<QgsPointXY> mVertices;
    bool mFinished = false;
    QgsRubberBand *mBand = nullptr;
};

} // namespace vermo
