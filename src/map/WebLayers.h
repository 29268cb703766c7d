#pragma once
/**
 * Web maps on the map: adding one as a layer below the file layers, saying
 * plainly when QGIS's web provider is not installed, and keeping the secrets
 * of web addresses (user names, passwords, keys, tokens) out of a saved map
 * project.
 */

#include <QString>
#include <memory>

class QgsRasterLayer;

namespace vermo {

class MapDocument;
class WebCapabilities;
class WebSource;

class WebLayers
{
  public:
    //! How long reading a service's capabilities may take when a web map is added.
    static constexpr int kCapabilitiesTimeoutSeconds = 20;

    //! Whether QGIS's provider for web maps is installed.
    static bool providerAvailable();
    //! The words for a missing web provider.
    static QString missingProviderText();

    //! Whether \a source lacks what only its service's capabilities say (a WMTS source without its system).
    static bool needsCapabilities( const WebSource &source );
    /**
     * Fills in what \a source lacks from its service's capabilities \a caps:
     * the tile matrix set's system and, when not given, the layer's first
     * format, style and its attribution. Returns false with the reason in
     * \a error when the service has no such layer or tile matrix set.
     */
    static bool completeFromCapabilities( WebSource &source, const WebCapabilities &caps, QString *error );

    /**
     * Adds \a source as a layer named \a name (its layers or host when
     * empty) below the layers of \a map, with its attribution. A source that
     * needsCapabilities() gets them here, waiting for the service: the window
     * reads them beforehand (WebCapabilitiesReader) and gives a complete
     * source. Returns the layer, or nullptr with the reason in \a error (the
     * provider missing, the source refused by it); the map is then as it was.
     */
    static QgsRasterLayer *add( MapDocument &map, const WebSource &source, const QString &name, QString *error );

    /**
     * Makes the layer of \a source named \a name (its layers or host when
     * empty), with its attribution, waiting for the service as add() does;
     * it touches no map, so it can run on a thread of its own
     * (WebLayerMaker). Returns nullptr with the reason in \a error.
     */
    static std::unique_ptr<QgsRasterLayer> make( const WebSource &source, const QString &name, QString *error );
    //! Adds \a layer (made by make()) below the layers of \a map; returns it.
    static QgsRasterLayer *place( MapDocument &map, std::unique_ptr<QgsRasterLayer> layer );

    /**
     * Rewrites the map project file \a path with every secret of its web
     * layers' addresses replaced by "***"; the addresses with their secrets
     * are kept in this machine's options (WebUserOptions). Throws std::runtime_error when
     * the file can't be read or written.
     */
    static void removeSecrets( const QString &path );
};

} // namespace vermo
