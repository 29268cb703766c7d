// Fuzz target: the import template loader on a damaged NAME.imp.
//
// Besides "no crash": whatever loads gives a usable template (a sheet of 1
// to 100) that can be saved; after one save and load it stays the same
// through any further save and load. (The first save may lose what a line
// of text can't carry, such as a CR inside a malformed position.)

#include "FuzzSupport.h"
#include "import/ImportTemplate.h"

#include <QFile>

#include <cstdlib>

using namespace vermo;

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  if ( size > fuzz::kMaxInput )
    return 0;
  const QString path = fuzz::writeScratch( QStringLiteral( "fuzz.imp" ), data, size );
  const ImportTemplate t = ImportTemplate::load( path );
  if ( t.sheet < 1 || t.sheet > 100 )
    std::abort();
  (void) t.delimiter();

  const QString copy = fuzz::scratchFolder() + QStringLiteral( "copy.imp" );
  QFile::remove( copy );
  if ( !t.save( copy ) )
    std::abort();
  const ImportTemplate once = ImportTemplate::load( copy );
  QFile::remove( copy );
  if ( !once.save( copy ) || !( ImportTemplate::load( copy ) == once ) )
    std::abort();
  return 0;
}
