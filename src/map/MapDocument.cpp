#include "map/MapDocument.h"

#include "map/CollectionLayers.h"
#include "map/GdalHandles.h"
#include "map/GdalErrorCapture.h"
#include "map/DxfLayers.h"
#include "map/LayerFileTypes.h"
#include "map/LayerPlacement.h"
#include "map/MapSources.h"
#include "map/WebLayersOpening.h"
#include "map/WebUserOptions.h"
#include "map/MapError.h"
#include "base/Progress.h"
#include "base/Prompter.h"
#include "base/TempMapFiles.h"
#include "base/Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QDomDocument>
#include <QHash>
#include <QMap>
#include <QThread>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <filesystem>
#include <memory>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsfeatureiterator.h>
#include <qgslayertree.h>
#include <qgsmarkersymbol.h>
#include <qgsproject.h>
#include <qgsproviderregistry.h>
#include <qgsprojectviewsettings.h>
#include <qgsrasterlayer.h>
#include <qgsreferencedgeometry.h>
#include <qgsreadwritecontext.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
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

using Dataset = GdalDataset;

Dataset openDataset( const QString &file, unsigned flags )
{
  static const bool registered = [] { GDALAllRegister(); return true; }();
  Q_UNUSED( registered )
  GdalErrorCapture errors;
  // Nothing is written beside the file (a GML reader's schema file).
  std::vector<QByteArray> options;
  for ( const QString &option : LayerFileTypes::quietOpenOptions( file ) )
    options.push_back( option.toUtf8() );
  std::vector<const char *> list;
  for ( const QByteArray &option : options )
    list.push_back( option.constData() );
  list.push_back( nullptr );
  Dataset ds( GDALOpenEx( file.toUtf8().constData(), flags | GDAL_OF_READONLY, nullptr, list.data(), nullptr ) );
  if ( !ds )
    throw MapError( errors.reason( gt( "Unknown file format" ) ) );
  return ds;
}

// Reads every feature of the layer: a file cut short or damaged part-way
// is refused whole instead of showing some of its features. Returns the
// kinds of geometry it holds.
CollectionLayers::Contents readThrough( OGRLayerH layer, Progress *progress = nullptr )
{
  GdalErrorCapture errors;
  CollectionLayers::Contents contents;
  OGR_L_ResetReading( layer );
  const qint64 total = progress ? OGR_L_GetFeatureCount( layer, FALSE ) : -1;
  qint64 done = 0;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
  {
    contents.add( OGR_F_GetGeometryRef( f ) );
    OGR_F_Destroy( f );
    if ( errors.failed() )
      break;
    if ( progress && ++done % 1000 == 0 )
    {
      if ( progress->isCanceled() )
        throw MapCancelled();
      if ( total > 0 )
        progress->setValue( std::min( done, total ), total );
    }
  }
  if ( errors.failed() )
    throw MapError( errors.explained() ? errors.reason() : gt( "The file is damaged: %1" ).arg( errors.reason() ) );
  return contents;
}

// Every layer of a vector file (or the one named \a layerName) read through.
void checkVectorFile( const QString &file, const QString &layerName, Progress *progress = nullptr )
{
  const Dataset ds = openDataset( file, GDAL_OF_VECTOR );
  for ( int i = 0; i < GDALDatasetGetLayerCount( ds.get() ); ++i )
  {
    OGRLayerH l = GDALDatasetGetLayer( ds.get(), i );
    if ( layerName.isEmpty() || layerName == QString::fromUtf8( OGR_L_GetName( l ) ) )
      readThrough( l, progress );
  }
}

// Reads every block of every band once: a picture damaged part-way (a tile
// that no longer decompresses) is refused on adding, not at the tile step.
// Services (WMS and the like) are not read through.
void readRasterThrough( const QString &file, Progress *progress = nullptr )
{
  const Dataset ds = openDataset( file, GDAL_OF_RASTER );
  const QString driver = QString::fromUtf8( GDALGetDriverShortName( GDALGetDatasetDriver( ds.get() ) ) );
  if ( driver == QLatin1String( "WMS" ) || driver == QLatin1String( "WMTS" ) )
    return;
  GdalErrorCapture errors;
  std::vector<unsigned char> buffer;
  for ( int b = 1; b <= GDALGetRasterCount( ds.get() ); ++b )
  {
    GDALRasterBandH band = GDALGetRasterBand( ds.get(), b );
    int blockX = 0;
    int blockY = 0;
    GDALGetBlockSize( band, &blockX, &blockY );
    if ( blockX <= 0 || blockY <= 0 )
      continue;
    const int columns = ( GDALGetRasterBandXSize( band ) + blockX - 1 ) / blockX;
    const int rows = ( GDALGetRasterBandYSize( band ) + blockY - 1 ) / blockY;
    buffer.resize( size_t( blockX ) * size_t( blockY ) * size_t( GDALGetDataTypeSizeBytes( GDALGetRasterDataType( band ) ) ) );
    for ( int row = 0; row < rows; ++row )
    {
      if ( progress )
      {
        if ( progress->isCanceled() )
          throw MapCancelled();
        progress->setValue( qint64( b - 1 ) * rows + row, qint64( GDALGetRasterCount( ds.get() ) ) * rows );
      }
      for ( int column = 0; column < columns; ++column )
        if ( GDALReadBlock( band, column, row, buffer.data() ) != CE_None || errors.failed() )
          throw MapError( gt( "The file is damaged: the picture can't be read near pixel row %1" ).arg( qint64( row ) * blockY + 1 ) );
    }
  }
}

// QGIS's words on a layer it could not open, without library source paths.
QString layerError( const QgsMapLayer &layer )
{
  const QString summary = GdalErrorCapture::userText( layer.error().summary() );
  return summary.isEmpty() ? gt( "Unknown file format" ) : summary;
}

// Marker symbols of a new vector layer get size 3.
void setMarkerSize( QgsVectorLayer *layer )
{
  if ( !layer->renderer() )
    return;
  QgsRenderContext context;
  for ( QgsSymbol *symbol : layer->renderer()->symbols( context ) )
    if ( QgsMarkerSymbol *marker = dynamic_cast<QgsMarkerSymbol *>( symbol ) )
      marker->setSize( 3 );
}

// A colour of the layer file's own, the same on every run and machine and
// varied between files: for layers that come without a style.
QColor colourOfName( const QString &fileName )
{
  quint32 hash = 2166136261u; // FNV-1a
  for ( const char c : fileName.toUtf8() )
  {
    hash ^= static_cast<quint8>( c );
    hash *= 16777619u;
  }
  return QColor::fromHsv( static_cast<int>( hash % 360 ), 140 + static_cast<int>( ( hash >> 9 ) % 80 ),
                          150 + static_cast<int>( ( hash >> 17 ) % 70 ) );
}

// The style beside the file (or in it) when it has one; else the colour of
// its name instead of QGIS's random one.
void applyDefaultStyle( QgsVectorLayer *layer, const QString &fileName )
{
  bool styled = false;
  layer->loadDefaultStyle( styled );
  if ( styled || !layer->renderer() )
    return;
  QgsRenderContext context;
  for ( QgsSymbol *symbol : layer->renderer()->symbols( context ) )
    symbol->setColor( colourOfName( fileName ) );
}

// Layers whose features were read into memory from a file: drawings, and
// layers split by kind of geometry.
bool isMemoryCopy( const QgsMapLayer *layer )
{
  return DxfLayers::isDxfLayer( layer ) || CollectionLayers::isCollectionLayer( layer );
}

// Memory layers carry the system they were made in in their data source;
// the saved map names the one they are in now.
void writeMemorySystems( const QString &path, const QgsProject &project )
{
  QFile file( path );
  QDomDocument doc;
  if ( !file.open( QIODevice::ReadOnly ) || !doc.setContent( &file ) )
    throw MapError( gt( "Can't write the file" ) );
  file.close();
  const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
  for ( int i = 0; i < layers.size(); ++i )
  {
    QDomElement element = layers.at( i ).toElement();
    const QgsMapLayer *layer = project.mapLayer( element.firstChildElement( QStringLiteral( "id" ) ).text() );
    if ( !isMemoryCopy( layer ) )
      continue;
    QDomElement source = element.firstChildElement( QStringLiteral( "datasource" ) );
    QString text = source.text();
    static const QRegularExpression crs( QStringLiteral( "([?&])crs=[^&]*" ) );
    text.replace( crs, layer->crs().isValid() ? QStringLiteral( "\\1crs=" ) + layer->crs().authid() : QStringLiteral( "\\1" ) );
    text.replace( QLatin1String( "?&" ), QLatin1String( "?" ) );
    while ( source.hasChildNodes() )
      source.removeChild( source.firstChild() );
    source.appendChild( doc.createTextNode( text ) );
  }
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) || file.write( doc.toByteArray( 2 ) ) < 0 )
    throw MapError( file.errorString() );
}

// The legend's entries of the layers that were not loaded from the network
// name their provider and source as the stored map did, not those of the
// stand-in that read nothing.
void writeNotLoadedEntries( const QString &path, const QgsProject &project, const QSet<QString> &notLoaded )
{
  QFile file( path );
  QDomDocument doc;
  if ( !file.open( QIODevice::ReadOnly ) || !doc.setContent( &file ) )
    throw MapError( gt( "Can't write the file" ) );
  file.close();
  const QDomNodeList entries = doc.elementsByTagName( QStringLiteral( "layer-tree-layer" ) );
  for ( int i = 0; i < entries.size(); ++i )
  {
    QDomElement entry = entries.at( i ).toElement();
    const QString id = entry.attribute( QStringLiteral( "id" ) );
    const QgsMapLayer *layer = project.mapLayer( id );
    QDomDocument stored;
    if ( !notLoaded.contains( id ) || !layer || !stored.setContent( layer->originalXmlProperties() ) )
      continue;
    const QDomElement original = stored.documentElement();
    entry.setAttribute( QStringLiteral( "providerKey" ), original.firstChildElement( QStringLiteral( "provider" ) ).text() );
    entry.setAttribute( QStringLiteral( "source" ), original.firstChildElement( QStringLiteral( "datasource" ) ).text() );
  }
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) || file.write( doc.toByteArray( 2 ) ) < 0 )
    throw MapError( file.errorString() );
}

// The file behind a layer's data source ("a.shp|layername=a" gives "a.shp").
QString sourceFile( const QgsMapLayer *layer )
{
  if ( DxfLayers::isDxfLayer( layer ) )
    return DxfLayers::sourcePath( layer );
  if ( CollectionLayers::isCollectionLayer( layer ) )
    return CollectionLayers::sourcePath( layer );
  return layer->source().section( '|', 0, 0 );
}

constexpr qint64 kMaxMapProjectBytes = 64 * 1024 * 1024;

// A name beside \a path that no file has yet, for writing a new version of it.
QString uniquePartialName( const QString &path )
{
  for ( int i = 0;; ++i )
  {
    const QString candidate = path + QStringLiteral( ".%1.partial" ).arg( QRandomGenerator::global()->generate(), 8, 16, QLatin1Char( '0' ) );
    if ( !QFileInfo::exists( candidate ) || i > 100 )
      return candidate;
  }
}

} // namespace

MapDocument::MapDocument( QgsProject *project, QObject *parent )
  : QObject( parent ), mProject( project ? project : QgsProject::instance() )
{
}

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
  Prompter::instance().error( gt( "File can't be open" ) + QLatin1Char( '\r' ) + reason );
}

QList<QgsMapLayer *> MapDocument::readLayers( const QString &path, const DxfReader &dxfReader, Progress *progress )
{
  GdalErrorCapture quiet;
  QString section;
  const QString file = LayerFileTypes::splitSection( path, &section );
  const QFileInfo info( file );
  if ( !info.isFile() )
    throw MapError( gt( "The file does not exist: %1" ).arg( QDir::toNativeSeparators( file ) ) );
  const QString name = info.fileName();

  QList<QgsMapLayer *> layers;
  switch ( LayerFileTypes::kind( file ) )
  {
    case LayerFileTypes::Kind::Unknown:
    case LayerFileTypes::Kind::MapProject:
      return layers;

    case LayerFileTypes::Kind::Dxf:
    {
      for ( auto &layer : DxfLayers::create( file, name, progress, dxfReader ) )
        layers << layer.release();
      return layers;
    }

    case LayerFileTypes::Kind::Raster:
    {
      readRasterThrough( file, progress ); // GDAL's own words on a bad file, before QGIS's
      // A file without a system stays without one: the system dialog, not
      // a default, decides.
      QgsRasterLayer::LayerOptions options;
      options.skipCrsValidation = true;
      auto layer = std::make_unique<QgsRasterLayer>( info.absoluteFilePath(), name, QStringLiteral( "gdal" ), options );
      if ( !layer->isValid() )
        throw MapError( layerError( *layer ) );
      layers << layer.release();
      return layers;
    }

    case LayerFileTypes::Kind::Vector:
    {
      QStringList names;
      QList<bool> split; // per layer: shown as one layer per kind of geometry
      {
        const Dataset ds = openDataset( file, GDAL_OF_VECTOR );
        for ( int i = 0; i < GDALDatasetGetLayerCount( ds.get() ); ++i )
        {
          OGRLayerH l = GDALDatasetGetLayer( ds.get(), i );
          const QString layerName = QString::fromUtf8( OGR_L_GetName( l ) );
          if ( !section.isEmpty() && layerName.compare( section, Qt::CaseInsensitive ) != 0 )
            continue;
          split << readThrough( l, progress ).needsSplit();
          names << layerName;
        }
      }
      if ( names.isEmpty() )
        throw MapError( section.isEmpty() ? gt( "The file holds no layer" )
                                          : gt( "The file has no section %1" ).arg( section ) );
      try
      {
        for ( int i = 0; i < names.size(); ++i )
        {
          const QString &layerName = names[i];
          QString uri = info.absoluteFilePath();
          if ( names.size() > 1 || !section.isEmpty() || split[i] )
            uri += QStringLiteral( "|layername=" ) + layerName;
          for ( const QString &option : LayerFileTypes::quietOpenOptions( file ) )
            uri += QStringLiteral( "|option:" ) + option;
          const QString title = names.size() > 1 || !section.isEmpty() ? name + QStringLiteral( " - " ) + layerName : name;
          std::vector<std::unique_ptr<QgsVectorLayer>> made;
          if ( split[i] )
            made = CollectionLayers::create( uri, title );
          else
          {
            QgsVectorLayer::LayerOptions options;
            options.skipCrsValidation = true;
            options.loadDefaultStyle = false;
            made.push_back( std::make_unique<QgsVectorLayer>( uri, title, QStringLiteral( "ogr" ), options ) );
            if ( !made.back()->isValid() )
              throw MapError( layerError( *made.back() ) );
          }
          for ( auto &layer : made )
          {
            applyDefaultStyle( layer.get(), name );
            setMarkerSize( layer.get() );
            layers << layer.release();
          }
        }
      }
      catch ( ... )
      {
        qDeleteAll( layers );
        throw;
      }
      return layers;
    }
  }
  return layers;
}

// Where new layers go in the legend's top level: drawings on top; pictures
// (rasters, web maps) below the last entry that holds a vector layer, so an
// orthophoto added to a drawing never hides it. The user may move them later.
static int insertionIndex( const QgsLayerTreeGroup &root, const QList<QgsMapLayer *> &layers )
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

MapDocument::AddStatus MapDocument::addFile( const QString &path, bool askCrs )
{
  QString section;
  const QString file = LayerFileTypes::splitSection( path, &section );
  QList<QgsMapLayer *> layers;
  QgsCoordinateReferenceSystem ownCrs;
  try
  {
    if ( QFileInfo( file ).isFile() && LayerFileTypes::kind( file ) == LayerFileTypes::Kind::MapProject )
    {
      // A saved map added to this one brings its layers in their own systems.
      QgsProject other;
      QString error;
      if ( !readProjectInto( file, &other, &error ) )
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
        read = readLayers( path, dxfReader, &progress );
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
  emit layerAdded( path );
  // Added all the same: the user sees it in the legend and can take it out.
  for ( QgsMapLayer *layer : qAsConst( layers ) )
  {
    const QString warning = LayerPlacement::warningOnAdd( *layer, file, *mProject );
    if ( !warning.isEmpty() )
    {
      Prompter::instance().information( warning );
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

bool MapDocument::readProjectInto( const QString &path, QgsProject *target, QString *error, const QString &relativeTo )
{
  if ( !QFileInfo( path ).isFile() )
  {
    *error = gt( "The file does not exist: %1" ).arg( QDir::toNativeSeparators( path ) );
    return false;
  }
  // The map is read from a copy of this process's own: its relative paths
  // made absolute against the folder they belong to, and sources that are
  // not plainly files on this machine read nothing unless the user agrees.
  const QString baseDir = relativeTo.isEmpty() ? QFileInfo( path ).absolutePath() : relativeTo;
  // Layers on the network the user did not let in this time: their entries as stored.
  QHash<QString, QString> heldBack;
  // WMS and WMTS maps let in, made once the map is read (WebLayersOpening).
  QHash<QString, QString> opening;
  {
    QTemporaryFile filtered( TempMapFiles::fileTemplate() );
    QFile file( path );
    QDomDocument doc;
    QString parseError;
    int line = 0;
    if ( !file.open( QIODevice::ReadOnly ) )
    {
      *error = file.errorString();
      return false;
    }
    // Map project text beyond this is no map a surveyor made; it is not parsed.
    if ( file.size() > kMaxMapProjectBytes )
    {
      *error = gt( "The map project is larger than %1 MB and is not read." ).arg( kMaxMapProjectBytes / ( 1024 * 1024 ) );
      return false;
    }
    if ( !doc.setContent( &file, &parseError, &line ) )
    {
      *error = gt( "Not a map project" ) + QStringLiteral( " (%1, line %2)" ).arg( parseError ).arg( line );
      return false;
    }
    MapSources::resolveRelativePaths( doc, baseDir );
    // Secrets of web addresses kept in this machine's options go back in.
    WebUserOptions::restoreSecrets( doc );
    const QStringList remote = MapSources::remote( doc, baseDir );
    if ( !remote.isEmpty() )
    {
      const QStringList hosts = MapSources::remoteWebHosts( doc, baseDir );
      bool always = false;
      if ( !Prompter::instance().allowNetworkLayers( remote, hosts, always ) )
        heldBack = MapSources::holdBackRemote( doc, baseDir );
      else if ( always )
        WebUserOptions::allowHosts( hosts );
    }
    if ( target == mProject && mWebLayersInBackground )
    {
      opening = WebLayersOpening::takeOut( doc );
      // Until they come they are kept as stored, as the layers held back are.
      for ( auto it = opening.constBegin(); it != opening.constEnd(); ++it )
        heldBack.insert( it.key(), it.value() );
    }
    if ( !filtered.open() || filtered.write( doc.toByteArray( 2 ) ) < 0 || !filtered.flush() )
    {
      *error = filtered.errorString();
      return false;
    }
    filtered.close();
    // The copy goes as soon as it is read, before the drawings are.
    if ( !target->read( filtered.fileName() ) )
    {
      *error = target->error().isEmpty() ? gt( "Not a map project" ) : target->error();
      return false;
    }
  }

  // A layer held back from the network reads nothing; it is written back
  // as the stored map had it, with its style, its place and its source.
  QSet<QString> notLoaded;
  for ( auto it = heldBack.constBegin(); it != heldBack.constEnd(); ++it )
    if ( QgsMapLayer *layer = target->mapLayer( it.key() ) )
    {
      layer->setOriginalXmlProperties( it.value() );
      notLoaded.insert( layer->id() );
    }

  // Memory layers of drawings come back empty and are read again. A layer
  // whose file is gone (a drive not plugged in, a folder renamed) stays, as
  // an unavailable layer, so that the next save writes it back as it was;
  // a file that is there but can't be read is left out.
  QMap<QString, QList<QgsVectorLayer *>> drawings;
  QStringList missing;
  QStringList broken;
  QStringList notFound;
  QSet<QString> unavailableCopies;
  for ( QgsMapLayer *layer : target->mapLayers() )
  {
    if ( notLoaded.contains( layer->id() ) )
      continue;
    const QString file = sourceFile( layer );
    if ( !file.isEmpty() && !QFileInfo::exists( file ) && ( isMemoryCopy( layer ) || !layer->isValid() ) )
    {
      notFound << QDir::toNativeSeparators( file );
      if ( isMemoryCopy( layer ) )
        unavailableCopies.insert( layer->id() );
      continue;
    }
    if ( DxfLayers::isDxfLayer( layer ) )
    {
      drawings[file] << qobject_cast<QgsVectorLayer *>( layer );
    }
    else if ( !layer->isValid() )
    {
      missing << file;
      broken << layer->id();
    }
    else if ( CollectionLayers::isCollectionLayer( layer ) )
    {
      try
      {
        CollectionLayers::refill( qobject_cast<QgsVectorLayer *>( layer ) );
      }
      catch ( const MapError &e )
      {
        missing << file + QStringLiteral( " (" ) + e.message() + ')';
        broken << layer->id();
      }
    }
    else if ( layer->providerType() == QLatin1String( "ogr" ) )
    {
      // A file damaged since the map was saved is left out, not half shown.
      try
      {
        GdalErrorCapture quiet;
        const QVariantMap parts = QgsProviderRegistry::instance()->decodeUri( layer->providerType(), layer->source() );
        checkVectorFile( file, parts.value( QStringLiteral( "layerName" ) ).toString() );
      }
      catch ( const MapError &e )
      {
        missing << file + QStringLiteral( " (" ) + e.message() + ')';
        broken << layer->id();
      }
    }
  }
  // The drawings are read off the map's thread, through the same job as an
  // added layer: a large drawing keeps the window drawing, and its Cancel
  // leaves the drawings not yet read as unavailable layers (or, for a map
  // being added, adds nothing).
  struct DrawingRead
  {
      QString file;
      QList<QgsVectorLayer *> layers;
      std::unique_ptr<DxfLayers::Refill> refill;
      QString error;
      bool read = false;
  };
  std::vector<DrawingRead> drawingReads;
  for ( auto it = drawings.constBegin(); it != drawings.constEnd(); ++it )
    drawingReads.push_back( { it.key(), it.value(), std::make_unique<DxfLayers::Refill>( it.value() ), QString(), false } );
  bool drawingsCancelled = false;
  if ( !drawingReads.empty() )
  {
    Progress progress;
    const DxfReader dxfReader = mDxfReader;
    runJob( gt( "Reading %1" ).arg( QFileInfo( drawingReads.front().file ).fileName() ), progress, [&] {
      for ( DrawingRead &drawing : drawingReads )
      {
        progress.show( gt( "Reading %1" ).arg( QFileInfo( drawing.file ).fileName() ) );
        try
        {
          drawing.refill->read( drawing.file, &progress, dxfReader );
          drawing.read = true;
        }
        catch ( const MapCancelled & )
        {
          drawingsCancelled = true;
          return;
        }
        catch ( const MapError &e )
        {
          drawing.error = e.message();
        }
      }
    } );
  }
  if ( drawingsCancelled && target != mProject )
    throw MapCancelled();
  QStringList notRead;
  for ( DrawingRead &drawing : drawingReads )
  {
    if ( drawing.read )
      drawing.refill->apply();
    else if ( !drawing.error.isEmpty() )
    {
      missing << drawing.file + QStringLiteral( " (" ) + drawing.error + ')';
      for ( QgsVectorLayer *layer : qAsConst( drawing.layers ) )
        broken << layer->id();
    }
    else
    {
      // Cancelled before its turn: kept as it is stored, read again from the legend.
      notRead << QDir::toNativeSeparators( drawing.file );
      for ( QgsVectorLayer *layer : qAsConst( drawing.layers ) )
        unavailableCopies.insert( layer->id() );
    }
  }
  target->removeMapLayers( broken );
  missing.removeDuplicates();
  notFound.removeDuplicates();
  if ( target == mProject )
  {
    mMissing = notFound + missing;
    mUnavailableCopies = unavailableCopies;
    mNotLoaded = notLoaded;
    if ( !opening.isEmpty() )
    {
      const WebLayersOpening *webOpening = WebLayersOpening::start( mProject, opening );
      connect( webOpening, &WebLayersOpening::layerOpened, this, [this]( const QString &id ) { mNotLoaded.remove( id ); } );
      connect( webOpening, &WebLayersOpening::layerFailed, this,
               []( const QString &, const QString &reason ) { Prompter::instance().information( reason ); } );
    }
  }
  else
  {
    // Layers added from another map come in whole or not at all.
    QStringList gone;
    for ( QgsMapLayer *layer : target->mapLayers() )
      if ( !layer->isValid() || unavailableCopies.contains( layer->id() ) )
        gone << layer->id();
    target->removeMapLayers( gone );
    missing = notFound + missing;
    notFound.clear();
  }
  QStringList messages;
  if ( !notFound.isEmpty() )
    messages << gt( "These map files were not found; their layers are kept, greyed in the legend, and left out of the map "
                    "until they are shown the file's new place (the layer's menu in the legend):" )
                  + QLatin1Char( '\r' ) + notFound.join( QLatin1Char( '\r' ) );
  if ( !missing.isEmpty() )
    messages << gt( "These map files were not found and are left out:" ) + QLatin1Char( '\r' )
                  + missing.join( QLatin1Char( '\r' ) );
  if ( !notRead.isEmpty() )
    messages << gt( "Reading the map was cancelled. These drawings are kept, greyed in the legend, and left out of the "
                    "map until they are read again (the layer's menu in the legend):" )
                  + QLatin1Char( '\r' ) + notRead.join( QLatin1Char( '\r' ) );
  if ( !messages.isEmpty() )
    Prompter::instance().information( messages.join( QStringLiteral( "\r\r" ) ) );
  return true;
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
  return layer ? sourceFile( layer ) : QString();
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
  const QString oldFile = sourceFile( layer );
  const QString newFile = QFileInfo( file ).absoluteFilePath();
  if ( !QFileInfo( newFile ).isFile() )
    throw MapError( gt( "The file does not exist: %1" ).arg( QDir::toNativeSeparators( newFile ) ) );
  QList<QgsMapLayer *> same;
  for ( QgsMapLayer *l : unavailableLayers() )
    if ( sourceFile( l ) == oldFile )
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
      checkVectorFile( newFile, parts.value( QStringLiteral( "layerName" ) ).toString() );
    }
    else if ( l->type() == QgsMapLayerType::RasterLayer )
      readRasterThrough( newFile );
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
        throw MapError( layerError( *l ) );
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
    ok = readProjectInto( file, mProject, &error, relativeTo );
    if ( ok )
    {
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
  // Written beside the old file under another name and put in its place
  // only whole: a failure half-way (a full disk, a crash) leaves the map
  // project that was there. QGIS finds no file to back up as "name~".
  const QString partial = uniquePartialName( path );
  const bool written = mProject->write( partial );
  if ( !written )
  {
    QFile::remove( partial );
    mProject->setFileName( path );
    throw MapError( mProject->error().isEmpty() ? gt( "Can't write the file" ) : mProject->error() );
  }
  bool copies = false;
  for ( QgsMapLayer *layer : mProject->mapLayers() )
    copies = copies || isMemoryCopy( layer );
  try
  {
    if ( copies )
      writeMemorySystems( partial, *mProject );
    if ( !mNotLoaded.isEmpty() )
      writeNotLoadedEntries( partial, *mProject, mNotLoaded );
    std::error_code failed;
    std::filesystem::rename( std::filesystem::u8path( partial.toStdString() ), std::filesystem::u8path( path.toStdString() ),
                             failed );
    if ( failed )
      throw MapError( gt( "Can't write the file" ) + QStringLiteral( " %1: %2" ).arg( path, QString::fromStdString( failed.message() ) ) );
  }
  catch ( ... )
  {
    QFile::remove( partial );
    mProject->setFileName( path );
    throw;
  }
  mProject->setFileName( path );
}

QgsRectangle MapDocument::visibleExtent() const
{
  return mVisibleExtent.isEmpty() ? fullExtent() : mVisibleExtent;
}

QgsRectangle MapDocument::fullExtent() const
{
  QgsRectangle full;
  full.setMinimal();
  const QgsCoordinateReferenceSystem mapCrs = mProject->crs();
  for ( QgsMapLayer *layer : layers() )
  {
    QgsRectangle e = layer->extent();
    if ( e.isNull() )
      continue;
    if ( mapCrs.isValid() && layer->crs().isValid() && layer->crs() != mapCrs )
    {
      try
      {
        e = QgsCoordinateTransform( layer->crs(), mapCrs, mProject ).transformBoundingBox( e );
      }
      catch ( const QgsCsException & )
      {
        continue;
      }
    }
    full.combineExtentWith( e );
  }
  return full.isFinite() && full.width() >= 0 ? full : QgsRectangle();
}

QList<QgsMapLayer *> MapDocument::layers() const
{
  return mProject->layerTreeRoot()->layerOrder();
}

QList<QgsVectorLayer *> MapDocument::vectorLayers() const
{
  QList<QgsVectorLayer *> list;
  for ( QgsMapLayer *layer : layers() )
    if ( QgsVectorLayer *v = qobject_cast<QgsVectorLayer *>( layer ) )
      list << v;
  return list;
}

QgsVectorLayer *MapDocument::vectorLayer( const QString &name ) const
{
  for ( QgsVectorLayer *v : vectorLayers() )
    if ( v->name() == name )
      return v;
  return nullptr;
}

MapDocument::Located MapDocument::locate( const QgsPointXY &point, double tolerance ) const
{
  Located found;
  const QgsCoordinateReferenceSystem mapCrs = mProject->crs();
  const QgsGeometry at = QgsGeometry::fromPointXY( point );
  const QgsRectangle box( point.x() - tolerance, point.y() - tolerance, point.x() + tolerance, point.y() + tolerance );
  for ( QgsVectorLayer *layer : vectorLayers() )
  {
    QgsLayerTreeLayer *node = mProject->layerTreeRoot()->findLayer( layer );
    if ( node && !node->isVisible() )
      continue;
    const bool transform = mapCrs.isValid() && layer->crs().isValid() && layer->crs() != mapCrs;
    try
    {
      QgsCoordinateTransform toMap;
      QgsRectangle rect = box;
      if ( transform )
      {
        toMap = QgsCoordinateTransform( layer->crs(), mapCrs, mProject );
        rect = toMap.transformBoundingBox( box, Qgis::TransformDirection::Reverse );
      }
      QgsFeatureIterator it = layer->getFeatures( QgsFeatureRequest().setFilterRect( rect ) );
      QgsFeature f;
      double best = tolerance;
      while ( it.nextFeature( f ) )
      {
        QgsGeometry g = f.geometry();
        if ( g.isNull() )
          continue;
        if ( transform )
          g.transform( toMap );
        const double d = g.distance( at );
        if ( d >= 0 && d <= best )
        {
          best = d;
          found.layer = layer;
          found.feature = f;
        }
      }
    }
    catch ( const QgsCsException & )
    {
      continue;
    }
    if ( found.isValid() )
      return found;
  }
  return found;
}

} // namespace vermo
