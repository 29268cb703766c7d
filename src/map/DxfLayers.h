#pragma once
// A DXF drawing as map layers: one memory layer per kind of geometry the
// drawing holds (texts and points, lines, areas), each with the driver's
// fields and the DXF_* fields the vector export reads, drawn in the
// entities' ACI colours with the texts as labels.
//
// Memory layers come back from a saved map project empty: the layer keeps
// the drawing's path as a custom property, and refill() reads it again.

#include "map/DxfReader.h"

#include <QString>

#include <memory>
#include <vector>

class QgsMapLayer;
class QgsVectorLayer;
class QgsFields;

namespace vermo {

class DxfLayers
{
  public:
    //! Names of the fields the vector export reads (matched without regard to case).
    static constexpr const char *kColor = "DXF_COLOR";
    static constexpr const char *kWeight = "DXF_WEIGHT";
    static constexpr const char *kLabel = "DXF_LABEL";
    static constexpr const char *kType = "DXF_TYPE";
    static constexpr const char *kLabelHeight = "DXF_LABEL_HEIGHT";
    static constexpr const char *kLabelAngle = "DXF_LABEL_ANGLE";

    //! The fields of every DXF layer: the driver's, then the DXF_* ones.
    static QgsFields fields();

    //! The layers of the drawing at \a path, named \a name plus the kind.
    //! Throws MapError when the file cannot be read.
    static std::vector<std::unique_ptr<QgsVectorLayer>> create( const QString &path, const QString &name );

    //! True for a layer made by create() (also after a map project was read).
    static bool isDxfLayer( const QgsMapLayer *layer );
    //! The drawing a DXF layer shows (absolute path).
    static QString sourcePath( const QgsMapLayer *layer );

    //! Puts the drawing's entities of the layer's kind back into a layer
    //! restored from a map project; its style is left as saved.
    static void refill( QgsVectorLayer *layer, const QVector<DxfEntity> &entities );

    //! Draws the layer by the DXF_COLOR of its features, texts as labels.
    static void applyStyle( QgsVectorLayer *layer );
};

} // namespace vermo
