// vermo-cli latlon --epsg CODE [--swap | --no-swap] X Y: the WGS 84 position
// of one pair of survey coordinates, the way a saving run computes it; or,
// without X Y, of every pair read from standard input.
#include "cli/CliCommand.h"
#include "cli/PairStream.h"
#include "coords/Cs65Parameters.h"
#include "coords/Wgs84Converter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vermo::cli {

namespace {

std::string number17( double v )
{
  char text[32];
  const auto r = std::to_chars( text, text + sizeof text, v, std::chars_format::general, 17 );
  return std::string( text, r.ptr );
}

std::string answerText( const LatLon &p )
{
  return p.isNone() ? std::string( "none" ) : number17( p.lat ) + ' ' + number17( p.lon );
}

// Converts every pair of a batch in one call; a batch with a pair the
// transformation refuses goes pair by pair, so only that pair fails.
void convertBatch( const Wgs84Converter &context, std::vector<PairStream::Pair> &pairs )
{
  std::vector<double> xs, ys;
  std::vector<size_t> at;
  xs.reserve( pairs.size() );
  ys.reserve( pairs.size() );
  at.reserve( pairs.size() );
  for ( size_t i = 0; i < pairs.size(); ++i )
  {
    double x = 0, y = 0;
    if ( !parseNumber( pairs[i].first, x ) || !parseNumber( pairs[i].second, y ) )
    {
      pairs[i].error = QStringLiteral( "expected two numbers X Y (decimal point)" );
      continue;
    }
    xs.push_back( x );
    ys.push_back( y );
    at.push_back( i );
  }
  std::vector<LatLon> answers( at.size() );
  try
  {
    context.toLatLon( at.size(), xs.data(), ys.data(), answers.data() );
  }
  catch ( const ConversionError & )
  {
    for ( size_t k = 0; k < at.size(); ++k )
    {
      try
      {
        pairs[at[k]].answer = answerText( context.toLatLon( xs[k], ys[k] ) );
      }
      catch ( const ConversionError &e )
      {
        pairs[at[k]].error = e.message();
      }
    }
    return;
  }
  for ( size_t k = 0; k < at.size(); ++k )
    pairs[at[k]].answer = answerText( answers[k] );
}

} // namespace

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
  const bool stream = numbers.isEmpty();
  if ( !stream && ( numbers.size() != 2 || !parseNumber( numbers.at( 0 ), x ) || !parseNumber( numbers.at( 1 ), y ) ) )
    return badArguments( name, QStringLiteral( "expected two numbers X Y (decimal point)" ) );

  Cs65Parameters cs65;
  const QString refused = cs65.refreshFromDataDir();
  if ( !refused.isEmpty() )
    err() << "vermo-cli " << name << ": " << refused << Qt::endl;
  warnApproximate( name, cs65.approximateWarning( epsg ) );

  const Wgs84Converter context( epsg, swapped, cs65 );
  if ( !context.isValid() )
    return badArguments( name, QStringLiteral( "EPSG:%1 is not a coordinate system known here" ).arg( epsg ) );
  if ( stream )
  {
    PairStream pairs( name, [&context]( std::vector<PairStream::Pair> &batch ) { convertBatch( context, batch ); } );
    return pairs.run( stdin, stdout ) ? 0 : 1;
  }
  LatLon p;
  try
  {
    p = context.toLatLon( x, y );
  }
  catch ( const ConversionError &e )
  {
    return failed( name, e.message().simplified() );
  }
  if ( p.isNone() )
    out() << "none\n";
  else
    out() << QString::number( p.lat, 'g', 17 ) << ' ' << QString::number( p.lon, 'g', 17 ) << '\n';
  return 0;
}

} // namespace vermo::cli
