// exportPoints() with a Progress: the writer of PointExport.cpp reporting
// to a job's progress window.
#include "import/PointExport.h"

#include "base/Progress.h"
#include "base/Translation.h"

namespace vermo {

bool exportPoints( const PointsTable &points, const QString &path, TextEncoding encoding, QString *error, Progress *progress )
{
  if ( !progress )
    return exportPointsCounting( points, path, encoding, error, {} );
  progress->show( gt( "Exporting..." ) );
  const bool ok = exportPointsCounting( points, path, encoding, error,
                                        [progress]( qint64 done, qint64 total ) { progress->setValue( done, total ); } );
  progress->hide();
  return ok;
}

bool exportPointRows( const std::vector<PointRow> &rows, const QString &path, TextEncoding encoding, QString *error,
                      Progress &progress )
{
  progress.show( gt( "Exporting..." ) );
  const bool ok = exportPointRows( rows, path, encoding, error, [&progress]( qint64 done, qint64 total ) {
    progress.setValue( done, total );
    // Cancel is checked only at these report points; returning false makes the writer throw away
    // its temporary file.
    return !progress.isCanceled();
  } );
  // The window is hidden whether the export succeeded or not.
  progress.hide();
  return ok;
}

} // namespace vermo
