#pragma once
// Keeps the big blocks a long run frees (pictures of a few megabytes, drawn
// and encoded by the thousand) in the process's heap for the next ones.
// glibc hands a freed block of that size back to the system at once by
// default, and every new one then costs a page fault per 4 KiB as it is
// first written: a twentieth of an imagery tile run's time here. While an
// object of this class lives such blocks stay in the heap; when it goes,
// glibc's default thresholds come back and what is free is given back in one go.
// The settings are the process's: two runs at once share them, and the
// one that ends first only makes the other one slower. Elsewhere (Windows'
// heap) it does nothing.

namespace vermo {

class HeapReuse
{
  public:
    HeapReuse();
    ~HeapReuse();
    HeapReuse( const HeapReuse & ) = delete;
    HeapReuse &operator=( const HeapReuse & ) = delete;
};

} // namespace vermo
