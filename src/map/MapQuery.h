#pragma once
// Questions asked of a map without changing it: its layers in drawing
// order, the extent they cover in the map's system, and the feature under
// a click.

#include <QList>
#include <QString>

#include <qgsexpressioncontext.h>
#include <qgsfeature.h>
#include <qgspointxy.h>
#include <qgsrectangle.h>

class QgsMapLayer;
class QgsProject;
class QgsVectorLayer;

namespace vermo {

class MapQuery
{
  public:
    //! A feature found under a click, with its layer.
    struct Located
    {
        QgsVectorLayer *layer = nullptr;
        QgsFeature feature;
        bool isValid() const { return layer != nullptr; }
    };

    //! Asks of \a project, which outlives the query.
    explicit MapQuery( const QgsProject &project ) : mProject( project ) {}

    //! The map's layers, top first, as they are drawn.
    QList<QgsMapLayer *> layers() const;
    //! The vector layers among them, top first.
    QList<QgsVectorLayer *> vectorLayers() const;
    //! A vector layer by its name; nullptr if none.
    QgsVectorLayer *vectorLayer( const QString &name ) const;

    //! The union of every layer's extent, in the map's system.
    QgsRectangle fullExtent() const;

    //! The feature of the top-most visible vector layer that lies within
    //! \a tolerance (map units) of \a point (map system); the nearest one
    //! in that layer.
    Located locate( const QgsPointXY &point, double tolerance ) const;

    //! The context an expression on \a layer is evaluated in: the global
    //! variables, those of \a project (when given) and the layer's own;
    //! never those of QGIS's process-wide project.
    static QgsExpressionContext expressionContext( const QgsMapLayer &layer, const QgsProject *project );

  private:
    const QgsProject &mProject;
};

} // namespace vermo
