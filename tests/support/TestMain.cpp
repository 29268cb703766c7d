// Entry point of every test program: one QgsApplication on the offscreen
// platform with the map platform started, then GoogleTest.
#include "base/MapPlatform.h"
#include "base/Translation.h"

#include <gtest/gtest.h>
#include <qgsapplication.h>

int main( int argc, char **argv )
{
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  // A test works in a data folder of its own (TempDataDir), never in the
  // one of the user who runs it.
  qunsetenv( "VERMO_DATA_DIR" );
  ::testing::InitGoogleTest( &argc, argv );
#ifdef VERMO_TEST_GUI
  const bool gui = true;
#else
  const bool gui = false;
#endif
  QgsApplication app( argc, argv, gui );
  vermo::Translation::init();
  const vermo::MapPlatform mapPlatform;
  return RUN_ALL_TESTS();
}
