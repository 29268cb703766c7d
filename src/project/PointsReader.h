#pragma once
// Loads the points of a device project into the points table (pkt).
//
// The project stores x as the south-to-north and y as the west-to-east
// coordinate; the swap box decides how they land in the table: ticked, the
// stored x goes to the table's x; unticked, to the table's y. An empty or
// NULL coordinate, height, latitude or longitude stays missing; a point is
// tagged only when its stored tg is exactly 1.

namespace vermo {

class PointsTable;
class SqliteDb;

/**
 * open_points: recreates \a pkt and fills it with every row of the table
 * points of the project open in \a db, in id order. The rows are checked
 * first: a value of a type that can't be a point's field (text in a
 * coordinate, a missing id, a BLOB anywhere) throws ProjectError naming the
 * point and the column, and \a pkt is then left exactly as it was. A
 * SQLite failure throws SqliteError.
 */
void open_points( SqliteDb &db, bool swap, PointsTable &pkt );

} // namespace vermo
