#pragma once
// The main window's two commands on the Points tab: "Import points from
// text/xls file" (btn_import_pointsClick) and "Export points to text file"
// (sSpeedButton6Click). Questions and file dialogs go through Prompter.

class QWidget;

namespace vermo {

class PointsTable;

/**
 * Asks for files, then for a template (Tprow_txt_dlg), and appends the
 * files' points to \a pkt. One "Can't open file." per unreadable file; a
 * damaged workbook ends the import with its message, keeping the points
 * before it. True when the import ran.
 */
bool importPoints( PointsTable &pkt, QWidget *parent );

//! Asks for a file name and writes every point of \a pkt to it. True when the file was written.
bool exportPoints( const PointsTable &pkt, QWidget *parent );

} // namespace vermo
