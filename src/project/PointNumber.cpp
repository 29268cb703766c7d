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

QString sort2( const QString &numer )
{
  int suffixStart = numer.size();
  while ( suffixStart > 0 && !isDigit( numer.at( suffixStart - 1 ) ) )
    --suffixStart;
  int digitsStart = suffixStart;
  while ( digitsStart > 0 && isDigit( numer.at( digitsStart - 1 ) ) )
    --digitsStart;

  QString key;
  key.reserve( std::max( 60, numer.size() + 60 ) );
  appendPadded( key, numer.leftRef( digitsStart ) );
  appendPadded( key, numer.midRef( digitsStart, suffixStart - digitsStart ) );
  appendPadded( key, numer.midRef( suffixStart ) );
  return key;
}

} // namespace vermo
