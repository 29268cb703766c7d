/*
 * Reads and writes the recent-projects list as keys File1 to File8 of the [Recent] section of an
 * INI file. stored() reads the keys in order and drops empty entries and repeats, files() keeps
 * those still on disk, and add() rebuilds from files().
 */
#include "app/RecentProjects.h"

#include "base/DataDir.h"
#include "base/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace vermo {

namespace {
const QString kSection = QStringLiteral( "Recent" );
QString key( int i )
{
  // Numbered from one: index 0 is File1, index 7 is File8.
  return QStringLiteral( "File%1" ).arg( i + 1 );
}
} // namespace

RecentProjects::RecentProjects( const QString &iniPath )
  : mIni( iniPath.isEmpty() ? DataDir::file( QStringLiteral( "options.ini" ) ) : iniPath )
{
}

QStringList RecentProjects::stored() const
{
  const IniFile ini( mIni );
  QStringList list;
  for ( int i = 0; i < kMax; ++i )
  {
    const QString path = QDir::fromNativeSeparators( ini.readString( kSection, key( i ) ) );
    if ( !path.isEmpty() && !list.contains( path ) )
      list << path;
  }
  return list;
}

QStringList RecentProjects::files() const
{
  QStringList existing;
  for ( const QString &path : stored() )
    if ( QFileInfo( path ).isFile() )
      existing << path;
  return existing;
}

void RecentProjects::add( const QString &path )
{
  if ( path.isEmpty() )
    return;
  // Made absolute and cleaned first, so two spellings of one file share one slot.
  const QString full = QDir::cleanPath( QFileInfo( path ).absoluteFilePath() );
  QStringList list = files();
  list.removeAll( full );
  list.prepend( full );
  while ( list.size() > kMax )
    list.removeLast();
  IniFile ini( mIni );
  ini.setDeferred( true );
  // Every key is written, emptied past the list's end, so no stale entry is left.
  for ( int i = 0; i < kMax; ++i )
    ini.writeString( kSection, key( i ), i < list.size() ? QDir::toNativeSeparators( list.at( i ) ) : QString() );
  ini.flush();
}

} // namespace vermo
