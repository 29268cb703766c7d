#pragma once
// Reads a file of survey points through an import template: every line of a
// text file, or every row of a workbook sheet from the first row to the last
// used one, becomes one row of values. The preview of the template editor
// and the import into the points table both read through this class, so the
// user sees exactly what will be imported.
//
// Text files: lines end at LF (a CR before it, or a CR alone, also ends the
// line); the bytes are UTF-8 when they are valid UTF-8 (a byte order mark is
// dropped) and Windows-1250 otherwise. Workbooks (.xls, .xlsx, .ods) are read
// through GDAL with header detection off, so row 1 is data and empty leading
// rows and columns keep their places. Sheet n is the workbook's n-th sheet,
// empty sheets counted (WorkbookSheets); an empty sheet gives no rows. A
// number cell that becomes text (a point number) takes the user's decimal
// separator. The template's skipped lines (rows of a sheet) come first and
// are left out.

#include "import/ImportTemplate.h"

#include <QFileInfo>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vermo {

//! One point as read from a line or a sheet row.
struct ImportRow
{
    //! Longest point number or code a row keeps; the rest is cut off.
    static constexpr int kTextWidth = 25;

    QString number; //!< null when no field fed it
    QString code;   //!< null when no field fed it
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> h;
    bool cut = false; //!< the number or the code was longer than kTextWidth and was cut

    bool operator==( const ImportRow &o ) const
    {
      return number == o.number && number.isNull() == o.number.isNull() && code == o.code && code.isNull() == o.code.isNull()
             && x == o.x && y == o.y && h == o.h;
    }
};

//! A file that started to read but could not be read to its end (a damaged workbook, a read error).
class PointFileError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8( what() ); }
};

class PointFileReader
{
  public:
    enum class Result
    {
      Read,       //!< every row went to the sink
      Missing,    //!< no file name, or no such file: nothing read, nothing to report
      Unreadable, //!< the file exists but can't be opened ("Can't open file.")
    };

    using Sink = std::function<void( const ImportRow &row )>;
    /**
     * Where a read stands, told after every row: \a done of \a total (bytes
     * of a text file, rows of a sheet). A report that throws ends the read
     * with its exception; the file is closed on the way out.
     */
    using Report = std::function<void( qint64 done, qint64 total )>;

    //! True for the names read as workbooks (.xls, .xlsx, .ods, any case).
    static bool isWorkbook( const QString &path )
    {
      const QString suffix = QFileInfo( path ).suffix().toUpper();
      return suffix == QLatin1String( "XLS" ) || suffix == QLatin1String( "XLSX" ) || suffix == QLatin1String( "ODS" );
    }

    /**
     * Reads \a path with \a tmpl and hands each row to \a sink in file order.
     * Throws PointFileError when the file breaks off while it is read; the
     * rows handed over before stay handed over.
     */
    static Result read( const QString &path, const ImportTemplate &tmpl, const Sink &sink );
    //! The same, telling \a report where the read stands.
    static Result read( const QString &path, const ImportTemplate &tmpl, const Sink &sink, const Report &report );
};

} // namespace vermo
