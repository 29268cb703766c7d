#include "TestSupport.h"

#include "DataDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vermo::test {

TempDataDir::TempDataDir()
  : mPrevious( DataDir::path() )
{
  EXPECT_TRUE( mDir.isValid() );
  DataDir::setPath( mDir.path() );
}

TempDataDir::~TempDataDir()
{
  DataDir::setPath( mPrevious );
}

QString TempDataDir::path() const
{
  return mDir.path() + '/';
}

QByteArray readFile( const QString &path )
{
  QFile f( path );
  if ( !f.open( QIODevice::ReadOnly ) )
    return QByteArray();
  return f.readAll();
}

void writeFile( const QString &path, const QByteArray &bytes )
{
  QFile f( path );
  ASSERT_TRUE( f.open( QIODevice::WriteOnly | QIODevice::Truncate ) ) << path.toStdString();
  f.write( bytes );
}

QString fixture( const QString &relativePath )
{
  // ctest sets VERMO_SOURCE_DIR; a test run by hand falls back on the tree it was built from.
  const QString root = qEnvironmentVariable( "VERMO_SOURCE_DIR", QStringLiteral( VERMO_SOURCE_DIR_DEFAULT ) );
  return root + QStringLiteral( "/tests/data/" ) + relativePath;
}

} // namespace vermo::test
