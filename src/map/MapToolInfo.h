#pragma once
// The "Info" mouse mode: a click on the map reports its map position; the
// workspace finds the feature there and shows it.

#include <qgsmaptool.h>
#include <qgspointxy.h>

namespace vermo {

class MapToolInfo : public QgsMapTool
{
    Q_OBJECT

  public:
    explicit MapToolInfo( QgsMapCanvas *canvas );

    void canvasPressEvent( QgsMapMouseEvent *e ) override;

  signals:
    //! Any mouse button pressed at \a point (map system).
    void clicked( const QgsPointXY &point );
};

} // namespace vermo
