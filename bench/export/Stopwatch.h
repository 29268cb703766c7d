#pragma once
// Wall-clock time is what the user waits for, but other work on this shared
// machine stretches it at random; the main thread's processor time makes the
// same comparison with less noise, so benchmarks print both.

#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

namespace vermo::bench {

class Stopwatch
{
  public:
    void start()
    {
      mWall.start();
      mCpu = cpuSeconds();
    }
    double wallSeconds() const { return mWall.nsecsElapsed() / 1e9; }
    double cpuSecondsElapsed() const { return cpuSeconds() - mCpu; }

  private:
    static double cpuSeconds()
    {
      timespec t {};
      clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
      return t.tv_sec + t.tv_nsec / 1e9;
    }
    QElapsedTimer mWall;
    double mCpu = 0;
};

//! The best of several runs of the same work: the least wall and processor time seen.
struct BestTime
{
    double wall = 1e300;
    double cpu = 1e300;

    void keep( const Stopwatch &run )
    {
      wall = std::min( wall, run.wallSeconds() );
      cpu = std::min( cpu, run.cpuSecondsElapsed() );
    }
};

} // namespace vermo::bench
