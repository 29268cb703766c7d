#pragma once
/**
 * What the tile step will ask of web servers, told before the run: the
 * requests its web maps need over the chosen area and levels, and the bytes
 * to expect. An XYZ map asks for its tiles under the device's (one per
 * device tile on its own grid, fewer where deeper levels are cut from its
 * deepest); a WMTS map for its capabilities, then the tiles of its own grid
 * that the painter asks for under each block (the capabilities are read
 * here, through the run's cache); a WMS map for one picture per block of
 * 4 x 4 device tiles. Tiles fresh in the cache are counted too: what the
 * servers are asked for depends on the cache at run time.
 */

#include "export/TileGrid.h"
#include "export/WebFetchSettings.h"

#include <QString>

class QgsProject;

namespace vermo {

struct WebRequestEstimate
{
    //! What a source tile of 256 x 256 pixels weighs, about (an orthophoto's JPEG or PNG).
    static constexpr qint64 kBytesPerSourceTile = 20 * 1024;

    qint64 requests = 0;
    qint64 bytes = 0;
    int webLayers = 0; //!< the web maps the tiles show

    /**
     * The estimate for the web maps shown in \a project's legend, over
     * \a area and \a extent at \a zooms. The capabilities of a WMTS map
     * are fetched as \a web says (one try of at most 3 s); where they can't be had its
     * tiles are counted one per device tile.
     */
    static WebRequestEstimate of( const QgsProject &project, const MercatorRect &area, const MercatorRect &extent,
                                  const ZoomRange &zooms, const WebFetchSettings &web );

    //! "Web maps: about N requests, S" for the Save dialog.
    QString text() const;
};

} // namespace vermo
