#pragma once
// Writes the points table as tab-separated text: one line per point in the
// table's order, the columns of the points grid (No, X, Y, H, Desc./Code,
// Tag), numbers in general format, "True"/"False", CR LF after every line,
// no header, UTF-8 without a byte order mark.

#include <QByteArray>
#include <QString>

namespace vermo {

class PointsTable;
class Progress;
struct PointRow;

//! The line of one point, without its line end, as UTF-8.
QByteArray exportLine( const PointRow &row );

/**
 * Writes every point of \a pkt to \a path, replacing the file. The old file
 * stays untouched when the new one can't be written. Reports progress through
 * \a progress (none when null). False with \a error on failure.
 */
bool exportPoints( const PointsTable &pkt, const QString &path, QString *error = nullptr, Progress *progress = nullptr );

} // namespace vermo
