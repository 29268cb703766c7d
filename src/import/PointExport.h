#pragma once
// Writes the points table as tab-separated text: one line per point in the
// table's order, the columns of the points grid (No, X, Y, H, Desc./Code,
// Tag), numbers in general format, "True"/"False", CR LF after every line,
// no header, no byte order mark. The text is UTF-8 or Windows-1250, the code
// page the Polish surveying programs on Windows read; a point whose number
// or code Windows-1250 can't hold is refused, never written as "?".

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vermo {

class PointsTable;
class Progress;
struct PointRow;

enum class TextEncoding
{
  Utf8,
  Windows1250,
};

//! The name scripts and options.ini use: "utf-8" or "cp1250".
QString encodingName( TextEncoding encoding );
//! The encoding of \a name ("utf-8", "cp1250", any case); false for another name.
bool encodingFromName( const QString &name, TextEncoding &encoding );

//! The line of one point, without its line end, as UTF-8.
QByteArray exportLine( const PointRow &row );

/**
 * The same in \a encoding. False when a character of the number or the code
 * has no place in it; \a refused then names the point and the character.
 */
bool exportLine( const PointRow &row, TextEncoding encoding, QByteArray &line, QString *refused );

/**
 * Writes every point of \a points to \a path in \a encoding, replacing the
 * file. The old file stays untouched when the new one can't be written or a
 * point can't be held by the encoding. Tells \a done (when set) how many
 * points of how many are written, from 0 to all of them. False with \a error
 * on failure.
 */
bool exportPointsCounting( const PointsTable &points, const QString &path, TextEncoding encoding, QString *error,
                           const std::function<void( qint64 done, qint64 total )> &done );

/**
 * Writes \a rows, in their order, as exportPointsCounting() writes a table:
 * a copy of the table taken on its own thread lets another thread write it.
 * \a report (when set) is told as there; returning false stops the writing,
 * and the old file stays as it was (false, \a error empty).
 */
bool exportPointRows( const std::vector<PointRow> &rows, const QString &path, TextEncoding encoding, QString *error,
                      const std::function<bool( qint64 done, qint64 total )> &report );

//! The same through \a progress, whose Cancel stops it (false, \a error empty).
bool exportPointRows( const std::vector<PointRow> &rows, const QString &path, TextEncoding encoding, QString *error,
                      Progress &progress );

/**
 * The same, reporting through \a progress (none when null): "Exporting..."
 * and the points written. Lives apart from the writer, so that a program
 * without jobs writes points without the progress machinery.
 *
 * Writes every point of \a points to \a path in \a encoding, replacing the
 * file. The old file stays untouched when the new one can't be written or a
 * point can't be held by the encoding. Reports progress through \a progress
 * (none when null). False with \a error on failure.
 */
bool exportPoints( const PointsTable &points, const QString &path, TextEncoding encoding, QString *error = nullptr,
                   Progress *progress = nullptr );

//! The same in UTF-8.
inline bool exportPoints( const PointsTable &points, const QString &path, QString *error = nullptr, Progress *progress = nullptr )
{
  return exportPoints( points, path, TextEncoding::Utf8, error, progress );
}

} // namespace vermo
