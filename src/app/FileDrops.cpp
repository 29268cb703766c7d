#include "app/FileDrops.h"

#include "app/MainForm.h"
#include "app/PointsGrid.h"
#include "app/Workspace.h"
#include "import/PointsImportExport.h"
#include "map/MapWorkspace.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

#include <qgsmapcanvas.h>

namespace vermo {

FileDrops::FileDrops( TfrmMain *form )
  : QObject( form ), mForm( form )
{
  QWidget *grid = form->DBGrid1->viewport();
  QWidget *map = form->GIS->canvas()->viewport();
  mGrid = grid;
  mMap = map;
  for ( QWidget *w : { static_cast<QWidget *>( form ), grid, map } )
  {
    w->setAcceptDrops( true );
    w->installEventFilter( this );
  }
}

FileDrops::Action FileDrops::actionFor( QObject *target, const QList<QUrl> &urls, QStringList *files ) const
{
  QStringList local;
  for ( const QUrl &url : urls )
    if ( url.isLocalFile() && QFileInfo( url.toLocalFile() ).isFile() )
      local << url.toLocalFile();
  QStringList chosen;
  Action action = Action::None;
  for ( const QString &file : local )
    if ( QFileInfo( file ).suffix().compare( QLatin1String( "vermo" ), Qt::CaseInsensitive ) == 0 )
    {
      // One project at a time: the first one dropped.
      chosen = QStringList { file };
      action = Action::OpenProject;
      break;
    }
  if ( action == Action::None && target == mMap && !local.isEmpty() )
  {
    chosen = local;
    action = Action::AddLayers;
  }
  if ( action == Action::None && target == mGrid && mForm->workspace().pkt().exists() )
  {
    for ( const QString &file : local )
      if ( isPointFile( file ) )
        chosen << file;
    if ( !chosen.isEmpty() )
      action = Action::ImportPoints;
  }
  if ( files )
    *files = chosen;
  return action;
}

bool FileDrops::eventFilter( QObject *watched, QEvent *event )
{
  switch ( event->type() )
  {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    {
      auto *drag = static_cast<QDropEvent *>( event );
      if ( !drag->mimeData()->hasUrls() )
        return false;
      if ( actionFor( watched, drag->mimeData()->urls() ) == Action::None )
        drag->ignore();
      else
        drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop:
    {
      auto *drop = static_cast<QDropEvent *>( event );
      if ( !drop->mimeData()->hasUrls() )
        return false;
      QStringList files;
      const Action action = actionFor( watched, drop->mimeData()->urls(), &files );
      if ( action == Action::None )
        return false;
      drop->acceptProposedAction();
      // The source of the drag waits for the drop to end: the questions
      // and dialogs come after it.
      QTimer::singleShot( 0, mForm, [form = mForm, action, files] {
        switch ( action )
        {
          case Action::OpenProject:
            form->openProjectAsked( files.first() );
            break;
          case Action::AddLayers:
            form->GIS->addLayers( files );
            break;
          case Action::ImportPoints:
            form->importPointFilesAsked( files );
            break;
          case Action::None:
            break;
        }
      } );
      return true;
    }
    default:
      return false;
  }
}

} // namespace vermo
