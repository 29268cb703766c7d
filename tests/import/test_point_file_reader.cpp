// Reading point files through a template: text lines with every delimiter,
// encodings and line ends, and workbooks made by other programs.
#include "import/ImportPreview.h"
#include "import/PointFileReader.h"
#include "import/WorkbookSize.h"
#include "TestSupport.h"
#include "import/WorkbookSheets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>

using namespace vermo;
using vermo::test::fixture;
using vermo::test::writeFile;

namespace {

using Opt = std::optional<double>;
const Opt none = std::nullopt;

ImportRow row( const char *number, Opt x = none, Opt y = none, Opt h = none, const char *code = nullptr )
{
  ImportRow r;
  if ( number )
    r.number = QString::fromUtf8( number );
  if ( code )
    r.code = QString::fromUtf8( code );
  r.x = x;
  r.y = y;
  r.h = h;
  return r;
}

std::string show( const ImportRow &r )
{
  auto n = []( const Opt &v ) { return v ? std::to_string( *v ) : std::string( "-" ); };
  auto t = []( const QString &s ) { return s.isNull() ? std::string( "(null)" ) : "'" + s.toStdString() + "'"; };
  return t( r.number ) + " " + n( r.x ) + " " + n( r.y ) + " " + n( r.h ) + " " + t( r.code );
}

std::vector<ImportRow> readAll( const QString &path, const ImportTemplate &t, PointFileReader::Result *result = nullptr )
{
  std::vector<ImportRow> rows;
  const auto r = PointFileReader::read( path, t, [&rows]( const ImportRow &row ) { rows.push_back( row ); } );
  if ( result )
    *result = r;
  return rows;
}

void expectRows( const std::vector<ImportRow> &got, const std::vector<ImportRow> &want, const std::string &what )
{
  ASSERT_EQ( got.size(), want.size() ) << what;
  for ( size_t i = 0; i < want.size(); ++i )
    EXPECT_EQ( got[i], want[i] ) << what << " row " << i + 1 << ": got " << show( got[i] ) << ", want " << show( want[i] );
}

ImportTemplate layout( const char *number, const char *x, const char *y, const char *h, const char *code )
{
  ImportTemplate t;
  t.positions = { { number, code, x, y, h } };
  return t;
}

class PointFileReaderTest : public ::testing::Test
{
  protected:
    QString write( const QByteArray &bytes, const QString &name = "points.txt" )
    {
      const QString path = dir.file( name );
      writeFile( path, bytes );
      return path;
    }
    test::TempDataDir dir;
};

TEST_F( PointFileReaderTest, EachDelimiter )
{
  struct Case
  {
    const char *name;
    QByteArray bytes;
    bool tab, space, other;
    const char *znak;
  };
  const Case cases[] = {
    { "tab", "P1\t100.5\t200,25\t1.5\tkod a\n", true, false, false, "" },
    { "space", "P1   100.5 200,25  1.5 kod a\n", false, true, false, "" },
    { "semicolon", "P1; 100.5;200,25;1.5;kod a\n", false, false, true, ";" },
    { "comma", "P1,100.5,\"200.25\",1.5,kod a\n", false, false, true, ",x" },
  };
  for ( const Case &c : cases )
  {
    ImportTemplate t = layout( "1", "2", "3", "4", "5" );
    t.tab = c.tab;
    t.space = c.space;
    t.other = c.other;
    t.otherChar = c.znak;
    // "kod a" has a space in it, so with the space delimiter the code is "kod".
    const char *code = c.space ? "kod" : "kod a";
    expectRows( readAll( write( c.bytes ), t ), { row( "P1", 100.5, 200.25, 1.5, code ) }, c.name );
  }
}

TEST_F( PointFileReaderTest, LinesBecomeRowsWhateverTheyHold )
{
  // Header, empty line, quoted values, short line, line starting with the delimiter.
  const QString path = write( "Nr;X;Y;H;Kod\r\n"
                              "\r\n"
                              "\"P1\";\"5523456,789\";7654321.5;;\"?sl?\"\r\n"
                              "P2;1\r\n"
                              ";3;4;5;c\r\n"
                              "P3;1.234.567,89;x;\t7;  \r\n" );
  ImportTemplate t = layout( "1", "2", "3", "4", "5" );
  t.tab = false;
  t.other = true;
  t.otherChar = ";";
  expectRows( readAll( path, t ),
              {
                row( "Nr", 0, 0, 0, "Kod" ),
                row( nullptr ),
                row( "P1", 5523456.789, 7654321.5, none, "sl" ),
                row( "P2", 1 ),
                row( "", 3, 4, 5, "c" ),
                row( "P3", 1234567.89, 0, 0, nullptr ), // the spaces after the last ";" are no field
              },
              "semicolon file" );
}

TEST_F( PointFileReaderTest, PositionsMatchOnlyTheirExactText )
{
  const QString path = write( "a\tb\tc\n" );
  struct Case
  {
    const char *number, *code, *x;
    ImportRow want;
  };
  const Case cases[] = {
    { "0", "", "", row( nullptr ) },
    { "01", "", "", row( nullptr ) },
    { "", "", "", row( nullptr ) },
    { " 2", "+2", "2 ", row( nullptr ) },
    { "4", "", "", row( nullptr ) },          // beyond the last field
    { "2", "2", "2", row( "b", 0, none, none, "b" ) }, // one field feeds several targets
    { "3", "1", "", row( "c", none, none, none, "a" ) },
  };
  for ( const Case &c : cases )
  {
    const ImportTemplate t = layout( c.number, c.x, "", "", c.code );
    expectRows( readAll( path, t ), { c.want }, std::string( "positions " ) + c.number + "/" + c.code + "/" + c.x );
  }
}

TEST_F( PointFileReaderTest, LineEndsEncodingsAndWidths )
{
  const ImportTemplate t = layout( "1", "", "", "", "2" );
  struct Case
  {
    const char *name;
    QByteArray bytes;
    std::vector<ImportRow> want;
  };
  const Case cases[] = {
    { "LF", "a\tb\nc\td", { row( "a", none, none, none, "b" ), row( "c", none, none, none, "d" ) } },
    { "CR LF and a last line end", "a\tb\r\nc\td\r\n", { row( "a", none, none, none, "b" ), row( "c", none, none, none, "d" ) } },
    { "lone CR", "a\tb\rc\td\r", { row( "a", none, none, none, "b" ), row( "c", none, none, none, "d" ) } },
    { "empty lines", "\n\n", { row( nullptr ), row( nullptr ) } },
    { "empty file", "", {} },
    { "UTF-8", "Słup\tŁąka\n", { row( "Słup", none, none, none, "Łąka" ) } },
    { "UTF-8 with BOM", "\xEF\xBB\xBFSłup\tż\n", { row( "Słup", none, none, none, "ż" ) } },
    { "Windows-1250", "S\xB3up\t\xA3\xB9ka \xBF\n", { row( "Słup", none, none, none, "Łąka ż" ) } },
    { "cut to 25", "12345678901234567890123456789\t  ?abcdefghijklmnopqrstuvwxyz0?\n",
      { row( "1234567890123456789012345", none, none, none, "abcdefghijklmnopqrstuvwxy" ) } },
    { "control characters", "\x01\x02\t\x1b\n", { row( "\x01\x02", none, none, none, "\x1b" ) } },
  };
  for ( const Case &c : cases )
    expectRows( readAll( write( c.bytes ), t ), c.want, c.name );
  // The NUL byte stays in the code: compare that one apart.
  const auto rows = readAll( write( QByteArray( "a\tb\x00" "c\n", 6 ) ), t );
  ASSERT_EQ( rows.size(), 1u );
  EXPECT_EQ( rows[0].code, QString( "b" ) + QChar( 0 ) + "c" );
}

TEST_F( PointFileReaderTest, MissingAndUnreadableFiles )
{
  const ImportTemplate t;
  PointFileReader::Result result;
  EXPECT_TRUE( readAll( dir.file( "nothere.txt" ), t, &result ).empty() );
  EXPECT_EQ( result, PointFileReader::Result::Missing );
  EXPECT_TRUE( readAll( QString(), t, &result ).empty() );
  EXPECT_EQ( result, PointFileReader::Result::Missing );
  QDir( dir.path() ).mkdir( "folder.txt" );
  EXPECT_TRUE( readAll( dir.file( "folder.txt" ), t, &result ).empty() );
  EXPECT_EQ( result, PointFileReader::Result::Unreadable );
}

TEST_F( PointFileReaderTest, HugeLineIsReadInOnePass )
{
  // A 16 MB line of 8 million fields: only the fields a target needs are cut.
  QByteArray big;
  big.reserve( 16 << 20 );
  for ( int i = 0; i < 8 << 20; ++i )
    big += "1;";
  big += "\nP2;5\n";
  ImportTemplate t = layout( "1", "2", "", "", "" );
  t.tab = false;
  t.other = true;
  t.otherChar = ";";
  expectRows( readAll( write( big ), t ), { row( "1", 1 ), row( "P2", 5 ) }, "huge line" );
}

TEST( PointFileReaderWorkbook, SheetsOfThreeFormats )
{
  // Made by openpyxl, xlwt and by hand (tests/data/import/make_workbooks.py):
  // two empty rows, an empty first column, a header and mixed cell types.
  const ImportTemplate t = [] {
    ImportTemplate t = layout( "2", "3", "4", "5", "6" );
    t.sheet = 1;
    return t;
  }();
  const std::vector<ImportRow> want = {
    row( nullptr ),
    row( nullptr ),
    row( "Nr", 0, 0, 0, "Kod" ),
    row( "P1", 5523456.789, 7654321.5, 101.25, "słup" ),
    row( "1001", 12.5, 0.3, none, "42" ),
    row( nullptr ),
    row( "P7", 1234.56, -550, 1e-7, "Łąka" ),
  };
  for ( const char *name : { "points.xlsx", "points.xls", "points.ods" } )
  {
    PointFileReader::Result result;
    std::vector<ImportRow> got = readAll( fixture( QStringLiteral( "import/" ) + name ), t, &result );
    EXPECT_EQ( result, PointFileReader::Result::Read ) << name;
    ASSERT_EQ( got.size(), want.size() ) << name;
    // The .ods keeps 0.1 + 0.2 as it is; the others round it to 15 digits.
    ASSERT_TRUE( got[4].y.has_value() ) << name;
    EXPECT_NEAR( *got[4].y, 0.3, 1e-15 ) << name;
    got[4].y = 0.3;
    expectRows( got, want, name );
  }
}

TEST( PointFileReaderWorkbook, SheetNumbersCountEmptySheets )
{
  // Made by openpyxl, xlwt and by hand (tests/data/import/make_workbooks.py):
  // sheet 1 "Pusty" is empty, sheet 2 "Punkty" holds point numbers typed as
  // numbers, sheet 3 "Trzeci" one point. GDAL has no layer for the empty
  // sheet of the .xls and the .ods; sheet numbers must not shift.
  const std::vector<ImportRow> second = { row( "101.1", 5523456.789, 7654321.5 ), row( "102", 1.5, 2.5 ) };
  const struct { int sheet; std::vector<ImportRow> want; } cases[] = {
    { 1, {} },
    { 2, second },
    { 3, { row( "T3", 3, 4 ) } },
    { 4, {} },  // no such sheet: the first one, which is empty
    { 0, {} },
  };
  for ( const char *name : { "empty_first.xlsx", "empty_first.xls", "empty_first.ods" } )
  {
    // The .xls and .ods list their sheets themselves; GDAL lists every sheet of an .xlsx.
    const std::optional<QStringList> names = WorkbookSheets::names( fixture( QStringLiteral( "import/" ) + name ) );
    if ( QString( name ).endsWith( "xlsx" ) )
      EXPECT_FALSE( names.has_value() );
    else
      EXPECT_EQ( names, std::optional<QStringList>( QStringList( { "Pusty", "Punkty", "Trzeci" } ) ) ) << name;
    for ( const auto &c : cases )
    {
      ImportTemplate t = layout( "1", "2", "3", "", "" );
      t.sheet = c.sheet;
      PointFileReader::Result result;
      expectRows( readAll( fixture( QStringLiteral( "import/" ) + name ), t, &result ), c.want,
                  std::string( name ) + " sheet " + std::to_string( c.sheet ) );
      EXPECT_EQ( result, PointFileReader::Result::Read ) << name;
    }
  }
}

TEST( PointFileReaderWorkbook, NumberCellsBecomeTextWithTheLocalesDecimalSeparator )
{
  const QLocale previous;
  QLocale::setDefault( QLocale( QLocale::Polish, QLocale::Poland ) );
  ImportTemplate t = layout( "1", "2", "3", "", "" );
  t.sheet = 2;
  for ( const char *name : { "empty_first.xlsx", "empty_first.xls", "empty_first.ods" } )
    expectRows( readAll( fixture( QStringLiteral( "import/" ) + name ), t ),
                { row( "101,1", 5523456.789, 7654321.5 ), row( "102", 1.5, 2.5 ) }, name );
  QLocale::setDefault( previous );
}

TEST( WorkbookSheetsTest, OdsSheetsAreTheTablesOfTheSpreadsheet )
{
  const QByteArray xml =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:spreadsheet>"
    "<table:table table:name=\"A\"><table:table-row><table:table-cell><table:table table:name=\"inner\"/>"
    "</table:table-cell></table:table-row></table:table><table:table table:name=\"B\"/>"
    "</office:spreadsheet></office:body></office:document-content>";
  EXPECT_EQ( WorkbookSheets::odsNames( xml ), std::optional<QStringList>( QStringList( { "A", "B" } ) ) );
  EXPECT_FALSE( WorkbookSheets::odsNames( "<not xml" ).has_value() );
  EXPECT_FALSE( WorkbookSheets::odsNames( "<a/>" ).has_value() );
  EXPECT_EQ( WorkbookSheets::index( 3, 2 ), 0 );
  EXPECT_EQ( WorkbookSheets::index( 2, 2 ), 1 );
  EXPECT_EQ( WorkbookSheets::index( -1, 2 ), 0 );
}

TEST( PointFileReaderWorkbook, SheetNumberAndDamage )
{
  ImportTemplate t = layout( "1", "2", "", "", "" );
  for ( int sheet : { 2 } )
  {
    t.sheet = sheet;
    expectRows( readAll( fixture( "import/points.xlsx" ), t ), { row( "S2", 1 ) }, "sheet 2" );
  }
  // No such sheet, or none given: the first sheet.
  for ( int sheet : { 0, 1, 3, 100 } )
  {
    t.sheet = sheet;
    EXPECT_EQ( readAll( fixture( "import/points.xls" ), t ).size(), 7u ) << sheet;
  }
  EXPECT_THROW( readAll( fixture( "import/damaged.xlsx" ), t ), PointFileError );
  try
  {
    readAll( fixture( "import/damaged.xlsx" ), t );
  }
  catch ( const PointFileError &e )
  {
    EXPECT_FALSE( e.message().isEmpty() );
  }
  // A text file named like a workbook is a damaged workbook.
  test::TempDataDir dir;
  writeFile( dir.file( "text.xls" ), "P1\t1\n" );
  EXPECT_THROW( readAll( dir.file( "text.xls" ), t ), PointFileError );
}

// Tiny files that would have a reader hold millions of rows are refused
// before it takes them in; the empty rows a spreadsheet program writes after
// the last point are not counted.
TEST( PointFileReaderWorkbook, SheetsLongerThanAnySpreadsheetAreRefused )
{
  const ImportTemplate t = layout( "1", "", "", "", "" );
  for ( const char *file : { "import/rows_bomb.ods", "import/rows_bomb.xlsx" } )
  {
    try
    {
      readAll( fixture( file ), t );
      ADD_FAILURE() << file << " was read";
    }
    catch ( const PointFileError &e )
    {
      EXPECT_TRUE( e.message().contains( "more than 1048576 rows" ) ) << file << ": " << e.message().toStdString();
    }
  }
  EXPECT_EQ( readAll( fixture( "import/long_tail.ods" ), t ).size(), 1u );
  EXPECT_EQ( WorkbookSize::largestSheetRows( fixture( "import/long_tail.ods" ) ), 1 );
  EXPECT_EQ( WorkbookSize::largestSheetRows( fixture( "import/points.xlsx" ) ), 7 );
  EXPECT_EQ( WorkbookSize::largestSheetRows( fixture( "import/points.ods" ) ), 7 );
}

TEST( ImportPreview, MappingTableAndFill )
{
  test::TempDataDir dir;
  writeFile( dir.file( "a.txt" ), "P1\t10\t20\nP2\t11\t21\n" );
  ImportPreview preview;
  EXPECT_EQ( preview.position( ImportTemplate::Number ), "1" );
  EXPECT_EQ( preview.position( ImportTemplate::X ), "" );

  ImportTemplate settings;
  ASSERT_EQ( preview.fill( dir.file( "a.txt" ), preview.withPositions( settings ) ), PointFileReader::Result::Read );
  ASSERT_EQ( preview.rowCount(), 2 );
  EXPECT_EQ( preview.row( 1 ), row( "P2" ) );

  // Changing X to 2 fills the X column; setting it to 0 empties it again.
  preview.setPosition( ImportTemplate::X, "2" );
  preview.fill( dir.file( "a.txt" ), preview.withPositions( settings ) );
  EXPECT_EQ( preview.row( 0 ), row( "P1", 10 ) );
  preview.setPosition( ImportTemplate::X, "0" );
  preview.fill( dir.file( "a.txt" ), preview.withPositions( settings ) );
  EXPECT_EQ( preview.row( 0 ), row( "P1" ) );
  EXPECT_EQ( preview.row( 5 ), ImportRow() );

  // A file that is gone or unreadable leaves the preview as it was.
  EXPECT_EQ( preview.fill( dir.file( "gone.txt" ), settings ), PointFileReader::Result::Missing );
  QDir( dir.path() ).mkdir( "dir.txt" );
  EXPECT_EQ( preview.fill( dir.file( "dir.txt" ), settings ), PointFileReader::Result::Unreadable );
  EXPECT_EQ( preview.rowCount(), 2 );
  EXPECT_EQ( preview.row( 1 ), row( "P2" ) );

  // Empty texts stay empty texts, not missing values.
  writeFile( dir.file( "b.txt" ), "\t1\n" );
  preview.setPosition( ImportTemplate::Code, "2" );
  preview.fill( dir.file( "b.txt" ), preview.withPositions( settings ) );
  EXPECT_EQ( preview.row( 0 ), row( "", none, none, none, "1" ) );

  // A damaged workbook keeps what was read and reports.
  EXPECT_THROW( preview.fill( fixture( "import/damaged.xlsx" ), settings ), PointFileError );
  EXPECT_EQ( preview.rowCount(), 0 );
}

// Two editors open at once each keep their own rows and positions.
TEST( ImportPreview, TwoPreviewsKeepTheirOwnRowsAndPositions )
{
  test::TempDataDir dir;
  writeFile( dir.file( "a.txt" ), "P1\t10\nP2\t11\n" );
  writeFile( dir.file( "b.txt" ), "Q1\t5\t7\n" );
  ImportPreview first;
  first.setPosition( ImportTemplate::X, "2" );
  ASSERT_EQ( first.fill( dir.file( "a.txt" ), first.withPositions( ImportTemplate() ) ), PointFileReader::Result::Read );
  ImportPreview second;
  second.setPosition( ImportTemplate::Y, "3" );
  ASSERT_EQ( second.fill( dir.file( "b.txt" ), second.withPositions( ImportTemplate() ) ), PointFileReader::Result::Read );
  EXPECT_EQ( first.rowCount(), 2 );
  EXPECT_EQ( first.row( 1 ), row( "P2", 11 ) );
  EXPECT_EQ( first.position( ImportTemplate::X ), "2" );
  EXPECT_EQ( first.position( ImportTemplate::Y ), "" );
  EXPECT_EQ( second.rowCount(), 1 );
  EXPECT_EQ( second.row( 0 ), row( "Q1", none, 7 ) );
}

// The editor's live preview takes the first rows only; without a limit every
// row is read, as the import reads them.
TEST( ImportPreview, ALimitedFillStopsAfterItsRows )
{
  test::TempDataDir dir;
  QByteArray text;
  for ( int i = 1; i <= 2500; ++i )
    text += "P" + QByteArray::number( i ) + "\t" + QByteArray::number( i ) + "\n";
  writeFile( dir.file( "many.txt" ), text );
  ImportPreview preview;
  preview.setPosition( ImportTemplate::X, "2" );
  const ImportTemplate settings = preview.withPositions( ImportTemplate() );
  for ( const auto &c : { std::pair { 1000, 1000 }, std::pair { 0, 2500 }, std::pair { 5000, 2500 } } )
  {
    ASSERT_EQ( preview.fill( dir.file( "many.txt" ), settings, c.first ), PointFileReader::Result::Read );
    EXPECT_EQ( preview.rowCount(), c.second ) << c.first;
    EXPECT_EQ( preview.row( c.second - 1 ), row( ( "P" + QByteArray::number( c.second ) ).constData(), c.second ) );
  }
}

} // namespace
