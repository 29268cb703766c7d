#include "project/PointNumber.h"

#include <algorithm>

namespace vermo {

namespace {

bool isDigit( QChar c )
{
  return c.unicode() >= '0' && c.unicode() <= '9';
}

// A part shorter than 20 characters gets spaces in front; a longer one stays whole.
void appendPadded( QString &key, const QStringRef &part )
{
  for ( int i = part.size(); i < 20; ++i )
    key += ' ';
  key += part;
}

} // namespace

QString pointNumberSortKey( const QString &number )
{
  int suffixStart = number.size();
  while ( suffixStart > 0 && !isDigit( number.at( suffixStart - 1 ) ) )
    --suffixStart;
  int digitsStart = suffixStart;
  while ( digitsStart > 0 && isDigit( number.at( digitsStart - 1 ) ) )
    --digitsStart;

  QString key;
  key.reserve( std::max( 60, number.size() + 60 ) );
  appendPadded( key, number.leftRef( digitsStart ) );
  appendPadded( key, number.midRef( digitsStart, suffixStart - digitsStart ) );
  appendPadded( key, number.midRef( suffixStart ) );
  return key;
}

} // namespace vermo
