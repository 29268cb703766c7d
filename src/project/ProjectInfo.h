#pragma once
// A plain-text summary of a device project, one "name: value" line each:
// every row of params (the value of the column its key uses; all three
// values for a key the program does not know), then the row counts of the
// tables points, lines, txt and tiles. Texts are shown with backslash,
// CR, LF and tab escaped so that every entry stays on one line.

#include <QStringList>

namespace vermo {

class SqliteDb;

class ProjectInfo
{
  public:
    //! The lines for the project open in \a db. Throws SqliteError.
    static QStringList lines( SqliteDb &db );
};

} // namespace vermo
