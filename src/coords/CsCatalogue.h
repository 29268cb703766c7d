#pragma once
// The user's catalogue of coordinate systems: EPSG codes with free
// descriptions, kept in cs.ini in the data folder (section "CS", keys EPSG<n>
// and Desc<n>). While the catalogue window is open the catalogue is a list of
// text lines, "code - description" or the bare code; these functions read
// and write the file and convert between lines and entries.

#include <QString>
#include <QStringList>

namespace vermo {

//! One catalogue entry: an EPSG code (0 when the system has none) and its description.
struct CsEntry
{
  int epsg = 0;
  QString descr;
};

class CsCatalogue
{
  public:
    //! Indexes read from the file: 1 to this.
    static constexpr int MaxIndex = 999;

    //! cs.ini in the data folder.
    static QString path();

    //! The Polish national systems, shown while the file yields no entry.
    static QStringList defaultLines();

    /**
     * The lines the file at \a path gives: indexes 1 to 999 in order, gaps
     * skipped, codes 0 or below skipped. Empty for a missing or unreadable file.
     */
    static QStringList readLines( const QString &path );

    //! readLines(), or the default lines when the file yields none.
    static QStringList linesOrDefaults( const QString &path );

    /**
     * Replaces the file at \a path by one holding \a lines as entries 1 to n
     * (every other content of the old file is dropped). The old file stays
     * as it was when the new one can't be written; \a error then says why.
     */
    static bool writeLines( const QString &path, const QStringList &lines, QString *error = nullptr );

    //! The list line of an entry: "code - description", or the bare code without description.
    static QString entryLine( int epsg, const QString &descr );

    /**
     * Splits a list line at its first "-": the code is the part before it
     * with spaces trimmed, read as a decimal integer (0 if it is none); the
     * description is the part after it with spaces trimmed (empty without "-").
     */
    static CsEntry splitLine( const QString &line );

    /**
     * The row to select for \a epsg: the first line that begins with the
     * decimal digits of \a epsg (a plain text-prefix test), else row 0. -1 for
     * an empty list.
     */
    static int preselectedRow( const QStringList &lines, int epsg );
};

/**
 * The description the catalogue file holds for \a epsg (the first entry with
 * that code, even when its description is empty); \a platformDescription
 * when the file holds no entry with that code.
 */
QString cs_get_desc( int epsg, const QString &platformDescription );

//! The same, with the platform's description of the system \a epsg as the fallback.
QString cs_get_desc( int epsg );

//! The text of the coordinate-system label ed_uklad: "EPSG: " + code + " - " + cs_get_desc( code ).
QString cs_label_text( int epsg );

} // namespace vermo
