// Fuzz target: the DXF field adapter on what GDAL's DXF driver makes of a
// damaged drawing: style strings turned back into colours, weights, texts
// and angles, then the drawing's memory layers with their DXF_* fields.

#include "map/DxfLayers.h"
#include "map/DxfReader.h"
#include "FuzzSupport.h"
#include "map/MapError.h"

#include <qgsvectorlayer.h>

#include <cmath>
#include <cstdlib>

using namespace vermo;

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  fuzz::startPlatform();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  if ( size > fuzz::kMaxInput )
    return 0;
  const QString path = fuzz::writeScratch( QStringLiteral( "drawing.dxf" ), data, size );
  try
  {
    const QVector<DxfEntity> entities = DxfReader::readInProcess( path );
    for ( const DxfEntity &e : entities )
    {
      if ( e.color < 0 || e.color > 255 )
        std::abort();
      if ( !std::isfinite( e.weight ) || !std::isfinite( e.labelHeight ) || !std::isfinite( e.labelAngle ) )
        std::abort();
    }
    const auto layers = DxfLayers::create( path, QStringLiteral( "fuzz" ) );
    for ( const auto &layer : layers )
    {
      if ( !layer || !DxfLayers::isDxfLayer( layer.get() ) )
        std::abort();
      DxfLayers::applyStyle( layer.get() );
    }
  }
  catch ( const MapError & )
  {
    // A clear refusal is the expected answer to a damaged drawing.
  }
  return 0;
}
