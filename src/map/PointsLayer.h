#pragma once
// PointsLayer: the points table drawn on the map as a layer of its own, a
// small marker per point labelled with its number. It is a view of the
// points, not part of the map: it never enters the map's QgsProject, so it
// is not saved with the map, not rendered into tiles and not exported as
// vectors (the field device draws the points itself).
//
// Each point stands where the field device will put it: with the swap box
// ticked a row's x is the northing and y the easting, unticked the reverse.
// Rows the device gets no position for (a coordinate missing, zero or
// negative) are left out. Single edits of the table change single features;
// only a reset of the table (a load, "Remove all points") or a new swap
// state rebuilds the layer.

#include "project/PointRow.h"

#include <QHash>
#include <QObject>

#include <qgsfeatureid.h>
#include <qgspointxy.h>

#include <memory>
#include <optional>

class QgsCoordinateReferenceSystem;
class QgsFeature;
class QgsVectorLayer;

namespace vermo {

class PointsTable;

class PointsLayer : public QObject
{
    Q_OBJECT

  public:
    //! Attributes of every feature, in this order.
    enum Field { FieldId, FieldNr, FieldCode, FieldH };

    PointsLayer( PointsTable &table, bool swapped, QObject *parent = nullptr );
    ~PointsLayer() override;

    //! The memory layer, named "Points"; owned here.
    QgsVectorLayer *layer() const { return mLayer.get(); }

    bool swapped() const { return mSwapped; }
    //! A new swap state moves every point: the layer is rebuilt.
    void setSwapped( bool swapped );
    //! The map's system, in which the points' coordinates are.
    void setCrs( const QgsCoordinateReferenceSystem &crs );

    /**
     * Where the row \a row stands on the map: (easting, northing) in the
     * points' system, read with the swap box \a swapped. None when the
     * device gets no position for it (a coordinate missing or not above 0).
     */
    static std::optional<QgsPointXY> mapPosition( const PointRow &row, bool swapped );

    //! The feature of the point with table id \a pointId; FID_NULL when it is not drawn.
    QgsFeatureId featureOf( qint64 pointId ) const { return mFeatures.value( pointId, FID_NULL ); }
    //! The map position of the point \a pointId, if it is drawn.
    std::optional<QgsPointXY> positionOf( qint64 pointId ) const;
    //! The table's row of the point \a pointId; none when the table has no such point.
    std::optional<PointRow> rowOf( qint64 pointId ) const;
    //! The point nearest to \a point (map system) within \a tolerance map units; 0 when none.
    qint64 pointAt( const QgsPointXY &point, double tolerance ) const;
    //! Number of points drawn.
    int drawnCount() const { return mFeatures.size(); }

  signals:
    //! The drawn points changed (the canvas repaints).
    void changed();

  private:
    void rebuild();
    void postRow( int position );
    void removeRow( int position );
    QgsFeature feature( const PointRow &row, const QgsPointXY &at ) const;

    PointsTable &mTable;
    bool mSwapped = false;
    std::unique_ptr<QgsVectorLayer> mLayer;
    QHash<qint64, QgsFeatureId> mFeatures; //!< table id -> feature id
};

} // namespace vermo
