#pragma once
// Loads the points of a device project into the points table (points).
//
// The project stores x as the south-to-north and y as the west-to-east
// coordinate; the swap box decides how they land in the table: ticked, the
// stored x goes to the table's x; unticked, to the table's y. An empty or
// NULL coordinate, height, latitude or longitude stays missing; a point is
// tagged only when its stored tg is exactly 1.

#include <vector>

namespace vermo {

class PointsTable;
class SqliteDb;
struct PointRow;

/**
 * Every row of the table points of the project open in \a db, in id order.
 * A value of a type that can't be a point's field (text in a coordinate, a
 * missing id, a BLOB anywhere) throws ProjectError naming the point and the
 * column, and so does an id that comes twice; a SQLite failure (a damaged
 * file) throws SqliteError.
 */
std::vector<PointRow> read_points( SqliteDb &db, bool swap );

/**
 * open_points: replaces the rows of \a points with read_points(). Everything is
 * read before \a points changes: on any error it is left exactly as it was.
 */
void open_points( SqliteDb &db, bool swap, PointsTable &points );

} // namespace vermo
