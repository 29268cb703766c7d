// Damaged input for every reader of outside files, from one table of
// damages: each reader ends with a clear answer (a message, or its
// documented defaults), never a crash, and never changes the file it read.

#include "coords/Cs65Parameters.h"
#include "coords/CsCatalogue.h"
#include "map/DxfReader.h"
#include "import/ImportTemplate.h"
#include "base/IniFile.h"
#include "map/MapError.h"
#include "import/PointFileReader.h"
#include "project/PointRow.h"
#include "app/ProjectLifecycle.h"
#include "ScriptedPrompter.h"
#include "base/SqliteDb.h"
#include "TestSupport.h"
#include "app/Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <unistd.h>

using namespace vermo;
using namespace vermo::test;

namespace {

struct Damage
{
    const char *name;
    QByteArray bytes;
};

QByteArray binaryNoise( int size )
{
  QByteArray b( size, '\0' );
  QRandomGenerator random( 4711 );
  for ( char &c : b )
    c = static_cast<char>( random.bounded( 256 ) );
  return b;
}

/**
 * The damages every reader meets: nothing, a good file cut short, noise,
 * one huge line, the right text in the wrong encoding, and NUL bytes in
 * the middle of a line. \a good is a sound file of the reader's kind.
 */
std::vector<Damage> damagesOf( const QByteArray &good )
{
  static QTextCodec *utf16 = QTextCodec::codecForName( "UTF-16LE" );
  static QTextCodec *cp1250 = QTextCodec::codecForName( "Windows-1250" );
  const QString text = QString::fromUtf8( good ) + QStringLiteral( "ąęłóśżź" );
  QByteArray withNul = good;
  withNul.insert( good.size() / 2, QByteArray( 3, '\0' ) );
  return {
    { "empty", QByteArray() },
    { "truncated", good.left( good.size() / 2 ) },
    { "binary", binaryNoise( 4096 ) },
    { "huge single line", QByteArray( 8 * 1024 * 1024, '7' ) },
    { "UTF-16 with BOM", QByteArray( "\xff\xfe" ) + utf16->fromUnicode( text ) },
    { "Windows-1250", cp1250->fromUnicode( text ) },
    { "NUL bytes", withNul },
  };
}

//! Writes \a bytes to \a path, runs \a read and checks that the file kept every byte.
template<typename F>
void readDamaged( const QString &path, const Damage &d, F read )
{
  SCOPED_TRACE( d.name );
  writeFile( path, d.bytes );
  read( path );
  EXPECT_EQ( readFile( path ), d.bytes ) << "the reader changed " << path.toStdString();
}

} // namespace

//! Anonymous memory of this process now, in MiB (file pages left out).
double anonymousMiB()
{
  QFile status( QStringLiteral( "/proc/self/status" ) );
  if ( !status.open( QIODevice::ReadOnly ) )
    return 0;
  for ( const QByteArray &line : status.readAll().split( '\n' ) )
    if ( line.startsWith( "RssAnon:" ) )
      return line.mid( 8 ).trimmed().split( ' ' ).value( 0 ).toDouble() / 1024.0;
  return 0;
}

TEST( BadInput, AFileOfTwoGigabytesInOneLineIsReadInBoundedMemory )
{
  // A sparse file: a few fields, then 2 GiB of NULs and no line break. The
  // line is cut rather than decoded whole; the one row it gives carries
  // the fields as usual.
  QTemporaryDir dir;
  const QString path = dir.filePath( "one-line.txt" );
  writeFile( path, "17 5000.25 6000.5 " );
  const qint64 size = ( qint64( 2 ) << 30 ) + 4096;
  ASSERT_EQ( ::truncate( QFile::encodeName( path ).constData(), size ), 0 );

  ImportTemplate tmpl;
  tmpl.positions[ImportTemplate::Number] = "1";
  tmpl.positions[ImportTemplate::X] = "2";
  tmpl.positions[ImportTemplate::Y] = "3";
  tmpl.positions[ImportTemplate::H] = "4";
  tmpl.space = true;
  const double before = anonymousMiB();
  double peak = before;
  std::vector<ImportRow> rows;
  const auto result = PointFileReader::read( path, tmpl, [&]( const ImportRow &row ) {
    peak = std::max( peak, anonymousMiB() );
    rows.push_back( row );
  } );
  EXPECT_EQ( result, PointFileReader::Result::Read );
  ASSERT_EQ( rows.size(), 1u );
  EXPECT_EQ( rows[0].number, "17" );
  EXPECT_EQ( rows[0].x, 5000.25 );
  EXPECT_EQ( rows[0].y, 6000.5 );
  EXPECT_LT( peak - before, 1024.0 ) << "the line was held whole";
  EXPECT_EQ( QFileInfo( path ).size(), size );
}

TEST( BadInput, IniFilesGiveDefaultsAndStayUntouched )
{
  TempDataDir dir;
  const QByteArray good = "[Transfer]\r\nip=10.0.0.5\r\n[CS]\r\nEPSG1=2180 - układ 1992\r\n";
  for ( const Damage &d : damagesOf( good ) )
  {
    readDamaged( dir.file( "options.ini" ), d, []( const QString &path ) {
      const IniFile ini( path );
      const QString ip = ini.readString( "Transfer", "ip", "default" );
      EXPECT_TRUE( ip == "default" || ip == "10.0.0.5" || ip.size() <= 16 ) << ip.toStdString();
      EXPECT_EQ( ini.readInt( "Transfer", "ip", -1 ), -1 );
      // The catalogue falls back on the national systems when the file gives nothing.
      EXPECT_FALSE( CsCatalogue::linesOrDefaults( path ).isEmpty() );
    } );
  }
}

TEST( BadInput, TemplatesWithEveryKeyMalformedLoadAsUsableTemplates )
{
  TempDataDir dir;
  const QByteArray good = "[Filtr]\r\nn0=Numer\r\n0=1\r\nn1=x\r\n1=2\r\nn2=y\r\n2=3\r\nTab=1\r\nSpacja=0\r\nSpacja2=0\r\nZnak=\r\nNr_ark=1\r\n";
  std::vector<Damage> damages = damagesOf( good );
  damages.push_back( { "every key malformed",
                       "[Filtr]\r\nn0=NUMER\r\n0=-1\r\nn1=\xff\xfe\r\n1=1e99\r\nn2=x\r\n2=abcdefghij\r\nn3=y\r\n3=\r\nn4=h\r\n4= 2 \r\n"
                       "n5=kod\r\n5=\x01\r\nn6\r\nTab=yes\r\nSpacja=-7\r\nSpacja2=99999999999999999999\r\nZnak=\r\nNr_ark=-5\r\n" } );
  damages.push_back( { "sheet far out of range", "[Filtr]\r\nNr_ark=2147483648\r\n" } );
  for ( const Damage &d : damages )
  {
    readDamaged( dir.file( "bad.imp" ), d, []( const QString &path ) {
      const ImportTemplate t = ImportTemplate::load( path );
      EXPECT_GE( t.sheet, 1 );
      EXPECT_LE( t.sheet, 100 );
      for ( const QString &p : t.positions )
        EXPECT_LE( p.size(), ImportTemplate::kPositionWidth );
      // A loaded template can always be saved again under another name.
      const QString copy = path + QStringLiteral( ".copy.imp" );
      QFile::remove( copy );
      EXPECT_TRUE( t.save( copy ) );
    } );
  }
}

TEST( BadInput, Cs65FilesAreRefusedWholeWithTheReason )
{
  TempDataDir dir;
  const QByteArray good = readFile( fixture( "coords/cs65_zone2.txt" ) );
  for ( const Damage &d : damagesOf( good ) )
  {
    readDamaged( dir.file( "cs65.txt" ), d, [&d]( const QString &path ) {
      auto sets = std::make_unique<Cs65Parameters::Sets>( Cs65Parameters::builtIn() );
      QString error;
      const bool applied = Cs65Parameters::applyReplacementFile( path, *sets, &error );
      if ( applied )
      {
        // Only blank and comment lines may be accepted from a damage.
        EXPECT_TRUE( QByteArray( d.name ) == "empty" || QByteArray( d.name ) == "truncated" ) << error.toStdString();
      }
      else
      {
        EXPECT_FALSE( error.isEmpty() );
        EXPECT_EQ( std::memcmp( sets.get(), &Cs65Parameters::builtIn(), sizeof( Cs65Parameters::Sets ) ), 0 );
      }
    } );
  }
}

TEST( BadInput, DxfDrawingsReadOrFailWithTheDriversReason )
{
  TempDataDir dir;
  const QByteArray good = readFile( fixture( "map/plan.dxf" ) );
  for ( const Damage &d : damagesOf( good ) )
  {
    readDamaged( dir.file( "drawing.dxf" ), d, []( const QString &path ) {
      try
      {
        const QVector<DxfEntity> entities = DxfReader().read( path );
        for ( const DxfEntity &e : entities )
        {
          EXPECT_GE( e.color, 0 );
          EXPECT_LE( e.color, 255 );
        }
      }
      catch ( const MapError &e )
      {
        EXPECT_STRNE( e.what(), "" );
      }
    } );
  }
}

namespace {

// A device project whose points table takes any value in any column (as a
// foreign or damaged file may hold), with one sound point and one
// parameter row per name.
void makeLooseProject( const QString &path, const char *pointValues, const char *paramRows )
{
  QFile::remove( path );
  SqliteDb db( path, SqliteDb::Mode::ReadWriteCreate );
  db.exec( "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, t BLOB);" );
  db.exec( "CREATE TABLE points (id, nr, code, x, y, h, lat, lon, tg, sort);" );
  db.exec( "CREATE TABLE params (name, v_str, v_float, v_int);" );
  db.exec( "INSERT INTO points VALUES (1, '1', 'K', 5734000.5, 6543000.25, 101.5, 52.1, 21.0, 0, '1');" );
  db.exec( QStringLiteral( "INSERT INTO points VALUES %1;" ).arg( QString::fromLatin1( pointValues ) ).toUtf8().constData() );
  db.exec( "INSERT INTO params VALUES ('dxy', '', 0, 2), ('dh', '', 0, 3);" );
  if ( *paramRows )
    db.exec( QStringLiteral( "INSERT INTO params VALUES %1;" ).arg( QString::fromLatin1( paramRows ) ).toUtf8().constData() );
}

} // namespace

TEST( BadInput, DeviceProjectsWithWrongTypesInEveryColumnAreRefused )
{
  TempDataDir dir;
  ScriptedPrompter prompter;
  Workspace ws( prompter );
  ProjectLifecycle life( ws );

  struct Case
  {
      const char *what;
      const char *point;
      const char *params;
  };
  const Case cases[] = {
    { "NULL id", "(NULL, '2', '', 1, 2, 3, 4, 5, 0, '2')", "" },
    { "text id", "('two', '2', '', 1, 2, 3, 4, 5, 0, '2')", "" },
    { "real id", "(2.5, '2', '', 1, 2, 3, 4, 5, 0, '2')", "" },
    { "BLOB id", "(X'02', '2', '', 1, 2, 3, 4, 5, 0, '2')", "" },
    { "BLOB nr", "(2, X'3200', '', 1, 2, 3, 4, 5, 0, '2')", "" },
    { "BLOB code", "(2, '2', X'00', 1, 2, 3, 4, 5, 0, '2')", "" },
    { "BLOB x", "(2, '2', '', X'0102', 2, 3, 4, 5, 0, '2')", "" },
    { "text y", "(2, '2', '', 1, 'north', 3, 4, 5, 0, '2')", "" },
    { "text h", "(2, '2', '', 1, 2, 'high', 4, 5, 0, '2')", "" },
    { "BLOB lat", "(2, '2', '', 1, 2, 3, X'ff', 5, 0, '2')", "" },
    { "text lon", "(2, '2', '', 1, 2, 3, 4, 'east', 0, '2')", "" },
    { "text tg", "(2, '2', '', 1, 2, 3, 4, 5, 'yes', '2')", "" },
    { "BLOB tg", "(2, '2', '', 1, 2, 3, 4, 5, X'01', '2')", "" },
    { "BLOB sort", "(2, '2', '', 1, 2, 3, 4, 5, 0, X'32')", "" },
    { "text in v_int of epsg", "(2, '2', '', 1, 2, 3, 4, 5, 0, '2')", "('epsg', '', 0, 'abc')" },
    { "BLOB in v_int of epsg", "(2, '2', '', 1, 2, 3, 4, 5, 0, '2')", "('epsg', '', 0, X'02')" },
    { "real in v_int of swapxy", "(2, '2', '', 1, 2, 3, 4, 5, 0, '2')", "('swapxy', '', 0, 2.5)" },
    { "BLOB in v_str of ttkgp", "(2, '2', '', 1, 2, 3, 4, 5, 0, '2')", "('ttkgp', X'3c3e', 0, 0)" },
  };

  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    const QString path = dir.file( "wrong.vermo" );
    makeLooseProject( path, c.point, c.params );
    const QByteArray before = readFile( path );

    ws.setProjectPath( QString() );
    ws.points().recreate();
    PointRow kept;
    kept.nr = QStringLiteral( "kept" );
    ws.points().append( kept );
    prompter.errors.clear();

    EXPECT_FALSE( life.open( path ) );
    EXPECT_TRUE( prompter.errors.isEmpty() );
    EXPECT_TRUE( life.lastError().startsWith( QStringLiteral( "Can't open project" ) ) ) << life.lastError().toStdString();
    EXPECT_GT( life.lastError().size(), QStringLiteral( "Can't open project" ).size() ) << life.lastError().toStdString();
    EXPECT_TRUE( ws.projectPath().isEmpty() );
    ASSERT_EQ( ws.points().count(), 1 );
    EXPECT_FALSE( ws.connection().isOpen() );
    EXPECT_EQ( readFile( path ), before );
    EXPECT_FALSE( QFileInfo::exists( path + QStringLiteral( "-journal" ) ) );
  }

  // The same file with sound values opens: the cases above fail for their value alone.
  const QString path = dir.file( "sound.vermo" );
  makeLooseProject( path, "(2, '2', '', '1.5', 2, NULL, '', 5, '1', NULL)", "('epsg', '', 0, 2180)" );
  EXPECT_TRUE( life.open( path ) ) << life.lastError().toStdString();
  EXPECT_EQ( ws.points().count(), 2 );
}
