// vermo-cli latlon --epsg CODE [--swap | --no-swap] X Y: the WGS 84 position
// of one pair of survey coordinates, the way a saving run computes it.
#include "cli/CliCommand.h"
#include "coords/Cs65Parameters.h"
#include "coords/latlon_context.h"

#include <qgsexception.h>

#include <cmath>

namespace vermo::cli {

int cmdLatlon( const QStringList &args )
{
  const char *name = "latlon";
  int epsg = 0;
  bool haveEpsg = false;
  bool swapped = true;
  bool haveSwap = false;
  QStringList numbers;
  for ( int i = 0; i < args.size(); ++i )
  {
    const QString &a = args.at( i );
    if ( a == QLatin1String( "--epsg" ) )
    {
      bool ok = false;
      if ( haveEpsg || i + 1 >= args.size() || ( epsg = args.at( ++i ).toInt( &ok ), !ok ) || epsg <= 0 )
        return badArguments( name, QStringLiteral( "--epsg needs one positive integer CODE" ) );
      haveEpsg = true;
    }
    else if ( a == QLatin1String( "--swap" ) || a == QLatin1String( "--no-swap" ) )
    {
      if ( haveSwap )
        return badArguments( name, QStringLiteral( "give --swap or --no-swap once" ) );
      haveSwap = true;
      swapped = a == QLatin1String( "--swap" );
    }
    else if ( a.startsWith( QLatin1String( "--" ) ) )
      return badArguments( name, QStringLiteral( "unknown option %1" ).arg( a ) );
    else
      numbers << a;
  }
  if ( !haveEpsg )
    return badArguments( name, QStringLiteral( "--epsg CODE is required" ) );
  double x = 0, y = 0;
  if ( numbers.size() != 2 || !parseNumber( numbers.at( 0 ), x ) || !parseNumber( numbers.at( 1 ), y ) )
    return badArguments( name, QStringLiteral( "expected two numbers X Y (decimal point)" ) );

  const QString refused = Cs65Parameters::refreshFromDataDir();
  if ( !refused.isEmpty() )
    err() << "vermo-cli " << name << ": " << refused << Qt::endl;
  warnApproximate( name, Cs65Parameters::approximateWarning( epsg ) );

  const latlon_context context( epsg, swapped );
  if ( !context.isValid() )
    return badArguments( name, QStringLiteral( "EPSG:%1 is not a coordinate system known here" ).arg( epsg ) );
  LatLon p;
  try
  {
    p = xy_to_latlon( context, x, y );
  }
  catch ( const QgsCsException &e )
  {
    return failed( name, e.what().simplified() );
  }
  if ( p.isNone() )
    out() << "none\n";
  else
    out() << QString::number( p.lat, 'g', 17 ) << ' ' << QString::number( p.lon, 'g', 17 ) << '\n';
  return 0;
}

} // namespace vermo::cli
