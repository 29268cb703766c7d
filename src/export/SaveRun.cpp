#include "SaveRun.h"

#include "MapDocument.h"
#include "MapExtents.h"
#include "PointsTable.h"
#include "PointsWriter.h"
#include "ProjectParams.h"
#include "Progress.h"
#include "SqliteDb.h"
#include "TileExport.h"
#include "TileGrid.h"
#include "TileRenderer.h"
#include "TileStore.h"
#include "Translation.h"
#include "VectorExport.h"
#include "Workspace.h"
#include "latlon_context.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsproject.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace vermo {

namespace {

// The reason of any error a step can raise, in words.
template<typename F>
bool guarded( F &&step, QString &message )
{
  try
  {
    step();
    return true;
  }
  catch ( const QgsException &e )
  {
    message = e.what();
  }
  catch ( const std::exception &e )
  {
    message = QString::fromUtf8( e.what() );
  }
  if ( message.isEmpty() )
    message = gt( "Unknown error" );
  return false;
}

// The area of "visible extent": the one the caller gave, else the part of
// the map the map tab shows.
QgsRectangle visibleArea( Workspace &ws, const SaveOptions &options )
{
  return options.visibleExtent ? *options.visibleExtent : ws.map().visibleExtent();
}

} // namespace

SaveRun::SaveRun( Workspace &workspace, const SaveOptions &options )
  : mWs( workspace ), mOptions( options )
{
}

QString SaveRun::mapProjectPath( const QString &baza )
{
  const QString suffix = QFileInfo( baza ).suffix();
  const QString base = suffix.isEmpty() ? baza : baza.left( baza.length() - suffix.length() - 1 );
  return base + QStringLiteral( ".ttkgp" );
}

void SaveRun::saveMapProject( MapDocument &map, const QString &path )
{
  map.save( path );
}

QString SaveRun::mapProjectText( const QString &path )
{
  QFile f( path );
  if ( !f.open( QIODevice::ReadOnly ) )
    throw std::runtime_error( ( gt( "Can't read the map project %1: " ).arg( path ) + f.errorString() ).toStdString() );
  QString text;
  while ( !f.atEnd() )
  {
    QByteArray line = f.readLine();
    if ( line.endsWith( '\n' ) )
      line.chop( 1 );
    if ( line.endsWith( '\r' ) )
      line.chop( 1 );
    text += QString::fromUtf8( line );
    text += QStringLiteral( "\r\n" );
  }
  if ( f.error() != QFileDevice::NoError )
    throw std::runtime_error( ( gt( "Can't read the map project %1: " ).arg( path ) + f.errorString() ).toStdString() );
  return text;
}

double SaveRun::getNumOfTiles( Workspace &ws, SaveOptions &options )
{
  QgsProject &project = *ws.map().project();
  // A map without a layer that has an extent covers no tile.
  if ( MapExtents::fullExtent( project, project.crs() ).isNull() )
    return 0;
  const MapExtents::TileAreas a = MapExtents::tileAreas( project, options.wholeMap, visibleArea( ws, options ) );
  const ZoomRange zooms = TileGrid::zoomRange( options.zoomMin, options.zoomMax );
  return static_cast<double>( TileGrid::countTiles( a.area, a.extent, zooms ) );
}

VectorExport::Stats SaveRun::exportVectors( SqliteDb &db, const QgsProject &project, int epsg,
                                            const std::function<void( const QString & )> &layerStarted )
{
  // Map vertices always come northing first, whatever the swap box says.
  const latlon_context context = latlon_context::forMapVertices( epsg );
  VectorExport vectors( db, [&context]( double north, double east, double &lat, double &lon ) {
    const LatLon p = xy_to_latlon( context, north, east );
    lat = p.lat;
    lon = p.lon;
  } );
  vectors.export_vectors( project, layerStarted );
  return vectors.stats();
}

std::optional<QgsRectangle> SaveRun::pointsExtent( const PointsTable &pkt, int epsg, bool swap )
{
  const latlon_context context( epsg, swap );
  QgsRectangle box;
  box.setMinimal();
  bool any = false;
  pkt.forEach( [&]( const PointRow &r ) {
    if ( !r.x || !r.y )
      return;
    const LatLon p = xy_to_latlon( context, *r.x, *r.y );
    if ( p.isNone() || !std::isfinite( p.lat ) || !std::isfinite( p.lon ) )
      return;
    box.combineExtentWith( p.lon, p.lat );
    any = true;
  } );
  return any ? std::optional<QgsRectangle>( box ) : std::nullopt;
}

void SaveRun::writePoints( SqliteDb &db, const PointsTable &pkt, int epsg, bool swap )
{
  const latlon_context context( epsg, swap );
  write_points( db, pkt, swap, [&context]( double x, double y ) {
    const LatLon p = xy_to_latlon( context, x, y );
    return GeoPosition { p.lat, p.lon };
  } );
}

bool SaveRun::sRunning = false;

SaveRun::Outcome SaveRun::run()
{
  // One run at a time: a second one would begin a transaction inside the
  // first or close the connection under it.
  if ( sRunning )
  {
    mError = gt( "A save is already running." );
    return Outcome::Failed;
  }
  sRunning = true;
  const auto running = qScopeGuard( [] { sRunning = false; } );
  Progress::instance().prog_cancel = false;
  mError.clear();
  mSummary = Summary();
  SqliteDb &db = mWs.connection();
  QgsProject &project = *mWs.map().project();
  if ( !db.isOpen() || mWs.baza().isEmpty() )
  {
    mError = gt( "No project is open" );
    return Outcome::Failed;
  }
  const QString baza = mWs.baza();
  const int epsg = mWs.map().epsg();

  // Run objects: the tile statements are prepared before the transaction begins.
  std::unique_ptr<TileStore> tileStore;
  std::unique_ptr<SqliteTransaction> transaction;
  QString stepError;
  if ( !guarded( [&] {
         tileStore = std::make_unique<TileStore>( db );
         transaction = std::make_unique<SqliteTransaction>( db );
       },
       stepError ) )
  {
    // Without a transaction there is nothing the closing steps could commit.
    tileStore.reset();
    mError = stepError;
    return Outcome::Failed;
  }

  bool stopped = false;
  const bool stepsOk = guarded(
    [&] {
      const QString mapPath = mapProjectPath( baza );
      saveMapProject( mWs.map(), mapPath );

      if ( mOptions.vectors )
      {
        const VectorExport::Stats stats = exportVectors( db, project, epsg, [this]( const QString &caption ) {
          if ( onLayerCaption )
            onLayerCaption( caption );
          Progress::instance().processEvents();
        } );
        mSummary.segments = stats.segments;
        mSummary.labels = stats.labels;
        // Closing the dialog while the layers were written is Cancel too.
        stopped = Progress::instance().prog_cancel;
      }

      // An empty map covers no tile: nothing blank is stored at the origin.
      if ( mOptions.tiles && !stopped && !MapExtents::fullExtent( project, project.crs() ).isNull() )
      {
        const qint64 total = std::llround( getNumOfTiles( mWs, mOptions ) );
        const MapExtents::TileAreas a = MapExtents::tileAreas( project, mOptions.wholeMap, visibleArea( mWs, mOptions ) );
        const ZoomRange zooms = TileGrid::zoomRange( mOptions.zoomMin, mOptions.zoomMax );
        TileStore &store = *tileStore;
        TileExport tiles( TileRenderer::mapSettings( project ), mOptions.format,
                          [&store]( const TileId &t, const QByteArray &bytes ) {
                            store.tile_store( static_cast<int>( t.x ), static_cast<int>( t.y ), t.z, bytes );
                          } );
        const TileExport::Result r = tiles.render_tiles( a.area, a.extent, zooms, total, Progress::instance() );
        mSummary.tiles = tiles.stored();
        stopped = r == TileExport::Result::Stopped;
      }

      if ( mOptions.points && !stopped )
      {
        writePoints( db, mWs.pkt(), epsg, mWs.swap() );
        mSummary.points = mWs.pkt().count();
      }
    },
    stepError );

  // Closing steps, on every path: parameters, release, commit.
  QString closingError;
  const bool closedOk = guarded(
    [&] {
      writeParameters();
      tileStore.reset();
      transaction->commit();
    },
    closingError );
  tileStore.reset();
  transaction.reset(); // rolls back when the closing steps failed

  if ( !closedOk )
  {
    mError = stepsOk ? closingError : stepError + QLatin1Char( '\n' ) + closingError;
    return Outcome::Failed;
  }
  mSummary.committed = true;
  if ( !stepsOk )
  {
    mError = stepError;
    return Outcome::Failed;
  }
  if ( stopped )
    return Outcome::Stopped;
  // Only a complete run saved the points; anything less leaves the question on close.
  mWs.setModified( false );
  return Outcome::Done;
}

void SaveRun::writeParameters()
{
  SqliteDb &db = mWs.connection();
  QgsProject &project = *mWs.map().project();

  // The corners of the map's full extent, reprojected alone: no 1965
  // correction and no axis swap apply here.
  const QgsRectangle full = MapExtents::fullExtent( project, project.crs() );
  std::optional<QgsRectangle> corners;
  if ( !full.isNull() )
  {
    QgsPointXY lowerLeft( full.xMinimum(), full.yMinimum() );
    QgsPointXY upperRight( full.xMaximum(), full.yMaximum() );
    const QgsCoordinateReferenceSystem wgs84 = QgsCoordinateReferenceSystem::fromEpsgId( 4326 );
    if ( project.crs().isValid() && project.crs() != wgs84 )
    {
      const QgsCoordinateTransform ct( project.crs(), wgs84, project.transformContext() );
      lowerLeft = ct.transform( lowerLeft );
      upperRight = ct.transform( upperRight );
    }
    corners = QgsRectangle( lowerLeft.x(), lowerLeft.y(), upperRight.x(), upperRight.y(), false );
  }
  else
  {
    // An empty map: the points say where the project lies. Without either,
    // nothing is invented and corners stored by an earlier save stay.
    corners = pointsExtent( mWs.pkt(), mWs.map().epsg(), mWs.swap() );
  }
  if ( corners )
  {
    param_write_float( db, QStringLiteral( "lon_min" ), corners->xMinimum() );
    param_write_float( db, QStringLiteral( "lon_max" ), corners->xMaximum() );
    param_write_float( db, QStringLiteral( "lat_min" ), corners->yMinimum() );
    param_write_float( db, QStringLiteral( "lat_max" ), corners->yMaximum() );
  }
  param_write_int( db, QStringLiteral( "swapxy" ), mWs.swap() ? 2 : 1 );
  param_write_int( db, QStringLiteral( "version" ), 2 );
  param_write_int( db, QStringLiteral( "dxy" ), mWs.dok_xy );
  param_write_int( db, QStringLiteral( "dh" ), mWs.dok_h );
  param_write_int( db, QStringLiteral( "epsg" ), mWs.map().epsg() );
  param_write_str( db, QStringLiteral( "ttkgp" ), mapProjectText( mapProjectPath( mWs.baza() ) ) );
}

} // namespace vermo
