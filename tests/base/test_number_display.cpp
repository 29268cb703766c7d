// Numbers as the window writes them: in the separators of the window's
// language, whatever the system's locale says.
#include "base/NumberDisplay.h"

#include <gtest/gtest.h>

using namespace vermo;

namespace {

TEST( NumberDisplay, TheWindowsLanguageDecidesTheSeparators )
{
  const struct
  {
      const char *language;
      const char *text; // 5500000.1 with 2 decimals
  } cases[] = {
    { "pl", "5\u00a0500\u00a0000,10" },
    { "pl_PL", "5\u00a0500\u00a0000,10" },
    { "en", "5,500,000.10" },
    { "en_GB", "5,500,000.10" },
    { "de_DE", "5,500,000.10" }, // no German window: English numbers with English words
    { "plt", "5,500,000.10" },
    { "", "5,500,000.10" },
  };
  for ( const auto &c : cases )
    EXPECT_EQ( NumberDisplay::fixed( 5500000.1, 2, NumberDisplay::localeForLanguage( c.language ) ), QString::fromUtf8( c.text ) ) << c.language;
}

TEST( NumberDisplay, FixedDecimalsAndGroupingEvenWhereTheLocaleOmitsIt )
{
  const QLocale c = QLocale::c(); // omits group separators by default
  EXPECT_EQ( NumberDisplay::fixed( 1234.5, NumberDisplay::kHeightDecimals, c ), "1,234.500" );
  EXPECT_EQ( NumberDisplay::fixed( -1234567.891, NumberDisplay::kCoordinateDecimals, c ), "-1,234,567.89" );
  EXPECT_EQ( NumberDisplay::fixed( 12, 0, c ), "12" );
}

} // namespace
