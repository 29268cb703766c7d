// The time left told beside a long run's count.
#include "base/TimeLeft.h"

#include <gtest/gtest.h>

using namespace vermo;

TEST( TimeLeft, RateSoFarCarriedToTheEnd )
{
  struct Case
  {
      qint64 done, total, elapsedMs;
      const char *expected;
  } const cases[] = {
    { 0, 100, 60000, "" },            // nothing done yet: no rate
    { 10, 100, 1500, "" },            // the first seconds jump about
    { 100, 100, 60000, "" },          // done
    { 10, 0, 60000, "" },             // total unknown
    { 50, 100, 3000, "3 s left" },
    { 1, 3, 2000, "4 s left" },
    { 10, 100, 10000, "1 min 30 s left" },
    { 1000, 21955, 60000, "20 min 57 s left" },
    { 1, 100, 3600000, "99 h 00 min left" },
    { 999999, 1000000, 2000, "1 s left" }, // never "0 s" while work remains
  };
  for ( const Case &c : cases )
    EXPECT_EQ( TimeLeft::estimate( c.done, c.total, c.elapsedMs ).toStdString(), c.expected )
      << c.done << "/" << c.total << " after " << c.elapsedMs << " ms";
}

TEST( TimeLeft, SilentAtTheStartOfEachStep )
{
  TimeLeft left;
  EXPECT_TRUE( left.update( 5, 10 ).isEmpty() );
  EXPECT_TRUE( left.update( 1, 50 ).isEmpty() );
}
