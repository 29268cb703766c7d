#include "map/MapToolMeasure.h"

#include "base/NumberDisplay.h"
#include "base/Translation.h"

#include <QKeyEvent>

#include <qgsgeometry.h>
#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>
#include <qgsproject.h>
#include <qgsrubberband.h>
#include <qgsunittypes.h>
#include <qgsvertexmarker.h>

namespace vermo {

MapToolMeasure::MapToolMeasure( QgsMapCanvas *canvas, Kind kind )
  : QgsMapTool( canvas ), mKind( kind )
{
  setCursor( Qt::CrossCursor );
  mBand = new QgsRubberBand( canvas, kind == Kind::Area ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry );
  mBand->setColor( QColor( 255, 0, 0, 180 ) );
  mBand->setFillColor( QColor( 255, 0, 0, 40 ) );
  mBand->setWidth( 2 );
  mSnapMarker = new QgsVertexMarker( canvas );
  mSnapMarker->setIconType( QgsVertexMarker::ICON_BOX );
  mSnapMarker->setIconSize( 14 );
  mSnapMarker->setPenWidth( 2 );
  mSnapMarker->setColor( QColor( 255, 0, 255 ) );
  mSnapMarker->hide();
}

MapToolMeasure::~MapToolMeasure()
{
  delete mBand;
  delete mSnapMarker;
}

QgsPointXY MapToolMeasure::snapped( const QgsPointXY &point )
{
  const std::optional<QgsPointXY> known = mSnap ? mSnap( point, kSnapPixels * mCanvas->mapUnitsPerPixel() ) : std::nullopt;
  mSnapMarker->setVisible( known.has_value() );
  if ( !known )
    return point;
  mSnapMarker->setCenter( *known );
  return *known;
}

QgsDistanceArea MapToolMeasure::measurer() const
{
  QgsDistanceArea da;
  const QgsCoordinateReferenceSystem crs = mCanvas->mapSettings().destinationCrs();
  const QgsCoordinateTransformContext context = mCanvas->mapSettings().transformContext();
  da.setSourceCrs( crs, context );
  // Degrees mean nothing to a surveyor: a geographic system is measured on
  // its ellipsoid. A projected system is measured in its own plane, as the
  // drawing's coordinates are.
  if ( crs.isValid() && crs.isGeographic() )
    da.setEllipsoid( crs.ellipsoidAcronym().isEmpty() ? QStringLiteral( "EPSG:7030" ) : crs.ellipsoidAcronym() );
  else
    da.setEllipsoid( geoNone() );
  return da;
}

double MapToolMeasure::measureOf( const QVector<QgsPointXY> &vertices ) const
{
  const QgsDistanceArea da = measurer();
  if ( mKind == Kind::Distance )
  {
    if ( vertices.size() < 2 )
      return 0;
    const double length = da.measureLine( QVector<QgsPointXY>( vertices ) );
    // A system without units (none chosen) is taken to be in metres.
    return da.lengthUnits() == QgsUnitTypes::DistanceUnknownUnit ? length : da.convertLengthMeasurement( length, QgsUnitTypes::DistanceMeters );
  }
  if ( vertices.size() < 3 )
    return 0;
  const double area = da.measureArea( QgsGeometry::fromPolygonXY( { vertices } ) );
  return da.areaUnits() == QgsUnitTypes::AreaUnknownUnit ? area : da.convertAreaMeasurement( area, QgsUnitTypes::AreaSquareMeters );
}

double MapToolMeasure::perimeterOf( const QVector<QgsPointXY> &vertices ) const
{
  if ( vertices.size() < 3 )
    return 0;
  const QgsDistanceArea da = measurer();
  const double length = da.measurePerimeter( QgsGeometry::fromPolygonXY( { vertices } ) );
  return da.lengthUnits() == QgsUnitTypes::DistanceUnknownUnit ? length : da.convertLengthMeasurement( length, QgsUnitTypes::DistanceMeters );
}

double MapToolMeasure::perimeter() const
{
  return perimeterOf( mVertices );
}

QString MapToolMeasure::textOf( const QVector<QgsPointXY> &vertices ) const
{
  if ( mKind == Kind::Distance )
    return distanceText( measureOf( vertices ) );
  return areaText( measureOf( vertices ), perimeterOf( vertices ) );
}

double MapToolMeasure::measure() const
{
  return measureOf( mVertices );
}

QString MapToolMeasure::distanceText( double metres )
{
  return gt( "Distance: %1 m" ).arg( NumberDisplay::fixed( metres, 2 ) );
}

QString MapToolMeasure::areaText( double squareMetres, double perimeterMetres )
{
  // A hectare is 10 000 m²; four places keep the square metre.
  return gt( "Area: %1 m² (%2 ha), perimeter: %3 m" )
    .arg( NumberDisplay::fixed( squareMetres, 2 ), NumberDisplay::fixed( squareMetres / 10000.0, 4 ),
          NumberDisplay::fixed( perimeterMetres, 2 ) );
}

void MapToolMeasure::redraw( const QgsPointXY *moving )
{
  QVector<QgsPointXY> shown = mVertices;
  if ( moving )
    shown << *moving;
  mBand->reset( mKind == Kind::Area ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry );
  for ( int i = 0; i < shown.size(); ++i )
    mBand->addPoint( shown[i], i == shown.size() - 1 );
  if ( !shown.isEmpty() )
    emit measured( textOf( shown ) );
}

void MapToolMeasure::canvasMoveEvent( QgsMapMouseEvent *e )
{
  // The marker tells before the click where the vertex will go.
  const QgsPointXY at = snapped( e->mapPoint() );
  if ( mVertices.isEmpty() || mFinished )
    return;
  redraw( &at );
}

void MapToolMeasure::canvasReleaseEvent( QgsMapMouseEvent *e )
{
  if ( e->button() == Qt::RightButton )
  {
    if ( !mVertices.isEmpty() )
    {
      mFinished = true;
      redraw( nullptr );
    }
    return;
  }
  if ( e->button() != Qt::LeftButton )
    return;
  if ( mFinished )
    clear();
  mVertices << snapped( e->mapPoint() );
  redraw( nullptr );
}

void MapToolMeasure::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Escape )
  {
    clear();
    e->accept();
    return;
  }
  QgsMapTool::keyPressEvent( e );
}

void MapToolMeasure::deactivate()
{
  clear();
  QgsMapTool::deactivate();
}

void MapToolMeasure::clear()
{
  const bool had = !mVertices.isEmpty();
  mVertices.clear();
  mFinished = false;
  mBand->reset( mKind == Kind::Area ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry );
  mSnapMarker->hide();
  if ( had )
    emit measured( QString() );
}

} // namespace vermo
