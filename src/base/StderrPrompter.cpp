#include "base/StderrPrompter.h"

#include <cstdio>

namespace vermo {

void StderrPrompter::information( const QString &text )
{
  fprintf( stderr, "%s\n", text.toLocal8Bit().constData() );
}

void StderrPrompter::error( const QString &text )
{
  fprintf( stderr, "%s\n", text.toLocal8Bit().constData() );
}

} // namespace vermo
