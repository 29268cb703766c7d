#include "import/PointsImportExport.h"

#include "base/BusyCursor.h"
#include "base/DataDir.h"
#include "base/IniFile.h"
#include "base/Progress.h"
#include "base/Prompter.h"
#include "base/Translation.h"
#include "base/JobProgressDialog.h"
#include "import/ImportTemplate.h"
#include "import/PointExport.h"
#include "import/PointImport.h"
#include "import/TemplateListDialog.h"
#include "project/PointsTable.h"

#include <QFileInfo>

#include <exception>

namespace vermo {

namespace {

// The message of a job that threw.
QString failureText( const std::exception_ptr &failure )
{
  try
  {
    std::rethrow_exception( failure );
  }
  catch ( const std::exception &e )
  {
    const QString text = QString::fromUtf8( e.what() );
    return text.isEmpty() ? gt( "Unknown error" ) : text;
  }
  catch ( ... )
  {
    return gt( "Unknown error" );
  }
}

// Runs \a job under a progress window over \a parent; empty when it ended
// without throwing, else its message.
QString runUnderProgress( QWidget *parent, const QString &title, Progress &progress, const std::function<void()> &job )
{
  JobProgressDialog window( parent );
  window.setObjectName( QStringLiteral( "pointsProgress" ) );
  try
  {
    window.run( progress, parent, title, job );
  }
  catch ( ... )
  {
    return failureText( std::current_exception() );
  }
  return QString();
}

} // namespace

bool importPoints( PointsTable &points, Prompter &prompter, QWidget *parent, ImportOutcome *outcome,
                   const std::function<void()> &afterRow )
{
  prompter.setNextFileKind( FileDialogFolders::Kind::PointFiles );
  const QStringList files = prompter.openFileNames(
    gt( "Import points from text/xls file" ),
    gt( "Text and Excel files txt, csv, xls, xlsx" ) + QStringLiteral( " (*.txt *.csv *.xls *.xlsx *.ods);;" )
      + gt( "All files" ) + QStringLiteral( " (*)" ) );
  return importPointsFrom( points, files, prompter, parent, outcome, afterRow );
}

bool isPointFile( const QString &path )
{
  static const QStringList suffixes { "txt", "csv", "xls", "xlsx", "ods" };
  return suffixes.contains( QFileInfo( path ).suffix().toLower() );
}

bool importPointsFrom( PointsTable &points, const QStringList &files, Prompter &prompter, QWidget *parent, ImportOutcome *result,
                       const std::function<void()> &afterRow )
{
  if ( files.isEmpty() )
    return false;

  TemplateListDialog dialog( files, prompter, parent );
  dialog.exec();
  if ( dialog.outcome() != TemplateListDialog::Outcome::Import )
    return false;
  const ImportTemplate tmpl = importTemplateNamed( dialog.selectedTemplate() );

  // The files are read on a worker thread under the progress window; the
  // rows read go into the table here, in one go, or not at all.
  Progress progress;
  std::optional<ReadPoints> read;
  const QString failure = runUnderProgress( parent, gt( "Importing..." ), progress, [&] {
    int shown = -1;
    read = readPointFiles( files, tmpl, [&progress, &shown, &afterRow]( qint64 done, qint64 total ) {
      if ( afterRow )
        afterRow();
      const int permille = total > 0 ? static_cast<int>( std::min( done, total ) * 1000 / total ) : 0;
      if ( permille != shown )
      {
        shown = permille;
        progress.setValue( done, total );
      }
      return !progress.isCanceled();
    } );
  } );
  if ( !failure.isEmpty() )
  {
    prompter.error( failure );
    return false;
  }
  if ( !read ) // cancelled: the points are as they were
    return false;

  ImportOutcome outcome;
  {
    BusyCursor busy;
    outcome = appendReadPoints( std::move( *read ), points );
  }
  for ( int i = 0; i < outcome.unreadableFiles.size(); ++i )
    prompter.error( gt( "Can't open file." ) );
  if ( !outcome.error.isEmpty() )
    prompter.error( outcome.error );
  if ( outcome.cutCount > 0 )
    prompter.information( outcome.cutWarning() );
  if ( result )
    *result = outcome;
  return true;
}

bool exportPoints( const PointsTable &points, Prompter &prompter, QWidget *parent )
{
  // The encoding is chosen with the file type; the last choice comes first.
  const QString utf8 = gt( "Text, UTF-8" ) + QStringLiteral( " (*.txt)" );
  const QString cp1250 = gt( "Text, Windows-1250" ) + QStringLiteral( " (*.txt)" );
  const QString options = DataDir::path().isEmpty() ? QString() : DataDir::file( QStringLiteral( "options.ini" ) );
  TextEncoding encoding = TextEncoding::Utf8;
  if ( !options.isEmpty() )
    encodingFromName( IniFile( options ).readString( QStringLiteral( "Export" ), QStringLiteral( "Encoding" ) ), encoding );
  QString type = encoding == TextEncoding::Windows1250 ? cp1250 : utf8;
  prompter.setNextFileKind( FileDialogFolders::Kind::Exports );
  const QString path = prompter.saveFileNameOfType( gt( "Export points to text file" ), { utf8, cp1250 },
                                                                 QStringLiteral( "txt" ), type );
  if ( path.isEmpty() )
    return false;
  encoding = type == cp1250 ? TextEncoding::Windows1250 : TextEncoding::Utf8;
  if ( !options.isEmpty() )
    IniFile( options ).writeString( QStringLiteral( "Export" ), QStringLiteral( "Encoding" ), encodingName( encoding ) );
  // The points are written from a copy on a worker thread under the
  // progress window; a cancelled export leaves the old file as it was.
  const std::vector<PointRow> rows = points.rows();
  Progress progress;
  QString error;
  bool ok = false;
  const QString failure = runUnderProgress( parent, gt( "Exporting..." ), progress,
                                            [&] { ok = exportPointRows( rows, path, encoding, &error, progress ); } );
  if ( !failure.isEmpty() )
    error = failure;
  if ( !ok && error.isEmpty() ) // cancelled
    return false;
  if ( !ok )
    prompter.error( gt( "Can't write file:" ) + QStringLiteral( " " ) + path + QStringLiteral( "\n" ) + error );
  return ok;
}

} // namespace vermo
