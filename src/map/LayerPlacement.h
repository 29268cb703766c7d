#pragma once
// Whether a layer's coordinates can lie in another system: a drawing in a
// grid its chosen system does not know (a zone-prefixed Gauss-Krueger
// easting given as EPSG:2180, say) has an extent that no transformation
// places anywhere.

#include <QString>

class QgsMapLayer;
class QgsProject;
class QgsCoordinateReferenceSystem;

namespace vermo {

class LayerPlacement
{
  public:
    //! True when the layer's extent, from its own system (the map's when it
    //! has none), transforms into \a target as finite coordinates, within
    //! the world for a geographic \a target. An empty layer always fits.
    static bool fits( const QgsMapLayer &layer, const QgsCoordinateReferenceSystem &target, const QgsProject &project );

    //! The message for the first layer of \a project that can't be placed in
    //! WGS 84, naming the layer and its system; empty when every layer can.
    static QString problemInWgs84( const QgsProject &project );

    //! The warning for a layer file whose layer doesn't fit the map's system
    //! or WGS 84, naming the file and the layer's extent; empty when it fits.
    static QString warningOnAdd( const QgsMapLayer &layer, const QString &file, const QgsProject &project );
};

} // namespace vermo
