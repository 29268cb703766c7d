#pragma once
// The map shown on the Map tab, window-free: the layers of a QgsProject and
// its coordinate system, which is also the points' coordinate system (one
// EPSG code for both; 0 while none is set). The map canvas only displays
// it; vermo-cli works on it without any window.

#include <QObject>
#include <QString>

class QgsProject;

namespace vermo {

class MapDocument : public QObject
{
    Q_OBJECT

  public:
    //! Works on \a project (QGIS's own project instance by default).
    explicit MapDocument( QgsProject *project = nullptr, QObject *parent = nullptr );

    QgsProject *project() const { return mProject; }

    //! EPSG code of the map's coordinate system; 0 when none is set.
    int epsg() const;
    //! Sets the system by EPSG code; false (nothing changed) for an unknown code.
    bool setEpsg( int code );

    //! Closes the map: every layer removed, coordinate system none.
    void clear();

    bool hasLayers() const;

  signals:
    void epsgChanged( int epsg );

  private:
    QgsProject *mProject = nullptr;
};

} // namespace vermo
