#include "map/DxfDecoder.h"

#include "map/GdalHandles.h"
#include "base/GdalErrorCapture.h"
#include "map/AciPalette.h"
#include "map/MapError.h"
#include "base/Translation.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <memory>
#include <type_traits>

namespace vermo {

namespace {

// Sets a GDAL configuration option for this thread while the scope lasts.
class ConfigOption
{
  public:
    ConfigOption( const char *key, const char *value )
      : mKey( key )
    {
      const char *old = CPLGetThreadLocalConfigOption( key, nullptr );
      mHadOld = old != nullptr;
      if ( mHadOld )
        mOld = QByteArray( old );
      CPLSetThreadLocalConfigOption( key, value );
    }
    ~ConfigOption() { CPLSetThreadLocalConfigOption( mKey, mHadOld ? mOld.constData() : nullptr ); }
    ConfigOption( const ConfigOption & ) = delete;
    ConfigOption &operator=( const ConfigOption & ) = delete;

  private:
    const char *mKey;
    QByteArray mOld;
    bool mHadOld = false;
};

struct FeatureDestroyer { void operator()( OGRFeatureH f ) const { OGR_F_Destroy( f ); } };
struct GeometryDestroyer { void operator()( OGRGeometryH g ) const { OGR_G_DestroyGeometry( g ); } };
struct StyleMgrDestroyer { void operator()( OGRStyleMgrH m ) const { OGR_SM_Destroy( m ); } };
struct StyleToolDestroyer { void operator()( OGRStyleToolH t ) const { OGR_ST_Destroy( t ); } };

// Drawings of AutoCAD 2007 (AC1021) and later store their texts in UTF-8
// whatever $DWGCODEPAGE says; the driver of our GDAL follows the code page
// only, so the version is looked up in the header.
bool storesUtf8( const QString &path )
{
  QFile f( path );
  if ( !f.open( QIODevice::ReadOnly ) )
    return false;
  const QByteArray head = f.read( 64 * 1024 );
  const int at = head.indexOf( "$ACADVER" );
  if ( at < 0 )
    return false;
  const int ac = head.indexOf( "AC10", at );
  if ( ac < 0 || ac - at > 64 )
    return false;
  return head.mid( ac + 2, 4 ).toInt() >= 1021;
}

// The binary form of DXF starts with this sentinel; GDAL reads only the
// ASCII form.
bool isBinaryDxf( const QString &path )
{
  static const QByteArray sentinel( "AutoCAD Binary DXF\r\n\x1a", 21 );
  QFile f( path );
  return f.open( QIODevice::ReadOnly ) && f.read( sentinel.size() ) == sentinel;
}

QString fieldText( OGRFeatureH f, const char *name )
{
  const int i = OGR_F_GetFieldIndex( f, name );
  if ( i < 0 || !OGR_F_IsFieldSetAndNotNull( f, i ) )
    return QString();
  return QString::fromUtf8( OGR_F_GetFieldAsString( f, i ) );
}

QString entityKind( const QString &subClasses )
{
  static const QList<QPair<QString, QString>> kinds {
    { "AcDbMText", "TEXT" }, { "AcDbText", "TEXT" }, { "AcDbAttribute", "TEXT" },
    { "AcDbLine", "LINE" }, { "AcDbPolyline", "POLYLINE" }, { "AcDb2dPolyline", "POLYLINE" },
    { "AcDb3dPolyline", "POLYLINE" }, { "AcDbHatch", "HATCH" }, { "AcDbTrace", "SOLID" },
    { "AcDbFace", "3DFACE" }, { "AcDbPoint", "POINT" }, { "AcDbArc", "ARC" }, { "AcDbCircle", "CIRCLE" },
    { "AcDbEllipse", "ELLIPSE" }, { "AcDbSpline", "SPLINE" }, { "AcDbBlockReference", "INSERT" },
    { "AcDbLeader", "LEADER" }, { "AcDbDimension", "DIMENSION" },
  };
  const QStringList parts = subClasses.split( ':', Qt::SkipEmptyParts );
  for ( const auto &k : kinds )
    if ( parts.contains( k.first ) )
      return k.second;
  if ( parts.isEmpty() )
    return QString();
  QString last = parts.last();
  if ( last.startsWith( QLatin1String( "AcDb" ) ) )
    last = last.mid( 4 );
  return last.toUpper();
}

struct StyleValues
{
  bool hidden = false; //!< drawn fully transparent: off or frozen layer, invisible flag
  bool hasColor = false;
  QColor color;
  double weight = 0;
  bool isLabel = false;
  QString labelText;
  double labelHeight = 0;
  double labelAngle = 0;
};

StyleValues readStyle( OGRFeatureH f )
{
  StyleValues v;
  std::unique_ptr<std::remove_pointer_t<OGRStyleMgrH>, StyleMgrDestroyer> mgr( OGR_SM_Create( nullptr ) );
  if ( !OGR_SM_InitFromFeature( mgr.get(), f ) )
    return v;
  const int parts = OGR_SM_GetPartCount( mgr.get(), nullptr );
  for ( int i = 0; i < parts; ++i )
  {
    std::unique_ptr<std::remove_pointer_t<OGRStyleToolH>, StyleToolDestroyer> tool( OGR_SM_GetPart( mgr.get(), i, nullptr ) );
    if ( !tool )
      continue;
    // The driver writes sizes in drawing units ("g"); read them unscaled.
    OGR_ST_SetUnit( tool.get(), OGRSTUGround, 1.0 );
    int isNull = 1;
    const char *colour = nullptr;
    switch ( OGR_ST_GetType( tool.get() ) )
    {
      case OGRSTCPen:
      {
        colour = OGR_ST_GetParamStr( tool.get(), OGRSTPenColor, &isNull );
        if ( isNull )
          colour = nullptr;
        const double w = OGR_ST_GetParamDbl( tool.get(), OGRSTPenWidth, &isNull );
        if ( !isNull && w > 0 )
          v.weight = w;
        break;
      }
      case OGRSTCBrush:
        colour = OGR_ST_GetParamStr( tool.get(), OGRSTBrushFColor, &isNull );
        if ( isNull )
          colour = nullptr;
        break;
      case OGRSTCSymbol:
        colour = OGR_ST_GetParamStr( tool.get(), OGRSTSymbolColor, &isNull );
        if ( isNull )
          colour = nullptr;
        break;
      case OGRSTCLabel:
      {
        v.isLabel = true;
        colour = OGR_ST_GetParamStr( tool.get(), OGRSTLabelFColor, &isNull );
        if ( isNull )
          colour = nullptr;
        const char *t = OGR_ST_GetParamStr( tool.get(), OGRSTLabelTextString, &isNull );
        if ( !isNull && t )
          v.labelText = QString::fromUtf8( t );
        const double s = OGR_ST_GetParamDbl( tool.get(), OGRSTLabelSize, &isNull );
        if ( !isNull )
          v.labelHeight = s;
        const double a = OGR_ST_GetParamDbl( tool.get(), OGRSTLabelAngle, &isNull );
        if ( !isNull )
          v.labelAngle = a;
        break;
      }
      default:
        break;
    }
    int r = 0, g = 0, b = 0, a = 255;
    if ( colour && OGR_ST_GetRGBFromString( tool.get(), colour, &r, &g, &b, &a ) )
    {
      // The driver gives what the drawing hides (layers off or frozen, the
      // invisible flag, such content of blocks) a colour of alpha 0.
      if ( a == 0 )
        v.hidden = true;
      if ( !v.hasColor )
      {
        v.color = QColor( r, g, b );
        v.hasColor = true;
      }
    }
  }
  return v;
}

// Splits a geometry into its single points, lines and polygons.
void appendParts( const QgsGeometry &g, QVector<QgsGeometry> &out )
{
  if ( g.isNull() || g.isEmpty() )
    return;
  if ( g.isMultipart() || QgsWkbTypes::flatType( g.wkbType() ) == QgsWkbTypes::GeometryCollection )
  {
    for ( const QgsGeometry &part : g.asGeometryCollection() )
      appendParts( part, out );
    return;
  }
  out << g;
}

// Meshes (POLYFACE, thick circles) come as polyhedral surfaces or TINs,
// which QGIS does not take: they are drawn in plan view, as the polygons
// of their faces. Takes ownership of geom.
OGRGeometryH planView( OGRGeometryH geom )
{
  switch ( wkbFlatten( OGR_G_GetGeometryType( geom ) ) )
  {
    case wkbPolyhedralSurface:
    case wkbTIN:
      return OGR_G_ForceTo( geom, wkbMultiPolygon, nullptr );
    case wkbGeometryCollection:
    {
      OGRGeometryH out = OGR_G_CreateGeometry( wkbGeometryCollection );
      for ( int i = 0; i < OGR_G_GetGeometryCount( geom ); ++i )
        OGR_G_AddGeometryDirectly( out, planView( OGR_G_Clone( OGR_G_GetGeometryRef( geom, i ) ) ) );
      OGR_G_DestroyGeometry( geom );
      return out;
    }
    default:
      return geom;
  }
}

// Reads the drawing in this process, handing each entity to sink in file order.
} // namespace

void DxfDecoder::read( const QString &path, const EntitySink &sink )
{
  static const bool registered = [] { GDALAllRegister(); return true; }();
  Q_UNUSED( registered )
  if ( isBinaryDxf( path ) )
    throw MapError( gt( "Binary DXF drawings can't be read; save the drawing as ASCII DXF" ) );
  // Blocks come as their separate entities, each with its own style.
  ConfigOption merge( "DXF_MERGE_BLOCK_GEOMETRIES", "FALSE" );
  ConfigOption encoding( "DXF_ENCODING", storesUtf8( path ) ? "UTF-8" : nullptr );

  GdalErrorCapture errors;
  const char *const allowed[] = { "DXF", nullptr };
  GdalDataset ds( GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                       allowed, nullptr, nullptr ) );
  if ( !ds )
    throw MapError( errors.reason( gt( "Not a DXF drawing" ) ) );
  OGRLayerH layer = GDALDatasetGetLayer( ds.get(), 0 );
  if ( !layer )
    throw MapError( gt( "Not a DXF drawing" ) );

  OGR_L_ResetReading( layer );
  while ( true )
  {
    std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroyer> f( OGR_L_GetNextFeature( layer ) );
    if ( !f )
      break;
    OGRGeometryH geom = OGR_F_GetGeometryRef( f.get() );
    if ( !geom )
      continue;
    const StyleValues style = readStyle( f.get() );
    if ( style.hidden )
      continue;
    std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDestroyer> linear( OGR_G_GetLinearGeometry( geom, 0, nullptr ) );
    if ( !linear )
      continue;
    linear.reset( planView( linear.release() ) );
    OGR_G_FlattenTo2D( linear.get() );
    QByteArray wkb( OGR_G_WkbSize( linear.get() ), Qt::Uninitialized );
    if ( OGR_G_ExportToWkb( linear.get(), wkbNDR, reinterpret_cast<unsigned char *>( wkb.data() ) ) != OGRERR_NONE )
      continue;
    QgsGeometry g;
    g.fromWkb( wkb );

    DxfEntity e;
    e.layer = decodeEscapes( fieldText( f.get(), "Layer" ) );
    e.subClasses = fieldText( f.get(), "SubClasses" );
    e.lineType = fieldText( f.get(), "Linetype" );
    e.handle = fieldText( f.get(), "EntityHandle" );
    e.text = decodeEscapes( fieldText( f.get(), "Text" ) );
    if ( style.hasColor )
      e.color = AciPalette::index( style.color );
    e.weight = style.weight;
    e.type = entityKind( e.subClasses );
    if ( style.isLabel || e.type == QLatin1String( "TEXT" ) )
    {
      e.type = QStringLiteral( "TEXT" );
      e.label = e.text.isEmpty() ? decodeEscapes( style.labelText ) : e.text;
      e.labelHeight = style.labelHeight;
      e.labelAngle = style.labelAngle;
    }

    QVector<QgsGeometry> parts;
    appendParts( g, parts );
    for ( const QgsGeometry &part : qAsConst( parts ) )
    {
      DxfEntity piece = e;
      piece.geometry = part;
      if ( piece.type.isEmpty() )
        piece.type = QgsWkbTypes::geometryDisplayString( part.type() ).toUpper();
      sink( piece );
    }
  }
  if ( errors.failed() )
    throw MapError( errors.reason() );
}


qint64 DxfDecoder::expectedEntities( const QString &path )
{
  // Each entity of the ENTITIES section starts with group code 0; the
  // vertices of old-style polylines count too, so this is an estimate.
  QFile f( path );
  if ( !f.open( QIODevice::ReadOnly ) )
    return 0;
  qint64 count = 0;
  bool inEntities = false;
  bool codeLine = true;
  bool startsEntity = false;
  QByteArray line;
  while ( !f.atEnd() )
  {
    line = f.readLine( 4096 ).trimmed();
    if ( codeLine )
      startsEntity = line == "0";
    else if ( startsEntity )
    {
      if ( line == "ENTITIES" )
        inEntities = true;
      else if ( line == "ENDSEC" )
      {
        if ( inEntities )
          break;
      }
      else if ( inEntities )
        ++count;
    }
    else if ( line == "ENTITIES" )
      inEntities = true;
    codeLine = !codeLine;
  }
  return count;
}

QString DxfDecoder::decodeEscapes( const QString &text )
{
  if ( !text.contains( QLatin1String( "\\U+" ), Qt::CaseInsensitive ) )
    return text;
  static const QRegularExpression escape( QStringLiteral( "\\\\[Uu]\\+([0-9A-Fa-f]{4})" ) );
  QString out;
  int from = 0;
  QRegularExpressionMatchIterator it = escape.globalMatch( text );
  while ( it.hasNext() )
  {
    const QRegularExpressionMatch m = it.next();
    out += text.midRef( from, m.capturedStart() - from );
    out += QChar( static_cast<ushort>( m.captured( 1 ).toUShort( nullptr, 16 ) ) );
    from = m.capturedEnd();
  }
  out += text.midRef( from );
  return out;
}

} // namespace vermo
