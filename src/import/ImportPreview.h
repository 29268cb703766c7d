#pragma once
// The tables behind the template editor in the in-memory database: the
// preview tmp (one row per line or sheet row of the file, in file order) and
// the mapping tmp2 (one row per target with its position). Each new preview
// drops and recreates both, so one editor at a time owns them.

#include "import/ImportTemplate.h"
#include "import/PointFileReader.h"

#include <memory>

namespace vermo {

class SqliteDb;

class ImportPreview
{
  public:
    //! Recreates tmp and tmp2 in \a db (MemoryDatabase by default); tmp2 starts as a new template: Numer "1", the rest empty.
    explicit ImportPreview( SqliteDb *db = nullptr );
    ~ImportPreview();
    ImportPreview( const ImportPreview & ) = delete;
    ImportPreview &operator=( const ImportPreview & ) = delete;

    //! The position of \a target as tmp2 holds it.
    QString position( ImportTemplate::Target target ) const;
    //! Sets the position of \a target in tmp2 (cut to the column's 5 characters).
    void setPosition( ImportTemplate::Target target, const QString &position );
    //! Sets every position from \a tmpl.
    void setPositions( const ImportTemplate &tmpl );
    //! \a settings with the positions of tmp2.
    ImportTemplate withPositions( ImportTemplate settings ) const;

    /**
     * Empties tmp and fills it from \a path read with \a tmpl. A missing or
     * unreadable file leaves tmp as it was. A file that breaks off throws
     * PointFileError and keeps the rows read before. With \a maxRows above
     * zero the reading stops after that many rows (a live preview).
     */
    PointFileReader::Result fill( const QString &path, const ImportTemplate &tmpl, int maxRows = 0 );

    int rowCount() const { return mRows; }
    //! Row \a index (0-based, file order) of tmp.
    ImportRow row( int index ) const;

  private:
    struct Statements;
    SqliteDb &mDb;
    std::unique_ptr<Statements> mSt;
    int mRows = 0;
};

} // namespace vermo
