#pragma once
// A layer of a vector file that mixes kinds of geometry, or holds geometry
// collections (KML placemarks with nested MultiGeometry, GeoJSON
// GeometryCollection, GeoPackage tables of GEOMETRYCOLLECTION), shown as
// one memory layer per kind it holds: points, lines, areas. Each collection
// is taken apart and its members of one kind become one multi-part feature
// of that kind's layer, with the feature's attributes; curves are drawn as
// segments, heights are dropped.
//
// Memory layers come back from a saved map project empty: the layer keeps
// its source (the file and its layer) and its kind as custom properties,
// and refill() reads them again.

#include <QString>

#include <memory>
#include <vector>

#include <ogr_api.h>

class QgsMapLayer;
class QgsVectorLayer;

namespace vermo {

class CollectionLayers
{
  public:
    //! The kinds of geometry met while reading a layer through.
    class Contents
    {
      public:
        //! Takes note of one feature's geometry (null is allowed).
        void add( OGRGeometryH geometry );
        //! True when one QGIS layer can't show the layer: collections, or more than one kind.
        bool needsSplit() const;

      private:
        bool mPoints = false;
        bool mLines = false;
        bool mAreas = false;
        bool mCollections = false;
    };

    /**
     * The layers of the OGR source \a uri ("file|layername=..."), one per kind
     * present, named \a title plus the kind, in the source's own system.
     * Throws MapError when the source can't be read.
     */
    static std::vector<std::unique_ptr<QgsVectorLayer>> create( const QString &uri, const QString &title );

    //! True for a layer made by create() (also after a map project was read).
    static bool isCollectionLayer( const QgsMapLayer *layer );
    //! The file the layer's features come from (absolute path).
    static QString sourcePath( const QgsMapLayer *layer );
    //! The whole source the layer was read from ("file|layername=...").
    static QString sourceUri( const QgsMapLayer *layer );
    //! Points the layer at \a file, the same file in another place; refill() then reads it.
    static void setSourcePath( QgsMapLayer *layer, const QString &file );

    //! Reads the layer's features again into a layer restored from a map
    //! project; its style is left as saved. Throws MapError when the source
    //! can't be read.
    static void refill( QgsVectorLayer *layer );
};

} // namespace vermo
