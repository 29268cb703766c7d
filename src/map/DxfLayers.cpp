#include "map/DxfLayers.h"

#include "map/AciPalette.h"
#include "base/Translation.h"

#include <QFileInfo>
#include <QSet>

#include <qgscategorizedsymbolrenderer.h>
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

QgsFeatureList features( const QVector<DxfEntity> &entities, Kind kind, const QgsFields &fields )
{
  QgsFeatureList list;
  for ( const DxfEntity &e : entities )
  {
    if ( kindOf( e.geometry ) != kind )
      continue;
    QgsFeature f( fields );
    f.setGeometry( e.geometry );
    QgsAttributes values;
    values << e.layer << e.subClasses << e.lineType << e.handle << e.text
           << e.color << e.weight << e.label << e.type << e.labelHeight << e.labelAngle;
    f.setAttributes( values );
    list << f;
  }
  return list;
}

QString colorName( int aci )
{
  const QColor c = AciPalette::color( aci );
  return QStringLiteral( "%1,%2,%3" ).arg( c.red() ).arg( c.green() ).arg( c.blue() );
}

QgsSymbol *symbolFor( QgsWkbTypes::GeometryType type, const QColor &color, bool visible )
{
  const QString rgb = QStringLiteral( "%1,%2,%3,%4" ).arg( color.red() ).arg( color.green() ).arg( color.blue() ).arg( visible ? 255 : 0 );
  switch ( type )
  {
    case QgsWkbTypes::PointGeometry:
    {
      QgsMarkerSymbol *s = QgsMarkerSymbol::createSimple( {
        { QStringLiteral( "name" ), QStringLiteral( "circle" ) },
        { QStringLiteral( "color" ), rgb },
        { QStringLiteral( "outline_style" ), QStringLiteral( "no" ) },
        { QStringLiteral( "size" ), QStringLiteral( "3" ) } } );
      return s;
    }
    case QgsWkbTypes::PolygonGeometry:
      return QgsFillSymbol::createSimple( {
        { QStringLiteral( "color" ), rgb },
        { QStringLiteral( "outline_color" ), rgb },
        { QStringLiteral( "outline_width" ), QStringLiteral( "0.26" ) } } );
    default:
    {
      QgsLineSymbol *s = QgsLineSymbol::createSimple( {
        { QStringLiteral( "line_color" ), rgb },
        { QStringLiteral( "line_width" ), QStringLiteral( "0.26" ) } } );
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

std::vector<std::unique_ptr<QgsVectorLayer>> DxfLayers::create( const QString &path, const QString &name )
{
  const QVector<DxfEntity> entities = DxfReader::read( path );
  QSet<int> present;
  for ( const DxfEntity &e : entities )
    present.insert( int( kindOf( e.geometry ) ) );
  if ( present.isEmpty() )
    present.insert( int( Kind::Lines ) ); // an empty drawing is an empty layer, not an error

  const QString absolute = QFileInfo( path ).absoluteFilePath();
  std::vector<std::unique_ptr<QgsVectorLayer>> layers;
  // Areas at the bottom, texts on top, as a drawing is read.
  for ( Kind kind : { Kind::Points, Kind::Lines, Kind::Areas } )
  {
    if ( !present.contains( int( kind ) ) )
      continue;
    QgsVectorLayer::LayerOptions options;
    options.skipCrsValidation = true;
    auto layer = std::make_unique<QgsVectorLayer>( layerUri( kind ), name + QStringLiteral( " - " ) + kindName( kind ),
                                                   QStringLiteral( "memory" ), options );
    // A drawing carries no coordinate system; keep it so rather than take
    // QGIS's default for new layers.
    layer->setCrs( QgsCoordinateReferenceSystem() );
    layer->dataProvider()->addAttributes( fields().toList() );
    layer->updateFields();
    layer->setCustomProperty( kSourceProperty, absolute );
    layer->setCustomProperty( kKindProperty, QString::fromLatin1( kindKey( kind ) ) );
    QgsFeatureList list = features( entities, kind, layer->fields() );
    layer->dataProvider()->addFeatures( list );
    layer->updateExtents();
    applyStyle( layer.get() );
    layers.push_back( std::move( layer ) );
  }
  return layers;
}

bool DxfLayers::isDxfLayer( const QgsMapLayer *layer )
{
  return layer && !layer->customProperty( kSourceProperty ).toString().isEmpty();
}

QString DxfLayers::sourcePath( const QgsMapLayer *layer )
{
  return layer ? layer->customProperty( kSourceProperty ).toString() : QString();
}

void DxfLayers::refill( QgsVectorLayer *layer, const QVector<DxfEntity> &entities )
{
  if ( !layer || !layer->dataProvider() )
    return;
  const QString key = layer->customProperty( kKindProperty ).toString();
  Kind kind = Kind::Lines;
  for ( Kind k : { Kind::Points, Kind::Lines, Kind::Areas } )
    if ( key == QLatin1String( kindKey( k ) ) )
      kind = k;
  layer->dataProvider()->truncate();
  QgsFeatureList list = features( entities, kind, layer->dataProvider()->fields() );
  layer->dataProvider()->addFeatures( list );
  layer->updateExtents();
  layer->triggerRepaint();
}

void DxfLayers::applyStyle( QgsVectorLayer *layer )
{
  const int colorIndex = layer->fields().lookupField( kColor );
  const QSet<QVariant> values = layer->uniqueValues( colorIndex );
  QList<int> colors;
  for ( const QVariant &v : values )
    colors << v.toInt();
  std::sort( colors.begin(), colors.end() );

  const QgsWkbTypes::GeometryType type = layer->geometryType();
  QgsCategoryList categories;
  for ( int aci : qAsConst( colors ) )
    categories << QgsRendererCategory( aci, symbolFor( type, AciPalette::color( aci ), true ), QString::number( aci ) );

  QString classAttribute = QString::fromLatin1( kColor );
  if ( type == QgsWkbTypes::PointGeometry )
  {
    // A text shows as its label only; its anchor gets an invisible marker
    // so that the label is still placed.
    classAttribute = QStringLiteral( "CASE WHEN \"%1\" = 'TEXT' THEN -1 ELSE \"%2\" END" ).arg( kType, kColor );
    categories << QgsRendererCategory( -1, symbolFor( type, Qt::black, false ), QStringLiteral( "TEXT" ) );
  }
  layer->setRenderer( new QgsCategorizedSymbolRenderer( classAttribute, categories ) );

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

  QString colorCase = QStringLiteral( "CASE" );
  for ( int aci : qAsConst( colors ) )
    colorCase += QStringLiteral( " WHEN \"%1\" = %2 THEN '%3'" ).arg( kColor ).arg( aci ).arg( colorName( aci ) );
  colorCase += QStringLiteral( " ELSE '0,0,0' END" );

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
