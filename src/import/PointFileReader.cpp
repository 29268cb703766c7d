#include "import/PointFileReader.h"

#include "base/FieldHelpers.h"
#include "import/TextPointReader.h"
#include "import/NumberText.h"
#include "base/Translation.h"
#include "import/WorkbookSheets.h"
#include "import/WorkbookSize.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextCodec>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace vermo {

namespace {

// The column a workbook position selects: any text that reads as an integer above 0.
int sheetColumnNumber( const QString &position )
{
  bool ok = false;
  const int n = position.trimmed().toInt( &ok, 10 );
  return ok && n > 0 ? n : 0;
}

// GDAL's last error message, or a plain one when GDAL gave none.
std::string gdalMessage( const QString &path )
{
  const char *msg = CPLGetLastErrorMsg();
  if ( msg && *msg )
    return msg;
  return ( gt( "Can't read the workbook." ) + QStringLiteral( " " ) + path ).toStdString();
}

// Keeps GDAL's messages off the console while a workbook is read and sets
// the readers' header detection off for this thread.
class GdalScope
{
  public:
    GdalScope()
    {
      CPLPushErrorHandler( CPLQuietErrorHandler );
      for ( const char *key : { "OGR_XLS_HEADERS", "OGR_XLSX_HEADERS", "OGR_ODS_HEADERS" } )
        CPLSetThreadLocalConfigOption( key, "DISABLE" );
      CPLErrorReset();
    }
    ~GdalScope()
    {
      for ( const char *key : { "OGR_XLS_HEADERS", "OGR_XLSX_HEADERS", "OGR_ODS_HEADERS" } )
        CPLSetThreadLocalConfigOption( key, nullptr );
      CPLPopErrorHandler();
    }
};

struct DatasetCloser
{
    void operator()( void *ds ) const { GDALClose( ds ); }
};

struct FeatureDestroyer
{
    void operator()( void *f ) const { OGR_F_Destroy( f ); }
};

QString cellText( OGRFeatureH feature, int field )
{
  OGRFieldDefnH defn = OGR_F_GetFieldDefnRef( feature, field );
  // A number turned into text takes the user's decimal separator, as the
  // surveyor's spreadsheet shows it (a point number 101.1 is 101,1 in Polish).
  if ( OGR_Fld_GetType( defn ) == OFTReal )
  {
    QString text = general_number_text( OGR_F_GetFieldAsDouble( feature, field ) );
    text.replace( QLatin1Char( '.' ), QLocale().decimalPoint() );
    return text;
  }
  return QString::fromUtf8( OGR_F_GetFieldAsString( feature, field ) );
}

void readWorkbook( const QString &path, const ImportTemplate &tmpl, const PointFileReader::Sink &sink,
                   const PointFileReader::Report &report )
{
  if ( GDALGetDriverCount() == 0 )
    GDALAllRegister();

  const QString suffix = QFileInfo( path ).suffix().toUpper();
  const char *driver = suffix == QLatin1String( "XLSX" ) ? "XLSX" : suffix == QLatin1String( "ODS" ) ? "ODS" : "XLS";
  const char *const drivers[] = { driver, nullptr };
  const char *const options[] = { "HEADERS=DISABLE", nullptr };

  GdalScope scope;
  // The readers hold a whole sheet in memory: a sheet longer than any
  // spreadsheet program makes is refused before they take it in.
  const qint64 rows = WorkbookSize::largestSheetRows( path );
  if ( rows < 0 )
    throw PointFileError( gt( "The workbook holds more than %1 MB of sheet text; it is not read." )
                            .arg( WorkbookSize::kMaxSheetBytes / ( 1024 * 1024 ) )
                            .toStdString() );
  if ( rows > WorkbookSize::kMaxRows )
    throw PointFileError( gt( "A sheet of the workbook has more than %1 rows, more than a spreadsheet program makes; "
                              "it is not read." )
                            .arg( WorkbookSize::kMaxRows )
                            .toStdString() );
  const QByteArray name = QFile::encodeName( path );
  std::unique_ptr<void, DatasetCloser> ds( GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                                                       driver == std::string( "XLS" ) ? nullptr : options, nullptr ) );
  if ( !ds )
    throw PointFileError( gdalMessage( path ) );

  // Sheet n is the workbook's n-th sheet, empty ones included. GDAL has no
  // layer for an empty .xls or .ods sheet, so the sheet is found by its name;
  // a sheet without a layer gives no rows.
  OGRLayerH layer = nullptr;
  const std::optional<QStringList> names = WorkbookSheets::names( path );
  if ( names && !names->isEmpty() )
  {
    const QString &name = names->at( WorkbookSheets::index( tmpl.sheet, names->size() ) );
    for ( int i = 0, n = GDALDatasetGetLayerCount( ds.get() ); i < n && !layer; ++i )
    {
      OGRLayerH candidate = GDALDatasetGetLayer( ds.get(), i );
      if ( QString::fromUtf8( OGR_L_GetName( candidate ) ) == name )
        layer = candidate;
    }
    if ( !layer )
      return;
  }
  else
  {
    const int sheets = GDALDatasetGetLayerCount( ds.get() );
    if ( sheets == 0 )
      return;
    layer = GDALDatasetGetLayer( ds.get(), WorkbookSheets::index( tmpl.sheet, sheets ) );
  }

  std::vector<std::pair<int, ImportTemplate::Target>> columns;
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
  {
    const int c = sheetColumnNumber( tmpl.positions[t] );
    if ( c > 0 )
      columns.emplace_back( c - 1, static_cast<ImportTemplate::Target>( t ) );
  }

  const std::function<void()> &rowHook = PointFileReader::rowHook();
  qint64 done = 0;
  CPLErrorReset();
  OGR_L_ResetReading( layer );
  while ( true )
  {
    std::unique_ptr<void, FeatureDestroyer> feature( OGR_L_GetNextFeature( layer ) );
    if ( !feature )
      break;
    OGRFeatureH f = feature.get();
    const int fieldCount = OGR_F_GetFieldCount( f );
    ImportRow row;
    for ( const auto &c : columns )
    {
      if ( c.first >= fieldCount || !OGR_F_IsFieldSetAndNotNull( f, c.first ) )
        continue;
      const QString text = cellText( f, c.first );
      if ( ImportTemplate::isTextTarget( c.second ) )
        TextPointReader::storeText( row, c.second, text );
      else if ( !clean_text( text ).isEmpty() )
        TextPointReader::storeNumber( row, c.second, parse_float( text ) );
    }
    if ( rowHook )
      rowHook();
    sink( row );
    if ( report )
      report( ++done, std::max( rows, done ) );
  }
  if ( CPLGetLastErrorType() >= CE_Failure )
    throw PointFileError( gdalMessage( path ) );
}

} // namespace

PointFileReader::Result PointFileReader::read( const QString &path, const ImportTemplate &tmpl, const Sink &sink )
{
  return read( path, tmpl, sink, {} );
}

PointFileReader::Result PointFileReader::read( const QString &path, const ImportTemplate &tmpl, const Sink &sink,
                                               const Report &report )
{
  if ( !isWorkbook( path ) )
    return TextPointReader::read( path, tmpl, sink, report );
  QFile file( path );
  const Result opened = TextPointReader::open( path, file );
  if ( opened != Result::Read )
    return opened;
  file.close();
  readWorkbook( path, tmpl, TextPointReader::skippingHeader( tmpl.skipLines, sink ), report );
  return Result::Read;
}

} // namespace vermo
