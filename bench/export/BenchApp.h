#pragma once
// The map platform for a benchmark: QGIS started headless once.

#include "base/MapPlatform.h"

#include <qgsapplication.h>

#include <memory>

namespace vermo::bench {

class BenchApp
{
  public:
    BenchApp( int &argc, char **argv )
    {
      if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
        qputenv( "QT_QPA_PLATFORM", "offscreen" );
      mApp = std::make_unique<QgsApplication>( argc, argv, false );
      mMapPlatform = std::make_unique<MapPlatform>();
    }

  private:
    // Made in this order, gone in the other.
    std::unique_ptr<QgsApplication> mApp;
    std::unique_ptr<MapPlatform> mMapPlatform;
};

} // namespace vermo::bench
