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

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#if defined( __linux__ )
#include <sys/mman.h>
#endif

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

quint64 hashOf( const SegmentKey &k ) noexcept
{
  const auto bits = []( double v ) {
    v += 0.0; // -0.0 and +0.0 compare equal, so they must hash alike
    quint64 b;
    std::memcpy( &b, &v, sizeof b );
    return b;
  };
  quint64 h = 0x9e3779b97f4a7c15ULL;
  for ( double v : { k.x1, k.y1, k.x2, k.y2 } )
  {
    h ^= bits( v );
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  return h;
}

#if defined( __linux__ )

/**
 * Memory for a table read at random, one entry per lookup: on the usual
 * 4 KiB pages nearly every lookup of a large table also misses the
 * processor's address cache, so large tables ask the system for 2 MiB pages.
 */
template <class T>
struct LargePageAllocator
{
    using value_type = T;
    static constexpr size_t kLargePage = 2 << 20;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator( const LargePageAllocator<U> & ) noexcept {}

    T *allocate( size_t n )
    {
      const size_t bytes = n * sizeof( T );
      if ( bytes < kLargePage )
        return std::allocator<T>().allocate( n );
      const size_t rounded = ( bytes + kLargePage - 1 ) / kLargePage * kLargePage;
      void *p = std::aligned_alloc( kLargePage, rounded );
      if ( !p )
        throw std::bad_alloc();
      madvise( p, rounded, MADV_HUGEPAGE ); // only advice: small pages work too
      return static_cast<T *>( p );
    }

    void deallocate( T *p, size_t n ) noexcept
    {
      if ( n * sizeof( T ) < kLargePage )
        std::allocator<T>().deallocate( p, n );
      else
        std::free( p );
    }

    bool operator==( const LargePageAllocator & ) const noexcept { return true; }
    bool operator!=( const LargePageAllocator & ) const noexcept { return false; }
};

#else

template <class T>
using LargePageAllocator = std::allocator<T>;

#endif

/**
 * The edges written for one layer. A layer may have millions of them, so the
 * edges sit in one array in the order they came and an open-addressing table
 * of their positions finds them: two allocations for the whole layer, one
 * table probe per edge, and clearing frees nothing edge by edge.
 */
class EdgeSet
{
  public:
    void clear()
    {
      mEdges.clear();
      mSlots.clear();
      mMask = 0;
    }

    void reserve( size_t edges )
    {
      mEdges.reserve( edges );
      if ( edges * 2 > mSlots.size() )
        rebuild( edges * 2 );
    }

    //! Adds \a edge; false when an equal edge is there already.
    bool insert( const SegmentKey &edge )
    {
      if ( ( mEdges.size() + 1 ) * 2 > mSlots.size() )
        rebuild( std::max<size_t>( 1024, mSlots.size() * 2 ) );
      const quint64 hash = hashOf( edge );
      for ( size_t i = hash & mMask;; i = ( i + 1 ) & mMask )
      {
        Slot &slot = mSlots[i];
        if ( slot.index == 0 )
        {
          mEdges.push_back( edge );
          slot = Slot { static_cast<quint32>( hash >> 32 ), static_cast<quint32>( mEdges.size() ) };
          return true;
        }
        if ( slot.tag == static_cast<quint32>( hash >> 32 ) && mEdges[slot.index - 1] == edge )
          return false;
      }
    }

    //! The table slot where looking \a edge up starts (null for no table yet).
    const void *slotOf( const SegmentKey &edge ) const
    {
      return mSlots.empty() ? nullptr : &mSlots[hashOf( edge ) & mMask];
    }

  private:
    struct Slot
    {
        quint32 tag = 0;   //!< high half of the edge's hash
        quint32 index = 0; //!< 1 + the edge's position in mEdges, 0 for an empty slot
    };

    // A table of at least \a wanted slots (a power of two) holding every edge.
    void rebuild( size_t wanted )
    {
      size_t size = 1024;
      while ( size < wanted )
        size *= 2;
      mSlots.assign( size, Slot {} );
      mMask = size - 1;
      for ( size_t e = 0; e < mEdges.size(); ++e )
      {
        const quint64 hash = hashOf( mEdges[e] );
        size_t i = hash & mMask;
        while ( mSlots[i].index != 0 )
          i = ( i + 1 ) & mMask;
        mSlots[i] = Slot { static_cast<quint32>( hash >> 32 ), static_cast<quint32>( e + 1 ) };
      }
    }

    std::vector<SegmentKey> mEdges;
    std::vector<Slot, LargePageAllocator<Slot>> mSlots;
    size_t mMask = 0;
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
std::optional<double> numberOf( const QVariant &value, const QgsVectorLayer &layer, const char *field )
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
                                .arg( layer.name(), QString::fromLatin1( field ), value.toString() )
                                .toStdString() );
  return d;
}

std::optional<int> integerOf( const QVariant &value, const QgsVectorLayer &layer, const char *field )
{
  const std::optional<double> d = numberOf( value, layer, field );
  if ( !d )
    return std::nullopt;
  // Ties to even, as the original variant conversion rounds.
  const double r = std::nearbyint( *d );
  if ( r < -2147483648.0 || r > 2147483647.0 )
    throw std::runtime_error( gt( "Layer %1, field %2: \"%3\" is not a number" )
                                .arg( layer.name(), QString::fromLatin1( field ), value.toString() )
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
    FeatureSymbols( const QgsVectorLayer &layer, const QgsProject &project )
    {
      if ( !layer.renderer() )
        return;
      if ( const auto *single = dynamic_cast<const QgsSingleSymbolRenderer *>( layer.renderer() ) )
      {
        mSingle = single->symbol();
        return;
      }
      mRenderer.reset( layer.renderer()->clone() );
      // A render context is costly to build (it loads the ellipsoids): only a
      // renderer that chooses a symbol per feature gets one.
      mContext = std::make_unique<QgsRenderContext>();
      mContext->expressionContext() << QgsExpressionContextUtils::globalScope()
                                    << QgsExpressionContextUtils::projectScope( &project )
                                    << QgsExpressionContextUtils::layerScope( &layer );
      mRenderer->startRender( *mContext, layer.fields() );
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
      // The id is the table's to give, and no edge has a style.
      insertLine.bindNull( 1 );
      insertLine.bind( 12, 0 );
    }

    // What an edge's row shares with the other edges of its feature.
    struct EdgeAttributes
    {
        Rgb colour;
        int width = 0, type = 0, ord = 0;
        bool operator==( const EdgeAttributes &o ) const
        {
          return colour == o.colour && width == o.width && type == o.type && ord == o.ord;
        }
    };

    // SQLite keeps a statement's values from one run to the next, so these
    // are bound again only when they change: once per feature, not per edge.
    void bindAttributes( const EdgeAttributes &a )
    {
      if ( bound && *bound == a )
        return;
      insertLine.bind( 6, a.colour.r );
      insertLine.bind( 7, a.colour.g );
      insertLine.bind( 8, a.colour.b );
      insertLine.bind( 10, a.width );
      insertLine.bind( 11, a.type );
      insertLine.bind( 13, a.ord );
      bound = a;
    }

    struct Converted
    {
        double x = 0, y = 0;
        double lat = -1, lon = -1;
        bool used = false;
    };

    // Neighbouring edges share an end; the last two conversions are kept so
    // that each vertex is converted about once.
    void convert( const QgsPointXY &p, double &lat, double &lon )
    {
      for ( const Converted &c : recent )
        if ( c.used && c.x == p.x() && c.y == p.y() )
        {
          lat = c.lat;
          lon = c.lon;
          return;
        }
      position( p.y(), p.x(), lat, lon );
      Converted &slot = recent[nextSlot];
      nextSlot ^= 1;
      slot = Converted { p.x(), p.y(), lat, lon, true };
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
    std::optional<EdgeAttributes> bound; //!< in insertLine
    Position position;
    EdgeSet segments;
    Converted recent[2];
    int nextSlot = 0;
    int ord = 0;
    std::vector<QgsPointXY> vertices;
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

void VectorExport::export_vectors( const QgsProject &project, const std::function<void( const QString & )> &layerStarted )
{
  const QgsLayerTree *root = project.layerTreeRoot();
  int ord = 0;
  // The top of the layer list first: the layer drawn last is layer 1.
  for ( QgsMapLayer *mapLayer : root->layerOrder() )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( mapLayer );
    const QgsLayerTreeLayer *node = root->findLayer( mapLayer );
    if ( !layer || !layer->isValid() || !node || !node->isVisible() )
      continue;
    ++ord;
    if ( layerStarted )
      layerStarted( QStringLiteral( "Exporting layer: " ) + layer->name() );
    export_layer( *layer, ord, project );
  }
  d->segments.clear();
}

void VectorExport::export_layer( QgsVectorLayer &layer, int ord, const QgsProject &project )
{
  d->ord = ord;
  d->segments.clear();
  ++mStats.layers;

  const QgsFields fields = layer.fields();
  const int fColor = fieldIndex( fields, "dxf_color" );
  const int fWeight = fieldIndex( fields, "dxf_weight" );
  const int fLabel = fieldIndex( fields, "dxf_label" );
  const int fType = fieldIndex( fields, "dxf_type" );
  const int fHeight = fieldIndex( fields, "dxf_label_height" );
  const int fAngle = fieldIndex( fields, "dxf_label_angle" );
  const bool textLayer = fLabel >= 0 && fType >= 0;

  QgsCoordinateTransform toMap;
  if ( layer.crs().isValid() && project.crs().isValid() && layer.crs() != project.crs() )
    toMap = QgsCoordinateTransform( layer.crs(), project.crs(), project.transformContext() );

  FeatureSymbols symbols( layer, project );
  d->segments.reserve( static_cast<size_t>( std::max<long long>( 0, layer.featureCount() ) ) * 4 );
  std::vector<QgsPointXY> &verts = d->vertices;

  // Both passes of the original in one read of the layer: lines and txt are
  // separate tables, so each gets its rows in the same order either way.
  // Only the attributes that are read: the DXF fields and what the renderer needs.
  QgsFeatureRequest request;
  QSet<QString> used = symbols.usedAttributes();
  if ( !used.contains( QgsFeatureRequest::ALL_ATTRIBUTES ) )
  {
    QgsAttributeList attributes;
    for ( int i : { fColor, fWeight, fLabel, fType, fHeight, fAngle } )
      if ( i >= 0 )
        attributes << i;
    for ( const QString &name : qAsConst( used ) )
    {
      const int i = fields.lookupField( name );
      if ( i >= 0 && !attributes.contains( i ) )
        attributes << i;
    }
    request.setSubsetOfAttributes( attributes );
  }
  QgsFeatureIterator it = layer.getFeatures( request );
  QgsFeature f;
  while ( it.nextFeature( f ) )
  {
    if ( !f.hasGeometry() )
      continue;
    QgsGeometry g = f.geometry();
    if ( toMap.isValid() )
      g.transform( toMap );
    if ( QgsWkbTypes::isCurvedType( g.wkbType() ) )
      g = QgsGeometry( g.constGet()->segmentize() );
    const QgsAbstractGeometry *geom = g.constGet();
    const QgsWkbTypes::GeometryType type = QgsWkbTypes::geometryType( geom->wkbType() );

    // ---- line pass
    std::optional<Rgb> colour;
    if ( fColor >= 0 )
    {
      if ( const std::optional<int> index = integerOf( f.attribute( fColor ), layer, "DXF_COLOR" ) )
        colour = aciDeviceColour( *index );
    }
    if ( !colour )
      colour = symbols.colour( f, type );

    int width = 1;
    if ( fWeight >= 0 )
    {
      if ( const std::optional<int> w = integerOf( f.attribute( fWeight ), layer, "DXF_WEIGHT" ) )
        width = std::max( 1, *w );
    }

    const auto emitPart = [&]( bool polygon ) {
      if ( polygon && verts.size() > 2 )
        verts.pop_back(); // the ring's repeated first vertex
      const size_t k = verts.size();
      if ( k < 2 )
        return;
      for ( size_t i = 0; i + 1 < k; ++i )
      {
        emit_segment( *colour, width, 0, verts[i], verts[i + 1] );
        if ( polygon && i == k - 2 )
          emit_segment( *colour, width, 0, verts[0], verts[k - 1] );
      }
    };
    const auto addVertex = [&]( double x, double y ) {
      if ( !verts.empty() && verts.back().x() == x && verts.back().y() == y )
        return;
      verts.emplace_back( x, y );
    };
    const auto addCurve = [&]( const QgsCurve *curve, bool polygon ) {
      verts.clear();
      if ( const auto *ls = dynamic_cast<const QgsLineString *>( curve ) )
      {
        const double *xs = ls->xData();
        const double *ys = ls->yData();
        const int n = ls->numPoints();
        for ( int i = 0; i < n; ++i )
          addVertex( xs[i], ys[i] );
      }
      else if ( curve )
      {
        std::unique_ptr<QgsLineString> line( curve->curveToLine() );
        for ( int i = 0; i < line->numPoints(); ++i )
          addVertex( line->xAt( i ), line->yAt( i ) );
      }
      emitPart( polygon );
    };
    std::function<void( const QgsAbstractGeometry * )> walk = [&]( const QgsAbstractGeometry *part ) {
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
        verts.clear();
        for ( int i = 0; i < points->numGeometries(); ++i )
        {
          const auto *p = static_cast<const QgsPoint *>( points->geometryN( i ) );
          addVertex( p->x(), p->y() );
        }
        emitPart( false );
      }
      else if ( const auto *collection = dynamic_cast<const QgsGeometryCollection *>( part ) )
      {
        for ( int i = 0; i < collection->numGeometries(); ++i )
          walk( collection->geometryN( i ) );
      }
      // A single point has one vertex and no edge.
    };
    walk( geom );

    // ---- text pass
    if ( !textLayer || QgsWkbTypes::flatType( geom->wkbType() ) != QgsWkbTypes::Point )
      continue;
    if ( f.attribute( fType ).toString() != QLatin1String( "TEXT" ) )
      continue;
    Rgb textColour;
    if ( fColor >= 0 )
    {
      if ( const std::optional<int> index = integerOf( f.attribute( fColor ), layer, "DXF_COLOR" ) )
        textColour = aciDeviceColour( *index ).value_or( Rgb {} );
    }
    const auto *anchor = static_cast<const QgsPoint *>( geom );
    double lat = -1, lon = -1;
    d->position( anchor->y(), anchor->x(), lat, lon );
    const QString text = f.attribute( fLabel ).isNull() ? QString() : f.attribute( fLabel ).toString();
    double h = 0;
    if ( fHeight >= 0 )
      h = numberOf( f.attribute( fHeight ), layer, "DXF_LABEL_HEIGHT" ).value_or( 0.0 );
    if ( h == 0 )
      continue;
    double angle = 0;
    if ( fAngle >= 0 )
      angle = 0.0 - numberOf( f.attribute( fAngle ), layer, "DXF_LABEL_ANGLE" ).value_or( 0.0 ); // no -0.0
    if ( text.isEmpty() )
      continue;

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
}

void VectorExport::emit_segment( Rgb colour, int width, int type, const QgsPointXY &p1, const QgsPointXY &p2 )
{
  double length = std::sqrt( ( p1.y() - p2.y() ) * ( p1.y() - p2.y() ) + ( p1.x() - p2.x() ) * ( p1.x() - p2.x() ) );
  if ( p1.x() == kNoValue || p1.y() == kNoValue || p2.x() == kNoValue || p2.y() == kNoValue )
    length = 0;

  SegmentKey key;
  d->convert( p1, key.x1, key.y1 );
  d->convert( p2, key.x2, key.y2 );
  const SegmentKey edge = canonical( key.x1, key.y1, key.x2, key.y2 );

  // A layer's edge table is far larger than the processor's caches: its slot
  // for this edge is fetched from memory while the row's values are bound.
  // A skipped edge leaves bound values that the next edge overwrites.
#if defined( __GNUC__ )
  __builtin_prefetch( d->segments.slotOf( edge ) );
#endif
  SqliteStatement &st = d->insertLine;
  d->bindAttributes( Impl::EdgeAttributes { colour, width, type, d->ord } );
  d->bindCoordinate( st, 2, key.x1 );
  d->bindCoordinate( st, 3, key.y1 );
  d->bindCoordinate( st, 4, key.x2 );
  d->bindCoordinate( st, 5, key.y2 );
  st.bind( 9, zoomForLength( length ) );

  // Written already for this layer, in either direction?
  if ( !d->segments.insert( edge ) )
  {
    ++mStats.skipped;
    return;
  }
  st.run();
  ++mStats.segments;
}

} // namespace vermo
