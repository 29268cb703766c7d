// The tile step's raster projector: every block pixel shows the picture
// pixel under its centre (checked against exactly transformed centres on a
// picture whose colours number its pixels) as often as under QGIS's own
// projector, and nearly always the same pixel; where its grid can't follow
// the systems (a view of the world) or no reprojection is needed, the
// block is exactly QGIS's.
#include "TestSupport.h"
#include "export/TileContent.h"
#include "export/TileRasterProjector.h"
#include "export/TileRenderer.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qgscoordinatetransform.h>
#include <qgsmultibandcolorrenderer.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>

#include <cmath>

using namespace vermo;

namespace {

// A picture of 600 x 400 pixels of 1 m in EPSG 2180 from (637000, 486000)
// whose colour numbers the pixel: red and green the low bytes of its
// column and row, blue their high nibbles.
constexpr int kColumns = 600;
constexpr int kRows = 400;
constexpr double kLeft = 637000;
constexpr double kTop = 486000 + kRows;

void writeNumberedPicture( const QString &path )
{
  std::vector<unsigned char> pixels( size_t( kColumns ) * kRows * 3 );
  for ( int r = 0; r < kRows; ++r )
    for ( int c = 0; c < kColumns; ++c )
    {
      unsigned char *p = &pixels[( size_t( r ) * kColumns + c ) * 3];
      p[0] = static_cast<unsigned char>( c & 255 );
      p[1] = static_cast<unsigned char>( r & 255 );
      p[2] = static_cast<unsigned char>( ( c >> 8 ) | ( ( r >> 8 ) << 4 ) );
    }
  test::writeRgbTiff( path, 2180, { kLeft, 1, 0, kTop, 0, -1 }, kColumns, kRows, pixels );
}

QImage drawn( QgsMapSettings settings, const QgsRectangle &extent, int side )
{
  QImage image( side, side, QImage::Format_ARGB32_Premultiplied );
  TileRenderer::renderInto( settings, extent, image );
  return image;
}

// How far each block pixel's picture pixel lies from the one under its exact centre.
struct Misses
{
    qint64 inside = 0;      // pixels well inside the picture
    qint64 exact = 0;       // ... showing the pixel under their centre
    int farthest = 0;       // the largest miss in columns or rows
    qint64 outsideShown = 0; // pixels well outside the picture that show something
};

Misses misses( const QImage &image, const QgsRectangle &extent, const QgsCoordinateTransformContext &context )
{
  const QgsCoordinateTransform toPicture( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ), QgsCoordinateReferenceSystem::fromEpsgId( 2180 ),
                                          context );
  const double pixel = extent.width() / image.width();
  Misses m;
  for ( int y = 0; y < image.height(); ++y )
    for ( int x = 0; x < image.width(); ++x )
    {
      const QgsPointXY centre = toPicture.transform( QgsPointXY( extent.xMinimum() + ( x + 0.5 ) * pixel, extent.yMaximum() - ( y + 0.5 ) * pixel ) );
      const double column = centre.x() - kLeft, row = kTop - centre.y();
      const QRgb p = image.pixel( x, y );
      if ( column < -2 || row < -2 || column > kColumns + 2 || row > kRows + 2 )
      {
        m.outsideShown += p != qRgb( 255, 255, 255 );
        continue;
      }
      if ( column < 2 || row < 2 || column > kColumns - 2 || row > kRows - 2 )
        continue;
      const int shownColumn = qRed( p ) | ( ( qBlue( p ) & 15 ) << 8 );
      const int shownRow = qGreen( p ) | ( ( qBlue( p ) >> 4 ) << 8 );
      const int missColumn = std::abs( shownColumn - int( std::floor( column ) ) );
      const int missRow = std::abs( shownRow - int( std::floor( row ) ) );
      ++m.inside;
      m.exact += missColumn == 0 && missRow == 0;
      m.farthest = std::max( { m.farthest, missColumn, missRow } );
    }
  return m;
}

} // namespace

TEST( TileRasterProjector, ShowsUnderEachBlockPixelThePicturePixelUnderItsCentre )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "numbered.tif" );
  writeNumberedPicture( path );
  auto *layer = new QgsRasterLayer( path, QStringLiteral( "numbered" ), QStringLiteral( "gdal" ) );
  ASSERT_TRUE( layer->isValid() );
  layer->setRenderer( new QgsMultiBandColorRenderer( layer->dataProvider(), 1, 2, 3 ) ); // colours as stored
  QgsProject project;
  project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ) );
  project.addMapLayer( layer );
  const QgsMapSettings qgis = TileRenderer::mapSettings( project );
  const TileContent content( qgis ); // the run's copy, with its own projector

  const QgsCoordinateTransform toMercator( layer->crs(), QgsCoordinateReferenceSystem::fromEpsgId( 3857 ), project.transformContext() );
  const QgsRectangle whole = toMercator.transformBoundingBox( layer->extent() );
  // Block pixels finer than the picture's, then coarser; the block reaches beyond the picture.
  for ( const double side : { 0.55, 2.4 } )
  {
    SCOPED_TRACE( side );
    const int pixels = 512;
    const QgsPointXY c = whole.center();
    const double half = 0.5 * side * pixels;
    const QgsRectangle extent( c.x() - half, c.y() - half, c.x() + half, c.y() + half );
    const QImage ours = drawn( content.settings(), extent, pixels );
    const QImage theirs = drawn( qgis, extent, pixels );
    const Misses m = misses( ours, extent, project.transformContext() );
    const Misses q = misses( theirs, extent, project.transformContext() );
    ASSERT_GT( m.inside, 10000 );
    // Two resamplings (the source to the picture, the picture to the block)
    // miss by a pixel at times, QGIS's as often as ours.
    EXPECT_LE( m.farthest, q.farthest );
    EXPECT_LE( std::abs( m.exact - q.exact ), m.inside / 1000 ) << m.exact << " against QGIS's " << q.exact;
    EXPECT_EQ( m.outsideShown, 0 );
    qint64 differ = 0;
    for ( int y = 0; y < pixels; ++y )
      for ( int x = 0; x < pixels; ++x )
        differ += ours.pixel( x, y ) != theirs.pixel( x, y );
    EXPECT_LT( differ, 0.05 * pixels * pixels ) << "nearly always the pixel QGIS's projector takes";
  }
}

TEST( TileRasterProjector, LeavesToQgisWhatNeedsNoReprojectionOrAGridCantFollow )
{
  QTemporaryDir dir;
  struct Case
  {
      const char *name;
      int epsg;
      std::vector<double> transform;
      int width, height;
      QgsRectangle extent; // EPSG 3857
  };
  const double w = 20037508.342789244;
  const std::vector<Case> cases = {
    { "the world in degrees, at level 0", 4326, { -180.35, 0.7, 0, 90.35, 0, -0.7 }, 516, 259, QgsRectangle( -w, -w, w, w ) },
    { "a picture in Web Mercator", 3857, { 0, 1000, 0, 32000, 0, -1000 }, 64, 32, QgsRectangle( -8000, -8000, 72000, 40000 ) },
  };
  for ( const Case &k : cases )
  {
    SCOPED_TRACE( k.name );
    const QString path = dir.filePath( QStringLiteral( "%1.tif" ).arg( k.epsg ) );
    test::writeTiledTiff( path, k.epsg, k.transform, k.width, k.height );
    QgsProject project;
    project.setCrs( QgsCoordinateReferenceSystem::fromEpsgId( 3857 ) );
    auto *layer = new QgsRasterLayer( path, QStringLiteral( "picture" ), QStringLiteral( "gdal" ) );
    ASSERT_TRUE( layer->isValid() );
    project.addMapLayer( layer );
    const QgsMapSettings qgis = TileRenderer::mapSettings( project );
    const TileContent content( qgis );
    const QImage ours = drawn( content.settings(), k.extent, 256 );
    const QImage theirs = drawn( qgis, k.extent, 256 );
    EXPECT_NE( ours.pixel( 128, 100 ), qRgb( 255, 255, 255 ) ) << "the picture is drawn";
    EXPECT_EQ( ours, theirs );
  }
}
