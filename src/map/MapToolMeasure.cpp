#include "map/MapToolMeasure.h"

#include "base/Translation.h"

#include <QKeyEvent>
#include <QLocale>

#include <qgsgeometry.h>
#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>
#include <qgsproject.h>
#include <qgsrubberband.h>
#include <qgsunittypes.h>

namespace vermo {

MapToolMeasure::MapToolMeasure( QgsMapCanvas *canvas, Kind kind )
  : QgsMapTool( canvas ), mKind( kind )
{
  setCursor( Qt::CrossCursor );
  mBand = new QgsRubberBand( canvas, kind == Kind::Area ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry );
  mBand->setColor( QColor( 255, 0, 0, 180 ) );
  mBand->setFillColor( QColor( 255, 0, 0, 40 ) );
  mBand->setWidth( 2 );
}

MapToolMeasure::~MapToolMeasure()
{
  delete mBand;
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

double MapToolMeasure::measure() const
{
  return measureOf( mVertices );
}

QString MapToolMeasure::resultText( Kind kind, double value )
{
  const QString number = QLocale().toString( value, 'f', 2 );
  return kind == Kind::Distance ? gt( "Distance: %1 m" ).arg( number ) : gt( "Area: %1 m²" ).arg( number );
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
    emit measured( resultText( mKind, measureOf( shown ) ) );
}

void MapToolMeasure::canvasMoveEvent( QgsMapMouseEvent *e )
{
  if ( mVertices.isEmpty() || mFinished )
    return;
  const QgsPointXY at = e->mapPoint();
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
  mVertices << e->mapPoint();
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
  if ( had )
    emit measured( QString() );
}

} // namespace vermo
