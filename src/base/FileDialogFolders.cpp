/*
 * Maps each dialog kind to a key in the [Folders] section of options.ini in the data folder, and
 * reads or writes that key through IniFile. The Any kind has no key and a missing data folder
 * gives no file, so in both cases folder() returns an empty string and remember() does nothing.
 */
#include "base/FileDialogFolders.h"

#include "base/DataDir.h"
#include "base/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace vermo {

namespace {

QString keyOf( FileDialogFolders::Kind kind )
{
  switch ( kind )
  {
    case FileDialogFolders::Kind::Projects:
      return QStringLiteral( "Projects" );
    case FileDialogFolders::Kind::PointFiles:
      return QStringLiteral( "PointFiles" );
    case FileDialogFolders::Kind::Layers:
      return QStringLiteral( "Layers" );
    case FileDialogFolders::Kind::Exports:
      return QStringLiteral( "Exports" );
    case FileDialogFolders::Kind::Any:
      break;
  }
  return QString();
}

QString optionsFile()
{
  return DataDir::path().isEmpty() ? QString() : DataDir::file( QStringLiteral( "options.ini" ) );
}

} // namespace

QString FileDialogFolders::folder( Kind kind )
{
  const QString key = keyOf( kind );
  const QString ini = optionsFile();
  if ( key.isEmpty() || ini.isEmpty() )
    return QString();
  const QString kept = IniFile( ini ).readString( QStringLiteral( "Folders" ), key );
  // A kept folder that has since been deleted or renamed reads as none, so the dialog falls back
  // to its own default.
  return !kept.isEmpty() && QFileInfo( kept ).isDir() ? kept : QString();
}

void FileDialogFolders::remember( Kind kind, const QString &file )
{
  const QString key = keyOf( kind );
  const QString ini = optionsFile();
  if ( key.isEmpty() || ini.isEmpty() || file.isEmpty() )
    return;
  const QString folder = QFileInfo( file ).absolutePath();
  IniFile options( ini );
  // Writing only on a change avoids rewriting options.ini each time a file is chosen from the same
  // folder.
  if ( options.readString( QStringLiteral( "Folders" ), key ) != folder )
    options.writeString( QStringLiteral( "Folders" ), key, folder );
}

} // namespace vermo
