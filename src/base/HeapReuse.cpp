#include "base/HeapReuse.h"

#include <cstdlib> // tells whether the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vermo {

namespace {

#ifdef __GLIBC__
// Blocks up to this size come from the heap (glibc's upper limit for it).
constexpr int kLargestFromHeap = 32 * 1024 * 1024;
// Free memory at the heap's top is handed back only beyond this.
constexpr int kKeptFree = 1024 * 1024 * 1024;
// glibc's own settings, put back afterwards.
constexpr int kDefaultThreshold = 128 * 1024;
#endif

} // namespace

HeapReuse::HeapReuse()
{
#ifdef __GLIBC__
  mallopt( M_MMAP_THRESHOLD, kLargestFromHeap );
  mallopt( M_TRIM_THRESHOLD, kKeptFree );
#endif
}

HeapReuse::~HeapReuse()
{
#ifdef __GLIBC__
  mallopt( M_TRIM_THRESHOLD, kDefaultThreshold );
  mallopt( M_MMAP_THRESHOLD, kDefaultThreshold );
  malloc_trim( 0 );
#endif
}

} // namespace vermo
