#include "project/PointNumber.h"

#include <gtest/gtest.h>

using vermo::pointNumberSortKey;

namespace {

QString spaces( int n )
{
  return QString( n, ' ' );
}

TEST( Sort2, KeyLayout )
{
  struct Case
  {
      const char *number;
      QString key;
  } cases[] = {
    { "12", spaces( 38 ) + "12" + spaces( 20 ) },
    { "A12b", spaces( 19 ) + "A" + spaces( 18 ) + "12" + spaces( 19 ) + "b" },
    { "12A34", spaces( 17 ) + "12A" + spaces( 18 ) + "34" + spaces( 20 ) },
    { "ABC", spaces( 57 ) + "ABC" },
    { "", spaces( 60 ) },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( pointNumberSortKey( c.number ), c.key ) << c.number;
}

TEST( Sort2, LongDigitRunIsKeptWhole )
{
  const QString digits = QStringLiteral( "1234567890123456789012345" );
  const QString key = pointNumberSortKey( digits );
  EXPECT_EQ( key.size(), 65 );
  EXPECT_EQ( key, spaces( 20 ) + digits + spaces( 20 ) );
}

TEST( Sort2, OrderOfNumbers )
{
  // Each pair: the first number sorts strictly before the second.
  const char *pairs[][2] = {
    { "99", "100" },
    { "9", "10" },
    { "2", "2a" },
    { "12a", "12b" },
    { "A1", "AB1" },
    { "10", "007" },   // leading zeros count as digits
    { "007", "100" },
    { "ABC", "1" },    // no digits: all suffix, after an empty prefix and run
  };
  for ( const auto &p : pairs )
    EXPECT_LT( pointNumberSortKey( p[0] ), pointNumberSortKey( p[1] ) ) << p[0] << " < " << p[1];
}

} // namespace
