#pragma once
// The main window's two commands on the Points tab: "Import points from
// text/xls file" (btn_import_pointsClick) and "Export points to text file"
// (sSpeedButton6Click). Questions and file dialogs go through Prompter.

#include <QStringList>

class QWidget;

namespace vermo {

class PointsTable;
struct ImportOutcome;

/**
 * Asks for files, then for a template (TemplateListDialog), and appends the
 * files' points to \a pkt. One "Can't open file." per unreadable file; a
 * damaged workbook ends the import with its message, keeping the points
 * before it. True when the import ran; then \a outcome (if given) holds
 * what it did.
 */
bool importPoints( PointsTable &pkt, QWidget *parent, ImportOutcome *outcome = nullptr );

//! importPoints() with the files already chosen (dropped on the grid): asks for the template only.
bool importPointsFrom( PointsTable &pkt, const QStringList &files, QWidget *parent, ImportOutcome *outcome = nullptr );

//! True for the extensions the import reads: .txt, .csv, .xls, .xlsx and .ods.
bool isPointFile( const QString &path );

//! Asks for a file name and writes every point of \a pkt to it. True when the file was written.
bool exportPoints( const PointsTable &pkt, QWidget *parent );

} // namespace vermo
