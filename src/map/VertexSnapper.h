#pragma once
// VertexSnapper: the vertex of the map's vector layers nearest to a place,
// for tools that measure between what is drawn. The vertices of what the
// view shows (and a margin around it) are indexed once per layer and view;
// a layer with too many features there is left out rather than make the
// mouse wait.

#include <QPointer>
#include <QString>

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransformcontext.h>
#include <qgspointxy.h>
#include <qgsrectangle.h>

#include <map>
#include <memory>
#include <optional>

class QgsPointLocator;
class QgsVectorLayer;

namespace vermo {

class VertexSnapper
{
  public:
    //! Features of one layer in the indexed area beyond which it is not snapped to.
    static constexpr int kMaxFeaturesPerLayer = 50000;

    VertexSnapper();
    ~VertexSnapper();
    VertexSnapper( const VertexSnapper & ) = delete;
    VertexSnapper &operator=( const VertexSnapper & ) = delete;

    /**
     * The layers snapped to, and the map's system \a mapCrs in which places
     * are given and found. Layers kept from the last call keep their index.
     */
    void setLayers( const QList<QgsVectorLayer *> &layers, const QgsCoordinateReferenceSystem &mapCrs,
                    const QgsCoordinateTransformContext &context );
    //! The part of the map the user sees (map system); only vertices near it are found.
    void setVisibleExtent( const QgsRectangle &extent );

    //! The vertex nearest to \a point within \a tolerance (both in the map's system), if any.
    std::optional<QgsPointXY> nearestVertex( const QgsPointXY &point, double tolerance );

  private:
    struct LayerIndex
    {
        QPointer<QgsVectorLayer> layer;
        std::unique_ptr<QgsPointLocator> locator;
        bool tooBig = false; //!< more features in the area than are indexed
    };

    void setIndexedArea();

    std::map<QString, LayerIndex> mIndexes; //!< by layer id
    QgsCoordinateReferenceSystem mCrs;
    QgsCoordinateTransformContext mContext;
    QgsRectangle mVisible;
    QgsRectangle mIndexed;
};

} // namespace vermo
