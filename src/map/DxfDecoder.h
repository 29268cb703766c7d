#pragma once
// Decodes the entities of a DXF drawing through GDAL's DXF driver, with what
// the driver's style strings carry (colour, line weight, text, text height
// and angle) turned back into the drawing's own terms: the AutoCAD Color
// Index (BYLAYER already resolved by the driver to the layer's colour),
// the weight in millimetres, the angle in degrees counter-clockwise.
//
// The driver can loop for ever on a damaged drawing: the program calls this
// only in a reading process of its own (DxfReader), never in the window's.

#include "map/DxfEntity.h"

#include <functional>

namespace vermo {

class DxfDecoder
{
  public:
    using EntitySink = std::function<void( const DxfEntity & )>;

    /**
     * Hands every entity of the model space of the drawing at \a path to
     * \a sink, in file order. Throws MapError with the driver's message
     * when the file cannot be read.
     */
    static void read( const QString &path, const EntitySink &sink );

    //! About how many entities the drawing at \a path holds, from a quick
    //! scan of its ENTITIES section; 0 when unknown.
    static qint64 expectedEntities( const QString &path );

    //! \a text with AutoCAD's escapes of letters ("\U+0119" for "ę") decoded.
    static QString decodeEscapes( const QString &text );
};

} // namespace vermo
