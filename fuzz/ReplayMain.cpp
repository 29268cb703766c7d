// Runs a fuzz target's entry point over saved inputs, for builds without
// libFuzzer: every file named on the command line, and every file inside a
// folder named there. ctest uses it to replay the seed corpora.

#include "FuzzSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>

int main( int argc, char **argv )
{
  if ( LLVMFuzzerInitialize )
    LLVMFuzzerInitialize( &argc, &argv );
  QStringList files;
  for ( int i = 1; i < argc; ++i )
  {
    const QString arg = QString::fromLocal8Bit( argv[i] );
    if ( arg.startsWith( QLatin1Char( '-' ) ) )
      continue; // libFuzzer options given to a replay build
    QDirIterator it( arg, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories );
    if ( QFileInfo( arg ).isFile() )
      files << arg;
    while ( it.hasNext() )
      files << it.next();
  }
  std::sort( files.begin(), files.end() );
  if ( files.isEmpty() )
  {
    std::fprintf( stderr, "no inputs given\n" );
    return 2;
  }
  for ( const QString &path : files )
  {
    QFile f( path );
    if ( !f.open( QIODevice::ReadOnly ) )
    {
      std::fprintf( stderr, "can't read %s\n", qPrintable( path ) );
      return 1;
    }
    const QByteArray bytes = f.readAll();
    std::fprintf( stderr, "%s (%d bytes)\n", qPrintable( path ), bytes.size() );
    LLVMFuzzerTestOneInput( reinterpret_cast<const uint8_t *>( bytes.constData() ), static_cast<size_t>( bytes.size() ) );
  }
  std::printf( "%d inputs replayed\n", static_cast<int>( files.size() ) );
  return 0;
}
