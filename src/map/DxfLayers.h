#pragma once
// A DXF drawing as map layers: one memory layer per DXF layer name and kind
// of geometry it holds there (texts and points, lines, areas), each with
// the driver's fields and the DXF_* fields the vector export reads, drawn
// in the entities' ACI colours with the texts as labels. The map shows
// them in a group per drawing, so each DXF layer is switched on and off
// by its own name.
//
// Memory layers come back from a saved map project empty: the layer keeps
// the drawing's path, its kind and its DXF layer name as custom
// properties, and refill() reads the drawing again.

#include "map/DxfReader.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <qgsfeature.h>
#include <qgsfields.h>

#include <memory>
#include <vector>

class QgsMapLayer;
class QgsVectorLayer;

namespace vermo {

class Progress;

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

    /**
     * The layers of the drawing at \a path, by DXF layer name, each named
     * after its DXF layer (plus the kind when that DXF layer holds several
     * kinds); an empty drawing gives one empty layer named \a name. The
     * entities go into the layers as they are read. Throws MapError when
     * the file cannot be read, MapCancelled when \a progress is cancelled.
     */
    static std::vector<std::unique_ptr<QgsVectorLayer>> create( const QString &path, const QString &name,
                                                                Progress *progress = nullptr,
                                                                const DxfReader &reader = DxfReader() );

    //! True for a layer made by create() (also after a map project was read).
    static bool isDxfLayer( const QgsMapLayer *layer );
    //! The drawing a DXF layer shows (absolute path).
    static QString sourcePath( const QgsMapLayer *layer );
    //! How messages name \a layer: a drawing's layer with the drawing's file
    //! name before its own ("plan.dxf / ROADS"), any other by its name.
    static QString title( const QgsMapLayer *layer );
    //! Points the layer at the drawing \a path (the same drawing in another place).
    static void setSourcePath( QgsMapLayer *layer, const QString &path );

    //! The DXF layer name a layer shows; empty for a layer of a map saved
    //! before layers were made per DXF layer name.
    static QString dxfLayerName( const QgsMapLayer *layer );

    //! Reads the drawing at \a path again into \a layers, layers of it
    //! restored from a map project, each taking the entities of its DXF
    //! layer name and kind; their style is left as saved. Throws as create().
    static void refill( const QString &path, const QList<QgsVectorLayer *> &layers, Progress *progress = nullptr,
                        const DxfReader &reader = DxfReader() );

    /**
     * refill() in three steps, so that the reading runs off the layers'
     * thread: made on the layers' thread (their DXF layer names, kinds and
     * fields copied), read() on any thread without touching a layer, then
     * apply() on the layers' thread puts the entities in.
     */
    class Refill
    {
      public:
        explicit Refill( const QList<QgsVectorLayer *> &layers );
        //! Reads the drawing at \a path through \a reader; throws as create(), keeping nothing.
        void read( const QString &path, Progress *progress, const DxfReader &reader = DxfReader() );
        //! Replaces the layers' features with what read() read.
        void apply();

      private:
        struct Target
        {
            QgsVectorLayer *layer = nullptr;
            QgsFields fields;
            QgsFeatureList features;
        };
        std::vector<Target> mTargets;
        QHash<QPair<QString, int>, int> mByKey; //!< (DXF layer name, kind) to its target
        QHash<int, int> mByKind;                //!< kind to the target of a layer without a DXF layer name
    };

    //! Draws the layer by the DXF_COLOR of its features, texts as labels.
    static void applyStyle( QgsVectorLayer *layer );
};

} // namespace vermo
