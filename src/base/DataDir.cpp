#include "base/DataDir.h"

#include "base/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vermo {

namespace {
QString sDataDir;
}

QString DataDir::resolve( const QString &override, QString *error )
{
  QString dir = override;
  if ( dir.isEmpty() )
    dir = qEnvironmentVariable( "VERMO_DATA_DIR" );
  if ( dir.isEmpty() )
  {
    QString base = QStandardPaths::writableLocation( QStandardPaths::GenericDataLocation );
    if ( !base.endsWith( '/' ) )
      base += '/';
    dir = base + QStringLiteral( "Vermo" );
  }
  if ( !dir.endsWith( '/' ) )
    dir += '/';

  if ( !QFileInfo( dir ).isDir() )
  {
    // One level only, as a surveyor's typo in the override should not
    // silently build a tree of folders.
    if ( ::mkdir( QFile::encodeName( dir ).constData(), 0777 ) != 0 && error )
      *error = gt( "Can't create the data folder" ) + QStringLiteral( " %1: %2" ).arg( QDir::toNativeSeparators( dir ), QString::fromLocal8Bit( std::strerror( errno ) ) );
  }
  return dir;
}

QString DataDir::path()
{
  return sDataDir;
}

void DataDir::setPath( const QString &path )
{
  sDataDir = path;
  if ( !sDataDir.isEmpty() && !sDataDir.endsWith( '/' ) )
    sDataDir += '/';
}

QString DataDir::file( const QString &name )
{
  return sDataDir + name;
}

} // namespace vermo
