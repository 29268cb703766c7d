#pragma once
// The map platform (QGIS core with its data providers), started with GDAL's
// messages kept off stderr and its side files (.aux.xml) turned off. The
// program's main makes one after the QgsApplication object and keeps it
// while the map is used; the platform stops when it goes.

#include <QString>

namespace vermo {

class MapPlatform
{
  public:
    //! Sets the installed prefix and initialises QGIS.
    MapPlatform();
    //! Stops QGIS; every map layer and project is gone by then.
    ~MapPlatform();
    MapPlatform( const MapPlatform & ) = delete;
    MapPlatform &operator=( const MapPlatform & ) = delete;

    //! Only GDAL's settings of the start, for a process that reads files with GDAL but draws no map.
    static void quietGdal();
};

} // namespace vermo
