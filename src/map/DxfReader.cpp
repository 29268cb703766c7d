#include "DxfReader.h"

#include "GdalHandles.h"
#include "AciPalette.h"
#include "MapError.h"
#include "Translation.h"

#include <QColor>
#include <QFile>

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

QString lastGdalError( const QString &fallback )
{
  const QString msg = QString::fromUtf8( CPLGetLastErrorMsg() ).trimmed();
  return msg.isEmpty() ? fallback : msg;
}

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
    if ( colour && !v.hasColor )
    {
      int r = 0, g = 0, b = 0, a = 255;
      if ( OGR_ST_GetRGBFromString( tool.get(), colour, &r, &g, &b, &a ) )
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

} // namespace

QVector<DxfEntity> DxfReader::read( const QString &path )
{
  static const bool registered = [] { GDALAllRegister(); return true; }();
  Q_UNUSED( registered )
  // Blocks come as their separate entities, each with its own style.
  ConfigOption merge( "DXF_MERGE_BLOCK_GEOMETRIES", "FALSE" );
  ConfigOption encoding( "DXF_ENCODING", storesUtf8( path ) ? "UTF-8" : nullptr );

  QuietGdalErrors quiet;
  CPLErrorReset();
  const char *const allowed[] = { "DXF", nullptr };
  GdalDataset ds( GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                       allowed, nullptr, nullptr ) );
  if ( !ds )
    throw MapError( lastGdalError( gt( "Not a DXF drawing" ) ) );
  OGRLayerH layer = GDALDatasetGetLayer( ds.get(), 0 );
  if ( !layer )
    throw MapError( gt( "Not a DXF drawing" ) );

  QVector<DxfEntity> entities;
  OGR_L_ResetReading( layer );
  CPLErrorReset();
  while ( true )
  {
    std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroyer> f( OGR_L_GetNextFeature( layer ) );
    if ( !f )
      break;
    OGRGeometryH geom = OGR_F_GetGeometryRef( f.get() );
    if ( !geom )
      continue;
    std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDestroyer> linear( OGR_G_GetLinearGeometry( geom, 0, nullptr ) );
    if ( !linear )
      continue;
    OGR_G_FlattenTo2D( linear.get() );
    QByteArray wkb( OGR_G_WkbSize( linear.get() ), Qt::Uninitialized );
    if ( OGR_G_ExportToWkb( linear.get(), wkbNDR, reinterpret_cast<unsigned char *>( wkb.data() ) ) != OGRERR_NONE )
      continue;
    QgsGeometry g;
    g.fromWkb( wkb );

    DxfEntity e;
    e.layer = fieldText( f.get(), "Layer" );
    e.subClasses = fieldText( f.get(), "SubClasses" );
    e.lineType = fieldText( f.get(), "Linetype" );
    e.handle = fieldText( f.get(), "EntityHandle" );
    e.text = fieldText( f.get(), "Text" );
    const StyleValues style = readStyle( f.get() );
    if ( style.hasColor )
      e.color = AciPalette::index( style.color );
    e.weight = style.weight;
    e.type = entityKind( e.subClasses );
    if ( style.isLabel || e.type == QLatin1String( "TEXT" ) )
    {
      e.type = QStringLiteral( "TEXT" );
      e.label = e.text.isEmpty() ? style.labelText : e.text;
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
      entities << piece;
    }
  }
  if ( CPLGetLastErrorType() >= CE_Failure )
    throw MapError( lastGdalError( gt( "The drawing is damaged" ) ) );
  return entities;
}

} // namespace vermo
