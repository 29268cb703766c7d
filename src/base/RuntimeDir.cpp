#include "base/RuntimeDir.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vermo {

void RuntimeDir::ensure()
{
#ifdef Q_OS_UNIX
  if ( !qEnvironmentVariableIsEmpty( "XDG_RUNTIME_DIR" ) )
    return;
  const QByteArray dir = "/tmp/runtime-" + QByteArray::number( static_cast<qulonglong>( ::getuid() ) );
  ::mkdir( dir.constData(), 0700 );
  struct stat st;
  // Only a folder that is ours alone will do; otherwise Qt's own fallback speaks.
  if ( ::lstat( dir.constData(), &st ) == 0 && S_ISDIR( st.st_mode ) && st.st_uid == ::getuid() && ( st.st_mode & 077 ) == 0 )
    qputenv( "XDG_RUNTIME_DIR", dir );
#endif
  // Elsewhere Qt keeps its runtime files in the user's own folders.
}

} // namespace vermo
