#include "map/DxfLayers.h"

#include "map/AciPalette.h"
#include "base/Translation.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <map>

#include <qgssinglesymbolrenderer.h>
#include <qgssymbollayer.h>
#include <qgscoordinatereferencesystem.h>
#include <qgsfields.h>
#include <qgsfillsymbol.h>
#include <qgslinesymbol.h>
#include <qgsmarkersymbol.h>
#include <qgspallabeling.h>
#include <qgsproperty.h>
#include <qgstextformat.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

namespace vermo {

namespace {

const char *const kSourceProperty = "vermo/dxf/source";
const char *const kKindProperty = "vermo/dxf/kind";
const char *const kDxfLayerProperty = "vermo/dxf/layer";

enum class Kind { Points, Lines, Areas };

const char *kindKey( Kind k )
{
  switch ( k )
  {
    case Kind::Points: return "points";
    case Kind::Lines: return "lines";
    case Kind::Areas: return "areas";
  }
  return "";
}

Kind kindOf( const QgsGeometry &g )
{
  switch ( g.type() )
  {
    case QgsWkbTypes::PointGeometry: return Kind::Points;
    case QgsWkbTypes::PolygonGeometry: return Kind::Areas;
    default: return Kind::Lines;
  }
}

QString kindName( Kind k )
{
  switch ( k )
  {
    case Kind::Points: return gt( "texts and points" );
    case Kind::Lines: return gt( "lines" );
    case Kind::Areas: return gt( "areas" );
  }
  return QString();
}

// No spatial index: building it feature by feature costs several times
// more than the whole read, and a scan of a drawing's features is quick.
QString layerUri( Kind k )
{
  switch ( k )
  {
    case Kind::Points: return QStringLiteral( "Point" );
    case Kind::Lines: return QStringLiteral( "LineString" );
    case Kind::Areas: return QStringLiteral( "Polygon" );
  }
  return QString();
}

QgsFeature featureOf( const DxfEntity &e, const QgsFields &fields )
{
  QgsFeature f( fields );
  f.setGeometry( e.geometry );
  QgsAttributes values;
  values << e.layer << e.subClasses << e.lineType << e.handle << e.text
         << e.color << e.weight << e.label << e.type << e.labelHeight << e.labelAngle;
  f.setAttributes( values );
  return f;
}

// The layer of a drawing's entities of one DXF layer name and one kind, and
// the features read for it that are not in it yet: they go in by the
// thousand, so that the drawing is held once, in the layers.
struct LayerBeingFilled
{
    QgsVectorLayer *layer = nullptr;
    QgsFeatureList pending;

    void flush()
    {
      if ( pending.isEmpty() )
        return;
      layer->dataProvider()->addFeatures( pending, QgsFeatureSink::FastInsert );
      pending.clear();
    }
};

constexpr int kBatch = 1000;

QString colorName( int aci )
{
  const QColor c = AciPalette::color( aci );
  return QStringLiteral( "%1,%2,%3" ).arg( c.red() ).arg( c.green() ).arg( c.blue() );
}

// The symbol of a drawing's layer: its colour is each entity's ACI colour,
// through \a colourExpression ("r,g,b,a"), so the legend shows one entry per
// layer instead of one per colour.
QgsSymbol *symbolFor( QgsWkbTypes::GeometryType type, const QString &colourExpression )
{
  const QgsProperty colour = QgsProperty::fromExpression( colourExpression );
  switch ( type )
  {
    case QgsWkbTypes::PointGeometry:
    {
      QgsMarkerSymbol *s = QgsMarkerSymbol::createSimple( {
        { QStringLiteral( "name" ), QStringLiteral( "circle" ) },
        { QStringLiteral( "color" ), QStringLiteral( "0,0,0" ) },
        { QStringLiteral( "outline_style" ), QStringLiteral( "no" ) },
        { QStringLiteral( "size" ), QStringLiteral( "3" ) } } );
      s->symbolLayer( 0 )->setDataDefinedProperty( QgsSymbolLayer::PropertyFillColor, colour );
      return s;
    }
    case QgsWkbTypes::PolygonGeometry:
    {
      QgsFillSymbol *s = QgsFillSymbol::createSimple( {
        { QStringLiteral( "color" ), QStringLiteral( "0,0,0" ) },
        { QStringLiteral( "outline_color" ), QStringLiteral( "0,0,0" ) },
        { QStringLiteral( "outline_width" ), QStringLiteral( "0.26" ) } } );
      s->symbolLayer( 0 )->setDataDefinedProperty( QgsSymbolLayer::PropertyFillColor, colour );
      s->symbolLayer( 0 )->setDataDefinedProperty( QgsSymbolLayer::PropertyStrokeColor, colour );
      return s;
    }
    default:
    {
      QgsLineSymbol *s = QgsLineSymbol::createSimple( {
        { QStringLiteral( "line_color" ), QStringLiteral( "0,0,0" ) },
        { QStringLiteral( "line_width" ), QStringLiteral( "0.26" ) } } );
      s->symbolLayer( 0 )->setDataDefinedProperty( QgsSymbolLayer::PropertyStrokeColor, colour );
      // Line weights of the drawing are in millimetres, as symbol widths are.
      s->setDataDefinedWidth( QgsProperty::fromExpression(
        QStringLiteral( "CASE WHEN \"%1\" > 0 THEN \"%1\" ELSE 0.26 END" ).arg( DxfLayers::kWeight ) ) );
      return s;
    }
  }
}

} // namespace

QgsFields DxfLayers::fields()
{
  QgsFields f;
  for ( const char *name : { "Layer", "SubClasses", "Linetype", "EntityHandle", "Text" } )
    f.append( QgsField( QString::fromLatin1( name ), QVariant::String, QStringLiteral( "string" ) ) );
  f.append( QgsField( kColor, QVariant::Int, QStringLiteral( "integer" ) ) );
  f.append( QgsField( kWeight, QVariant::Double, QStringLiteral( "double" ) ) );
  f.append( QgsField( kLabel, QVariant::String, QStringLiteral( "string" ) ) );
  f.append( QgsField( kType, QVariant::String, QStringLiteral( "string" ) ) );
  f.append( QgsField( kLabelHeight, QVariant::Double, QStringLiteral( "double" ) ) );
  f.append( QgsField( kLabelAngle, QVariant::Double, QStringLiteral( "double" ) ) );
  return f;
}

std::vector<std::unique_ptr<QgsVectorLayer>> DxfLayers::create( const QString &path, const QString &name, Progress *progress,
                                                                 const DxfReader &reader )
{
  Q_UNUSED( name )
  const QString absolute = QFileInfo( path ).absoluteFilePath();
  const QgsFields fieldList = fields();
  // By DXF layer name, then texts above lines above areas, as a drawing is read.
  std::map<std::pair<QString, int>, std::unique_ptr<QgsVectorLayer>> made;
  std::map<std::pair<QString, int>, LayerBeingFilled> filling;
  reader.read( path, [&]( DxfEntity &&e ) {
    const std::pair<QString, int> key( e.layer, int( kindOf( e.geometry ) ) );
    LayerBeingFilled &target = filling[key];
    if ( !target.layer )
    {
      const Kind kind = Kind( key.second );
      QgsVectorLayer::LayerOptions options;
      options.skipCrsValidation = true;
      auto layer = std::make_unique<QgsVectorLayer>( layerUri( kind ), e.layer, QStringLiteral( "memory" ), options );
      // A drawing carries no coordinate system; keep it so rather than take
      // QGIS's default for new layers.
      layer->setCrs( QgsCoordinateReferenceSystem() );
      layer->dataProvider()->addAttributes( fieldList.toList() );
      layer->updateFields();
      layer->setCustomProperty( kSourceProperty, absolute );
      layer->setCustomProperty( kKindProperty, QString::fromLatin1( kindKey( kind ) ) );
      layer->setCustomProperty( kDxfLayerProperty, e.layer );
      target.layer = layer.get();
      made[key] = std::move( layer );
    }
    target.pending << featureOf( e, fieldList );
    if ( target.pending.size() >= kBatch )
      target.flush();
  }, progress );

  std::vector<std::unique_ptr<QgsVectorLayer>> layers;
  if ( made.empty() )
  {
    // An empty drawing is an empty layer, not an error.
    QgsVectorLayer::LayerOptions options;
    options.skipCrsValidation = true;
    auto layer = std::make_unique<QgsVectorLayer>( layerUri( Kind::Lines ), name, QStringLiteral( "memory" ), options );
    layer->setCrs( QgsCoordinateReferenceSystem() );
    layer->dataProvider()->addAttributes( fieldList.toList() );
    layer->updateFields();
    layer->setCustomProperty( kSourceProperty, absolute );
    layer->setCustomProperty( kKindProperty, QString::fromLatin1( kindKey( Kind::Lines ) ) );
    applyStyle( layer.get() );
    layers.push_back( std::move( layer ) );
    return layers;
  }
  QMap<QString, int> kindsOfName;
  for ( const auto &entry : made )
    ++kindsOfName[entry.first.first];
  for ( auto &entry : made )
  {
    filling[entry.first].flush();
    QgsVectorLayer *layer = entry.second.get();
    // A DXF layer with several kinds of entities gets a group of its own
    // in the legend, with one layer per kind in it.
    if ( kindsOfName.value( entry.first.first ) > 1 )
      layer->setName( entry.first.first + QStringLiteral( " - " ) + kindName( Kind( entry.first.second ) ) );
    layer->updateExtents();
    applyStyle( layer );
    layers.push_back( std::move( entry.second ) );
  }
  return layers;
}

QString DxfLayers::dxfLayerName( const QgsMapLayer *layer )
{
  return layer ? layer->customProperty( kDxfLayerProperty ).toString() : QString();
}

void DxfLayers::refill( const QString &path, const QList<QgsVectorLayer *> &layers, Progress *progress,
                        const DxfReader &reader )
{
  Refill refill( layers );
  refill.read( path, progress, reader );
  refill.apply();
}

DxfLayers::Refill::Refill( const QList<QgsVectorLayer *> &layers )
{
  // The layers of a map saved before the legend showed DXF layer names
  // take every entity of their kind.
  for ( QgsVectorLayer *layer : layers )
  {
    if ( !layer || !layer->dataProvider() )
      continue;
    const QString key = layer->customProperty( kKindProperty ).toString();
    Kind kind = Kind::Lines;
    for ( Kind k : { Kind::Points, Kind::Lines, Kind::Areas } )
      if ( key == QLatin1String( kindKey( k ) ) )
        kind = k;
    const int index = static_cast<int>( mTargets.size() );
    mTargets.push_back( Target { layer, layer->dataProvider()->fields(), {} } );
    if ( layer->customProperty( kDxfLayerProperty ).isValid() )
      mByKey.insert( qMakePair( dxfLayerName( layer ), int( kind ) ), index );
    else
      mByKind.insert( int( kind ), index );
  }
}

void DxfLayers::Refill::read( const QString &path, Progress *progress, const DxfReader &reader )
{
  for ( Target &target : mTargets )
    target.features.clear();
  try
  {
    reader.read( path, [&]( DxfEntity &&e ) {
      const int kind = int( kindOf( e.geometry ) );
      const int index = mByKey.value( qMakePair( e.layer, kind ), mByKind.value( kind, -1 ) );
      if ( index < 0 )
        return; // a DXF layer added to the drawing since the map was saved
      Target &target = mTargets[static_cast<size_t>( index )];
      target.features << featureOf( e, target.fields );
    }, progress );
  }
  catch ( ... )
  {
    // Nothing half read stays.
    for ( Target &target : mTargets )
      target.features.clear();
    throw;
  }
}

void DxfLayers::Refill::apply()
{
  for ( Target &target : mTargets )
  {
    QgsVectorDataProvider *provider = target.layer->dataProvider();
    provider->truncate();
    // In batches, each freed once the layer holds it: the drawing is held once.
    while ( !target.features.isEmpty() )
    {
      const int n = std::min( kBatch, target.features.size() );
      QgsFeatureList batch = target.features.mid( target.features.size() - n );
      target.features.erase( target.features.end() - n, target.features.end() );
      provider->addFeatures( batch, QgsFeatureSink::FastInsert );
    }
    target.layer->updateExtents();
    target.layer->triggerRepaint();
  }
}

bool DxfLayers::isDxfLayer( const QgsMapLayer *layer )
{
  return layer && !layer->customProperty( kSourceProperty ).toString().isEmpty();
}

QString DxfLayers::sourcePath( const QgsMapLayer *layer )
{
  return layer ? layer->customProperty( kSourceProperty ).toString() : QString();
}

QString DxfLayers::title( const QgsMapLayer *layer )
{
  if ( !isDxfLayer( layer ) )
    return layer ? layer->name() : QString();
  return QFileInfo( sourcePath( layer ) ).fileName() + QStringLiteral( " / " ) + layer->name();
}

void DxfLayers::setSourcePath( QgsMapLayer *layer, const QString &path )
{
  layer->setCustomProperty( kSourceProperty, path );
}

void DxfLayers::applyStyle( QgsVectorLayer *layer )
{
  const int colorIndex = layer->fields().lookupField( kColor );
  const QSet<QVariant> values = layer->uniqueValues( colorIndex );
  QList<int> colors;
  for ( const QVariant &v : values )
    colors << v.toInt();
  std::sort( colors.begin(), colors.end() );

  QString colorCase = QStringLiteral( "CASE" );
  for ( int aci : qAsConst( colors ) )
    colorCase += QStringLiteral( " WHEN \"%1\" = %2 THEN '%3'" ).arg( kColor ).arg( aci ).arg( colorName( aci ) );
  colorCase += QStringLiteral( " ELSE '0,0,0' END" );

  const QgsWkbTypes::GeometryType type = layer->geometryType();
  // A text shows as its label only; its anchor gets an invisible marker
  // so that the label is still placed.
  const QString symbolColour = type == QgsWkbTypes::PointGeometry
                                 ? QStringLiteral( "CASE WHEN \"%1\" = 'TEXT' THEN '0,0,0,0' ELSE %2 END" ).arg( kType, colorCase )
                                 : colorCase;
  layer->setRenderer( new QgsSingleSymbolRenderer( symbolFor( type, symbolColour ) ) );

  if ( type != QgsWkbTypes::PointGeometry )
  {
    layer->setLabelsEnabled( false );
    return;
  }

  QgsPalLayerSettings settings;
  settings.fieldName = QString::fromLatin1( kLabel );
  settings.placement = QgsPalLayerSettings::OverPoint;
  settings.quadOffset = QgsPalLayerSettings::QuadrantAboveRight;
  settings.displayAll = true;
  QgsTextFormat format;
  format.setSize( 1 );
  format.setSizeUnit( QgsUnitTypes::RenderMapUnits );
  format.setColor( Qt::black );
  settings.setFormat( format );

  QgsPropertyCollection &dd = settings.dataDefinedProperties();
  dd.setProperty( QgsPalLayerSettings::Size, QgsProperty::fromField( kLabelHeight ) );
  // DXF angles run counter-clockwise, label rotation clockwise.
  dd.setProperty( QgsPalLayerSettings::LabelRotation,
                  QgsProperty::fromExpression( QStringLiteral( "360 - \"%1\"" ).arg( kLabelAngle ) ) );
  if ( !colors.isEmpty() )
    dd.setProperty( QgsPalLayerSettings::Color, QgsProperty::fromExpression( colorCase ) );
  layer->setLabeling( new QgsVectorLayerSimpleLabeling( settings ) );
  layer->setLabelsEnabled( true );
}

} // namespace vermo
