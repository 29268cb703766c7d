// vermo-cli new PATH [--force]: an empty device project.
#include "cli/CliCommand.h"
#include "project/DeviceProject.h"
#include "base/SqliteDb.h"
#include "base/Translation.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace vermo::cli {

int cmdNew( const QStringList &args )
{
  const char *name = "new";
  QString path;
  bool force = false;
  for ( const QString &a : args )
  {
    if ( a == QLatin1String( "--force" ) )
      force = true;
    else if ( a.startsWith( QLatin1String( "--" ) ) )
      return badArguments( name, QStringLiteral( "unknown option %1" ).arg( a ) );
    else if ( path.isEmpty() )
      path = a;
    else
      return badArguments( name, QStringLiteral( "only one PATH is allowed" ) );
  }
  if ( path.isEmpty() )
    return badArguments( name, QStringLiteral( "PATH is missing" ) );

  if ( QFileInfo::exists( path ) )
  {
    if ( !force )
      return failed( name, gt( "The file %1 already exists." ).arg( path ) + QStringLiteral( " (--force replaces it)" ) );
    QFile file( path );
    if ( !file.remove() )
      return failed( name, gt( "Can't delete the file %1: %2" ).arg( path, file.errorString() ) );
  }
  try
  {
    SqliteDb db;
    DeviceProject::createFile( path, db );
  }
  catch ( const std::exception &e )
  {
    return failed( name, gt( "Can't create project" ) + QStringLiteral( ": " ) + QString::fromUtf8( e.what() ) );
  }
  return 0;
}

} // namespace vermo::cli
