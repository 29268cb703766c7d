#pragma once
// The sheets of a workbook as the workbook itself lists them, empty ones
// included. GDAL's readers leave out sheets without cells in .xls and .ods
// files, so its layer numbers are not the sheet numbers a surveyor sees;
// the names read here are, and they name GDAL's layer of each sheet that
// has one.

#include <QString>
#include <QStringList>
#include <optional>

namespace vermo {

class WorkbookSheets
{
  public:
    /**
     * The sheet names of the workbook \a path in workbook order: through
     * FreeXL for .xls, from content.xml for .ods. No value for other kinds
     * (GDAL lists every sheet of an .xlsx) and for a file whose list can't
     * be read; the caller then goes by GDAL's layers.
     */
    static std::optional<QStringList> names( const QString &path );

    //! The sheet names in the content.xml text \a xml of an .ods file.
    static std::optional<QStringList> odsNames( const QByteArray &xml );

    //! Index (0-based) of sheet \a number (1-based) among \a count sheets: the first sheet when there are fewer.
    static int index( int number, int count ) noexcept { return number > count || number < 1 ? 0 : number - 1; }
};

} // namespace vermo
