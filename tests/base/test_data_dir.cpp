#include "base/DataDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vermo::DataDir;

namespace {

TEST( DataDir, CreatedWhenMissingAndReusedWhenPresent )
{
  QTemporaryDir tmp;
  const QString wanted = tmp.path() + "/Vermo";
  QString error;
  EXPECT_EQ( DataDir::resolve( wanted, &error ), wanted + '/' );
  EXPECT_TRUE( error.isEmpty() );
  EXPECT_TRUE( QFileInfo( wanted ).isDir() );

  QFile marker( wanted + "/cs.ini" );
  ASSERT_TRUE( marker.open( QIODevice::WriteOnly ) );
  marker.close();
  EXPECT_EQ( DataDir::resolve( wanted, &error ), wanted + '/' );
  EXPECT_TRUE( error.isEmpty() );
  EXPECT_TRUE( marker.exists() );
}

TEST( DataDir, EnvironmentOverridesDefault )
{
  QTemporaryDir tmp;
  qputenv( "VERMO_DATA_DIR", ( tmp.path() + "/env" ).toUtf8() );
  EXPECT_EQ( DataDir::resolve( QString() ), tmp.path() + "/env/" );
  EXPECT_EQ( DataDir::resolve( tmp.path() + "/opt" ), tmp.path() + "/opt/" );
  qunsetenv( "VERMO_DATA_DIR" );
}

TEST( DataDir, TheSelectedFolderIsTheProcesssAndItsChildrens )
{
  EXPECT_EQ( DataDir::path(), QString() ) << "none before one is selected";
  EXPECT_EQ( DataDir::file( "cs.ini" ), "cs.ini" );
  QTemporaryDir tmp;
  const struct
  {
    const char *selected, *path;
  } cases[] = {
    { "/Vermo", "/Vermo/" },
    { "/Vermo/", "/Vermo/" },
    { "/Zo\u00eb", "/Zo\u00eb/" },
  };
  for ( const auto &c : cases )
  {
    const QString path = tmp.path() + QString::fromUtf8( c.path );
    DataDir::select( tmp.path() + QString::fromUtf8( c.selected ) );
    EXPECT_EQ( DataDir::path(), path ) << c.selected;
    EXPECT_EQ( DataDir::file( "options.ini" ), path + "options.ini" ) << c.selected;
    // A program started now (vermo-cli-map under vermo-cli) finds the same folder.
    EXPECT_EQ( DataDir::resolve( QString() ), path ) << c.selected;
  }
  qunsetenv( "VERMO_DATA_DIR" );
  EXPECT_EQ( DataDir::path(), QString() );
}

TEST( DataDir, OnlyOneLevelIsCreatedAndFailureIsReported )
{
  QTemporaryDir tmp;
  QString error;
  DataDir::resolve( tmp.path() + "/a/b", &error );
  EXPECT_FALSE( error.isEmpty() );
  EXPECT_FALSE( QFileInfo::exists( tmp.path() + "/a" ) );
}

} // namespace
