// The tile step's pool of workers: tasks taken by rank, then in the order
// posted; tasks running side by side; no threads running each task on the
// spot; the end of the pool waiting for the task being run and dropping
// those not begun.
#include "export/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace vermo;

namespace {

// A door that tasks wait at until the test opens it (for 10 s at most, so a
// fault fails the test instead of hanging it).
class Door
{
  public:
    void open()
    {
      {
        const std::lock_guard<std::mutex> lock( mLock );
        mOpen = true;
      }
      mOpened.notify_all();
    }
    bool waitOpen()
    {
      std::unique_lock<std::mutex> lock( mLock );
      return mOpened.wait_for( lock, std::chrono::seconds( 10 ), [this] { return mOpen; } );
    }

  private:
    std::mutex mLock;
    std::condition_variable mOpened;
    bool mOpen = false;
};

} // namespace

TEST( WorkerPool, NoThreadsRunsEachTaskInsidePost )
{
  WorkerPool pool( 0 );
  EXPECT_EQ( pool.threads(), 0 );
  std::vector<int> ran;
  pool.post( 5, [&] {
    ran.push_back( 1 );
    pool.post( 0, [&] { ran.push_back( 2 ); } ); // a task's own tasks run on the spot too
  } );
  EXPECT_EQ( ran, ( std::vector<int> { 1, 2 } ) );
  pool.waitUntil( [] { return true; } );
}

TEST( WorkerPool, LowerRankFirstThenInTheOrderPosted )
{
  WorkerPool pool( 1 );
  Door door;
  std::vector<int> order; // under the pool's lock
  bool holding = false;
  pool.post( 9, [&] {
    pool.update( [&] { holding = true; } );
    door.waitOpen();
  } );
  // The one worker is held before the rest is queued: else it could take
  // a task of lower rank than the holder's first.
  pool.waitUntil( [&] { return holding; } );
  const std::vector<std::pair<int, int>> posted { { 3, 30 }, { 1, 10 }, { 2, 20 }, { 1, 11 }, { 3, 31 }, { 0, 0 } };
  for ( const auto &[rank, id] : posted )
    pool.post( rank, [&pool, &order, id = id] { pool.update( [&] { order.push_back( id ); } ); } );
  door.open();
  pool.waitUntil( [&] { return order.size() == posted.size(); } );
  EXPECT_EQ( order, ( std::vector<int> { 0, 10, 11, 20, 30, 31 } ) );
}

TEST( WorkerPool, TasksRunSideBySideAndTheirWritesAreSeenAfterTheUpdate )
{
  constexpr int kThreads = 3;
  WorkerPool pool( kThreads );
  EXPECT_EQ( pool.threads(), kThreads );
  // Every task waits until all have started: only side by side can they end.
  int started = 0;
  int ended = 0;
  std::vector<long> sums( kThreads, 0 ); // each written by its task outside the lock
  bool allMet = true;
  for ( int t = 0; t < kThreads; ++t )
    pool.post( 0, [&, t] {
      pool.update( [&] { ++started; } );
      bool met = false;
      // Polls the count under the pool's lock for 10 s at most.
      for ( int i = 0; i < 10000 && !met; ++i )
      {
        pool.update( [&] { met = started == kThreads; } );
        if ( !met )
          std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
      }
      for ( long i = 1; i <= 1000; ++i )
        sums[t] += i;
      pool.update( [&] {
        allMet = allMet && met;
        ++ended;
      } );
    } );
  pool.waitUntil( [&] { return ended == kThreads; } );
  EXPECT_TRUE( allMet );
  for ( long s : sums )
    EXPECT_EQ( s, 500500 );
}

TEST( WorkerPool, EndingWaitsForTheRunningTaskAndDropsTheQueuedOnes )
{
  auto pool = std::make_unique<WorkerPool>( 1 );
  Door started;
  Door door;
  bool firstEnded = false;
  bool secondRan = false;
  pool->post( 0, [&] {
    started.open();
    door.waitOpen();
    firstEnded = true;
  } );
  pool->post( 0, [&] { secondRan = true; } );
  ASSERT_TRUE( started.waitOpen() );
  std::thread opener( [&] {
    std::this_thread::sleep_for( std::chrono::milliseconds( 200 ) );
    door.open();
  } );
  pool.reset(); // returns only after the first task ended
  opener.join();
  EXPECT_TRUE( firstEnded );
  EXPECT_FALSE( secondRan );
}
