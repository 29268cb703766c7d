#pragma once
// PointsMapLink keeps the points grid and the map in step: the point of the
// grid's current row is highlighted on the map (which pans to it when it
// lies outside the view), a double click on a row's indicator zooms the map
// to the point, and a point clicked on the map in the Info mode becomes the
// grid's current row.

#include <QObject>

namespace vermo {

class MapWorkspace;
class PointsGrid;
class PointsModel;

class PointsMapLink : public QObject
{
    Q_OBJECT

  public:
    PointsMapLink( PointsGrid *grid, PointsModel *model, MapWorkspace *map, QObject *parent = nullptr );

  signals:
    //! The user asked to see the point on the map (the window shows the Map tab).
    void mapWanted();

  private:
    void selectPoint( qint64 pointId );

    PointsGrid *mGrid = nullptr;
    PointsModel *mModel = nullptr;
    MapWorkspace *mMap = nullptr;
};

} // namespace vermo
