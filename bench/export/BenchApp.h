#pragma once
// The map platform for a benchmark: QGIS started headless once.

#include "base/MapPlatform.h"

#include <qgsapplication.h>

namespace vermo::bench {

class BenchApp
{
  public:
    BenchApp( int &argc, char **argv )
    {
      if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
        qputenv( "QT_QPA_PLATFORM", "offscreen" );
      mApp = new QgsApplication( argc, argv, false );
      MapPlatform::start();
    }
    ~BenchApp()
    {
      MapPlatform::stop();
      delete mApp;
    }

  private:
    QgsApplication *mApp = nullptr;
};

} // namespace vermo::bench
