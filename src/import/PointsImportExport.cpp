#include "import/PointsImportExport.h"

#include "base/BusyCursor.h"
#include "import/PointExport.h"
#include "import/PointImport.h"
#include "base/Prompter.h"
#include "base/Translation.h"
#include "import/TemplateListDialog.h"
#include "base/DataDir.h"
#include "base/IniFile.h"

#include <QFileInfo>

namespace vermo {

namespace {


} // namespace

bool importPoints( PointsTable &pkt, QWidget *parent, ImportOutcome *outcome )
{
  Prompter::instance().setNextFileKind( FileDialogFolders::Kind::PointFiles );
  const QStringList files = Prompter::instance().openFileNames(
    gt( "Import points from text/xls file" ),
    gt( "Text and Excel files txt, csv, xls, xlsx" ) + QStringLiteral( " (*.txt *.csv *.xls *.xlsx *.ods);;" )
      + gt( "All files" ) + QStringLiteral( " (*)" ) );
  return importPointsFrom( pkt, files, parent, outcome );
}

bool isPointFile( const QString &path )
{
  static const QStringList suffixes { "txt", "csv", "xls", "xlsx", "ods" };
  return suffixes.contains( QFileInfo( path ).suffix().toLower() );
}

bool importPointsFrom( PointsTable &pkt, const QStringList &files, QWidget *parent, ImportOutcome *result )
{
  if ( files.isEmpty() )
    return false;

  TemplateListDialog dialog( files, parent );
  dialog.exec();
  if ( dialog.outcome() != TemplateListDialog::Outcome::Import )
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
  if ( outcome.cutCount > 0 )
    Prompter::instance().information( outcome.cutWarning() );
  if ( result )
    *result = outcome;
  return true;
}

bool exportPoints( const PointsTable &pkt, QWidget *parent )
{
  Q_UNUSED( parent )
  // The encoding is chosen with the file type; the last choice comes first.
  const QString utf8 = gt( "Text, UTF-8" ) + QStringLiteral( " (*.txt)" );
  const QString cp1250 = gt( "Text, Windows-1250" ) + QStringLiteral( " (*.txt)" );
  const QString options = DataDir::path().isEmpty() ? QString() : DataDir::file( QStringLiteral( "options.ini" ) );
  TextEncoding encoding = TextEncoding::Utf8;
  if ( !options.isEmpty() )
    encodingFromName( IniFile( options ).readString( QStringLiteral( "Export" ), QStringLiteral( "Encoding" ) ), encoding );
  QString type = encoding == TextEncoding::Windows1250 ? cp1250 : utf8;
  Prompter::instance().setNextFileKind( FileDialogFolders::Kind::Exports );
  const QString path = Prompter::instance().saveFileNameOfType( gt( "Export points to text file" ), { utf8, cp1250 },
                                                                 QStringLiteral( "txt" ), type );
  if ( path.isEmpty() )
    return false;
  encoding = type == cp1250 ? TextEncoding::Windows1250 : TextEncoding::Utf8;
  if ( !options.isEmpty() )
    IniFile( options ).writeString( QStringLiteral( "Export" ), QStringLiteral( "Encoding" ), encodingName( encoding ) );
  QString error;
  bool ok = false;
  {
    BusyCursor busy;
    ok = exportPoints( pkt, path, encoding, &error );
  }
  if ( !ok )
    Prompter::instance().error( gt( "Can't write file:" ) + QStringLiteral( " " ) + path + QStringLiteral( "\n" ) + error );
  return ok;
}

} // namespace vermo
