#pragma once
// Figures every benchmark prints.

#include <sys/resource.h>

inline double peakMiB()
{
  rusage usage {};
  getrusage( RUSAGE_SELF, &usage );
  return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}
