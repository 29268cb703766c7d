#include "base/IniFile.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vermo;
using vermo::test::readFile;
using vermo::test::writeFile;

namespace {

TEST( IniFile, NewFileGetsSectionAndKeysInWriteOrder )
{
  test::TempDataDir dir;
  IniFile ini( dir.file( "a.ini" ) );
  ASSERT_TRUE( ini.writeString( "Filtr", "n0", "Numer" ) );
  ASSERT_TRUE( ini.writeString( "Filtr", "0", "1" ) );
  ASSERT_TRUE( ini.writeString( "Filtr", "Znak", "" ) );
  EXPECT_EQ( readFile( dir.file( "a.ini" ) ), QByteArray( "[Filtr]\r\nn0=Numer\r\n0=1\r\nZnak=\r\n" ) );
}

TEST( IniFile, ReplacesInPlaceAndKeepsOtherLines )
{
  test::TempDataDir dir;
  writeFile( dir.file( "b.ini" ), "; comment\n[CS]\nEPSG1=2180\nDesc1=PL-1992\n\n[Other]\nx=1\n" );
  IniFile ini( dir.file( "b.ini" ) );
  ASSERT_TRUE( ini.writeString( "cs", "epsg1", "2177" ) );
  ASSERT_TRUE( ini.writeString( "CS", "EPSG2", "4326" ) );
  ASSERT_TRUE( ini.writeString( "New", "k", "v" ) );
  EXPECT_EQ( readFile( dir.file( "b.ini" ) ),
             QByteArray( "; comment\n[CS]\nEPSG1=2177\nDesc1=PL-1992\nEPSG2=4326\n\n[Other]\nx=1\n\n[New]\nk=v\n" ) );
}

TEST( IniFile, ReadsWithoutRegardToCase )
{
  test::TempDataDir dir;
  writeFile( dir.file( "c.ini" ), "[Transfer]\r\n IP = 192.168.1.5 \r\nQuoted=\"a b\"\r\nNum=x12\r\n" );
  const IniFile ini( dir.file( "c.ini" ) );
  EXPECT_EQ( ini.readString( "transfer", "ip" ), "192.168.1.5" );
  EXPECT_EQ( ini.readString( "Transfer", "Quoted" ), "a b" );
  EXPECT_EQ( ini.readString( "Transfer", "missing", "dflt" ), "dflt" );
  EXPECT_EQ( ini.readInt( "Transfer", "Num", 7 ), 7 );
  EXPECT_EQ( ini.readString( "Nope", "IP", "d" ), "d" );
  EXPECT_TRUE( ini.hasKey( "TRANSFER", "Ip" ) );
}

TEST( IniFile, PolishTextSurvivesAsUtf8 )
{
  test::TempDataDir dir;
  {
    IniFile ini( dir.file( "d.ini" ) );
    ASSERT_TRUE( ini.writeString( "CS", "Desc1", QStringLiteral( "Układ 2000 strefa 5" ) ) );
  }
  EXPECT_EQ( IniFile( dir.file( "d.ini" ) ).readString( "CS", "Desc1" ), QStringLiteral( "Układ 2000 strefa 5" ) );
  // A file from a Windows tool in the Polish code page still reads.
  writeFile( dir.file( "e.ini" ), QByteArray( "[CS]\r\nDesc1=Uk\xB3" "ad\r\n" ) );
  EXPECT_EQ( IniFile( dir.file( "e.ini" ) ).readString( "CS", "Desc1" ), QStringLiteral( "Układ" ) );
}

TEST( IniFile, DeferredWritesGoOutOnFlush )
{
  test::TempDataDir dir;
  IniFile ini( dir.file( "f.ini" ) );
  ini.setDeferred( true );
  ini.writeString( "CS", "EPSG1", "2180" );
  ini.writeString( "CS", "Desc1", "PL-1992" );
  EXPECT_FALSE( QFile::exists( dir.file( "f.ini" ) ) );
  ASSERT_TRUE( ini.flush() );
  EXPECT_EQ( readFile( dir.file( "f.ini" ) ), QByteArray( "[CS]\r\nEPSG1=2180\r\nDesc1=PL-1992\r\n" ) );
}

TEST( IniFile, UnwritableFileReportsError )
{
  IniFile ini( "/nonexistent-folder/x.ini" );
  EXPECT_FALSE( ini.writeString( "A", "b", "c" ) );
  EXPECT_FALSE( ini.error().isEmpty() );
}

} // namespace
