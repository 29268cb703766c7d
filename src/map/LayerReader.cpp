#include "map/LayerReader.h"

#include "map/CollectionLayers.h"
#include "map/DxfLayers.h"
#include "base/GdalErrorCapture.h"
#include "map/GdalHandles.h"
#include "map/LayerFileTypes.h"
#include "map/MapError.h"
#include "base/Progress.h"
#include "base/Translation.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gdal.h>
#include <ogr_api.h>

#include <qgsmarkersymbol.h>
#include <qgsrasterlayer.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <memory>
#include <vector>

namespace vermo {

namespace {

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

} // namespace

// Every layer of a vector file (or the one named \a layerName) read through.
void LayerReader::checkVectorFile( const QString &file, const QString &layerName, Progress *progress )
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
void LayerReader::readRasterThrough( const QString &file, Progress *progress )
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
QString LayerReader::layerError( const QgsMapLayer &layer )
{
  const QString summary = GdalErrorCapture::userText( layer.error().summary() );
  return summary.isEmpty() ? gt( "Unknown file format" ) : summary;
}

// Layers whose features were read into memory from a file: drawings, and
// layers split by kind of geometry.
bool LayerReader::isMemoryCopy( const QgsMapLayer *layer )
{
  return DxfLayers::isDxfLayer( layer ) || CollectionLayers::isCollectionLayer( layer );
}

// The file behind a layer's data source ("a.shp|layername=a" gives "a.shp").
QString LayerReader::sourceFile( const QgsMapLayer *layer )
{
  if ( DxfLayers::isDxfLayer( layer ) )
    return DxfLayers::sourcePath( layer );
  if ( CollectionLayers::isCollectionLayer( layer ) )
    return CollectionLayers::sourcePath( layer );
  return layer->source().section( '|', 0, 0 );
}

QList<QgsMapLayer *> LayerReader::read( const QString &path, const DxfReader &dxfReader, Progress *progress )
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
      return readVector( file, section, progress );
  }
  return layers;
}

QList<QgsMapLayer *> LayerReader::readVector( const QString &file, const QString &section, Progress *progress )
{
  const QFileInfo info( file );
  const QString name = info.fileName();
  QList<QgsMapLayer *> layers;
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

} // namespace vermo
