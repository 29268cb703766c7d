#pragma once
// The AutoCAD Color Index (ACI) as drawings from CAD use it: 256 fixed
// colours, 0 black, 1-9 the named colours, 10-249 the hue ramp in 24 hues of
// ten shades, 250-255 greys.

#include <optional>

namespace vermo {

//! A colour as three components 0..255.
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==( const Rgb &o ) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=( const Rgb &o ) const { return !( *this == o ); }
};

//! The palette entry \a index (0..255); indexes outside give black.
Rgb aci_palette( int index );

/**
 * The colour a DXF entity of ACI \a index gets on the device: the palette
 * entry with pure white turned black (the device draws on white). None for an
 * index outside 0..255.
 */
std::optional<Rgb> aciDeviceColour( int index );

} // namespace vermo
