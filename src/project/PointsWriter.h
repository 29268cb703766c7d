#pragma once
// Replaces the points of a device project with the rows of the points
// table (points), each with its WGS 84 position and its sort key.
//
// Axis order: the table's x and y follow the swap box; the project stores
// the south-to-north coordinate in its x and the west-to-east one in its y.

#include <functional>
#include <vector>

namespace vermo {

struct PointRow;
class Progress;
class SqliteDb;

//! A geographic position on WGS 84 in degrees. -1 in a member means "no position" there.
struct GeoPosition
{
    double lat = -1;
    double lon = -1;
};

/**
 * The position of a point from its plane coordinates \a x and \a y as the
 * points table holds them (the swap box's order, units of the points'
 * system; a missing coordinate is passed as 0). Returns (-1, -1) when the
 * point has no position. Wired to Wgs84Converter::toLatLon of the run's conversion
 * context.
 */
using PositionFunction = std::function<GeoPosition( double x, double y )>;

/**
 * Runs "DELETE from points;" and inserts one row per element of \a points
 * (the points table's rows in key order), under the same id. The caller
 * owns the transaction. Reports "Saving points ..." and the count through
 * \a progress and looks at its Cancel every thousand rows: false when it
 * stopped there (the rows written so far stay in the caller's transaction).
 * Throws SqliteError, or whatever \a position throws, likewise.
 */
bool write_points( SqliteDb &db, const std::vector<PointRow> &points, bool swap, const PositionFunction &position,
                   Progress *progress = nullptr );

} // namespace vermo
