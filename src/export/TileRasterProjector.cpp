#include "export/TileRasterProjector.h"

#include <QScopeGuard>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsrasterdataprovider.h>
#include <qgsrasterlayer.h>
#include <qgsrasterpipe.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vermo {

// Block pixel edges (every kGridStep pixels, and the block's last edge)
// with their points in the layer's system, row by row.
struct TileRasterProjector::Grid
{
    std::vector<int> columns; // pixel edges across
    std::vector<int> rows;    // pixel edges down
    std::vector<double> x, y; // rows.size() x columns.size() points

    size_t at( size_t row, size_t column ) const { return row * columns.size() + column; }
};

// The picture asked of the layer: its area in the layer's system, its size,
// and the layer's extent (a block pixel whose centre lies outside it shows
// nothing).
struct TileRasterProjector::Picture
{
    QgsRectangle area;
    int columns = 0;
    int rows = 0;
    QgsRectangle layerExtent;
};

namespace {

std::vector<int> edgesEvery( int step, int size )
{
  std::vector<int> edges;
  for ( int e = 0; e < size; e += step )
    edges.push_back( e );
  edges.push_back( size );
  return edges;
}

bool transformed( const QgsCoordinateTransform &ct, std::vector<double> &x, std::vector<double> &y )
{
  std::vector<double> z( x.size(), 0.0 );
  try
  {
    ct.transformCoords( static_cast<int>( x.size() ), x.data(), y.data(), z.data() );
  }
  catch ( const QgsCsException & )
  {
    return false;
  }
  for ( size_t i = 0; i < x.size(); ++i )
    if ( !std::isfinite( x[i] ) || !std::isfinite( y[i] ) )
      return false;
  return true;
}

/**
 * Stands in for a projector's input to learn what the projector would ask
 * of it: answers with nothing, so the projector stops there. Its own input
 * is the real one, where the projector looks for the layer's source.
 */
class RequestRecorder : public QgsRasterInterface
{
  public:
    explicit RequestRecorder( QgsRasterInterface *real ) { setInput( real ); }
    RequestRecorder *clone() const override { return new RequestRecorder( input() ); }
    int bandCount() const override { return input()->bandCount(); }
    Qgis::DataType dataType( int bandNo ) const override { return input()->dataType( bandNo ); }
    QgsRasterBlock *block( int, const QgsRectangle &extent, int width, int height, QgsRasterBlockFeedback * ) override
    {
      asked = true;
      area = extent;
      columns = width;
      rows = height;
      return new QgsRasterBlock();
    }

    bool asked = false;
    QgsRectangle area;
    int columns = 0;
    int rows = 0;
};

bool isImage( Qgis::DataType type )
{
  return type == Qgis::DataType::ARGB32 || type == Qgis::DataType::ARGB32_Premultiplied;
}

} // namespace

TileRasterProjector::TileRasterProjector( const QgsCoordinateTransformContext &context )
  : mContext( context )
{
}

TileRasterProjector *TileRasterProjector::clone() const
{
  auto *copy = new TileRasterProjector( mContext );
  copy->setCrs( sourceCrs(), destinationCrs(), mContext );
  copy->setPrecision( precision() );
  return copy;
}

void TileRasterProjector::install( QgsRasterLayer &layer, const QgsCoordinateTransformContext &context )
{
  layer.pipe()->set( new TileRasterProjector( context ) );
}

bool TileRasterProjector::makeGrid( const QgsRectangle &extent, int width, int height, Grid &grid ) const
{
  const QgsCoordinateTransform toLayer( destinationCrs(), sourceCrs(), mContext );
  const double xRes = extent.width() / width;
  const double yRes = extent.height() / height;
  grid.columns = edgesEvery( kGridStep, width );
  grid.rows = edgesEvery( kGridStep, height );
  for ( int r : grid.rows )
    for ( int c : grid.columns )
    {
      grid.x.push_back( extent.xMinimum() + c * xRes );
      grid.y.push_back( extent.yMaximum() - r * yRes );
    }
  if ( !transformed( toLayer, grid.x, grid.y ) )
    return false;

  // The middle of each cell, exactly and from the grid.
  std::vector<double> mx, my;
  for ( size_t r = 0; r + 1 < grid.rows.size(); ++r )
    for ( size_t c = 0; c + 1 < grid.columns.size(); ++c )
    {
      mx.push_back( extent.xMinimum() + 0.5 * ( grid.columns[c] + grid.columns[c + 1] ) * xRes );
      my.push_back( extent.yMaximum() - 0.5 * ( grid.rows[r] + grid.rows[r + 1] ) * yRes );
    }
  if ( !transformed( toLayer, mx, my ) )
    return false;
  size_t i = 0;
  for ( size_t r = 0; r + 1 < grid.rows.size(); ++r )
    for ( size_t c = 0; c + 1 < grid.columns.size(); ++c, ++i )
    {
      const size_t a = grid.at( r, c ), b = grid.at( r, c + 1 ), d = grid.at( r + 1, c ), e = grid.at( r + 1, c + 1 );
      const double gx = 0.25 * ( grid.x[a] + grid.x[b] + grid.x[d] + grid.x[e] );
      const double gy = 0.25 * ( grid.y[a] + grid.y[b] + grid.y[d] + grid.y[e] );
      // A block pixel's side in the layer's system, along this cell's top.
      const double pixel = std::hypot( grid.x[b] - grid.x[a], grid.y[b] - grid.y[a] ) / ( grid.columns[c + 1] - grid.columns[c] );
      if ( !( std::hypot( gx - mx[i], gy - my[i] ) <= kMostStray * pixel ) )
        return false;
    }
  return true;
}

void TileRasterProjector::layRows( const Grid &grid, const Picture &picture, const quint32 *from, quint32 *to, int width,
                                   int height )
{
  // Everything below is in picture pixels: x to the right, y down.
  const double toX = picture.columns / picture.area.width();
  const double toY = picture.rows / picture.area.height();
  const QgsRectangle &e = picture.layerExtent;
  const bool limited = !e.isNull();
  const double xFirst = limited ? ( e.xMinimum() - picture.area.xMinimum() ) * toX : -std::numeric_limits<double>::max();
  const double xLast = limited ? ( e.xMaximum() - picture.area.xMinimum() ) * toX : std::numeric_limits<double>::max();
  const double yFirst = limited ? ( picture.area.yMaximum() - e.yMaximum() ) * toY : -std::numeric_limits<double>::max();
  const double yLast = limited ? ( picture.area.yMaximum() - e.yMinimum() ) * toY : std::numeric_limits<double>::max();
  std::vector<double> px( grid.x.size() ), py( grid.y.size() );
  for ( size_t i = 0; i < grid.x.size(); ++i )
  {
    px[i] = ( grid.x[i] - picture.area.xMinimum() ) * toX;
    py[i] = ( picture.area.yMaximum() - grid.y[i] ) * toY;
  }

  const double lastColumn = picture.columns - 1;
  const double lastRow = picture.rows - 1;
  const size_t nodes = grid.columns.size();
  std::vector<double> rowX( nodes ), rowY( nodes );
  size_t band = 0; // the grid row above the pixel row
  for ( int r = 0; r < height; ++r )
  {
    const double centre = r + 0.5;
    while ( grid.rows[band + 1] < centre )
      ++band;
    const double t = ( centre - grid.rows[band] ) / ( grid.rows[band + 1] - grid.rows[band] );
    for ( size_t c = 0; c < nodes; ++c )
    {
      const size_t a = grid.at( band, c ), b = grid.at( band + 1, c );
      rowX[c] = px[a] + ( px[b] - px[a] ) * t;
      rowY[c] = py[a] + ( py[b] - py[a] ) * t;
    }
    quint32 *line = to + static_cast<size_t>( r ) * width;
    for ( size_t c = 0; c + 1 < nodes; ++c )
    {
      const int first = grid.columns[c];
      const int span = grid.columns[c + 1] - first;
      const double dx = ( rowX[c + 1] - rowX[c] ) / span;
      const double dy = ( rowY[c + 1] - rowY[c] ) / span;
      double x = rowX[c] + 0.5 * dx;
      double y = rowY[c] + 0.5 * dy;
      for ( int k = 0; k < span; ++k, x += dx, y += dy )
      {
        if ( x < xFirst || x > xLast || y < yFirst || y > yLast )
          continue;
        const auto col = static_cast<size_t>( std::clamp( std::floor( x ), 0.0, lastColumn ) );
        const auto row = static_cast<size_t>( std::clamp( std::floor( y ), 0.0, lastRow ) );
        line[first + k] = from[row * picture.columns + col];
      }
    }
  }
}

QgsRasterBlock *TileRasterProjector::block( int bandNo, const QgsRectangle &extent, int width, int height,
                                           QgsRasterBlockFeedback *feedback )
{
  if ( !input() || !sourceCrs().isValid() || !destinationCrs().isValid() || sourceCrs() == destinationCrs()
       || !isImage( input()->dataType( bandNo ) ) || width <= 0 || height <= 0 )
    return QgsRasterProjector::block( bandNo, extent, width, height, feedback );
  Grid grid;
  if ( !makeGrid( extent, width, height, grid ) )
    return QgsRasterProjector::block( bandNo, extent, width, height, feedback );
  // The picture QGIS's projector would ask the layer for: its area and size.
  QgsRasterInterface *source = input();
  RequestRecorder recorder( source );
  {
    setInput( &recorder );
    const auto restore = qScopeGuard( [&] { setInput( source ); } );
    delete QgsRasterProjector::block( bandNo, extent, width, height, feedback );
  }
  if ( !recorder.asked || recorder.columns <= 0 || recorder.rows <= 0 )
    return new QgsRasterBlock();
  Picture picture { recorder.area, recorder.columns, recorder.rows, QgsRectangle() };
  if ( const auto *provider = dynamic_cast<const QgsRasterDataProvider *>( source->sourceInput() ) )
    picture.layerExtent = provider->extent();
  std::unique_ptr<QgsRasterBlock> in( source->block( bandNo, picture.area, picture.columns, picture.rows, feedback ) );
  if ( !in || in->isEmpty() || !isImage( in->dataType() ) || in->width() != picture.columns || in->height() != picture.rows )
    return new QgsRasterBlock();

  auto out = std::make_unique<QgsRasterBlock>( in->dataType(), width, height );
  if ( !out->isValid() || !out->setIsNoData() )
    return new QgsRasterBlock();
  const auto *from = reinterpret_cast<const quint32 *>( in->bits() );
  auto *to = reinterpret_cast<quint32 *>( out->bits() );
  if ( !from || !to )
    return new QgsRasterBlock();

  layRows( grid, picture, from, to, width, height );
  return out.release();
}

} // namespace vermo
