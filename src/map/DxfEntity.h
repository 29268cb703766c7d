#pragma once

#include <QString>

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

} // namespace vermo
