// What the Save run's preparation costs on the thread that owns the map,
// for a DXF drawing of 200,000 lines and 20,000 texts (EPSG 2180) saved
// with vectors and tiles: the whole prepare() and, apart, each thing it
// takes from the map, so that what must stay on the map's thread and what
// may move to the run's thread can be told apart.
//
//   bench_save_prepare [LINES [TEXTS]]     defaults: 200000 lines, 20000 texts
#include "base/MapPlatform.h"
#include "base/SqliteDb.h"
#include "base/StderrPrompter.h"
#include "export/MapExtents.h"
#include "export/SaveRun.h"
#include "export/TileContent.h"
#include "export/TileRenderer.h"
#include "export/VectorSnapshot.h"
#include "map/LayerPlacement.h"
#include "map/MapDocument.h"
#include "project/DeviceProject.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <qgsapplication.h>
#include <qgsproject.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {


double timed( const std::function<void()> &work )
{
  QElapsedTimer t;
  t.start();
  work();
  return t.nsecsElapsed() / 1e6;
}

} // namespace

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QgsApplication app( argc, argv, false );
  const vermo::MapPlatform mapPlatform;
  const int lines = argc > 1 ? atoi( argv[1] ) : 200000;
  const int texts = argc > 2 ? atoi( argv[2] ) : 20000;

  QTemporaryDir dir;
  const QString drawing = dir.filePath( QStringLiteral( "big.dxf" ) );
  writeDrawing( drawing, lines, texts, 630000, 480000 ); // about 10 x 2 km near Warsaw in EPSG 2180
  vermo::StderrPrompter prompter;
  QgsProject project;
  vermo::MapDocument map( project, prompter );
  map.setCrsChooser( []( int, const QString & ) { return 2180; } );
  map.add_layer( drawing );
  std::printf( "drawing:               %d lines, %d texts, %d layers\n", lines, texts, int( map.layers().size() ) );

  const QString projectPath = dir.filePath( QStringLiteral( "site.vermo" ) );
  {
    vermo::SqliteDb db;
    vermo::DeviceProject::createFile( projectPath, db );
  }
  vermo::SaveInputs inputs;
  inputs.projectPath = projectPath;
  inputs.map = &map;
  inputs.epsg = 2180;
  vermo::SaveOptions options;
  options.tiles = true;
  options.wholeMap = true;
  options.zoomMin = 15;
  options.zoomMax = 17;

  vermo::SaveRun run( inputs, options, prompter );
  bool prepared = false;
  const double whole = timed( [&] { prepared = run.prepare(); } );
  std::printf( "prepare():             %8.0f ms%s\n", whole, prepared ? "" : " (failed)" );

  std::printf( "its parts (the map's thread):\n" );
  std::printf( "  vector snapshot      %8.0f ms\n", timed( [&] { vermo::VectorSnapshot::of( project ); } ) );
  std::printf( "  placement check      %8.0f ms\n", timed( [&] { vermo::LayerPlacement::problemInWgs84( project ); } ) );
  std::printf( "  map project saved    %8.0f ms\n", timed( [&] { map.save( vermo::SaveRun::mapProjectPath( projectPath ) ); } ) );
  std::printf( "  full extent          %8.0f ms\n",
               timed( [&] { vermo::MapExtents::fullExtent( project, project.crs() ); } ) );
  std::printf( "  tile count and area  %8.0f ms\n", timed( [&] {
                 vermo::SaveOptions o = options;
                 vermo::SaveRun::getNumOfTiles( map, o );
                 vermo::MapExtents::tileAreas( project, true, std::nullopt );
               } ) );
  std::printf( "  tile settings        %8.0f ms\n", timed( [&] { vermo::TileRenderer::mapSettings( project ); } ) );
  const QgsMapSettings settings = vermo::TileRenderer::mapSettings( project );
  std::unique_ptr<vermo::TileContent::Sources> sources;
  std::printf( "  tile sources         %8.0f ms\n",
               timed( [&] { sources = std::make_unique<vermo::TileContent::Sources>( settings ); } ) );
  std::printf( "the run's thread:\n" );
  std::printf( "  tile content made    %8.0f ms\n",
               timed( [&] { vermo::TileContent::make( std::move( *sources ) ); } ) );
  return 0;
}
