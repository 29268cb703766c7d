#pragma once
// Reads the entities of a DXF drawing through GDAL's DXF driver, with what
// the driver's style strings carry (colour, line weight, text, text height
// and angle) turned back into the drawing's own terms: the AutoCAD Color
// Index (BYLAYER already resolved by the driver to the layer's colour),
// the weight in millimetres, the angle in degrees counter-clockwise.

#include <QString>
#include <QVector>

class QIODevice;

#include <functional>

#include <qgsgeometry.h>

namespace vermo {

class Progress;

//! One piece of a drawing's entity: a point, a line or an area (an entity
//! whose geometry has several kinds of parts gives one piece per part).
struct DxfEntity
{
    QgsGeometry geometry;  //!< 2D, straight segments only, in drawing units
    QString layer;         //!< the DXF layer name
    QString subClasses;    //!< the entity's subclass markers, as the driver gives them
    QString lineType;
    QString handle;
    QString text;          //!< the driver's "Text" field (texts; hatch pattern names)
    int color = 7;         //!< ACI 0..255
    double weight = 0;     //!< line weight in mm, 0 when the drawing gives none
    QString type;          //!< "TEXT" for TEXT and MTEXT, else the entity's kind ("LINE", "HATCH", ...)
    QString label;         //!< the text of a text entity, else empty
    double labelHeight = 0;
    double labelAngle = 0; //!< degrees, counter-clockwise
};

class DxfReader
{
  public:
    //! Takes each entity as it is read.
    using EntitySink = std::function<void( DxfEntity && )>;

    /**
     * Hands every entity of the model space to \a sink, in file order, as
     * it arrives, so that a caller building layers never holds the drawing
     * twice. Throws MapError with the driver's message when the file cannot
     * be read, and when the driver stops making progress on it: it runs in
     * the program vermo-dxf-reader, which is killed after the stall time
     * without a new entity, and stopped when it sends more than the caller
     * accepts. Reports entities read of those expected to \a progress and
     * stops the reader with MapCancelled when it is cancelled. An exception
     * thrown by \a sink stops the reader and passes on.
     */
    static void read( const QString &path, const EntitySink &sink, Progress *progress = nullptr );
    //! Every entity at once (tests and small drawings).
    static QVector<DxfEntity> read( const QString &path );

    //! About how many entities the drawing at \a path holds, from a quick
    //! scan of its ENTITIES section; 0 when unknown.
    static qint64 expectedEntities( const QString &path );

    //! The reading program: beside the running one, else where the build
    //! put it; empty when there is none (read() then reads in this process).
    static QString readerProgram();

    //! Uses \a program as the reading program; empty restores the usual one.
    static void setReaderProgram( const QString &program );

    //! The reading program's side: reads the drawing and writes its entities
    //! to \a out in the frames read() takes in. Returns the exit status.
    static int streamTo( const QString &path, QIODevice &out );

    //! The same in this process, with no guard against a driver that never
    //! returns: for callers that watch for that themselves (the fuzzer).
    static QVector<DxfEntity> readInProcess( const QString &path );

    //! \a text with AutoCAD's escapes of letters ("\U+0119" for "ę") decoded.
    static QString decodeEscapes( const QString &text );

    //! Seconds without a new entity after which read() gives up (30).
    static void setStallSeconds( double seconds );
};

} // namespace vermo
