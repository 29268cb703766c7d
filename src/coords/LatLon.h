#pragma once
// A geographic position on WGS 84 in degrees, or no position at all. No
// position is the pair (-1, -1), the way the device project stores it.

namespace vermo {

struct LatLon
{
  double lat = -1; //!< latitude, degrees north
  double lon = -1; //!< longitude, degrees east

  static constexpr LatLon none() noexcept { return LatLon(); }
  //! True for no position. A computed (-1, -1) can't be told from it.
  constexpr bool isNone() const noexcept { return lat == -1 && lon == -1; }

  constexpr bool operator==( const LatLon &o ) const noexcept { return lat == o.lat && lon == o.lon; }
  constexpr bool operator!=( const LatLon &o ) const noexcept { return !( *this == o ); }
};

} // namespace vermo
