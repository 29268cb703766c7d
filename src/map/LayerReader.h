#pragma once
// Reading a layer file into QGIS layers, apart from any map: the file is
// read through once (every feature, every block of a picture) so a file
// damaged part-way is refused whole, with GDAL's reason, before it joins a
// map. Nothing here touches a QgsProject, so a read runs on any thread.

#include <QList>
#include <QString>

class QgsMapLayer;

namespace vermo {

class DxfReader;
class Progress;

class LayerReader
{
  public:
    /**
     * The layers of the file \a path (a "?ARC", "?PAL" or "?LAB" suffix
     * reads only that section of an Arc/Info export), owned by the caller;
     * none for a file no reader knows. Throws MapError when the file can't
     * be read and MapCancelled on \a progress's Cancel.
     */
    static QList<QgsMapLayer *> read( const QString &path, const DxfReader &dxfReader, Progress *progress );

    //! Reads every feature of the vector file \a file (of its layer \a layerName
    //! when one is named); throws MapError when the file is damaged.
    static void checkVectorFile( const QString &file, const QString &layerName, Progress *progress = nullptr );
    //! Reads every block of every band of the picture \a file once; throws
    //! MapError when it is damaged. Services (WMS and the like) are not read.
    static void readRasterThrough( const QString &file, Progress *progress = nullptr );

    //! QGIS's words on a layer it could not open, without library source paths.
    static QString layerError( const QgsMapLayer &layer );

    //! Layers whose features were read into memory from a file: drawings, and
    //! layers split by kind of geometry.
    static bool isMemoryCopy( const QgsMapLayer *layer );
    //! The file behind a layer's data source ("a.shp|layername=a" gives "a.shp";
    //! the drawing or file a memory copy was read from).
    static QString sourceFile( const QgsMapLayer *layer );

  private:
    static QList<QgsMapLayer *> readVector( const QString &file, const QString &section, Progress *progress );
};

} // namespace vermo
