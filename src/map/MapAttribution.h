#pragma once
/**
 * The words owed to the web maps the legend shows ("© …" of each service,
 * joined by " | "), on a light label at the map's lower right corner. It
 * follows the map by itself: layers added or removed, switched on or off,
 * the map cleared or moved. Hidden while no web map with an attribution is
 * shown.
 */

#include <QLabel>

class QgsMapCanvas;
class QgsProject;

namespace vermo {

class MapAttribution : public QLabel
{
    Q_OBJECT

  public:
    //! A label on \a canvas for the web maps of \a project.
    MapAttribution( QgsProject &project, QgsMapCanvas *canvas );

    //! The attributions of the web maps the legend of \a project shows, joined by " | ".
    static QString textFor( const QgsProject &project );

    //! Takes the words of the map as it is now and moves to the corner.
    void refresh();

  private:
    QgsProject &mProject;
    QgsMapCanvas *mCanvas = nullptr;
};

} // namespace vermo
