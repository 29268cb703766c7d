#pragma once
// Reads the entities of a DXF drawing through GDAL's DXF driver, with what
// the driver's style strings carry (colour, line weight, text, text height
// and angle) turned back into the drawing's own terms: the AutoCAD Color
// Index (BYLAYER already resolved by the driver to the layer's colour),
// the weight in millimetres, the angle in degrees counter-clockwise.

#include <QString>
#include <QVector>

#include <qgsgeometry.h>

namespace vermo {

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
    //! Every entity of the model space, in file order. Throws MapError with
    //! the driver's message when the file cannot be read, and when the
    //! driver stops making progress on it (it runs in a child process that
    //! is killed after the stall time without a new entity).
    static QVector<DxfEntity> read( const QString &path );

    //! The same in this process, with no guard against a driver that never
    //! returns: for callers that watch for that themselves (the fuzzer).
    static QVector<DxfEntity> readInProcess( const QString &path );

    //! \a text with AutoCAD's escapes of letters ("\U+0119" for "ę") decoded.
    static QString decodeEscapes( const QString &text );

    //! Seconds without a new entity after which read() gives up (30).
    static void setStallSeconds( double seconds );
};

} // namespace vermo
