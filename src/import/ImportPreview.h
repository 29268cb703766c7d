#pragma once
// What the template editor shows: the preview rows (one per line or sheet
// row of the file, in file order) and the position of each target (one per
// column of the points it fills). A new preview starts as a new template:
// the number from field 1, the rest empty.

#include "import/ImportTemplate.h"
#include "import/PointFileReader.h"

#include <array>
#include <vector>

namespace vermo {

class ImportPreview
{
  public:
    ImportPreview();

    //! The position of \a target.
    QString position( ImportTemplate::Target target ) const;
    //! Sets the position of \a target (cut to ImportTemplate::kPositionWidth characters).
    void setPosition( ImportTemplate::Target target, const QString &position );
    //! Sets every position from \a tmpl.
    void setPositions( const ImportTemplate &tmpl );
    //! \a settings with the positions held here.
    ImportTemplate withPositions( ImportTemplate settings ) const;

    /**
     * Empties the preview and fills it from \a path read with \a tmpl. A
     * missing or unreadable file leaves the preview as it was. A file that
     * breaks off throws PointFileError and keeps the rows read before. With
     * \a maxRows above zero the reading stops after that many rows (a live
     * preview).
     */
    PointFileReader::Result fill( const QString &path, const ImportTemplate &tmpl, int maxRows = 0 );

    int rowCount() const { return static_cast<int>( mRows.size() ); }
    //! Row \a index (0-based, file order) of the preview.
    ImportRow row( int index ) const;

  private:
    std::array<QString, ImportTemplate::kTargetCount> mPositions;
    std::vector<ImportRow> mRows;
};

} // namespace vermo
