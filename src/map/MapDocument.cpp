#include "map/MapDocument.h"

#include "map/CollectionLayers.h"
#include "map/DxfLayers.h"
#include "base/GdalErrorCapture.h"
#include "map/LayerFileTypes.h"
#include "map/LayerPlacement.h"
#include "map/LayerReader.h"
#include "map/MapError.h"
#include "map/MapProjectFile.h"
#include "map/StoredLayers.h"
#include "map/WebLayersOpening.h"
#include "base/Progress.h"
#include "base/Prompter.h"
#include "base/Translation.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QMap>
#include <QThread>

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsprojectviewsettings.h>
#include <qgsproviderregistry.h>
#include <qgsrasterlayer.h>
#include <qgsreadwritecontext.h>
#include <qgsreferencedgeometry.h>
#include <qgsvectorlayer.h>

#include <memory>
#include <vector>

namespace vermo {

namespace {

int epsgOf( const QgsCoordinateReferenceSystem &crs )
{
  if ( !crs.isValid() )
    return 0;
  const QString authid = crs.authid();
  if ( !authid.startsWith( QLatin1String( "EPSG:" ), Qt::CaseInsensitive ) )
    return 0;
  return authid.mid( 5 ).toInt();
}

// Where new layers go in the legend's top level: drawings on top; pictures
// (rasters, web maps) below the last entry that holds a vector layer, so an
// orthophoto added to a drawing never hides it. The user may move them later.
int insertionIndex( const QgsLayerTreeGroup &root, const QList<QgsMapLayer *> &layers )
{
  for ( const QgsMapLayer *layer : layers )
    if ( layer->type() == QgsMapLayerType::VectorLayer )
      return 0;
  const QList<QgsLayerTreeNode *> children = root.children();
  int below = 0;
  for ( int i = 0; i < children.size(); ++i )
  {
    QgsLayerTreeNode *node = children.at( i );
    bool holdsVector = false;
    if ( QgsLayerTree::isLayer( node ) )
    {
      const QgsMapLayer *layer = QgsLayerTree::toLayer( node )->layer();
      holdsVector = layer && layer->type() == QgsMapLayerType::VectorLayer;
    }
    else if ( QgsLayerTree::isGroup( node ) )
    {
      for ( const QgsLayerTreeLayer *leaf : QgsLayerTree::toGroup( node )->findLayers() )
        holdsVector = holdsVector || ( leaf->layer() && leaf->layer()->type() == QgsMapLayerType::VectorLayer );
    }
    if ( holdsVector )
      below = i + 1;
  }
  return below;
}

} // namespace

MapDocument::MapDocument( Prompter &prompter, QObject *parent )
  : QObject( parent ), mOwnProject( std::make_unique<QgsProject>() ), mProject( mOwnProject.get() ), mPrompter( prompter )
{
}

MapDocument::MapDocument( QgsProject &project, Prompter &prompter, QObject *parent )
  : QObject( parent ), mProject( &project ), mPrompter( prompter )
{
}

MapDocument::~MapDocument() = default;

int MapDocument::epsg() const
{
  return epsgOf( mProject->crs() );
}

bool MapDocument::setEpsg( int code )
{
  if ( code == 0 )
  {
    mProject->setCrs( QgsCoordinateReferenceSystem() );
    emit epsgChanged( 0 );
    return true;
  }
  const QgsCoordinateReferenceSystem crs = QgsCoordinateReferenceSystem::fromEpsgId( code );
  if ( !crs.isValid() )
    return false;
  mProject->setCrs( crs );
  emit epsgChanged( code );
  return true;
}

void MapDocument::clear()
{
  mProject->removeAllMapLayers();
  mProject->layerTreeRoot()->removeAllChildren();
  mNotLoaded.clear();
  mProject->setCrs( QgsCoordinateReferenceSystem() );
  mVisibleExtent = QgsRectangle();
  emit epsgChanged( 0 );
}

bool MapDocument::hasLayers() const
{
  return mProject->count() > 0;
}

QString MapDocument::fileFilter()
{
  return LayerFileTypes::filter();
}

void MapDocument::showOpenError( const QString &reason )
{
  mPrompter.error( gt( "File can't be open" ) + QLatin1Char( '\r' ) + reason );
}

void MapDocument::insertLayers( const QList<QgsMapLayer *> &layers, const QString &groupName )
{
  mProject->addMapLayers( layers, false );
  QgsLayerTree *root = mProject->layerTreeRoot();
  const int index = insertionIndex( *root, layers );
  const bool drawing = DxfLayers::isDxfLayer( layers.first() );
  if ( layers.size() == 1 && !drawing )
  {
    root->insertLayer( index, layers.first() );
    return;
  }
  QgsLayerTreeGroup *group = root->insertGroup( index, groupName );
  for ( QgsMapLayer *layer : layers )
  {
    // A DXF layer that holds several kinds of entities is one group, named
    // and switched as the drawing's layer.
    const QString dxfLayer = DxfLayers::dxfLayerName( layer );
    int kinds = 0;
    for ( QgsMapLayer *other : layers )
      kinds += DxfLayers::isDxfLayer( other ) && !dxfLayer.isEmpty() && DxfLayers::dxfLayerName( other ) == dxfLayer;
    if ( kinds > 1 )
    {
      QgsLayerTreeGroup *sub = group->findGroup( dxfLayer );
      if ( !sub )
        sub = group->addGroup( dxfLayer );
      sub->addLayer( layer );
    }
    else
      group->addLayer( layer );
  }
}

MapDocument::AddStatus MapDocument::readFile( const QString &path, QList<QgsMapLayer *> &layers,
                                              QgsCoordinateReferenceSystem &ownCrs, bool &askCrs,
                                              QHash<QString, QString> &webLayersLater )
{
  QString section;
  const QString file = LayerFileTypes::splitSection( path, &section );
  try
  {
    if ( QFileInfo( file ).isFile() && LayerFileTypes::kind( file ) == LayerFileTypes::Kind::MapProject )
    {
      // A saved map added to this one brings its layers in their own systems.
      QgsProject other;
      QString error;
      if ( !readProjectInto( file, &other, &error, QString(), mWebLayersInBackground ? &webLayersLater : nullptr ) )
        throw MapError( error );
      for ( QgsMapLayer *layer : other.layerTreeRoot()->layerOrder() )
        if ( QgsMapLayer *taken = other.takeMapLayer( layer ) )
          layers << taken;
      if ( layers.isEmpty() )
        throw MapError( gt( "The map holds no layer" ) );
      ownCrs = other.crs();
      askCrs = false;
    }
    else
    {
      // Read off the map's thread: a large file keeps the window drawing
      // and its Cancel working. The layers made there are handed over to
      // this thread before the job ends.
      Progress progress;
      QThread *home = thread();
      QList<QgsMapLayer *> read;
      const DxfReader dxfReader = mDxfReader;
      runJob( gt( "Reading %1" ).arg( QFileInfo( file ).fileName() ), progress, [&] {
        read = LayerReader::read( path, dxfReader, &progress );
        for ( QgsMapLayer *layer : qAsConst( read ) )
          layer->moveToThread( home );
      } );
      layers = read;
      if ( layers.isEmpty() )
        return AddStatus::Skipped;
      ownCrs = layers.first()->crs();
    }
  }
  catch ( const MapCancelled & )
  {
    return AddStatus::Cancelled;
  }
  catch ( const MapError &e )
  {
    showOpenError( e.message() );
    return AddStatus::Failed;
  }
  return AddStatus::Added;
}

MapDocument::AddStatus MapDocument::addFile( const QString &path, bool askCrs )
{
  QString section;
  const QString file = LayerFileTypes::splitSection( path, &section );
  QList<QgsMapLayer *> layers;
  QgsCoordinateReferenceSystem ownCrs;
  QHash<QString, QString> webLayersLater;
  const AddStatus read = readFile( path, layers, ownCrs, askCrs, webLayersLater );
  if ( read != AddStatus::Added )
    return read;

  QgsCoordinateReferenceSystem crs = ownCrs;
  if ( askCrs && mCrsChooser )
  {
    const int chosen = mCrsChooser( epsgOf( ownCrs ), path );
    if ( chosen == 0 )
    {
      qDeleteAll( layers );
      return AddStatus::Cancelled;
    }
    if ( chosen != epsgOf( ownCrs ) )
      crs = QgsCoordinateReferenceSystem::fromEpsgId( chosen );
    if ( !crs.isValid() )
    {
      qDeleteAll( layers );
      showOpenError( gt( "Unknown coordinate system EPSG:%1" ).arg( chosen ) );
      return AddStatus::Failed;
    }
    for ( QgsMapLayer *layer : qAsConst( layers ) )
      layer->setCrs( crs );
  }

  if ( !mProject->crs().isValid() && crs.isValid() )
  {
    mProject->setCrs( crs );
    emit epsgChanged( epsg() );
  }
  insertLayers( layers, QFileInfo( file ).fileName() );
  makeWebLayersLater( webLayersLater );
  emit layerAdded( path );
  // Added all the same: the user sees it in the legend and can take it out.
  for ( QgsMapLayer *layer : qAsConst( layers ) )
  {
    const QString warning = LayerPlacement::warningOnAdd( *layer, file, *mProject );
    if ( !warning.isEmpty() )
    {
      mPrompter.information( warning );
      break;
    }
  }
  return AddStatus::Added;
}

void MapDocument::runJob( const QString &title, Progress &progress, const std::function<void()> &job )
{
  if ( mJobRunner )
    mJobRunner( title, progress, job );
  else
    job();
}

MapDocument::AddStatus MapDocument::add_layer( const QString &path )
{
  return addFile( path, true );
}

bool MapDocument::readProjectInto( const QString &path, QgsProject *target, QString *error, const QString &relativeTo,
                                   QHash<QString, QString> *webLayersLater )
{
  QSet<QString> notLoaded;
  if ( !MapProjectFile::read( path, *target, relativeTo, mPrompter, notLoaded, *error, webLayersLater ) )
    return false;
  restoreLayers( *target, notLoaded, webLayersLater ? *webLayersLater : QHash<QString, QString>() );
  return true;
}

void MapDocument::makeWebLayersLater( const QHash<QString, QString> &entries )
{
  if ( entries.isEmpty() )
    return;
  // Until each comes, its stand-in is written back as stored.
  for ( auto it = entries.constBegin(); it != entries.constEnd(); ++it )
    mNotLoaded.insert( it.key() );
  const WebLayersOpening *opening = WebLayersOpening::start( mProject, entries );
  connect( opening, &WebLayersOpening::layerOpened, this, [this]( const QString &id ) { mNotLoaded.remove( id ); } );
  connect( opening, &WebLayersOpening::layerFailed, this,
           [this]( const QString &, const QString &reason ) { mPrompter.information( reason ); } );
}

void MapDocument::restoreLayers( QgsProject &target, const QSet<QString> &notLoaded, const QHash<QString, QString> &standIns )
{
  StoredLayers stored = StoredLayers::check( target, notLoaded );
  const StoredLayers::JobRunner run = [this]( const QString &title, Progress &progress, const std::function<void()> &job ) {
    runJob( title, progress, job );
  };
  stored.refillDrawings( run, mDxfReader, &target != mProject );
  QStringList &missing = stored.missing;
  QStringList &notFound = stored.notFound;
  target.removeMapLayers( stored.broken );
  missing.removeDuplicates();
  notFound.removeDuplicates();
  if ( &target == mProject )
  {
    mMissing = notFound + missing;
    mUnavailableCopies = stored.unavailableCopies;
    mNotLoaded = notLoaded;
  }
  else
  {
    // Layers added from another map come in whole or not at all.
    QStringList gone;
    // (A web map's stand-in reads nothing until its layer comes.)
    for ( QgsMapLayer *layer : target.mapLayers() )
      if ( ( !layer->isValid() && !standIns.contains( layer->id() ) ) || stored.unavailableCopies.contains( layer->id() ) )
        gone << layer->id();
    target.removeMapLayers( gone );
    missing = notFound + missing;
    notFound.clear();
  }
  const QString message = stored.message();
  if ( !message.isEmpty() )
    mPrompter.information( message );
}

bool MapDocument::isUnavailable( const QgsMapLayer *layer ) const
{
  return layer && ( !layer->isValid() || mUnavailableCopies.contains( layer->id() ) );
}

QList<QgsMapLayer *> MapDocument::unavailableLayers() const
{
  QList<QgsMapLayer *> list;
  for ( QgsMapLayer *layer : layers() )
    if ( isUnavailable( layer ) && !isNotLoaded( layer ) )
      list << layer;
  return list;
}

bool MapDocument::isNotLoaded( const QgsMapLayer *layer ) const
{
  return layer && mNotLoaded.contains( layer->id() );
}

QList<QgsMapLayer *> MapDocument::notLoadedLayers() const
{
  QList<QgsMapLayer *> list;
  for ( QgsMapLayer *layer : layers() )
    if ( isNotLoaded( layer ) )
      list << layer;
  return list;
}

QString MapDocument::layerFile( const QgsMapLayer *layer )
{
  return layer ? LayerReader::sourceFile( layer ) : QString();
}

void MapDocument::removeLayer( QgsMapLayer *layer )
{
  if ( !layer )
    return;
  mUnavailableCopies.remove( layer->id() );
  mNotLoaded.remove( layer->id() );
  mProject->removeMapLayer( layer );
}

void MapDocument::relocate( QgsMapLayer *layer, const QString &file )
{
  if ( !isUnavailable( layer ) || isNotLoaded( layer ) )
    return;
  const QString oldFile = LayerReader::sourceFile( layer );
  const QString newFile = QFileInfo( file ).absoluteFilePath();
  if ( !QFileInfo( newFile ).isFile() )
    throw MapError( gt( "The file does not exist: %1" ).arg( QDir::toNativeSeparators( newFile ) ) );
  QList<QgsMapLayer *> same;
  for ( QgsMapLayer *l : unavailableLayers() )
    if ( LayerReader::sourceFile( l ) == oldFile )
      same << l;

  GdalErrorCapture quiet;
  // Everything is read before any layer changes, so a file that turns out
  // wrong leaves them all as they were.
  QList<QgsVectorLayer *> drawingLayers;
  for ( QgsMapLayer *l : qAsConst( same ) )
  {
    if ( DxfLayers::isDxfLayer( l ) )
      drawingLayers << qobject_cast<QgsVectorLayer *>( l );
    else if ( CollectionLayers::isCollectionLayer( l ) || l->providerType() == QLatin1String( "ogr" ) )
    {
      QString source = CollectionLayers::isCollectionLayer( l ) ? CollectionLayers::sourceUri( l ) : l->source();
      const QVariantMap parts = QgsProviderRegistry::instance()->decodeUri( QStringLiteral( "ogr" ), source );
      LayerReader::checkVectorFile( newFile, parts.value( QStringLiteral( "layerName" ) ).toString() );
    }
    else if ( l->type() == QgsMapLayerType::RasterLayer )
      LayerReader::readRasterThrough( newFile );
  }
  if ( !drawingLayers.isEmpty() )
    DxfLayers::refill( newFile, drawingLayers, nullptr, mDxfReader );

  for ( QgsMapLayer *l : qAsConst( same ) )
  {
    if ( DxfLayers::isDxfLayer( l ) )
    {
      DxfLayers::setSourcePath( l, newFile );
      mUnavailableCopies.remove( l->id() );
    }
    else if ( CollectionLayers::isCollectionLayer( l ) )
    {
      CollectionLayers::setSourcePath( l, newFile );
      CollectionLayers::refill( qobject_cast<QgsVectorLayer *>( l ) );
      mUnavailableCopies.remove( l->id() );
    }
    else
    {
      QString source = l->source();
      const int at = source.indexOf( oldFile );
      source = at >= 0 ? source.replace( at, oldFile.size(), newFile ) : newFile;
      // The layer's style as the map project held it, put back once the
      // layer reads its file again.
      const QString savedXml = l->originalXmlProperties();
      l->setDataSource( source, l->name(), l->providerType(), QgsDataProvider::ProviderOptions() );
      if ( !l->isValid() )
        throw MapError( LayerReader::layerError( *l ) );
      QDomDocument doc;
      if ( !savedXml.isEmpty() && doc.setContent( savedXml ) )
      {
        QString error;
        QgsReadWriteContext context;
        l->readSymbology( doc.documentElement(), error, context );
      }
    }
    l->triggerRepaint();
  }
}

bool MapDocument::open_map( const QString &path, const QString &relativeTo, QString *errorOut )
{
  clear();
  mMissing.clear();
  QString section;
  const QString file = LayerFileTypes::splitSection( path, &section );
  bool ok = false;
  if ( QFileInfo( file ).isFile() && LayerFileTypes::kind( file ) == LayerFileTypes::Kind::MapProject )
  {
    QString error;
    // The window makes an opened map's WMS and WMTS layers off its thread.
    QHash<QString, QString> webLayersLater;
    ok = readProjectInto( file, mProject, &error, relativeTo, mWebLayersInBackground ? &webLayersLater : nullptr );
    if ( ok )
    {
      makeWebLayersLater( webLayersLater );
      const QgsReferencedRectangle saved = mProject->viewSettings()->defaultViewExtent();
      mVisibleExtent = saved;
      if ( !saved.isEmpty() && saved.crs().isValid() && mProject->crs().isValid() && saved.crs() != mProject->crs() )
      {
        try
        {
          mVisibleExtent = QgsCoordinateTransform( saved.crs(), mProject->crs(), mProject ).transformBoundingBox( saved );
        }
        catch ( const QgsCsException & )
        {
          mVisibleExtent = QgsRectangle();
        }
      }
      emit epsgChanged( epsg() );
    }
    else if ( errorOut )
      *errorOut = error;
    else
      showOpenError( error );
  }
  else
  {
    const AddStatus status = addFile( path, false );
    ok = status == AddStatus::Added;
    if ( status == AddStatus::Skipped )
      showOpenError( gt( "Unknown file format" ) );
  }
  if ( !ok )
    clear();
  emit mapOpened( path );
  return ok;
}

void MapDocument::save( const QString &path )
{
  mProject->setFilePathStorage( Qgis::FilePathType::Absolute );
  const QgsRectangle extent = visibleExtent();
  mProject->viewSettings()->setDefaultViewExtent( QgsReferencedRectangle( extent, mProject->crs() ) );
  MapProjectFile::write( *mProject, path, mNotLoaded );
}

QgsRectangle MapDocument::visibleExtent() const
{
  return mVisibleExtent.isEmpty() ? fullExtent() : mVisibleExtent;
}

QgsRectangle MapDocument::fullExtent() const
{
  return MapQuery( *mProject ).fullExtent();
}

QList<QgsMapLayer *> MapDocument::layers() const
{
  return MapQuery( *mProject ).layers();
}

QList<QgsVectorLayer *> MapDocument::vectorLayers() const
{
  return MapQuery( *mProject ).vectorLayers();
}

QgsVectorLayer *MapDocument::vectorLayer( const QString &name ) const
{
  return MapQuery( *mProject ).vectorLayer( name );
}

MapDocument::Located MapDocument::locate( const QgsPointXY &point, double tolerance ) const
{
  return MapQuery( *mProject ).locate( point, tolerance );
}

} // namespace vermo
