#pragma once
/**
 * The tile grid of a WMTS map as the tile step uses it: the layer's tile
 * matrix set read from the service's capabilities, the address of each of
 * its tiles, and which of its tiles cover a piece of the device's grid.
 *
 * The matrix chosen for a piece is the one whose pixel is the largest not
 * coarser than the device's pixel there (the finest when all are coarser),
 * so the source is never enlarged where it has a sharper matrix. The
 * painter fetches the tiles cover() names and the Save dialog's estimate
 * counts the very same ones.
 */

#include "export/TileGrid.h"
#include "export/WebSourceSystem.h"
#include "map/WebCapabilities.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace vermo {

class WebSource;

class WmtsTileGrid
{
  public:
    //! More source tiles than this under one block of device tiles: the set has no matrix near the device's level.
    static constexpr qint64 kMostTilesPerBlock = 256;

    //! The source tiles of one matrix that cover a piece: columns col0..col1 and rows row0..row1.
    struct Cover
    {
        const WebCapabilities::TileMatrix *matrix = nullptr;
        double pixel = 0; //!< the matrix's pixel, in units of the system
        qint64 col0 = 0;
        qint64 col1 = -1;
        qint64 row0 = 0;
        qint64 row1 = -1;

        bool isEmpty() const { return col1 < col0 || row1 < row0; }
        qint64 count() const { return isEmpty() ? 0 : ( col1 - col0 + 1 ) * ( row1 - row0 + 1 ); }
        //! The left and top edge of the covering tiles, in the system (east, north).
        double left() const;
        double top() const;
    };

    /**
     * The grid of \a source read from its capabilities \a document; none
     * with the reason in \a why when the document can't be read or has no
     * such layer, tile matrix set or system.
     */
    static std::optional<WmtsTileGrid> read( const WebSource &source, const QByteArray &document,
                                             const QgsCoordinateTransformContext &context, QString *why );

    /**
     * The source tiles that cover \a piece of the device's grid, whose
     * pixels are \a devicePixel metres of Web Mercator; empty where the
     * matrix does not reach. Throws QgsCsException.
     */
    Cover cover( const MercatorRect &piece, double devicePixel ) const;

    //! The address of the tile in \a row and \a column of \a matrix.
    QUrl tileUrl( const WebCapabilities::TileMatrix &matrix, qint64 row, qint64 column ) const;

    const WebSourceSystem &system() const { return mSystem; }
    const QString &setId() const { return mSet.id; }

  private:
    WmtsTileGrid( WebSourceSystem system ) : mSystem( std::move( system ) ) {}

    //! The matrix whose pixel is the largest not above \a wantedPixel; the finest when every one is coarser.
    const WebCapabilities::TileMatrix &matrixFor( double wantedPixel ) const;
    double pixelOf( const WebCapabilities::TileMatrix &matrix ) const;

    WebSourceSystem mSystem;
    WebCapabilities::TileMatrixSet mSet; //!< corners east, north whatever the system's axis order
    QString mLayer;
    QString mTileBase;     //!< the KVP address of GetTile, or empty
    QString mTileTemplate; //!< the RESTful template, when there is no KVP address
    QString mStyle;
    QString mFormat;
};

} // namespace vermo
