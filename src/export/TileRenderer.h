#pragma once
/**
 * Draws one tile of the grid: a 256 x 256 picture of exactly the tile's
 * Web-Mercator bounds, on white, by QGIS's map renderer. The map settings
 * (layers top first, EPSG 3857, output size, background) are made once per
 * run; render() only moves the extent. The picture is rendered on the
 * calling thread and reused by the next call.
 */

#include "export/TileGrid.h"

#include <QImage>
#include <QStringList>
#include <qgsmapsettings.h>

class QgsMapLayer;
class QgsMapRendererJob;
class QgsProject;

namespace vermo {

class TileRenderer
{
  public:
    //! Settings for drawing the visible layers of \a project in EPSG 3857.
    static QgsMapSettings mapSettings( const QgsProject &project );

    explicit TileRenderer( const QgsMapSettings &settings );

    /**
     * Renders tile \a t and returns the picture (valid until the next call).
     * Throws std::runtime_error with the renderer's messages when a layer
     * fails to draw.
     */
    const QImage &render( const TileId &t );

    /**
     * The errors of a finished job in the user's words: one line per layer
     * that failed, naming it, however many times its reader failed (a
     * damaged picture fails once for every block drawn).
     */
    static QString errorText( const QgsMapRendererJob &job );

    //! Renders into \a image (256 x 256, any painter-friendly format); for callers that keep their own pictures.
    static void renderInto( QgsMapSettings &settings, const TileId &t, QImage &image );
    //! Renders \a extent (EPSG 3857) over the whole of \a image, on white; throws with errorText() when a layer fails.
    static void renderInto( QgsMapSettings &settings, const QgsRectangle &extent, QImage &image );

  private:
    QgsMapSettings mSettings;
    QImage mImage;
};

} // namespace vermo
