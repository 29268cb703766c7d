#include "import/PointsImportExport.h"

#include "import/PointExport.h"
#include "import/PointImport.h"
#include "base/Prompter.h"
#include "base/Translation.h"
#include "import/prow_txt.h"

#include <QApplication>

namespace vermo {

namespace {

class BusyCursor
{
  public:
    BusyCursor() { QApplication::setOverrideCursor( Qt::WaitCursor ); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

bool importPoints( PointsTable &pkt, QWidget *parent )
{
  const QStringList files = Prompter::instance().openFileNames(
    gt( "Import points from text/xls file" ),
    gt( "Pliki tekstowe i pliki Excel txt, csv, xls, xlsx" ) + QStringLiteral( " (*.txt *.csv *.xls *.xlsx *.ods);;" )
      + gt( "Wszystkie pliki" ) + QStringLiteral( " (*)" ) );
  if ( files.isEmpty() )
    return false;

  Tprow_txt_dlg dialog( parent );
  dialog.file_name = files.join( '|' );
  dialog.exec();
  if ( dialog.wynik != 1 )
    return false;
  const QString name = dialog.selectedTemplate();

  ImportOutcome outcome;
  {
    BusyCursor busy;
    outcome = importPointFiles( files, name, pkt );
  }
  for ( int i = 0; i < outcome.unreadableFiles.size(); ++i )
    Prompter::instance().error( gt( "Can't open file." ) );
  if ( !outcome.error.isEmpty() )
    Prompter::instance().error( outcome.error );
  return true;
}

bool exportPoints( const PointsTable &pkt, QWidget *parent )
{
  Q_UNUSED( parent )
  const QString path = Prompter::instance().saveFileName( gt( "Export points to text file" ), gt( "Text" ) + QStringLiteral( " (*.txt)" ),
                                                           QStringLiteral( "txt" ) );
  if ( path.isEmpty() )
    return false;
  QString error;
  bool ok = false;
  {
    BusyCursor busy;
    ok = exportPoints( pkt, path, &error );
  }
  if ( !ok )
    Prompter::instance().error( gt( "Can't write file:" ) + QStringLiteral( " " ) + path + QStringLiteral( "\n" ) + error );
  return ok;
}

} // namespace vermo
