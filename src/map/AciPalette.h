#pragma once
// The AutoCAD Color Index (ACI) as GDAL's DXF reader turns it into RGB, so
// that the colour it writes into an entity's style string leads back to the
// index the drawing used. Index 7 ("white or black") comes out black, as the
// reader draws it on a light background.

#include <QColor>

namespace vermo {

class AciPalette
{
  public:
    //! RGB of index 0..255 (0, BYBLOCK, is black); black for any other index.
    static QColor color( int index );
    //! The index whose colour is \a rgb; for a colour outside the palette
    //! (a true-colour entity) the nearest one. Ties go to the lower index.
    static int index( const QColor &rgb );
};

} // namespace vermo
