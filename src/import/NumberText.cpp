#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vermo {

QString general_number_text( double value )
{
  if ( std::isnan( value ) )
    return QStringLiteral( "NAN" );
  if ( std::isinf( value ) )
    return value < 0 ? QStringLiteral( "-INF" ) : QStringLiteral( "INF" );
  if ( value == 0 )
    return QStringLiteral( "0" );

  // Fifteen significant digits, rounded once; the exponent is the one after
  // rounding, so 999999999999999.9 becomes 1E15.
  char buf[40];
  const auto written = std::to_chars( buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14 );
  *written.ptr = 0;
  const char *e = std::strchr( buf, 'e' );
  const int exponent = std::atoi( e + 1 );
  const bool negative = buf[0] == '-';
  QByteArray digits;
  for ( const char *p = buf + ( negative ? 1 : 0 ); p < e; ++p )
    if ( *p >= '0' && *p <= '9' )
      digits += *p;
  while ( digits.size() > 1 && digits.endsWith( '0' ) )
    digits.chop( 1 );

  QByteArray text;
  if ( negative )
    text += '-';
  if ( exponent >= 15 || exponent < -5 )
  {
    text += digits.at( 0 );
    if ( digits.size() > 1 )
      text += '.' + digits.mid( 1 );
    text += 'E' + QByteArray::number( exponent );
  }
  else if ( exponent < 0 )
  {
    text += "0." + QByteArray( -exponent - 1, '0' ) + digits;
  }
  else
  {
    const int intDigits = exponent + 1;
    if ( digits.size() <= intDigits )
      text += digits + QByteArray( intDigits - digits.size(), '0' );
    else
      text += digits.left( intDigits ) + '.' + digits.mid( intDigits );
  }
  return QString::fromLatin1( text );
}

QString exact_number_text( double value )
{
  char buf[40];
  std::snprintf( buf, sizeof buf, "%.17g", value );
  return QString::fromLatin1( buf );
}

} // namespace vermo
