#pragma once
// Appends the points of one or more files, read through one import
// template, to the points table: one point per line or sheet row, in file
// order, inside one bulk load. The reading and the append are apart:
// readPointFiles() touches no table and runs on any thread (the window runs
// it on a worker under the progress window); appendReadPoints() then puts
// the rows into the table in one go on the table's thread.

#include "project/PointRow.h"

#include <QString>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vermo {

class PointsTable;
class ImportTemplate;

struct ImportOutcome
{
    int added = 0;               //!< points appended, over all files
    QStringList unreadableFiles; //!< files that exist but could not be opened (each gets "Can't open file.")
    QString error;               //!< the message of a file that broke off and ended the import; empty when none
    QString failedFile;          //!< that file
    int cutCount = 0;            //!< points whose number or code was longer than its column and was cut
    QStringList cutNumbers;      //!< the first few of them, by their (cut) number
    //! Ids of the appended points without a usable position: X or Y missing,
    //! or both 0 (a header or text line read as a point).
    QList<qint64> withoutCoordinates;

    //! One line that says which points were cut; empty when none was.
    QString cutWarning() const;
    //! One line that says how many appended points have no coordinates; empty when all have.
    QString noCoordinatesWarning() const;
};

//! The points of the files as read, before any of them is in the points table.
struct ReadPoints
{
    //! Prepared for the table and in its order, each carrying its place in
    //! the files as its id (1 for the first line read); see PointsTable::appendSortedLoad().
    std::vector<PointRow> rows;
    //! What the reading told: unreadable files, the error that ended it, the cut points.
    ImportOutcome outcome;
};

/**
 * Where reading the files stands: \a done of \a total bytes over all of
 * them (a sheet's rows counted as shares of its file). Told after every
 * row; returning false stops the reading.
 */
using ImportReport = std::function<bool( qint64 done, qint64 total )>;

/**
 * Reads every file of \a files with \a tmpl into plain rows, as
 * importPointFiles() would append them. A missing file adds nothing; an
 * unreadable one is listed and skipped; a file that breaks off ends the
 * reading with its error, keeping the rows read before. Nothing (no value)
 * when \a report stopped it.
 */
std::optional<ReadPoints> readPointFiles( const QStringList &files, const ImportTemplate &tmpl, const ImportReport &report = {} );

/**
 * Appends the rows of \a read to \a points in one bulk load and completes its
 * outcome (points added, the ids of those without a position). All or
 * nothing: should the table refuse a row, it keeps the rows it had and the
 * outcome's error says why.
 */
ImportOutcome appendReadPoints( ReadPoints read, PointsTable &points );

//! The template of that name in the data folder (every default when it has no file).
ImportTemplate importTemplateNamed( const QString &name );

/**
 * Reads every file of \a files with \a tmpl and appends its rows to \a points.
 * A missing file adds nothing; an unreadable one is listed and skipped; a
 * file that breaks off (a damaged workbook) ends the import, and the points
 * appended before it stay.
 */
ImportOutcome importPointFiles( const QStringList &files, const ImportTemplate &tmpl, PointsTable &points );

//! The same with the template of that name in the data folder (every default when it has no file).
ImportOutcome importPointFiles( const QStringList &files, const QString &templateName, PointsTable &points );

} // namespace vermo
