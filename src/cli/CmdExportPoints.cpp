// vermo-cli export-points PROJECT OUT.txt [--encoding utf-8|cp1250]: the
// points of a device project, loaded as Open loads them, written as the
// export button writes them (UTF-8 unless told otherwise).
#include "cli/CliCommand.h"
#include "project/AxisOrder.h"
#include "project/DeviceProject.h"
#include "import/PointExport.h"
#include "project/PointsReader.h"
#include "project/PointsTable.h"
#include "project/ProjectParams.h"
#include "base/SqliteDb.h"

#include <exception>

namespace vermo::cli {

int cmdExportPoints( const QStringList &args )
{
  const char *name = "export-points";
  QStringList files;
  TextEncoding encoding = TextEncoding::Utf8;
  bool haveEncoding = false;
  for ( int i = 0; i < args.size(); ++i )
  {
    const QString &a = args.at( i );
    if ( a == QLatin1String( "--encoding" ) )
    {
      if ( haveEncoding || i + 1 >= args.size() || !encodingFromName( args.at( ++i ), encoding ) )
        return badArguments( name, QStringLiteral( "--encoding needs utf-8 or cp1250, once" ) );
      haveEncoding = true;
    }
    else if ( a.startsWith( QLatin1String( "--" ) ) )
      return badArguments( name, QStringLiteral( "unknown option %1" ).arg( a ) );
    else
      files << a;
  }
  if ( files.size() != 2 )
    return badArguments( name, QStringLiteral( "expected PROJECT OUT.txt" ) );

  PointsTable points;
  try
  {
    // Read-only, as Open reads it: the stored axis order decides the swap.
    SqliteDb db;
    DeviceProject::openForReading( files.at( 0 ), db );
    const int swapxy = param_read_int( db, QStringLiteral( "swapxy" ), 0 );
    const bool swap = AxisOrder::fromParameter( swapxy, AxisOrder::defaultSwap() );
    open_points( db, swap, points );
  }
  catch ( const std::exception &e )
  {
    return failed( name, QString::fromUtf8( e.what() ).simplified() );
  }

  QString error;
  if ( !exportPointsCounting( points, files.at( 1 ), encoding, &error, {} ) )
    return failed( name, error.simplified() );
  return 0;
}

} // namespace vermo::cli
