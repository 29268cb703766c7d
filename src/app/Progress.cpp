/*
 * Holds the process-wide progress report; setting a null instance falls back to a static one that
 * shows nothing.
 */
#include "Progress.h"

namespace vermo {

namespace {
Progress sQuiet;
Progress *sCurrent = &sQuiet;
} // namespace

Progress &Progress::instance()
{
  return *sCurrent;
}

void Progress::setInstance( Progress *progress )
{
  sCurrent = progress ? progress : &sQuiet;
}

} // namespace vermo
