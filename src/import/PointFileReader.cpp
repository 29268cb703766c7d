#include "import/PointFileReader.h"

#include "base/FieldHelpers.h"
#include "base/GdalErrorCapture.h"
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

// Sets the workbook readers' header detection off for this thread while it
// lives, so that row 1 is data.
class WorkbookHeadersOff
{
  public:
    WorkbookHeadersOff()
    {
      for ( const char *key : kKeys )
        CPLSetThreadLocalConfigOption( key, "DISABLE" );
    }
    ~WorkbookHeadersOff()
    {
      for ( const char *key : kKeys )
        CPLSetThreadLocalConfigOption( key, nullptr );
    }
    WorkbookHeadersOff( const WorkbookHeadersOff & ) = delete;
    WorkbookHeadersOff &operator=( const WorkbookHeadersOff & ) = delete;

  private:
    static constexpr const char *kKeys[] = { "OGR_XLS_HEADERS", "OGR_XLSX_HEADERS", "OGR_ODS_HEADERS" };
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

// The readers hold a whole sheet in memory: a workbook with a sheet longer
// than any spreadsheet program makes is refused before they take it in.
// Returns the rows of its longest sheet.
qint64 checkedSheetRows( const QString &path )
{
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
  return rows;
}

using Dataset = std::unique_ptr<void, DatasetCloser>;

Dataset openWorkbook( const QString &path )
{
  if ( GDALGetDriverCount() == 0 )
    GDALAllRegister();
  const QString suffix = QFileInfo( path ).suffix().toUpper();
  const char *driver = suffix == QLatin1String( "XLSX" ) ? "XLSX" : suffix == QLatin1String( "ODS" ) ? "ODS" : "XLS";
  const char *const drivers[] = { driver, nullptr };
  const char *const options[] = { "HEADERS=DISABLE", nullptr };
  const QByteArray name = QFile::encodeName( path );
  Dataset ds( GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                          driver == std::string( "XLS" ) ? nullptr : options, nullptr ) );
  if ( !ds )
    throw PointFileError( gdalMessage( path ) );
  return ds;
}

// Sheet n is the workbook's n-th sheet, empty ones included. GDAL has no
// layer for an empty .xls or .ods sheet, so the sheet is found by its name;
// a sheet without a layer gives none (no rows).
OGRLayerH sheetLayer( GDALDatasetH ds, const QString &path, int sheet )
{
  const std::optional<QStringList> names = WorkbookSheets::names( path );
  if ( names && !names->isEmpty() )
  {
    const QString &name = names->at( WorkbookSheets::index( sheet, names->size() ) );
    for ( int i = 0, n = GDALDatasetGetLayerCount( ds ); i < n; ++i )
    {
      OGRLayerH candidate = GDALDatasetGetLayer( ds, i );
      if ( QString::fromUtf8( OGR_L_GetName( candidate ) ) == name )
        return candidate;
    }
    return nullptr;
  }
  const int sheets = GDALDatasetGetLayerCount( ds );
  return sheets == 0 ? nullptr : GDALDatasetGetLayer( ds, WorkbookSheets::index( sheet, sheets ) );
}

// The sheet columns the template reads (from 0), each with what it feeds.
using SheetColumns = std::vector<std::pair<int, ImportTemplate::Target>>;

SheetColumns sheetColumns( const ImportTemplate &tmpl )
{
  SheetColumns columns;
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
  {
    const int c = sheetColumnNumber( tmpl.positions[t] );
    if ( c > 0 )
      columns.emplace_back( c - 1, static_cast<ImportTemplate::Target>( t ) );
  }
  return columns;
}

ImportRow sheetRow( OGRFeatureH feature, const SheetColumns &columns )
{
  const int fieldCount = OGR_F_GetFieldCount( feature );
  ImportRow row;
  for ( const auto &c : columns )
  {
    if ( c.first >= fieldCount || !OGR_F_IsFieldSetAndNotNull( feature, c.first ) )
      continue;
    const QString text = cellText( feature, c.first );
    if ( ImportTemplate::isTextTarget( c.second ) )
      TextPointReader::storeText( row, c.second, text );
    else if ( !clean_text( text ).isEmpty() )
      TextPointReader::storeNumber( row, c.second, parse_float( text ) );
  }
  return row;
}

void readWorkbook( const QString &path, const ImportTemplate &tmpl, const PointFileReader::Sink &sink,
                   const PointFileReader::Report &report )
{
  // GDAL's messages stay off the console; the last one is the reason given.
  const GdalErrorCapture quiet;
  const WorkbookHeadersOff headersOff;
  const qint64 rows = checkedSheetRows( path );
  const Dataset ds = openWorkbook( path );
  OGRLayerH layer = sheetLayer( ds.get(), path, tmpl.sheet );
  if ( !layer )
    return;
  const SheetColumns columns = sheetColumns( tmpl );
  qint64 done = 0;
  CPLErrorReset();
  OGR_L_ResetReading( layer );
  while ( std::unique_ptr<void, FeatureDestroyer> feature { OGR_L_GetNextFeature( layer ) } )
  {
    sink( sheetRow( feature.get(), columns ) );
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
