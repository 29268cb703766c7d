// A Polish window gets Qt's and the map platform's Polish catalogues; an
// English one neither.
#include "base/PlatformTranslations.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vermo;

namespace {

TEST( PlatformTranslations, APolishWindowGetsQtsAndTheMapPlatformsCatalogues )
{
  const char *const english = "Cancel";
  {
    const PlatformTranslations polish( "pl_PL" );
    EXPECT_TRUE( polish.qtInstalled() );
    EXPECT_TRUE( polish.mapPlatformInstalled() );
    EXPECT_EQ( QCoreApplication::translate( "QPlatformTheme", english ), QStringLiteral( "Anuluj" ) );
  }
  EXPECT_EQ( QCoreApplication::translate( "QPlatformTheme", english ), english ); // removed with it
  for ( const char *language : { "en", "en_GB", "", "plt" } )
  {
    const PlatformTranslations other( language );
    EXPECT_FALSE( other.qtInstalled() ) << language;
    EXPECT_FALSE( other.mapPlatformInstalled() ) << language;
  }
}

} // namespace
