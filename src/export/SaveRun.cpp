#include "export/SaveRun.h"

#include "project/DeviceProject.h"
#include "map/DxfLayers.h"
#include "map/LayerPlacement.h"
#include "map/MapDocument.h"
#include "export/MapExtents.h"
#include "project/PointsWriter.h"
#include "base/Progress.h"
#include "base/Prompter.h"
#include "project/ProjectParams.h"
#include "base/SqliteDb.h"
#include "base/SqliteSavepoint.h"
#include "export/TileContent.h"
#include "export/TileExport.h"
#include "export/TileRenderer.h"
#include "project/TileStore.h"
#include "base/Translation.h"
#include "export/VectorExport.h"
#include "map/WebLayers.h"
#include "map/WebSource.h"
#include "coords/Wgs84Converter.h"

#include <QDir>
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

// A map of web maps alone is saved over the visible area.
bool coversVisibleAreaOnly( const QgsProject &project, const SaveOptions &options )
{
  return !options.wholeMap && MapExtents::hasWebLayer( project );
}

// A web map whose server forbids baking its tiles stops the run before it starts.
void refuseForbiddenServers( const std::vector<TileContent::WebLayer> &webLayers )
{
  for ( const TileContent::WebLayer &layer : webLayers )
    if ( WebSource::forbidsBaking( layer.source.host() ) )
      throw std::runtime_error(
        gt( "The web map \"%1\" comes from %2, a tile server of the OpenStreetMap Foundation: its tile usage policy "
            "forbids bulk download for offline use. It can be shown on the map but not saved as tiles." )
          .arg( layer.name, layer.source.host() )
          .toStdString() );
}

} // namespace

SaveRun::SaveRun( SaveInputs inputs, const SaveOptions &options, Prompter &prompter )
  : mIn( std::move( inputs ) ), mOptions( options ), mPrompter( prompter )
{
}

QString SaveRun::mapProjectPath( const QString &projectPath )
{
  const QString suffix = QFileInfo( projectPath ).suffix();
  const QString base = suffix.isEmpty() ? projectPath : projectPath.left( projectPath.length() - suffix.length() - 1 );
  return base + QStringLiteral( ".ttkgp" );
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

MapExtents::TileAreas SaveRun::tileAreas( const MapDocument &map, const SaveOptions &options )
{
  // The area of "visible extent": the one the caller gave, else the part of
  // the map the map tab shows.
  const QgsRectangle visible = options.visibleExtent ? *options.visibleExtent : map.visibleExtent();
  return MapExtents::tileAreas( *map.project(), options.wholeMap, visible );
}

double SaveRun::getNumOfTiles( const MapDocument &map, SaveOptions &options )
{
  const QgsProject &project = *map.project();
  // A map without a layer that has an extent covers no tile; web maps
  // alone cover the visible area.
  if ( MapExtents::fullExtent( project, project.crs() ).isNull() && !coversVisibleAreaOnly( project, options ) )
    return 0;
  const MapExtents::TileAreas a = tileAreas( map, options );
  const ZoomRange zooms = TileGrid::zoomRange( options.zoomMin, options.zoomMax );
  return static_cast<double>( TileGrid::countTiles( a.area, a.extent, zooms ) );
}

VectorExport::Stats SaveRun::exportVectors( SqliteDb &db, const QgsProject &project, int epsg, const Cs65Parameters &cs65,
                                            const std::function<void( const QString & )> &layerStarted )
{
  // Map vertices always come northing first, whatever the swap box says.
  return exportVectors( db, VectorSnapshot::of( project ), Wgs84Converter::forMapVertices( epsg, cs65 ), layerStarted );
}

VectorExport::Stats SaveRun::exportVectors( SqliteDb &db, const VectorSnapshot &map, const Wgs84Converter &context,
                                            const std::function<void( const QString & )> &layerStarted,
                                            QgsFeedback *feedback )
{
  std::vector<LatLon> converted;
  VectorExport vectors( db, [&context, &converted]( size_t count, const double *north, const double *east, double *lat,
                                                    double *lon ) {
    converted.resize( count );
    context.toLatLon( count, north, east, converted.data() );
    for ( size_t i = 0; i < count; ++i )
    {
      lat[i] = converted[i].lat;
      lon[i] = converted[i].lon;
    }
  } );
  vectors.exportVectors( map, layerStarted, feedback );
  return vectors.stats();
}

std::optional<QgsRectangle> SaveRun::pointsExtent( const std::vector<PointRow> &points, const Wgs84Converter &context )
{
  QgsRectangle box;
  box.setMinimal();
  bool any = false;
  for ( const PointRow &r : points )
  {
    if ( !r.x || !r.y )
      continue;
    const LatLon p = context.toLatLon( *r.x, *r.y );
    if ( p.isNone() || !std::isfinite( p.lat ) || !std::isfinite( p.lon ) )
      continue;
    box.combineExtentWith( p.lon, p.lat );
    any = true;
  }
  return any ? std::optional<QgsRectangle>( box ) : std::nullopt;
}

bool SaveRun::writePoints( SqliteDb &db, const std::vector<PointRow> &points, int epsg, bool swap,
                           const Cs65Parameters &cs65, Progress *progress )
{
  return writePoints( db, points, Wgs84Converter( epsg, swap, cs65 ), progress );
}

bool SaveRun::writePoints( SqliteDb &db, const std::vector<PointRow> &points, const Wgs84Converter &context,
                           Progress *progress )
{
  return write_points(
    db, points, context.swapped(),
    [&context]( double x, double y ) {
      const LatLon p = context.toLatLon( x, y );
      return GeoPosition { p.lat, p.lon };
    },
    progress );
}

bool SaveRun::prepare()
{
  mError.clear();
  mPrepared = false;
  if ( !mIn.map || mIn.projectPath.isEmpty() )
  {
    mError = gt( "No project is open" );
    return false;
  }
  return guarded(
           [&] {
             MapDocument &map = *mIn.map;
             const QgsProject &project = *map.project();
             // Everything the steps read is taken here, on the map's thread:
             // the conversions with the inputs' 1965 sets, and copies of
             // the layers, so that the run touches nothing of the map.
             mPointContext = std::make_shared<Wgs84Converter>( mIn.epsg, mIn.swap, mIn.cs65 );
             mVertexContext = std::make_shared<Wgs84Converter>( Wgs84Converter::forMapVertices( mIn.epsg, mIn.cs65 ) );
             if ( mOptions.vectors )
               mVectors = std::make_shared<VectorSnapshot>( VectorSnapshot::of( project ) );
             if ( mOptions.vectors || mOptions.tiles )
               reportUnavailableLayers( map );
             // Every layer must have its place in WGS 84 before anything is written.
             const QString unplaced = LayerPlacement::problemInWgs84( project );
             if ( !unplaced.isEmpty() )
               throw std::runtime_error( unplaced.toStdString() );
             if ( !mIn.keepStoredMap )
             {
               const QString mapPath = mapProjectPath( mIn.projectPath );
               map.save( mapPath );
               WebLayers::removeSecrets( mapPath );
               mMapProjectText = mapProjectText( mapPath );
             }
             const QgsRectangle full = MapExtents::fullExtent( project, project.crs() );
             mMapCorners = wgs84Corners( project, full );
             // An empty map covers no tile: nothing blank is stored at the origin.
             mTileStep = mOptions.tiles && ( !full.isNull() || coversVisibleAreaOnly( project, mOptions ) );
             if ( mTileStep )
               prepareTileStep( map );
             mPrepared = true;
           },
           mError );
}

void SaveRun::reportUnavailableLayers( const MapDocument &map )
{
  // Layers whose files were not found draw nothing; the map project keeps
  // them, and the user hears of them once.
  QStringList unavailable;
  for ( const QgsMapLayer *layer : map.unavailableLayers() )
    unavailable << DxfLayers::title( layer ) + QStringLiteral( " (" ) + QDir::toNativeSeparators( MapDocument::layerFile( layer ) ) + ')';
  if ( !unavailable.isEmpty() )
    mPrompter.information( gt( "These map layers' files were not found; the layers are left out of "
                               "the tiles and vectors:" )
                           + QLatin1Char( '\r' ) + unavailable.join( QLatin1Char( '\r' ) ) );
}

std::optional<QgsRectangle> SaveRun::wgs84Corners( const QgsProject &project, const QgsRectangle &full )
{
  // The corners of the map's full extent, reprojected alone: no 1965
  // correction and no axis swap apply here.
  if ( full.isNull() )
    return std::nullopt;
  QgsPointXY lowerLeft( full.xMinimum(), full.yMinimum() );
  QgsPointXY upperRight( full.xMaximum(), full.yMaximum() );
  const QgsCoordinateReferenceSystem wgs84 = QgsCoordinateReferenceSystem::fromEpsgId( 4326 );
  if ( project.crs().isValid() && project.crs() != wgs84 )
  {
    const QgsCoordinateTransform ct( project.crs(), wgs84, project.transformContext() );
    lowerLeft = ct.transform( lowerLeft );
    upperRight = ct.transform( upperRight );
  }
  return QgsRectangle( lowerLeft.x(), lowerLeft.y(), upperRight.x(), upperRight.y(), false );
}

void SaveRun::prepareTileStep( const MapDocument &map )
{
  const QgsProject &project = *map.project();
  mTileTotal = std::llround( getNumOfTiles( map, mOptions ) );
  const MapExtents::TileAreas a = tileAreas( map, mOptions );
  mTileArea = a.area;
  mTileExtent = a.extent;
  // No feature is read here: the run makes its copies on its own thread.
  mTileSources = std::make_shared<TileContent::Sources>( TileRenderer::mapSettings( project ) );
  refuseForbiddenServers( mTileSources->webLayers() );
}

// The device project as the run holds it: a connection of the run's own,
// the tile statements and the transaction the steps write in.
struct SaveRun::OpenFile
{
    SqliteDb db;
    std::unique_ptr<TileStore> tileStore;
    std::unique_ptr<SqliteTransaction> transaction;
};

SaveRun::Outcome SaveRun::run( Progress &progress )
{
  mSummary = Summary();
  if ( !mPrepared )
  {
    if ( mError.isEmpty() )
      mError = gt( "No project is open" );
    return Outcome::NothingWritten;
  }
  mError.clear();

  std::shared_ptr<const TileContent> tileContent;
  if ( mTileStep )
    if ( const std::optional<Outcome> ended = copyLayersForTiles( progress, tileContent ) )
      return *ended;

  OpenFile file;
  if ( !openFile( file ) )
    return Outcome::NothingWritten;

  // Each step is a savepoint of its own: an error inside it takes back all
  // it wrote, so a step reaches the file whole or not at all while the steps
  // before it stay. A step that returns false was stopped by Cancel, and
  // the steps after it do not start.
  bool stopped = false;
  QString stepError;
  const bool stepsOk = guarded(
    [&] {
      stopped = !( writeVectorsStep( file.db, progress ) && writeTilesStep( file, tileContent, progress )
                   && writePointsStep( file.db, progress ) );
    },
    stepError );
  return finish( file, stepsOk ? QString() : stepError, stopped );
}

std::optional<SaveRun::Outcome> SaveRun::copyLayersForTiles( Progress &progress,
                                                             std::shared_ptr<const TileContent> &content )
{
  // The tile step's copies of the map's layers, read before the file is
  // touched: on a large drawing this takes seconds, and a Cancel meanwhile
  // ends the run with nothing written. They live and die on the run's thread.
  if ( onLayerCaption )
    onLayerCaption( gt( "Preparing the map for the tiles" ) );
  if ( !mTileSources )
  {
    mError = gt( "No project is open" );
    return Outcome::NothingWritten;
  }
  QString copyError;
  if ( !guarded( [&] { content = TileContent::make( std::move( *mTileSources ), &progress ); }, copyError ) )
  {
    mError = copyError;
    return Outcome::NothingWritten;
  }
  mTileSources.reset();
  if ( !content )
    return Outcome::Stopped;
  return std::nullopt;
}

bool SaveRun::openFile( OpenFile &file )
{
  if ( guarded(
         [&] {
           file.db.open( mIn.projectPath, SqliteDb::Mode::ReadWrite );
           DeviceProject::check( file.db );
           // The tile statements are prepared before the transaction begins.
           file.tileStore = std::make_unique<TileStore>( file.db );
           file.transaction = std::make_unique<SqliteTransaction>( file.db );
         },
         mError ) )
    return true;
  // Without a transaction there is nothing the closing steps could commit.
  file.tileStore.reset();
  return false;
}

bool SaveRun::writeVectorsStep( SqliteDb &db, Progress &progress )
{
  if ( !mOptions.vectors )
    return true;
  SqliteSavepoint step( db, "vectors" );
  // The map replaces what an earlier save stored of it, in the same
  // savepoint: a failed step keeps the old vectors.
  if ( !mOptions.keepVectors )
    db.exec( "DELETE FROM lines; DELETE FROM txt;" );
  const VectorExport::Stats stats = exportVectors(
    db, *mVectors, *mVertexContext,
    [this]( const QString &caption ) {
      if ( onLayerCaption )
        onLayerCaption( caption );
    },
    &progress );
  // Cancelled within the step: nothing of it is kept.
  if ( progress.isCanceled() )
    return false;
  step.release();
  mSummary.segments = stats.segments;
  mSummary.labels = stats.labels;
  mSummary.vectorsWritten = true;
  return true;
}

bool SaveRun::writeTilesStep( OpenFile &file, const std::shared_ptr<const TileContent> &content, Progress &progress )
{
  if ( !mTileStep )
    return true;
  if ( onLayerCaption )
    onLayerCaption( gt( "Saving tiles" ) );
  SqliteSavepoint step( file.db, "tiles" );
  TileStore &store = *file.tileStore;
  TileExport tiles( content, mOptions.format, [&store]( const TileId &t, const QByteArray &bytes ) {
    store.tile_store( static_cast<int>( t.x ), static_cast<int>( t.y ), t.z, bytes );
  } );
  tiles.setWebSettings( mOptions.web );
  const auto countRequests = qScopeGuard( [&] {
    mSummary.webRequests = tiles.webCounts().requests;
    mSummary.webFromCache = tiles.webCounts().fromCache;
    mSummary.webFailed = tiles.webCounts().failed;
  } );
  const ZoomRange zooms = TileGrid::zoomRange( mOptions.zoomMin, mOptions.zoomMax );
  const TileExport::Result result = tiles.render_tiles( mTileArea, mTileExtent, zooms, mTileTotal, progress );
  // Stopped by Cancel, the tiles finished so far are kept.
  step.release();
  mSummary.tiles = tiles.stored();
  mSummary.tilesWritten = true;
  return result != TileExport::Result::Stopped;
}

bool SaveRun::writePointsStep( SqliteDb &db, Progress &progress )
{
  if ( !mOptions.points )
    return true;
  // Cancelled half-way, the file keeps the points it had.
  if ( onLayerCaption )
    onLayerCaption( gt( "Saving points" ) );
  SqliteSavepoint step( db, "points" );
  if ( !writePoints( db, mIn.points, *mPointContext, &progress ) )
    return false;
  step.release();
  mSummary.points = static_cast<qint64>( mIn.points.size() );
  mSummary.pointsWritten = true;
  return true;
}

SaveRun::Outcome SaveRun::finish( OpenFile &file, const QString &stepError, bool stopped )
{
  // The closing steps, on every path: parameters, release, commit.
  QString closingError;
  const bool closedOk = guarded(
    [&] {
      // After an I/O error or a full disk SQLite may have rolled the whole
      // transaction back; then nothing is written on its own outside it.
      if ( !file.db.inTransaction() )
        throw std::runtime_error( gt( "The save was taken back whole; the project is as it was." ).toStdString() );
      writeParameters( file.db );
      file.tileStore.reset();
      file.transaction->commit();
    },
    closingError );
  file.tileStore.reset();
  file.transaction.reset(); // rolls back when the closing steps failed
  file.db.close();

  if ( !closedOk )
  {
    // Rolled back: none of the steps reached the file.
    mSummary.vectorsWritten = mSummary.tilesWritten = mSummary.pointsWritten = false;
    mError = stepError.isEmpty() ? closingError : stepError + QLatin1Char( '\n' ) + closingError;
    return Outcome::NothingWritten;
  }
  mSummary.committed = true;
  if ( !stepError.isEmpty() )
  {
    mError = stepError;
    return Outcome::PartlyWritten;
  }
  return stopped ? Outcome::Stopped : Outcome::Done;
}

QStringList SaveRun::writtenParts() const
{
  QStringList parts;
  if ( !mSummary.committed )
    return parts;
  if ( mSummary.vectorsWritten )
    parts << gt( "map vectors" );
  if ( mSummary.tilesWritten )
    parts << gt( "tiles" );
  if ( mSummary.pointsWritten )
    parts << gt( "points" );
  parts << gt( "parameters" );
  return parts;
}

void SaveRun::writeParameters( SqliteDb &db )
{
  // An empty map: the points say where the project lies. Without either,
  // nothing is invented and corners stored by an earlier save stay.
  const std::optional<QgsRectangle> corners = mMapCorners ? mMapCorners : pointsExtent( mIn.points, *mPointContext );
  if ( corners )
  {
    param_write_float( db, QStringLiteral( "lon_min" ), corners->xMinimum() );
    param_write_float( db, QStringLiteral( "lon_max" ), corners->xMaximum() );
    param_write_float( db, QStringLiteral( "lat_min" ), corners->yMinimum() );
    param_write_float( db, QStringLiteral( "lat_max" ), corners->yMaximum() );
  }
  param_write_int( db, QStringLiteral( "swapxy" ), mIn.swap ? 2 : 1 );
  param_write_int( db, QStringLiteral( "version" ), 2 );
  param_write_int( db, QStringLiteral( "dxy" ), mIn.xyDecimals );
  param_write_int( db, QStringLiteral( "dh" ), mIn.heightDecimals );
  param_write_int( db, QStringLiteral( "epsg" ), mIn.epsg );
  if ( !mIn.keepStoredMap )
    param_write_str( db, QStringLiteral( "ttkgp" ), mMapProjectText );
}

} // namespace vermo
