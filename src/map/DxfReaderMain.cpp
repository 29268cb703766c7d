// vermo-dxf-reader DRAWING: reads a DXF drawing through GDAL and writes its
// entities to standard output in DxfReader's frames. Started by
// DxfReader::read for every drawing, so that a driver that never returns or
// eats all memory takes this process down, not the program that asked.
#include "map/DxfReader.h"
#include "base/Translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cpl_conv.h>
#include <cpl_error.h>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif
#if defined( Q_OS_UNIX ) && !defined( __SANITIZE_ADDRESS__ )
#include <sys/resource.h>
#endif

namespace {

// A damaged drawing may make the driver allocate without end; the reader
// stops at a bound of its own instead of pushing the machine into swap.
void limitResources()
{
#if defined( Q_OS_UNIX ) && !defined( __SANITIZE_ADDRESS__ )
  const rlim_t memory = rlim_t( 8 ) << 30;
  rlimit limit {};
  if ( getrlimit( RLIMIT_AS, &limit ) == 0 && ( limit.rlim_max == RLIM_INFINITY || limit.rlim_max > memory ) )
  {
    limit.rlim_cur = memory;
    setrlimit( RLIMIT_AS, &limit );
  }
  // No core files of a crashing driver beside the user's drawings.
  limit = rlimit { 0, 0 };
  setrlimit( RLIMIT_CORE, &limit );
#endif
}

} // namespace

int main( int argc, char **argv )
{
  limitResources();
  QCoreApplication app( argc, argv );
  const QStringList args = QCoreApplication::arguments();
  if ( args.size() != 2 )
  {
    std::fputs( "usage: vermo-dxf-reader DRAWING\n", stderr );
    return 2;
  }
  vermo::Translation::init();
  CPLSetErrorHandler( CPLQuietErrorHandler );
  CPLSetConfigOption( "GDAL_PAM_ENABLED", "NO" );
#ifdef Q_OS_WIN
  _setmode( _fileno( stdout ), _O_BINARY );
#endif
  QFile out;
  if ( !out.open( stdout, QIODevice::WriteOnly | QIODevice::Unbuffered ) )
    return 1;
  return vermo::DxfReader::streamTo( args.at( 1 ), out );
}
