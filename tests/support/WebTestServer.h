#pragma once
// A web map server on 127.0.0.1 for the tests, on a thread of its own:
// serves XYZ tiles at /Z/X/Y.png (a picture that differs for every tile),
// a WMS at /wms (capabilities, and GetMap cut with GDAL from a GeoTIFF the
// test gives it), a WMTS at /wmts (capabilities of a layer "ortho" on a
// Web-Mercator tile matrix set "google", whose tiles are the XYZ tiles again,
// and of a layer "ortho2180" on the national grid's set "EPSG:2180", 512-pixel
// tiles north first as the national geoportal's, cut with GDAL from the
// GeoTIFF that GetMap uses), or answers
// every request in one chosen wrong way. Any path ending in .xml is the
// WMTS's capabilities kept as a file. It records what it was asked and
// with which User-Agent.

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

namespace vermo::test {

class WebTestServer
{
  public:
    enum class Answer
    {
      Tile,          //!< 200 with the tile's PNG
      Status500,
      Status404,
      Busy503ThenTile, //!< 503 the first time a path is asked for, then the tile
      Hang,          //!< reads the request and never answers
      Html,          //!< 200 with an HTML page
      BrokenPng,     //!< 200, image/png, bytes that are no PNG
    };

    WebTestServer();
    ~WebTestServer();
    WebTestServer( const WebTestServer & ) = delete;
    WebTestServer &operator=( const WebTestServer & ) = delete;

    void setAnswer( Answer answer );
    //! Whether the answer chosen holds for pictures only, capabilities being served whatever it is.
    void setPicturesOnly( bool picturesOnly );
    //! "http://127.0.0.1:PORT/{z}/{x}/{y}.png"
    QString xyzUrl() const;
    //! "http://127.0.0.1:PORT/wms"
    QString wmsUrl() const;
    //! "http://127.0.0.1:PORT/wmts" (its capabilities)
    QString wmtsUrl() const;
    /**
     * "http://127.0.0.1:PORT/wmts/1.0.0/capabilities.xml": the WMTS's
     * capabilities as a file, served whatever the query asks (so a WMS
     * capabilities request gets them too).
     */
    QString wmtsFileUrl() const;
    //! The GeoTIFF (RGB, in any system) that GetMap and the national grid's tiles are cut from.
    void setWmsPicture( const QString &path );
    //! Wait this long before every answer.
    void setLatencyMs( int ms );
    //! Wait this long (more) before every capabilities answer.
    void setCapabilitiesLatencyMs( int ms );

    /**
     * Writes an RGB GeoTIFF in EPSG 3857 of \a width x \a height pixels
     * over \a xMin .. \a xMax, \a yMin .. \a yMax, its pixels those of
     * picture().
     */
    static void writePicture( const QString &path, double xMin, double yMin, double xMax, double yMax, int width, int height );
    //! Writes \a image as an RGB GeoTIFF in EPSG \a epsg over \a xMin .. \a xMax, \a yMin .. \a yMax.
    static void writeGeoTiff( const QString &path, int epsg, double xMin, double yMin, double xMax, double yMax,
                              const QImage &image );
    //! The pixels of a picture written by writePicture(): none of them white.
    static QImage picture( int width, int height );

    //! An address on 127.0.0.1 where nothing listens.
    static QString refusingXyzUrl();

    int requests() const;
    QStringList paths() const;
    QStringList userAgents() const;

    //! The picture served for tile (\a x, \a y, \a z): no pixel of it is white.
    static QImage tile( int z, qint64 x, qint64 y );

  private:
    class Thread;
    std::unique_ptr<Thread> mThread;
    quint16 mPortNumber = 0;
};

} // namespace vermo::test
