#include "coords/CsCatalogue.h"

#include "base/DataDir.h"
#include "base/FieldHelpers.h"
#include "base/IniFile.h"

#include <QFile>
#include <QFileInfo>

#include <proj.h>

#include <cstdio>
#include <string>

namespace vermo {

namespace {

const QString kSection = QStringLiteral( "CS" );

QString codeKey( int n )
{
  return QStringLiteral( "EPSG" ) + QString::number( n );
}

QString descKey( int n )
{
  return QStringLiteral( "Desc" ) + QString::number( n );
}

} // namespace

QString CsCatalogue::path()
{
  return DataDir::file( QStringLiteral( "cs.ini" ) );
}

QStringList CsCatalogue::defaultLines()
{
  return {
    QStringLiteral( "2176 - układ 2000/5" ),
    QStringLiteral( "2177 - układ 2000/6" ),
    QStringLiteral( "2178 - układ 2000/7" ),
    QStringLiteral( "2179 - układ 2000/8" ),
    QStringLiteral( "2180 - układ 1992" ),
    QStringLiteral( "3120 - układ 65/I" ),
    QStringLiteral( "2172 - układ 65/II" ),
    QStringLiteral( "2173 - układ 65/III" ),
    QStringLiteral( "2174 - układ 65/IV" ),
    QStringLiteral( "2175 - układ 65/V" ),
  };
}

QStringList CsCatalogue::readLines( const QString &path )
{
  QStringList lines;
  const IniFile ini( path );
  for ( int n = 1; n <= MaxIndex; ++n )
  {
    const int code = ini.readInt( kSection, codeKey( n ), 0 );
    if ( code <= 0 )
      continue;
    lines << entryLine( code, ini.readString( kSection, descKey( n ) ) );
  }
  return lines;
}

QStringList CsCatalogue::linesOrDefaults( const QString &path )
{
  QStringList lines = readLines( path );
  return lines.isEmpty() ? defaultLines() : lines;
}

bool CsCatalogue::writeLines( const QString &path, const QStringList &lines, QString *error )
{
  // The new catalogue is written beside the old one and then takes its
  // place, so a failure half-way never leaves the user without a catalogue.
  const QString temporary = path + QStringLiteral( ".new" );
  QFile::remove( temporary );
  {
    IniFile ini( temporary );
    ini.setDeferred( true );
    for ( int i = 0; i < lines.size(); ++i )
    {
      const CsEntry entry = splitLine( lines.at( i ) );
      // A line break in a description would break the file apart.
      QString descr = entry.descr;
      descr.replace( '\r', ' ' ).replace( '\n', ' ' );
      ini.writeString( kSection, codeKey( i + 1 ), QString::number( entry.epsg ) );
      ini.writeString( kSection, descKey( i + 1 ), descr );
    }
    if ( !lines.isEmpty() && !ini.flush() )
    {
      if ( error )
        *error = ini.error();
      QFile::remove( temporary );
      return false;
    }
    if ( lines.isEmpty() )
    {
      // An empty list still leaves a file behind: the catalogue was saved empty.
      QFile f( temporary );
      if ( !f.open( QIODevice::WriteOnly ) )
      {
        if ( error )
          *error = f.errorString();
        return false;
      }
    }
  }
  // rename() replaces the old file in one step where the system allows it.
  if ( std::rename( QFile::encodeName( temporary ).constData(), QFile::encodeName( path ).constData() ) != 0 )
  {
    QFile::remove( path );
    if ( !QFile::rename( temporary, path ) )
    {
      if ( error )
        *error = QStringLiteral( "can't replace %1" ).arg( path );
      QFile::remove( temporary );
      return false;
    }
  }
  return true;
}

QString CsCatalogue::entryLine( int epsg, const QString &descr )
{
  return descr.isEmpty() ? QString::number( epsg ) : QString::number( epsg ) + QStringLiteral( " - " ) + descr;
}

CsEntry CsCatalogue::splitLine( const QString &line )
{
  QString rest = line;
  const QString code = trim_spaces( cut_field( rest, '-' ) );
  bool ok = false;
  CsEntry entry;
  entry.epsg = code.toInt( &ok, 10 );
  if ( !ok )
    entry.epsg = 0;
  entry.descr = trim_spaces( rest );
  return entry;
}

int CsCatalogue::preselectedRow( const QStringList &lines, int epsg )
{
  if ( lines.isEmpty() )
    return -1;
  if ( epsg > 0 )
  {
    const QString digits = QString::number( epsg );
    for ( int i = 0; i < lines.size(); ++i )
      if ( lines.at( i ).startsWith( digits ) )
        return i;
  }
  return 0;
}

QString cs_get_desc( int epsg, const QString &platformDescription )
{
  const QString file = CsCatalogue::path();
  if ( !QFileInfo::exists( file ) )
    return platformDescription;
  const IniFile ini( file );
  for ( int n = 1; n <= CsCatalogue::MaxIndex; ++n )
    if ( ini.readInt( kSection, codeKey( n ), 0 ) == epsg )
      return ini.readString( kSection, descKey( n ) );
  return platformDescription;
}

QString cs_get_desc( int epsg )
{
  // The registry's own name of the system (the description the map platform shows), read through PROJ.
  QString registryName;
  if ( epsg > 0 )
  {
    PJ_CONTEXT *context = proj_context_create();
    proj_log_level( context, PJ_LOG_NONE );
    const std::string code = std::to_string( epsg );
    if ( PJ *crs = proj_create_from_database( context, "EPSG", code.c_str(), PJ_CATEGORY_CRS, false, nullptr ) )
    {
      registryName = QString::fromUtf8( proj_get_name( crs ) );
      proj_destroy( crs );
    }
    proj_context_destroy( context );
  }
  return cs_get_desc( epsg, registryName );
}

QString cs_label_text( int epsg )
{
  return QStringLiteral( "EPSG: " ) + QString::number( epsg ) + QStringLiteral( " - " ) + cs_get_desc( epsg );
}

} // namespace vermo
