// vermo-cli preview FILE --template NAME: the rows the import would append,
// one per line: No, X, Y, H, Code separated by Tab, numbers with 17
// significant digits, an empty field for no value.
#include "cli/CliCommand.h"
#include "cli/CmdPreview.h"
#include "import/ImportTemplate.h"
#include "import/NumberText.h"
#include "import/TextPointReader.h"
#include "base/Translation.h"

#include <QFileInfo>

namespace vermo::cli {

namespace {

QString numberField( const std::optional<double> &v )
{
  return v ? exact_number_text( *v ) : QString();
}

// The FILE of a preview call, or an empty text when the arguments don't name one.
QString previewFile( const QStringList &args )
{
  for ( int i = 0; i < args.size(); ++i )
  {
    if ( args.at( i ) == QLatin1String( "--template" ) )
      ++i;
    else if ( !args.at( i ).startsWith( QLatin1String( "--" ) ) )
      return args.at( i );
  }
  return QString();
}

} // namespace

bool previewReadsWorkbook( const QStringList &args )
{
  return PointFileReader::isWorkbook( previewFile( args ) );
}

int cmdPreview( const QStringList &args )
{
  return preview( args, TextPointReader::read );
}

int preview( const QStringList &args, PointReader read )
{
  const char *name = "preview";
  QString file;
  QString templateName;
  bool haveTemplate = false;
  for ( int i = 0; i < args.size(); ++i )
  {
    const QString &a = args.at( i );
    if ( a == QLatin1String( "--template" ) )
    {
      if ( i + 1 >= args.size() )
        return badArguments( name, QStringLiteral( "--template needs a NAME" ) );
      templateName = args.at( ++i );
      haveTemplate = true;
    }
    else if ( a.startsWith( QLatin1String( "--" ) ) )
      return badArguments( name, QStringLiteral( "unknown option %1" ).arg( a ) );
    else if ( file.isEmpty() )
      file = a;
    else
      return badArguments( name, QStringLiteral( "expected one FILE" ) );
  }
  if ( file.isEmpty() || !haveTemplate )
    return badArguments( name, QStringLiteral( "expected FILE --template NAME" ) );

  QString error;
  const QString templatePath = templateFilePath( safe_template_name( templateName ), &error );
  if ( templatePath.isEmpty() )
    return badArguments( name, error );
  if ( !QFileInfo::exists( templatePath ) )
    err() << "vermo-cli " << name << ": no template file " << templatePath << ", reading with the defaults" << Qt::endl;
  const ImportTemplate tmpl = ImportTemplate::load( templatePath );

  const QChar tab( 9 );
  try
  {
    const auto result = read( file, tmpl, [&tab]( const ImportRow &r ) {
      out() << r.number << tab << numberField( r.x ) << tab << numberField( r.y ) << tab << numberField( r.h ) << tab << r.code << '\n';
    } );
    if ( result == PointFileReader::Result::Missing )
      return failed( name, QStringLiteral( "no such file: %1" ).arg( file ) );
    if ( result == PointFileReader::Result::Unreadable )
      return failed( name, gt( "Can't open file." ) + QStringLiteral( " " ) + file );
  }
  catch ( const PointFileError &e )
  {
    out().flush();
    return failed( name, e.message().simplified() );
  }
  return 0;
}

} // namespace vermo::cli
