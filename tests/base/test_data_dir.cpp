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

TEST( DataDir, OnlyOneLevelIsCreatedAndFailureIsReported )
{
  QTemporaryDir tmp;
  QString error;
  DataDir::resolve( tmp.path() + "/a/b", &error );
  EXPECT_FALSE( error.isEmpty() );
  EXPECT_FALSE( QFileInfo::exists( tmp.path() + "/a" ) );
}

} // namespace
