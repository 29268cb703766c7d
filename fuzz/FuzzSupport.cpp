#include "FuzzSupport.h"

#include "base/MapPlatform.h"
#include "base/Translation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qgsapplication.h>

#include <cstdlib>
#include <memory>

#if defined( __has_feature )
#if __has_feature( address_sanitizer )
#define VERMO_FUZZ_LSAN 1
#endif
#endif
#if defined( __SANITIZE_ADDRESS__ ) && !defined( VERMO_FUZZ_LSAN )
#define VERMO_FUZZ_LSAN 1
#endif
#ifdef VERMO_FUZZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace vermo::fuzz {

namespace {

// These live until the process ends: libFuzzer leaves through exit(), and
// QGIS must not be torn down under a target that still runs.
QgsApplication *sApp = nullptr;
MapPlatform *sMapPlatform = nullptr;
QTemporaryDir *sScratch = nullptr;

void removeScratch()
{
  delete sScratch;
  sScratch = nullptr;
}

} // namespace

void startPlatform()
{
  if ( sApp )
    return;
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  // What Qt and QGIS allocate for the life of the process is no leak of
  // the reader under test.
#ifdef VERMO_FUZZ_LSAN
  __lsan::ScopedDisabler noLeakCheck;
#endif
  static int argc = 1;
  static char name[] = "vermo-fuzz";
  static char *argv[] = { name, nullptr };
  sApp = new QgsApplication( argc, argv, false );
  Translation::init();
  sMapPlatform = new MapPlatform;
}

QString scratchFolder()
{
  if ( !sScratch )
  {
    // Prefer memory-backed storage: every input goes through a file.
    const QString shm = QStringLiteral( "/dev/shm" );
    sScratch = QDir( shm ).exists() ? new QTemporaryDir( shm + QStringLiteral( "/vermo-fuzz-XXXXXX" ) ) : new QTemporaryDir();
    std::atexit( removeScratch );
  }
  return sScratch->path() + QLatin1Char( '/' );
}

QString writeScratch( const QString &name, const uint8_t *data, size_t size )
{
  const QString path = scratchFolder() + name;
  QFile f( path );
  if ( !f.open( QIODevice::WriteOnly | QIODevice::Truncate ) )
    std::abort();
  if ( size > 0 && f.write( reinterpret_cast<const char *>( data ), static_cast<qint64>( size ) ) != static_cast<qint64>( size ) )
    std::abort();
  return path;
}

} // namespace vermo::fuzz
