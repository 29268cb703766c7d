#include "export/VectorExport.h"

#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "base/Translation.h"

#include <qgscoordinatetransform.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgsgeometrycollection.h>
#include <qgslayertree.h>
#include <qgslinestring.h>
#include <qgspolygon.h>
#include <qgsproject.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
#include <qgssinglesymbolrenderer.h>
#include <qgssymbol.h>
#include <qgssymbollayer.h>
#include <qgsvectorlayer.h>
#include <qgsfeedback.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <memory_resource>
#include <unordered_set>
#include <vector>

namespace vermo {

namespace {

// Coordinates at or beyond this are the map platform's "no value".
constexpr double kNoValue = 1e20;

// One edge of the current layer as written: both converted ends.
struct SegmentKey
{
    double x1, y1, x2, y2;
    bool operator==( const SegmentKey &o ) const
    {
      return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

struct SegmentKeyHash
{
    size_t operator()( const SegmentKey &k ) const noexcept
    {
      // One hash over the four values' bytes; -0.0 and +0.0 compare equal,
      // so each value is normalised first.
      const double values[4] = { k.x1 + 0.0, k.y1 + 0.0, k.x2 + 0.0, k.y2 + 0.0 };
      return std::hash<std::string_view>()( std::string_view( reinterpret_cast<const char *>( values ), sizeof( values ) ) );
    }
};

/**
 * The edges written for one layer. A layer can hold millions of edges: the
 * set's nodes come from one growing buffer that is let go with the layer
 * (bench_export_vectors, 1,000,000 edges: the export takes 0.1 × the bare
 * insert less than with a node allocated at a time; the bound is 1.5 ×).
 */
struct EdgeSet
{
    std::pmr::monotonic_buffer_resource memory;
    std::pmr::unordered_set<SegmentKey, SegmentKeyHash> edges { &memory };
};

// An edge and its reverse are the same edge: the set keeps each with its
// lower end (by the four values in order) first.
SegmentKey canonical( double x1, double y1, double x2, double y2 )
{
  if ( x2 < x1 || ( x2 == x1 && y2 < y1 ) )
    return SegmentKey { x2, y2, x1, y1 };
  return SegmentKey { x1, y1, x2, y2 };
}

int fieldIndex( const QgsFields &fields, const char *name )
{
  const QString wanted = QString::fromLatin1( name );
  for ( int i = 0; i < fields.count(); ++i )
    if ( fields.at( i ).name().compare( wanted, Qt::CaseInsensitive ) == 0 )
      return i;
  return -1;
}

/**
 * A DXF attribute read as a number. NULL and empty text mean the entity does
 * not carry the attribute (none); text that is no number is an error naming
 * the layer and the field.
 */
std::optional<double> numberOf( const QVariant &value, const QString &layer, const char *field )
{
  if ( value.isNull() || !value.isValid() )
    return std::nullopt;
  bool ok = false;
  double d = 0;
  if ( value.type() == QVariant::String )
  {
    QString text = value.toString().trimmed();
    if ( text.isEmpty() )
      return std::nullopt;
    d = text.toDouble( &ok );
    if ( !ok )
      d = text.replace( QLatin1Char( ',' ), QLatin1Char( '.' ) ).toDouble( &ok );
  }
  else
  {
    d = value.toDouble( &ok );
  }
  if ( !ok || !std::isfinite( d ) )
    throw std::runtime_error( gt( "Layer %1, field %2: \"%3\" is not a number" )
                                .arg( layer, QString::fromLatin1( field ), value.toString() )
                                .toStdString() );
  return d;
}

std::optional<int> integerOf( const QVariant &value, const QString &layer, const char *field )
{
  const std::optional<double> d = numberOf( value, layer, field );
  if ( !d )
    return std::nullopt;
  // Ties to even, as the original variant conversion rounds.
  const double r = std::nearbyint( *d );
  if ( r < -2147483648.0 || r > 2147483647.0 )
    throw std::runtime_error( gt( "Layer %1, field %2: \"%3\" is not a number" )
                                .arg( layer, QString::fromLatin1( field ), value.toString() )
                                .toStdString() );
  return static_cast<int>( r );
}

Rgb toRgb( const QColor &c )
{
  return Rgb { c.red(), c.green(), c.blue() };
}

// The colour of a feature's symbol as the device draws the feature: the
// outline of a polygon, the line of a line, the marker of anything else.
Rgb symbolColour( const QgsSymbol *symbol, QgsWkbTypes::GeometryType type )
{
  if ( !symbol )
    return Rgb {};
  if ( type == QgsWkbTypes::PolygonGeometry && symbol->type() == Qgis::SymbolType::Fill && symbol->symbolLayerCount() > 0 )
  {
    const QgsSymbolLayer *sl = symbol->symbolLayer( 0 );
    if ( sl->type() == Qgis::SymbolType::Line )
      return toRgb( sl->color() );
    const QColor stroke = sl->strokeColor();
    if ( stroke.isValid() )
      return toRgb( stroke );
  }
  return toRgb( symbol->color() );
}

// The layer's renderer asked for the symbol of each feature; a single-symbol
// renderer is asked once.
class FeatureSymbols
{
  public:
    FeatureSymbols( const VectorSnapshot::Layer &layer, const VectorSnapshot &map )
    {
      if ( !layer.renderer )
        return;
      if ( const auto *single = dynamic_cast<const QgsSingleSymbolRenderer *>( layer.renderer.get() ) )
      {
        mSingle = single->symbol();
        return;
      }
      // The snapshot's copy is shared: a renderer is started on a copy of it.
      mRenderer.reset( layer.renderer->clone() );
      // A render context is costly to build (it loads the ellipsoids): only a
      // renderer that chooses a symbol per feature gets one.
      mContext = std::make_unique<QgsRenderContext>();
      mContext->expressionContext() << QgsExpressionContextUtils::globalScope();
      if ( map.projectScope )
        mContext->expressionContext() << new QgsExpressionContextScope( *map.projectScope );
      if ( layer.scope )
        mContext->expressionContext() << new QgsExpressionContextScope( *layer.scope );
      mRenderer->startRender( *mContext, layer.fields );
    }

    ~FeatureSymbols()
    {
      if ( mRenderer )
        mRenderer->stopRender( *mContext );
    }

    //! Field names the renderer reads to choose a symbol (none for a single symbol).
    QSet<QString> usedAttributes() { return mRenderer ? mRenderer->usedAttributes( *mContext ) : QSet<QString>(); }

    Rgb colour( const QgsFeature &f, QgsWkbTypes::GeometryType type )
    {
      if ( !mRenderer )
        return symbolColour( mSingle, type );
      mContext->expressionContext().setFeature( f );
      return symbolColour( mRenderer->originalSymbolForFeature( f, *mContext ), type );
    }

  private:
    const QgsSymbol *mSingle = nullptr;
    std::unique_ptr<QgsFeatureRenderer> mRenderer;
    std::unique_ptr<QgsRenderContext> mContext;
};

} // namespace

struct VectorExport::Impl
{
    Impl( SqliteDb &db, Position position )
      : insertLine( db.prepare( "INSERT INTO lines VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" ) )
      , insertText( db.prepare( "INSERT INTO txt VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" ) )
      , position( std::move( position ) )
    {
    }

    // The vertices of one part, converted in one call.
    void convert( const std::vector<QgsPointXY> &points )
    {
      const size_t n = points.size();
      norths.resize( n );
      easts.resize( n );
      lats.resize( n );
      lons.resize( n );
      for ( size_t i = 0; i < n; ++i )
      {
        norths[i] = points[i].y();
        easts[i] = points[i].x();
      }
      position( n, norths.data(), easts.data(), lats.data(), lons.data() );
    }

    void bindCoordinate( SqliteStatement &st, int index, double value )
    {
      if ( value >= kNoValue )
        st.bindNull( index );
      else
        st.bind( index, value );
    }

    SqliteStatement insertLine;
    SqliteStatement insertText;
    Position position;
    std::unique_ptr<EdgeSet> segments;
    std::vector<double> norths, easts, lats, lons;
    int ord = 0;
    // The vertices of the part being walked, and how its feature is drawn.
    std::vector<QgsPointXY> vertices;
    Rgb colour;
    int width = 1;

    void addVertex( double x, double y )
    {
      if ( !vertices.empty() && vertices.back().x() == x && vertices.back().y() == y )
        return;
      vertices.emplace_back( x, y );
    }
};

VectorExport::VectorExport( SqliteDb &db, Position position )
  : d( std::make_unique<Impl>( db, std::move( position ) ) )
{
}

VectorExport::~VectorExport() = default;

int VectorExport::zoomForLength( double length )
{
  if ( length >= 128 )
    return 0;
  double limit = 64;
  for ( int zoom = 10; zoom < 19; ++zoom, limit /= 2 )
    if ( length >= limit )
      return zoom;
  return 19;
}

void VectorExport::exportVectors( const QgsProject &project, const std::function<void( const QString & )> &layerStarted )
{
  exportVectors( VectorSnapshot::of( project ), layerStarted );
}

void VectorExport::exportVectors( const VectorSnapshot &map, const std::function<void( const QString & )> &layerStarted,
                                   QgsFeedback *feedback )
{
  int ord = 0;
  for ( const VectorSnapshot::Layer &layer : map.layers )
  {
    if ( feedback && feedback->isCanceled() )
      break;
    ++ord;
    if ( layerStarted )
      layerStarted( gt( "Exporting layer: " ) + layer.name );
    exportLayer( layer, ord, map, feedback );
  }
  d->segments.reset();
}

namespace {

} // namespace

// Where a layer keeps what a drawing gives its features (-1 for a field it
// doesn't have); only a layer with labels and kinds has texts.
struct VectorExport::DxfFields
{
    explicit DxfFields( const QgsFields &fields )
      : colour( fieldIndex( fields, "dxf_color" ) )
      , weight( fieldIndex( fields, "dxf_weight" ) )
      , label( fieldIndex( fields, "dxf_label" ) )
      , type( fieldIndex( fields, "dxf_type" ) )
      , height( fieldIndex( fields, "dxf_label_height" ) )
      , angle( fieldIndex( fields, "dxf_label_angle" ) )
    {}
    bool hasTexts() const { return label >= 0 && type >= 0; }
    //! The fields of these the layer has.
    QgsAttributeList present() const
    {
      QgsAttributeList attributes;
      for ( int i : { colour, weight, label, type, height, angle } )
        if ( i >= 0 )
          attributes << i;
      return attributes;
    }

    int colour, weight, label, type, height, angle;
};

namespace {

// Only the attributes that are read: the DXF fields and what the renderer needs.
QgsFeatureRequest requestFor( const QgsFields &fields, QgsAttributeList attributes, const QSet<QString> &rendererFields,
                              QgsFeedback *feedback )
{
  QgsFeatureRequest request;
  if ( !rendererFields.contains( QgsFeatureRequest::ALL_ATTRIBUTES ) )
  {
    for ( const QString &name : rendererFields )
    {
      const int i = fields.lookupField( name );
      if ( i >= 0 && !attributes.contains( i ) )
        attributes << i;
    }
    request.setSubsetOfAttributes( attributes );
  }
  if ( feedback )
    request.setFeedback( feedback );
  return request;
}

} // namespace

void VectorExport::exportLayer( const VectorSnapshot::Layer &layer, int ord, const VectorSnapshot &map,
                                QgsFeedback *feedback )
{
  d->ord = ord;
  d->segments = std::make_unique<EdgeSet>();
  ++mStats.layers;

  const DxfFields dxf( layer.fields );
  QgsCoordinateTransform toMap;
  if ( layer.crs.isValid() && map.crs.isValid() && layer.crs != map.crs )
    toMap = QgsCoordinateTransform( layer.crs, map.crs, map.transformContext );

  FeatureSymbols symbols( layer, map );
  // Room for about eight edges a feature (a parcel's ring, a few lines of
  // a drawing), so that the set seldom grows during the layer: growing it
  // rehashes every edge so far (bench_export_vectors, ten edges a feature:
  // 1.41-1.47 × the bare insert, against 1.45-1.53 × with room for four).
  // A layer of single points has no edge.
  if ( QgsWkbTypes::flatType( layer.wkbType ) != QgsWkbTypes::Point )
    d->segments->edges.reserve( static_cast<size_t>( std::max<long long>( 0, layer.featureCount ) ) * 8 );

  // Edges and texts in one read of the layer: lines and txt are separate
  // tables, so each gets its rows in the same order either way.
  QgsFeatureIterator it = layer.source->getFeatures( requestFor( layer.fields, dxf.present(), symbols.usedAttributes(), feedback ) );
  QgsFeature f;
  // Cancel is looked at between features: a large layer stops within one.
  while ( !( feedback && feedback->isCanceled() ) && it.nextFeature( f ) )
  {
    if ( !f.hasGeometry() )
      continue;
    QgsGeometry g = f.geometry();
    if ( toMap.isValid() )
      g.transform( toMap );
    if ( QgsWkbTypes::isCurvedType( g.wkbType() ) )
      g = QgsGeometry( g.constGet()->segmentize() );
    const QgsAbstractGeometry *geom = g.constGet();

    std::optional<Rgb> colour;
    if ( dxf.colour >= 0 )
    {
      if ( const std::optional<int> index = integerOf( f.attribute( dxf.colour ), layer.name, "DXF_COLOR" ) )
        colour = aciDeviceColour( *index );
    }
    if ( !colour )
      colour = symbols.colour( f, QgsWkbTypes::geometryType( geom->wkbType() ) );
    int width = 1;
    if ( dxf.weight >= 0 )
    {
      if ( const std::optional<int> w = integerOf( f.attribute( dxf.weight ), layer.name, "DXF_WEIGHT" ) )
        width = std::max( 1, *w );
    }
    d->colour = *colour;
    d->width = width;
    walkEdges( geom );

    if ( dxf.hasTexts() && QgsWkbTypes::flatType( geom->wkbType() ) == QgsWkbTypes::Point
         && f.attribute( dxf.type ).toString() == QLatin1String( "TEXT" ) )
      exportText( f, *static_cast<const QgsPoint *>( geom ), layer.name, dxf );
  }
}

void VectorExport::walkEdges( const QgsAbstractGeometry *part )
{
  if ( const auto *poly = dynamic_cast<const QgsCurvePolygon *>( part ) )
  {
    addCurve( poly->exteriorRing(), true );
    for ( int r = 0; r < poly->numInteriorRings(); ++r )
      addCurve( poly->interiorRing( r ), true );
  }
  else if ( const auto *curve = dynamic_cast<const QgsCurve *>( part ) )
  {
    addCurve( curve, false );
  }
  else if ( QgsWkbTypes::flatType( part->wkbType() ) == QgsWkbTypes::MultiPoint )
  {
    // A multipoint is one part whose vertices are joined like a line's.
    const auto *points = static_cast<const QgsGeometryCollection *>( part );
    d->vertices.clear();
    for ( int i = 0; i < points->numGeometries(); ++i )
    {
      const auto *p = static_cast<const QgsPoint *>( points->geometryN( i ) );
      d->addVertex( p->x(), p->y() );
    }
    emitPart( false );
  }
  else if ( const auto *collection = dynamic_cast<const QgsGeometryCollection *>( part ) )
  {
    for ( int i = 0; i < collection->numGeometries(); ++i )
      walkEdges( collection->geometryN( i ) );
  }
  // A single point has one vertex and no edge.
}

void VectorExport::addCurve( const QgsCurve *curve, bool ring )
{
  d->vertices.clear();
  if ( const auto *ls = dynamic_cast<const QgsLineString *>( curve ) )
  {
    const double *xs = ls->xData();
    const double *ys = ls->yData();
    const int n = ls->numPoints();
    for ( int i = 0; i < n; ++i )
      d->addVertex( xs[i], ys[i] );
  }
  else if ( curve )
  {
    std::unique_ptr<QgsLineString> line( curve->curveToLine() );
    for ( int i = 0; i < line->numPoints(); ++i )
      d->addVertex( line->xAt( i ), line->yAt( i ) );
  }
  emitPart( ring );
}

void VectorExport::emitPart( bool ring )
{
  std::vector<QgsPointXY> &verts = d->vertices;
  if ( ring && verts.size() > 2 )
    verts.pop_back(); // the ring's repeated first vertex
  const size_t k = verts.size();
  if ( k < 2 )
    return;
  d->convert( verts );
  const std::vector<double> &lat = d->lats, &lon = d->lons;
  for ( size_t i = 0; i + 1 < k; ++i )
  {
    emitSegment( verts[i], verts[i + 1], lat[i], lon[i], lat[i + 1], lon[i + 1] );
    if ( ring && i == k - 2 )
      emitSegment( verts[0], verts[k - 1], lat[0], lon[0], lat[k - 1], lon[k - 1] );
  }
}

void VectorExport::exportText( const QgsFeature &f, const QgsPoint &anchor, const QString &layerName,
                               const DxfFields &dxf )
{
  Rgb textColour;
  if ( dxf.colour >= 0 )
  {
    if ( const std::optional<int> index = integerOf( f.attribute( dxf.colour ), layerName, "DXF_COLOR" ) )
      textColour = aciDeviceColour( *index ).value_or( Rgb {} );
  }
  const double north = anchor.y(), east = anchor.x();
  double lat = -1, lon = -1;
  d->position( 1, &north, &east, &lat, &lon );
  const QString text = f.attribute( dxf.label ).isNull() ? QString() : f.attribute( dxf.label ).toString();
  double h = 0;
  if ( dxf.height >= 0 )
    h = numberOf( f.attribute( dxf.height ), layerName, "DXF_LABEL_HEIGHT" ).value_or( 0.0 );
  if ( h == 0 )
    return;
  double angle = 0;
  if ( dxf.angle >= 0 )
    angle = 0.0 - numberOf( f.attribute( dxf.angle ), layerName, "DXF_LABEL_ANGLE" ).value_or( 0.0 ); // no -0.0
  if ( text.isEmpty() )
    return;

  SqliteStatement &st = d->insertText;
  st.bindNull( 1 );
  d->bindCoordinate( st, 2, lat );
  d->bindCoordinate( st, 3, lon );
  d->bindCoordinate( st, 4, h );
  st.bind( 5, text );
  st.bind( 6, textColour.r );
  st.bind( 7, textColour.g );
  st.bind( 8, textColour.b );
  d->bindCoordinate( st, 9, angle );
  st.bind( 10, 1 );
  st.run();
  ++mStats.labels;
}

void VectorExport::emitSegment( const QgsPointXY &p1, const QgsPointXY &p2, double lat1, double lon1, double lat2,
                                double lon2 )
{
  double length = std::sqrt( ( p1.y() - p2.y() ) * ( p1.y() - p2.y() ) + ( p1.x() - p2.x() ) * ( p1.x() - p2.x() ) );
  if ( p1.x() == kNoValue || p1.y() == kNoValue || p2.x() == kNoValue || p2.y() == kNoValue )
    length = 0;

  const SegmentKey key { lat1, lon1, lat2, lon2 };
  const SegmentKey edge = canonical( key.x1, key.y1, key.x2, key.y2 );

  // Written already for this layer, in either direction?
  if ( !d->segments->edges.insert( edge ).second )
  {
    ++mStats.skipped;
    return;
  }
  SqliteStatement &st = d->insertLine;
  st.bindNull( 1 ); // the id is the table's to give
  d->bindCoordinate( st, 2, key.x1 );
  d->bindCoordinate( st, 3, key.y1 );
  d->bindCoordinate( st, 4, key.x2 );
  d->bindCoordinate( st, 5, key.y2 );
  st.bind( 6, d->colour.r );
  st.bind( 7, d->colour.g );
  st.bind( 8, d->colour.b );
  st.bind( 9, zoomForLength( length ) );
  st.bind( 10, d->width );
  st.bind( 11, 0 ); // every edge is a plain line
  st.bind( 12, 0 ); // no edge has a style
  st.bind( 13, d->ord );
  st.run();
  ++mStats.segments;
}

} // namespace vermo
