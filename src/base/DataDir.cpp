#include "base/DataDir.h"

#include "base/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <system_error>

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
    std::error_code failed;
    std::filesystem::create_directory( std::filesystem::u8path( dir.toStdString() ), failed );
    if ( failed && error )
      *error = gt( "Can't create the data folder" ) + QStringLiteral( " %1: %2" ).arg( QDir::toNativeSeparators( dir ), QString::fromLocal8Bit( failed.message().c_str() ) );
  }
  return dir;
}

void DataDir::select( const QString &path )
{
#ifdef Q_OS_WIN
  // In the wide environment, where Qt reads it: any name survives.
  _wputenv_s( L"VERMO_DATA_DIR", reinterpret_cast<const wchar_t *>( path.utf16() ) );
#else
  qputenv( kVariable, path.toLocal8Bit() );
#endif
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
