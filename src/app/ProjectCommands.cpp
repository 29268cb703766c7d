/*
 * Carries out the project commands for a window: new, open, save, MBTiles export and send. Each
 * command that replaces the project first asks through closeAllowed() when the workspace is
 * modified. New and open run a ProjectLifecycle and report through lifecycleDone(), which emits
 * projectOpened on success. saveProject() runs the save dialog and tracks in mUnfinishedSave
 * whether a run wrote part of the file without finishing. send() refuses to transfer while that
 * flag, or a new unfinished save, holds.
 */
#include "app/ProjectCommands.h"

#include "app/ProjectLifecycle.h"
#include "app/Workspace.h"
#include "base/BusyCursor.h"
#include "base/Prompter.h"
#include "base/Translation.h"
#include "coords/Cs65Parameters.h"
#include "export/MbtilesExport.h"
#include "export/SaveProjectDialog.h"
#include "map/MapWorkspace.h"
#include "transfer/SendProjectDialog.h"

#include <QDir>
#include <QFileInfo>
#include <qgsmapcanvas.h>

namespace vermo {

namespace {

QString projectFilter()
{
  // The filter offers project files first, with a catch-all second.
  return gt( "Vermo Projects" ) + QStringLiteral( " (*.vermo);;" ) + gt( "All files" ) + QStringLiteral( " (*)" );
}

} // namespace

ProjectCommands::ProjectCommands( Workspace &workspace, Prompter &prompter, MapWorkspace &map, QWidget *window )
  : QObject( window ), mWs( workspace ), mPrompter( prompter ), mMap( map ), mWindow( window )
{
}

bool ProjectCommands::closeAllowed()
{
  // An unmodified workspace closes without asking.
  return !mWs.modified() || mPrompter.confirm( gt( "Changes not saved. Close current project?" ) );
}

void ProjectCommands::newProject()
{
  if ( !closeAllowed() )
    return;
  mPrompter.setNextFileKind( FileDialogFolders::Kind::Projects );
  const QString path = mPrompter.saveFileName( gt( "Enter Vermo project name" ), projectFilter(), QStringLiteral( "vermo" ) );
  if ( path.isEmpty() )
    return;
  // An existing file is replaced only after confirmation.
  if ( QFileInfo::exists( path ) && !mPrompter.confirm( gt( "File already exists!. Delete existing file?" ) ) )
    return;
  ProjectLifecycle lifecycle( mWs );
  bool ok = false;
  {
    // The busy cursor lives only in this block, so it is gone before any message appears.
    BusyCursor busy;
    // open() runs only after create() succeeds.
    ok = lifecycle.create( path ) && lifecycle.open( path );
  }
  lifecycleDone( lifecycle, ok, path );
}

void ProjectCommands::openProject()
{
  if ( !closeAllowed() )
    return;
  mPrompter.setNextFileKind( FileDialogFolders::Kind::Projects );
  const QString path = mPrompter.openFileName( gt( "Open project" ), projectFilter(), QStringLiteral( "vermo" ) );
  if ( !path.isEmpty() )
    open( path );
}

bool ProjectCommands::openAsked( const QString &path )
{
  // False when the user keeps the current project or the open fails.
  return closeAllowed() && open( path );
}

bool ProjectCommands::open( const QString &path )
{
  ProjectLifecycle lifecycle( mWs );
  bool ok = false;
  {
    BusyCursor busy;
    ok = lifecycle.open( path );
  }
  lifecycleDone( lifecycle, ok, path );
  return ok;
}

void ProjectCommands::lifecycleDone( const ProjectLifecycle &lifecycle, bool ok, const QString &path )
{
  if ( !ok )
  {
    // A failed lifecycle reports only its last error, and no signal is emitted.
    mPrompter.error( lifecycle.lastError() );
    return;
  }
  // Warnings from a successful run are each shown as an error message.
  for ( const QString &warning : lifecycle.warnings() )
    mPrompter.error( warning );
  // A freshly opened project carries no unfinished save.
  mUnfinishedSave = false;
  emit projectOpened( path );
}

void ProjectCommands::exportMbtiles()
{
  // Export needs a saved project path and stops when SaveProjectDialog::savingOver() is true.
  if ( mWs.projectPath().isEmpty() || SaveProjectDialog::savingOver( mWindow ) )
    return;
  const QString path = mPrompter.saveFileName(
    gt( "Export tiles as MBTiles" ), gt( "MBTiles files" ) + QStringLiteral( " (*.mbtiles);;" ) + gt( "All files" ) + QStringLiteral( " (*)" ),
    QStringLiteral( "mbtiles" ) );
  if ( path.isEmpty() )
    return;
  MbtilesExport::Result result;
  try
  {
    BusyCursor busy;
    // Any exception is shown as an error, and no summary is emitted.
    result = MbtilesExport::write( mWs.projectPath(), path, {} );
  }
  catch ( const std::exception &e )
  {
    mPrompter.error( QString::fromUtf8( e.what() ) );
    return;
  }
  emit summaryChanged( gt( "Exported %1 tiles to %2" ).arg( result.tiles ).arg( QDir::toNativeSeparators( path ) ) );
}

void ProjectCommands::save()
{
  saveProject();
}

std::optional<SaveRun::Outcome> ProjectCommands::saveProject()
{
  if ( mWs.projectPath().isEmpty() || SaveProjectDialog::savingOver( mWindow ) )
    return std::nullopt;
  // EPSG 0 counts as no coordinate system set, so nothing is saved.
  if ( mWs.map().epsg() == 0 )
  {
    mPrompter.information( gt( "Please set CS for points" ) );
    return std::nullopt;
  }
  // The run converts with the workspace's sets; a cs65.txt put in or
  // changed since the start counts from here on.
  const QString cs65Refused = mWs.cs65().refreshFromDataDir();
  // Emitted even when the refresh refused a file, since the sets may still have changed.
  emit cs65Refreshed();
  if ( !cs65Refused.isEmpty() )
    mPrompter.error( cs65Refused );
  SaveRun::Summary summary;
  const std::optional<SaveRun::Outcome> outcome = runSaveDialog( mWs.saveInputs(), mPrompter, mWindow, mMap.canvas()->extent(), &summary );
  // A missing outcome passes through unchanged, and both flags are left alone. Otherwise: a Done
  // run clears modified and the unfinished flag. A Stopped run that committed sets the flag, a
  // later failed run that committed nothing keeps it, and only a Done run clears it again.
  if ( !outcome )
    return outcome;
  // Only a complete run saved everything; anything less leaves the question on close.
  if ( *outcome == SaveRun::Outcome::Done )
    mWs.setModified( false );
  // A run stopped or failed after it wrote something leaves a file that no
  // finished save made, whatever `modified` says.
  mUnfinishedSave = *outcome != SaveRun::Outcome::Done && ( summary.committed || mUnfinishedSave );
  // A run that wrote nothing emits no summary.
  if ( summary.committed )
    emit summaryChanged( saveSummary( *outcome, summary ) );
  return outcome;
}

QString ProjectCommands::saveSummary( SaveRun::Outcome outcome, const SaveRun::Summary &summary ) const
{
  // Only what reached the file is named: a "0 points" after Cancel would
  // read as if the points had been wiped.
  QStringList written;
  // Each part is named only when its write flag is set.
  if ( summary.pointsWritten )
    written << gt( "%1 points" ).arg( summary.points );
  if ( summary.vectorsWritten )
    written << gt( "%1 segments, %2 labels" ).arg( summary.segments ).arg( summary.labels );
  if ( summary.tilesWritten )
    written << gt( "%1 tiles" ).arg( summary.tiles );
  const bool stopped = outcome == SaveRun::Outcome::Stopped;
  QString text;
  // Done lists what was written; otherwise the text says whether the run was cancelled or failed,
  // and whether anything reached the file.
  if ( outcome == SaveRun::Outcome::Done )
    text = gt( "Saved: %1" ).arg( written.join( QStringLiteral( ", " ) ) );
  else if ( written.isEmpty() )
    text = stopped ? gt( "Save cancelled; the project is as it was" ) : gt( "Save failed; the project is as it was" );
  else
    text = ( stopped ? gt( "Save cancelled; written: %1" ) : gt( "Save failed; written: %1" ) ).arg( written.join( QStringLiteral( ", " ) ) );
  // The approximate-coefficients warning for the map's system is appended to every summary.
  const QString approximate = mWs.cs65().approximateWarning( mWs.map().epsg() );
  if ( !approximate.isEmpty() )
    text += QStringLiteral( " - " ) + approximate;
  return text;
}

void ProjectCommands::send()
{
  if ( mWs.projectPath().isEmpty() )
    return;
  // The device gets only a file whose save went through: after a save that
  // failed, was stopped or was closed, what lies on disk is not what the
  // surveyor sees, and nothing is sent.
  bool saveUnfinished = mUnfinishedSave;
  // When the user agrees to save, that run decides. A missing outcome differs from Done and so
  // counts as unfinished. Declining keeps the earlier flag.
  if ( mWs.modified() && mPrompter.confirm( gt( "Save changes?" ) ) )
    saveUnfinished = saveProject() != SaveRun::Outcome::Done;
  if ( saveUnfinished )
  {
    mPrompter.information( gt( "The project was not sent: its save did not finish. Save it, then send it." ) );
    return;
  }
  // Reached only when no unfinished save is known.
  runTransferDialog( mWs.projectPath(), mPrompter, mWindow );
}

} // namespace vermo
