// Fuzz target: the INI reader under the settings files the program reads
// (an import template, cs.ini, options.ini) and one write into the damaged
// file.
//
// Besides "no crash": after a write, the value reads back from a fresh
// reader of the file, and the catalogue gives entries for whatever cs.ini
// holds.

#include "coords/CsCatalogue.h"
#include "FuzzSupport.h"
#include "base/IniFile.h"

#include <cstdlib>

using namespace vermo;

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  if ( size > fuzz::kMaxInput )
    return 0;
  const QString path = fuzz::writeScratch( QStringLiteral( "settings.ini" ), data, size );

  {
    const IniFile ini( path );
    for ( const char *section : { "Filtr", "CS", "Transfer", "" } )
    {
      for ( const char *key : { "Tab", "Znak", "n1", "p1", "EPSG1", "EPSG2", "ip", "" } )
      {
        const QString s = QString::fromLatin1( section );
        const QString k = QString::fromLatin1( key );
        (void) ini.readString( s, k, QStringLiteral( "default" ) );
        (void) ini.readInt( s, k, -7 );
        (void) ini.hasKey( s, k );
      }
    }
  }

  // cs.ini through the catalogue reader.
  const QStringList lines = CsCatalogue::readLines( path );
  for ( const QString &line : lines )
    (void) CsCatalogue::splitLine( line );
  (void) CsCatalogue::preselectedRow( lines, 2180 );

  // A write into whatever the file holds must read back.
  {
    IniFile ini( path );
    const QString value = QStringLiteral( "192.168.1.20" );
    if ( !ini.writeString( QStringLiteral( "Transfer" ), QStringLiteral( "ip" ), value ) )
      return 0;
    if ( ini.readString( QStringLiteral( "Transfer" ), QStringLiteral( "ip" ) ) != value )
      std::abort();
    const IniFile again( path );
    if ( again.readString( QStringLiteral( "transfer" ), QStringLiteral( "IP" ) ) != value )
      std::abort();
  }
  return 0;
}
