#pragma once
/**
 * The system a WMS or WMTS map is asked in, as the tile step sees it from
 * the device's Web-Mercator grid: the system itself, whether its requests
 * name coordinates north first (EPSG:4326, EPSG:2180 and the like), and the
 * way from Web Mercator into it. Made on the run's thread; its transform is
 * used there only.
 */

#include "export/TileGrid.h"

#include <QString>
#include <optional>
#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransform.h>
#include <qgsrectangle.h>

namespace vermo {

class WebSourceSystem
{
  public:
    //! The system named \a name (EPSG:N, an OGC URN or CRS:84); none when it is unknown.
    static std::optional<WebSourceSystem> named( const QString &name, const QgsCoordinateTransformContext &context );

    const QgsCoordinateReferenceSystem &crs() const { return mCrs; }
    //! Whether it is Web Mercator itself: its pictures need no resampling.
    bool isMercator() const { return mMercator; }
    //! Whether its axis order is north, east, as the coordinates of its requests are then written.
    bool northFirst() const { return mCrs.hasAxisInverted(); }
    //! Metres per unit of the system: a degree of the equator for geographic ones.
    double metresPerUnit() const;

    //! From Web Mercator into the system (the identity for Web Mercator itself).
    const QgsCoordinateTransform &fromMercator() const { return mFromMercator; }
    //! The rectangle of the system (east, north) that covers \a rect; throws QgsCsException.
    QgsRectangle cover( const MercatorRect &rect ) const;

  private:
    QgsCoordinateReferenceSystem mCrs;
    QgsCoordinateTransform mFromMercator;
    bool mMercator = false;
};

} // namespace vermo
