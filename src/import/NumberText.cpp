/*
 * Turns doubles into the text other programs' point files expect. writeGeneral builds the general
 * form in a 40-byte stack buffer, and the two wrappers copy it into a QByteArray or a QString;
 * exact_number_text uses printf's %.17g instead.
 */
#include "import/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vermo {

namespace {

// Writes the general form of \a value at \a out (room for 32 characters);
// returns the end.
char *writeGeneral( double value, char *out )
{
  if ( std::isnan( value ) )
    return std::copy_n( "NAN", 3, out );
  if ( std::isinf( value ) )
    return value < 0 ? std::copy_n( "-INF", 4, out ) : std::copy_n( "INF", 3, out );
  if ( value == 0 )
  {
    *out = '0';
    return out + 1;
  }

  // Fifteen significant digits, rounded once; the exponent is the one after
  // rounding, so 999999999999999.9 becomes 1E15.
  char sci[40];
  // Precision 14 means one digit before the point and 14 after, which is fifteen significant
  // digits rounded once by to_chars: 0.000012345 gives "1.23450000000000e-05".
  const char *sciEnd = std::to_chars( sci, sci + sizeof sci, value, std::chars_format::scientific, 14 ).ptr;
  const char *p = sci;
  if ( *p == '-' )
  {
    *out++ = '-';
    ++p;
  }
  char digits[16];
  int n = 0;
  // This collects the digits and skips the point, stopping at 'e'; the fifteen digits fit in
  // digits[16].
  for ( ; p < sciEnd && *p != 'e'; ++p )
    if ( *p >= '0' && *p <= '9' )
      digits[n++] = *p;
  int exponent = 0;
  // p stands on the 'e'. An optional '+' is stepped over, while a '-' is left for from_chars to
  // read.
  std::from_chars( p + 1 + ( p[1] == '+' ? 1 : 0 ), sciEnd, exponent );
  // Trailing zeros go: "1.50000000000000e+00" leaves the digits "15", so n is 2.
  while ( n > 1 && digits[n - 1] == '0' )
    --n;

  // E form: 1.5e-6 has digits "15" and exponent -6, which gives "1.5E-6".
  if ( exponent >= 15 || exponent < -5 )
  {
    *out++ = digits[0];
    if ( n > 1 )
    {
      *out++ = '.';
      out = std::copy_n( digits + 1, n - 1, out );
    }
    *out++ = 'E';
    return std::to_chars( out, out + 8, exponent ).ptr;
  }
  // For 0.00123 the exponent is -3, so the output is "0.", then two zeros, then "123".
  if ( exponent < 0 )
  {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n( out, -exponent - 1, '0' );
    return std::copy_n( digits, n, out );
  }
  const int intDigits = exponent + 1;
  // For 1200 the digits are "12", the exponent is 3 and intDigits is 4, so "12" is padded with
  // "00".
  if ( n <= intDigits )
  {
    out = std::copy_n( digits, n, out );
    return std::fill_n( out, intDigits - n, '0' );
  }
  // For 12.5 the digits are "125" and the exponent is 1, which gives "12", ".", "5".
  out = std::copy_n( digits, intDigits, out );
  *out++ = '.';
  return std::copy_n( digits + intDigits, n - intDigits, out );
}

} // namespace

void append_general_number( QByteArray &text, double value )
{
  char buf[40];
  const char *end = writeGeneral( value, buf );
  text.append( buf, static_cast<int>( end - buf ) );
}

QString general_number_text( double value )
{
  char buf[40];
  const char *end = writeGeneral( value, buf );
  return QString::fromLatin1( buf, static_cast<int>( end - buf ) );
}

QString exact_number_text( double value )
{
  char buf[40];
  std::snprintf( buf, sizeof buf, "%.17g", value );
  return QString::fromLatin1( buf );
}

} // namespace vermo
