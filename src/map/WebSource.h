#pragma once
/**
 * A web map source as the map knows it, of one of three kinds:
 * - XYZ: a tile address with {x}, {y} and {z} (or {-y} for TMS rows counted
 *   from the south) and the levels it serves;
 * - WMS: a service address, the layers to draw, their system and format;
 * - WMTS: the address of the service's capabilities, a layer and a tile
 *   matrix set (the grid is read from the capabilities when tiles are made);
 * and what belongs to its address alone: the host, the address with its
 * secrets taken out for messages and files, and whether the host is one
 * whose terms forbid baking its tiles for offline use.
 *
 * On the map a web source is a raster layer of QGIS's "wms" provider; the
 * tile step fetches its pictures itself (WebTileFetcher) so that every
 * failed request is seen.
 */

#include <QString>
#include <QStringList>
#include <QPair>
#include <QUrl>
#include <optional>

class QgsMapLayer;

namespace vermo {

class WebSource
{
  public:
    //! The QGIS provider that reads web maps.
    static constexpr const char *kProvider = "wms";

    enum class Kind
    {
      Xyz,
      Wms,
      Wmts,
    };

    Kind kind = Kind::Xyz;
    QString url;      //!< XYZ: the address template; WMS: the service; WMTS: the capabilities; secrets included
    int zMin = 0;     //!< XYZ: the lowest level the source serves
    int zMax = 19;    //!< XYZ: the highest; deeper levels are cut from its tiles
    QStringList layers; //!< WMS: the layers drawn, bottom first; WMTS: the one layer
    QString style;    //!< WMTS: the style (empty: the layer's default)
    QString crs;      //!< WMS: the system of the requests (EPSG:3857 when empty); WMTS: the tile matrix set's
    QString format;   //!< WMS/WMTS: the picture format asked for (image/png when empty)
    QString tileMatrixSet; //!< WMTS
    QString attribution; //!< the words owed to the source, shown with the map and kept with the layer

    /**
     * Reads a command-line source: "xyz:URL", "wms:URL#layers=NAME[,NAME]"
     * with optional "&crs=EPSG:N&format=TYPE", or
     * "wmts:CAPABILITIES-URL#layer=NAME&tileMatrixSet=SET" with optional
     * "&format=TYPE&style=NAME". Returns none with the reason in \a error
     * for another kind, an XYZ address without {x}, {y} ({-y}) and {z}, a
     * WMS or WMTS source without its layer (or tile matrix set), or an
     * address that is not http(s).
     */
    static std::optional<WebSource> fromSpec( const QString &spec, QString *error );
    //! The source of a web layer on the map; none for any other layer.
    static std::optional<WebSource> fromLayer( const QgsMapLayer &layer );
    //! Whether \a layer is read from the web (whatever kind of web map).
    static bool isWebLayer( const QgsMapLayer &layer );

    //! The source string of the QGIS "wms" provider.
    QString providerSource() const;
    //! The address of XYZ source tile (\a x, \a y from the north, \a z).
    QUrl tileUrl( qint64 x, qint64 y, int z ) const;
    //! The system of WMS requests ("EPSG:3857" unless another is set).
    QString requestCrs() const;
    //! The picture format asked for ("image/png" unless another is set).
    QString requestFormat() const;
    /**
     * The WMS GetMap address for \a width x \a height pixels over the
     * rectangle \a xMin, \a yMin, \a xMax, \a yMax of requestCrs() (east,
     * north; written in the system's own axis order when \a northFirst).
     */
    QUrl getMapUrl( double xMin, double yMin, double xMax, double yMax, int width, int height, bool northFirst ) const;
    //! A name for the source in the legend: its layers, or its host.
    QString defaultName() const;
    QString host() const;

    //! The User-Agent of every web request: "Vermo/<version>", with the project's address when it has one.
    static QString userAgent();

    //! \a address with \a parameters set in its query (replacing any of the same name, any case).
    static QUrl withParameters( const QString &address, const QList<QPair<QString, QString>> &parameters );

    /**
     * \a address with its secrets out: no user name or password, and the
     * values of the query parameters key, apikey, api_key, token and
     * access_token (any case) replaced by "***".
     */
    static QString withoutSecrets( const QString &address );
    //! The secret values \a address holds (user name, password, key values), as written in it.
    static QStringList secrets( const QString &address );

    /**
     * Whether \a host is one of the OpenStreetMap Foundation's own tile
     * servers (tile.openstreetmap.org and its a/b/c names), whose tile
     * usage policy forbids bulk download for offline use.
     */
    static bool forbidsBaking( const QString &host );
};

} // namespace vermo
