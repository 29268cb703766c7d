#pragma once
// The text-file half of PointFileReader (see there for the rules), and the
// steps the workbook half shares with it: opening the file, leaving out the
// template's header lines and storing a field's value in a row. It needs
// nothing but Qt, so the quick commands of the command-line tool read text
// files without loading the workbook drivers.

#include "import/PointFileReader.h"

class QFile;

namespace vermo {

class TextPointReader
{
  public:
    //! Reads the text file \a path as PointFileReader::read does.
    static PointFileReader::Result read( const QString &path, const ImportTemplate &tmpl, const PointFileReader::Sink &sink );
    //! The same, telling \a report the bytes read of the file's size.
    static PointFileReader::Result read( const QString &path, const ImportTemplate &tmpl, const PointFileReader::Sink &sink,
                                         const PointFileReader::Report &report );

    //! Opens \a path into \a file: Read when it is open, Missing or Unreadable as PointFileReader::read returns them.
    static PointFileReader::Result open( const QString &path, QFile &file );
    //! A sink that drops the first \a lines rows and hands the rest to \a sink.
    static PointFileReader::Sink skippingHeader( int lines, const PointFileReader::Sink &sink );

    //! The point number or the code of \a row from a field's text, cleaned and cut to ImportRow::kTextWidth.
    static void storeText( ImportRow &row, ImportTemplate::Target target, const QString &text );
    //! X, Y or H of \a row.
    static void storeNumber( ImportRow &row, ImportTemplate::Target target, double value );
};

} // namespace vermo
