// The field primitives: how a line falls into fields and how a field becomes
// a stored value. The tables are the manual of the rules.
#include "base/FieldHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vermo;

namespace {

const QChar kTab( 9 );
const QString kNbsp( QChar( 160 ) );

TEST( FieldHelpers, FieldBeforeAndStripLeadingSpaces )
{
  EXPECT_EQ( field_before( "abc", ';' ), "abc" );
  EXPECT_EQ( field_before( ";abc", ';' ), "" );
  EXPECT_EQ( field_before( "", ';' ), "" );
  EXPECT_EQ( field_before( "ab;c;d", ';' ), "ab" );

  EXPECT_EQ( strip_leading_spaces( "   a b " ), "a b " );
  EXPECT_EQ( strip_leading_spaces( "\t a" ), "\t a" );       // a tab is not a space
  EXPECT_EQ( strip_leading_spaces( kNbsp + "a" ), kNbsp + "a" );
  EXPECT_EQ( strip_leading_spaces( "    " ), "" );
}

TEST( FieldHelpers, CutFieldUpdatesTheLine )
{
  QString line = "12;  34;56";
  EXPECT_EQ( cut_field( line, ';' ), "12" );
  EXPECT_EQ( line, "34;56" );
  EXPECT_EQ( cut_field( line, ';' ), "34" );
  EXPECT_EQ( line, "56" );
  EXPECT_EQ( cut_field( line, ';' ), "56" );
  EXPECT_EQ( line, "" );

  QString trailing = "a;";
  EXPECT_EQ( cut_field( trailing, ';' ), "a" );
  EXPECT_EQ( trailing, "" );
}

TEST( FieldHelpers, TrimSpacesTouchesOnlyCode32 )
{
  EXPECT_EQ( trim_spaces( "  a b  " ), "a b" );
  EXPECT_EQ( trim_spaces( QString( kTab ) + "A " ), QString( kTab ) + "A" );
  EXPECT_EQ( trim_spaces( kNbsp + "A" + kNbsp ), kNbsp + "A" + kNbsp );
  EXPECT_EQ( trim_spaces( "   " ), "" );
  EXPECT_EQ( trim_spaces( "" ), "" );
}

TEST( FieldHelpers, CleanText )
{
  struct Case
  {
    QString in;
    QString out;
  };
  const Case cases[] = {
    { "  ?P12?  ", "P12" },
    { "?a", "?a" },
    { "a?", "a?" },
    { "?", "" },
    { "??", "" },
    { "???", "?" },
    { " " + kNbsp + " A", " A" },  // trimmed first, then the no-break space goes
    { "P" + kNbsp + "1" + kNbsp, "P1" },
    { "  ", "" },
    { "", "" },
    { "\tA\t", "\tA\t" },
    { QStringLiteral( " Słup ż " ), QStringLiteral( "Słup ż" ) },
  };
  for ( const Case &c : cases )
  {
    const QString got = clean_text( c.in );
    EXPECT_EQ( got, c.out ) << c.in.toStdString();
    EXPECT_FALSE( got.isNull() ) << "a cleaned text is stored even when empty";
  }
}

TEST( FieldHelpers, ParseFloat )
{
  struct Case
  {
    QString in;
    double out;
  };
  const Case cases[] = {
    { "1 234,56", 1234.56 },
    { "1.234,56", 1234.56 },
    { "1234.56", 1234.56 },
    { "1234,56", 1234.56 },
    { "1" + kNbsp + "234,56", 1234.56 },
    { "12,345,678", 0 },
    { "abc", 0 },
    { "1.234.567,89", 1234567.89 },
    { "-5.5e2", -550 },
    { "1e5", 100000 },
    { "+7", 7 },
    { "12 345", 12345 },
    { "", 0 },
    { "x", 0 },
    { "5.", 5 },
    { ".5", 0.5 },
    { "-", 0 },
    { ".", 0 },
    { "1e", 0 },
    { "1e+", 0 },
    { "2E-3", 0.002 },
    { "5523456.789", 5523456.789 },
    { "12a", 0 },
    { "0x10", 0 },
    { "inf", 0 },
    { "nan", 0 },
    { "1e400", 0 },          // beyond a double: stored as 0
    { "-1e400", 0 },
    { "1e-400", 0 },
    { "\t5", 0 },            // a tab is not a space
    { QStringLiteral( "٣" ), 0 }, // only 0-9 are digits
    { "1,5,", 0 },
    { "--1", 0 },
  };
  for ( const Case &c : cases )
    EXPECT_DOUBLE_EQ( parse_float( c.in ), c.out ) << c.in.toStdString();
}

TEST( FieldHelpers, ParseFloatKeepsNinetyNineFractionCharacters )
{
  // 99 characters after the point parse; the 100th is cut off, so a letter
  // there does no harm while one at position 99 does.
  const QString digits98( 98, '1' );
  EXPECT_NEAR( parse_float( "0." + digits98 + "1x" ), 0.1111111111111111, 1e-15 );
  EXPECT_EQ( parse_float( "0." + digits98 + "x" ), 0.0 );
  EXPECT_NEAR( parse_float( "0." + digits98 + QStringLiteral( "1ż" ) ), 0.1111111111111111, 1e-15 );
  EXPECT_EQ( parse_float( QStringLiteral( "ż0." ) + digits98 + "1" ), 0.0 );
  // The cut can take an exponent away.
  EXPECT_NEAR( parse_float( "1." + QString( 97, '0' ) + "e5" ), 100000.0, 0 );
  EXPECT_NEAR( parse_float( "1." + QString( 98, '0' ) + "e5" ), 0.0, 0 ); // cut to "1.00…0e"
  EXPECT_NEAR( parse_float( "1." + QString( 99, '0' ) + "e5" ), 1.0, 0 );
}

TEST( FieldHelpers, TemplateDelimiter )
{
  EXPECT_EQ( template_delimiter( true, false, false, "" ), kTab );
  EXPECT_EQ( template_delimiter( false, true, false, "" ), QChar( ' ' ) );
  EXPECT_EQ( template_delimiter( false, false, true, ";x" ), QChar( ';' ) );
  EXPECT_EQ( template_delimiter( false, false, true, "" ), kNoDelimiter );
  EXPECT_EQ( template_delimiter( false, false, false, ";" ), kNoDelimiter );
  // The last one set wins.
  EXPECT_EQ( template_delimiter( true, true, false, "" ), QChar( ' ' ) );
  EXPECT_EQ( template_delimiter( true, true, true, "," ), QChar( ',' ) );
  EXPECT_EQ( template_delimiter( true, false, true, "" ), kNoDelimiter );
}

TEST( FieldHelpers, SplitFields )
{
  struct Case
  {
    QString line;
    QChar delimiter;
    QStringList fields;
  };
  const Case cases[] = {
    { "A1   100.5 200.25", ' ', { "A1", "100.5", "200.25" } },
    { " A1 5", ' ', { "", "A1", "5" } },
    { "\"P1\";\"12,5\";", ';', { "P1", "12,5" } },
    { QString( "1" ) + kTab + kTab + "3", kTab, { "1", "", "3" } },
    { QString( kTab ) + "x", kTab, { "", "x" } },
    { "12; 34", ';', { "12", "34" } },
    { "a;\"b;c\";d", ';', { "a", "b", "c", "d" } },  // quotes do not protect delimiters
    { "\"", ';', { "" } },
    { "\"\"", ';', { "" } },
    { "\"abc", ';', { "abc" } },
    { "abc\"", ';', { "abc" } },
    { "\"\"x\"\"", ';', { "\"x\"" } },
    { "", ';', {} },
    { "   ", ' ', { "" } },
    { "a;b;c", kNoDelimiter, { "a;b;c" } },
    { QString( "a" ) + QChar( 0 ) + "b", kNoDelimiter, { QString( "a" ) + QChar( 0 ) + "b" } },
    { "a,b", ',', { "a", "b" } },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( split_fields( c.line, c.delimiter ), c.fields ) << c.line.toStdString();
}

TEST( FieldHelpers, SplitMatchesRepeatedCutField )
{
  // The one-pass splitter gives exactly what cut_field in a loop gives.
  const QString lines[] = { "a;;b;  c ; d;", ";x", "  ;  ;", "\"q\";\"r\"", "no delimiter here" };
  for ( const QString &line : lines )
  {
    QStringList viaCut;
    QString rest = line;
    while ( !rest.isEmpty() )
    {
      QString f = cut_field( rest, ';' );
      if ( f.startsWith( '"' ) )
        f.remove( 0, 1 );
      if ( f.endsWith( '"' ) )
        f.chop( 1 );
      viaCut << f;
    }
    EXPECT_EQ( split_fields( line, ';' ), viaCut ) << line.toStdString();
  }
}

TEST( FieldHelpers, SplitStopsAtMaxFieldsOrWhenAsked )
{
  QStringList seen;
  split_fields( "a;b;c;d", ';', [&seen]( int n, const QString &f ) {
    seen << QString::number( n ) + f;
    return true;
  }, 2 );
  EXPECT_EQ( seen, QStringList( { "1a", "2b" } ) );

  seen.clear();
  split_fields( "a;b;c;d", ';', [&seen]( int n, const QString &f ) {
    seen << QString::number( n ) + f;
    return n < 3;
  } );
  EXPECT_EQ( seen, QStringList( { "1a", "2b", "3c" } ) );
}

TEST( FieldHelpers, HugeAndHostileInputsStayCheapAndSafe )
{
  // Four megabytes of delimiters: two million fields in one pass. A splitter
  // that shortened the line field by field would not finish.
  QString many;
  many.reserve( 4 * 1024 * 1024 );
  for ( int i = 0; i < 2 * 1024 * 1024; ++i )
    many += QStringLiteral( "7;" );
  int count = 0;
  QString last;
  split_fields( many, ';', [&]( int n, const QString &f ) {
    count = n;
    last = f;
    return true;
  } );
  EXPECT_EQ( count, 2 * 1024 * 1024 );
  EXPECT_EQ( last, "7" );

  // A megabyte of digits, of points and of commas.
  EXPECT_EQ( parse_float( QString( 1 << 20, '9' ) ), 0.0 ); // beyond a double
  EXPECT_EQ( parse_float( QString( 300, '0' ) + "12.5" ), 12.5 );
  EXPECT_EQ( parse_float( QString( 1 << 20, '.' ) ), 0.0 );
  EXPECT_EQ( parse_float( QString( 1 << 20, ',' ) ), 0.0 );
  EXPECT_NEAR( parse_float( "3." + QString( 1 << 20, '3' ) ), 3.3333333333333335, 1e-15 );
  EXPECT_EQ( parse_float( QString( 1 << 20, ' ' ) ), 0.0 );
  EXPECT_EQ( clean_text( QString( 1 << 20, ' ' ) ), "" );
  EXPECT_EQ( clean_text( "?" + QString( 1 << 20, kNbsp.at( 0 ) ) + "?" ), "" );

  // Control characters and undecodable bytes turned into text.
  static const char junk[] = "\x01\x02\xff\xfe\x00\x1b[0m;\xc3\x28;\xed\xa0\x80;1,5\r";
  const QString text = QString::fromUtf8( junk, sizeof junk - 1 );
  EXPECT_TRUE( text.contains( QChar( 0 ) ) );
  const QStringList fields = split_fields( text, ';' );
  ASSERT_EQ( fields.size(), 4 );
  EXPECT_EQ( parse_float( fields.at( 0 ) ), 0.0 );
  EXPECT_EQ( parse_float( fields.at( 3 ) ), 0.0 ); // the CR makes it not a number
  EXPECT_EQ( parse_float( "1,5" ), 1.5 );
  for ( const QString &f : fields )
    clean_text( f );
  EXPECT_EQ( parse_float( QString( QChar( 0xD800 ) ) ), 0.0 );
}

} // namespace
