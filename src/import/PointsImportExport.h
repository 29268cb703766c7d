#pragma once
// The two commands of the Points tab: "Import points from text/xls file"
// and "Export points to text file". Questions and file dialogs go through
// the Prompter the caller hands in.

#include <QStringList>

#include <functional>

class QWidget;

namespace vermo {

class PointsTable;
class Prompter;
struct ImportOutcome;

/**
 * Asks for files, then for a template (TemplateListDialog), and appends the
 * files' points to \a points. One "Can't open file." per unreadable file; a
 * damaged workbook ends the import with its message, keeping the points
 * before it. The files are read on a worker thread under the progress
 * window; its Cancel leaves the points as they were. True when the import
 * ran; then \a outcome (if given) holds what it did. \a afterRow (if
 * given) runs on the reading thread after every row read, as a slow disk
 * would hold the reading up: tests use it to watch a long import.
 */
bool importPoints( PointsTable &points, Prompter &prompter, QWidget *parent, ImportOutcome *outcome = nullptr,
                   const std::function<void()> &afterRow = {} );

//! importPoints() with the files already chosen (dropped on the grid): asks for the template only.
bool importPointsFrom( PointsTable &points, const QStringList &files, Prompter &prompter, QWidget *parent,
                       ImportOutcome *outcome = nullptr, const std::function<void()> &afterRow = {} );

//! True for the extensions the import reads: .txt, .csv, .xls, .xlsx and .ods.
bool isPointFile( const QString &path );

/**
 * Asks for a file name and writes every point of \a points to it, from a copy
 * on a worker thread under the progress window; Cancel leaves the file that
 * was there as it was. True when the file was written.
 */
bool exportPoints( const PointsTable &points, Prompter &prompter, QWidget *parent );

} // namespace vermo
