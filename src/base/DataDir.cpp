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
constexpr char kVariable[] = "VERMO_DATA_DIR";
}

QString DataDir::resolve( const QString &override, QString *error )
{
  QString dir = override;
  if ( dir.isEmpty() )
    dir = qEnvironmentVariable( kVariable );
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

void DataDir::select( const QString &path )
{
  qputenv( kVariable, path.toLocal8Bit() );
}

QString DataDir::path()
{
  QString dir = qEnvironmentVariable( kVariable );
  if ( !dir.isEmpty() && !dir.endsWith( '/' ) )
    dir += '/';
  return dir;
}

QString DataDir::file( const QString &name )
{
  return path() + name;
}

} // namespace vermo
