#pragma once
/**
 * What a WMS or WMTS service says of itself (its GetCapabilities document):
 * for WMS the layers with their systems and the picture formats of GetMap;
 * for WMTS the layers with their formats, styles and tile matrix sets, and
 * the tile matrix sets themselves (system, and per matrix its scale, corner,
 * tile size and size in tiles). Read without a window, for the dialog that
 * adds a web map and for the tile step that lays WMTS tiles on their grid.
 */

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace vermo {

class WebCapabilities
{
  public:
    enum class Service
    {
      Wms,
      Wmts,
    };

    struct Layer
    {
        QString name;  //!< WMS Name / WMTS Identifier
        QString title;
        QStringList crs;     //!< WMS: the systems (inherited ones included)
        QStringList formats; //!< WMTS: the layer's formats
        QStringList styles;  //!< WMTS: the style identifiers, the default first
        QStringList tileMatrixSets; //!< WMTS
        QString tileTemplate; //!< WMTS: the ResourceURL of its tiles, empty when none is given
        QString attribution;
    };

    struct TileMatrix
    {
        QString id;
        double scaleDenominator = 0;
        double left = 0; //!< the top-left corner, easting (or longitude)
        double top = 0;  //!< and northing (or latitude)
        int tileWidth = 256;
        int tileHeight = 256;
        qint64 matrixWidth = 0;
        qint64 matrixHeight = 0;
    };

    struct TileMatrixSet
    {
        QString id;
        QString crs; //!< as the document names it (EPSG:N or an OGC URN)
        std::vector<TileMatrix> matrices;
    };

    Service service = Service::Wms;
    QString title;
    std::vector<Layer> layers; //!< named layers only, in document order
    QStringList mapFormats;    //!< WMS: the formats of GetMap
    QString tileUrl;           //!< WMTS: the KVP address of GetTile (empty: the capabilities' own address)
    std::vector<TileMatrixSet> tileMatrixSets;

    //! Reads \a document; none with the reason in \a error when it is no capabilities document of \a service.
    static std::optional<WebCapabilities> parse( Service service, const QByteArray &document, QString *error );

    //! The address that asks \a address for the capabilities of \a service.
    static QUrl requestUrl( Service service, const QString &address );

    /**
     * Fetches and reads the capabilities of \a service at \a address, waiting
     * at most \a timeoutSeconds. None with the reason in \a error (the
     * address without its secrets).
     */
    static std::optional<WebCapabilities> fetch( Service service, const QString &address, int timeoutSeconds, QString *error );

    const Layer *layer( const QString &name ) const;
    const TileMatrixSet *tileMatrixSet( const QString &id ) const;
};

} // namespace vermo
