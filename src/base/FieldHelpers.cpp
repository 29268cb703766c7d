#include "base/FieldHelpers.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vermo {

namespace {

constexpr ushort kSpace = 32;
constexpr ushort kNoBreakSpace = 160;
constexpr ushort kQuote = '"';

// At most this many characters are kept after the decimal point: a field
// with an endless fraction still parses, and parses quickly.
constexpr int kFractionKeep = 99;

int firstNonSpace( const QString &text, int from )
{
  const int n = text.size();
  while ( from < n && text.at( from ).unicode() == kSpace )
    ++from;
  return from;
}

// The whole of \a s is: optional sign, digits with at most one point (at
// least one digit), optional exponent (E or e, optional sign, digits).
bool isDecimalNumber( const char *s, int length )
{
  size_t i = 0;
  const size_t n = static_cast<size_t>( length );
  if ( i < n && ( s[i] == '+' || s[i] == '-' ) )
    ++i;
  size_t digits = 0;
  bool point = false;
  for ( ; i < n; ++i )
  {
    const char c = s[i];
    if ( c >= '0' && c <= '9' )
      ++digits;
    else if ( c == '.' && !point )
      point = true;
    else
      break;
  }
  if ( digits == 0 )
    return false;
  if ( i < n && ( s[i] == 'e' || s[i] == 'E' ) )
  {
    ++i;
    if ( i < n && ( s[i] == '+' || s[i] == '-' ) )
      ++i;
    size_t expDigits = 0;
    for ( ; i < n && s[i] >= '0' && s[i] <= '9'; ++i )
      ++expDigits;
    if ( expDigits == 0 )
      return false;
  }
  return i == n;
}

} // namespace

QString field_before( const QString &text, QChar separator )
{
  const int at = text.indexOf( separator );
  return at < 0 ? text : text.left( at );
}

QString strip_leading_spaces( const QString &text )
{
  return text.mid( firstNonSpace( text, 0 ) );
}

QString cut_field( QString &line, QChar separator )
{
  const int at = line.indexOf( separator );
  if ( at < 0 )
  {
    QString field = line;
    line.clear();
    return field;
  }
  QString field = line.left( at );
  line.remove( 0, firstNonSpace( line, at + 1 ) );
  return field;
}

QString trim_spaces( const QString &text )
{
  const int start = firstNonSpace( text, 0 );
  int end = text.size();
  while ( end > start && text.at( end - 1 ).unicode() == kSpace )
    --end;
  return text.mid( start, end - start );
}

QString clean_text( const QString &text )
{
  QString s = trim_spaces( text );
  s.remove( QChar( kNoBreakSpace ) );
  if ( !s.isEmpty() && s.startsWith( QLatin1Char( '?' ) ) && s.endsWith( QLatin1Char( '?' ) ) )
  {
    if ( s.size() <= 2 )
      return QString( "" );
    s = s.mid( 1, s.size() - 2 );
  }
  return s;
}

double parse_float( const QString &text )
{
  // The cleaned text is narrowed to ASCII in a buffer on the stack for the
  // usual short field; only a huge one goes to the heap.
  const int n = text.size();
  char small[128];
  std::string big;
  char *s = small;
  if ( n > static_cast<int>( sizeof small ) )
  {
    big.resize( static_cast<size_t>( n ) );
    s = big.data();
  }

  int len = 0;
  bool commaSeen = false;
  for ( const QChar qc : text )
  {
    const ushort c = qc.unicode();
    if ( c == kSpace || c == kNoBreakSpace )
      continue;
    if ( c == ',' && !commaSeen )
    {
      commaSeen = true;
      s[len++] = '.';
      continue;
    }
    // Anything beyond ASCII can't belong to a number, but it may still fall
    // beyond the cut after the last point, so it is kept as a non-digit.
    s[len++] = c < 128 ? static_cast<char>( c ) : '\x7f';
  }

  // Points before the last one are thousands separators; after the last
  // one at most kFractionKeep characters stay. Compacted in place.
  int lastPoint = len - 1;
  while ( lastPoint >= 0 && s[lastPoint] != '.' )
    --lastPoint;
  if ( lastPoint >= 0 )
  {
    int w = 0;
    for ( int i = 0; i < lastPoint; ++i )
      if ( s[i] != '.' )
        s[w++] = s[i];
    const int keep = std::min( len - lastPoint, 1 + kFractionKeep );
    std::memmove( s + w, s + lastPoint, static_cast<size_t>( keep ) );
    len = w + keep;
  }

  if ( !isDecimalNumber( s, len ) )
    return 0.0;

  // from_chars takes no leading '+' and is locale-free.
  const char *begin = s;
  const char *end = s + len;
  if ( *begin == '+' )
    ++begin;
  double value = 0.0;
  const auto result = std::from_chars( begin, end, value, std::chars_format::general );
  if ( result.ec != std::errc() || result.ptr != end || !std::isfinite( value ) )
    return 0.0;
  return value;
}

QChar template_delimiter( bool tab, bool space, bool useOther, const QString &other )
{
  QChar d = kNoDelimiter;
  if ( tab )
    d = QChar( 9 );
  if ( space )
    d = QChar( kSpace );
  if ( useOther )
    d = other.isEmpty() ? kNoDelimiter : other.at( 0 );
  return d;
}

void split_fields( const QString &line, QChar delimiter,
                   const std::function<bool( int number, const QString &field )> &visit, int maxFields )
{
  // The same cuts as repeated cut_field, done with a position instead of
  // shortening the line, so a line of megabytes is cut in one pass.
  const int n = line.size();
  int pos = 0;
  int number = 0;
  while ( pos < n && number < maxFields )
  {
    ++number;
    const int at = delimiter == kNoDelimiter ? -1 : line.indexOf( delimiter, pos );
    int start = pos;
    int end = at < 0 ? n : at;
    pos = at < 0 ? n : firstNonSpace( line, at + 1 );

    if ( start < end && line.at( start ).unicode() == kQuote )
      ++start;
    if ( start < end && line.at( end - 1 ).unicode() == kQuote )
      --end;
    if ( !visit( number, line.mid( start, end - start ) ) )
      return;
  }
}

QStringList split_fields( const QString &line, QChar delimiter )
{
  QStringList fields;
  split_fields( line, delimiter, [&fields]( int, const QString &field ) {
    fields << field;
    return true;
  } );
  return fields;
}

} // namespace vermo
