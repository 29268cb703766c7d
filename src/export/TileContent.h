#pragma once
/**
 * The layers of one tile run, read through spatial indexes. A vector layer
 * whose source keeps no spatial index (a shapefile without .qix, a text
 * file, a memory layer) is copied for the run into a memory layer that
 * gets one, with the same style; any other vector layer is opened again
 * for the run. Each draws its features in the order of their ids (unless
 * its style gives an order), whatever area is drawn, so that a tile does
 * not depend on the block it is cut from. The indexes also answer, before
 * anything is drawn, whether a block of tiles holds any feature: an empty
 * block needs no rendering.
 *
 * Web maps are not drawn by QGIS here: its renderer says nothing of a
 * request that failed. They are listed apart (webLayers()), their tiles
 * fetched by the tile step, and the drawing is rendered over them on a
 * transparent background.
 *
 * Made in two halves. Sources are taken on the thread that owns the map:
 * the layers opened again and the pictures are cloned there, and of each
 * layer to be copied a feature source, its fields, system, kind of
 * geometry and style are taken, which reads no feature. The content is then
 * made from them on any thread (make()), where the memory copies are read,
 * the long part on a large drawing, which Cancel stops. After that the
 * thread that made the content prepares its drawings from these layers
 * alone, and they may be rendered on any thread.
 */

#include "export/TileGrid.h"
#include "map/WebSource.h"

#include <memory>
#include <qgscoordinatetransform.h>
#include <qgsmapsettings.h>
#include <vector>

class QgsFeedback;
class QgsMapLayer;
class QgsVectorLayer;
class QgsVectorLayerFeatureSource;

namespace vermo {

class TileContent
{
  public:
    //! Features this many pixels beyond a block still count as in it (outlines, markers).
    static constexpr int kMarginPixels = 32;

    class Sources;

    //! Takes the sources and makes the content at once, on the thread that owns the map.
    explicit TileContent( const QgsMapSettings &settings );
    /**
     * Makes the content from \a sources on the calling thread, which then
     * owns the memory copies. None when \a feedback was cancelled first.
     */
    static std::shared_ptr<const TileContent> make( Sources &&sources, QgsFeedback *feedback = nullptr );
    ~TileContent();
    TileContent( const TileContent & ) = delete;
    TileContent &operator=( const TileContent & ) = delete;

    //! The run's settings: the run's own layers in place of the map's vector layers.
    const QgsMapSettings &settings() const { return mSettings; }

    //! A web map of the run: its tiles are fetched and laid under the drawing (WebTileFetcher).
    struct WebLayer
    {
        WebSource source;
        QString name;
        double opacity = 1;
    };
    //! The web maps, bottom first; they lie below every other layer.
    const std::vector<WebLayer> &webLayers() const { return mWebLayers; }

    //! Layers copied into memory for their index.
    int copiedLayers() const { return mCopied; }

    /**
     * Whether a feature may be drawn within \a rect (EPSG 3857) at a level
     * whose pixel is \a pixelSide metres. A layer that is not a vector layer
     * (a raster, say) counts as drawing everywhere.
     */
    bool holdsFeature( const MercatorRect &rect, double pixelSide ) const;

  private:
    TileContent( Sources &&sources, QgsFeedback *feedback );

    struct Probe
    {
        std::unique_ptr<QgsVectorLayerFeatureSource> source;
        QgsCoordinateTransform toLayer;
    };

    QgsMapSettings mSettings;
    std::vector<std::unique_ptr<QgsVectorLayer>> mOwnLayers;
    std::vector<std::unique_ptr<QgsMapLayer>> mOwnRasters;
    int mCopied = 0;
    std::vector<Probe> mProbes;
    std::vector<WebLayer> mWebLayers;
    bool mDrawsEverywhere = false;
    bool mCancelled = false;
};

/**
 * What a TileContent is made of, taken on the thread that owns the map
 * (see TileContent). Reads no feature.
 */
class TileContent::Sources
{
  public:
    explicit Sources( const QgsMapSettings &settings );
    ~Sources();
    Sources( Sources && );
    Sources( const Sources & ) = delete;
    Sources &operator=( const Sources & ) = delete;

    //! The web maps, bottom first (as TileContent::webLayers()).
    const std::vector<WebLayer> &webLayers() const { return mWebLayers; }

  private:
    friend class TileContent;
    struct Copy;
    //! One layer of the map, top first: drawn as it is, from a clone, or from a memory copy yet to be made.
    struct Slot
    {
        QgsMapLayer *layer = nullptr;      //!< the map's own layer
        std::unique_ptr<QgsMapLayer> own;  //!< a clone drawn instead
        std::unique_ptr<Copy> copy;        //!< or a memory copy to be made instead
        bool vector = false;
    };

    QgsMapSettings mSettings;
    std::vector<Slot> mSlots;
    std::vector<WebLayer> mWebLayers;
    bool mDrawsEverywhere = false;
};

} // namespace vermo
