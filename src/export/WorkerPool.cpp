#include "export/WorkerPool.h"

namespace vermo {

WorkerPool::WorkerPool( int threads )
{
  mWorkers.reserve( static_cast<size_t>( std::max( 0, threads ) ) );
  for ( int i = 0; i < threads; ++i )
    mWorkers.emplace_back( [this] { work(); } );
}

WorkerPool::~WorkerPool()
{
  {
    const std::lock_guard<std::mutex> lock( mLock );
    mEnding = true;
    mTasks.clear();
  }
  mQueued.notify_all();
  for ( std::thread &worker : mWorkers )
    worker.join();
}

void WorkerPool::post( std::int64_t rank, Task task )
{
  if ( mWorkers.empty() )
  {
    task();
    return;
  }
  {
    const std::lock_guard<std::mutex> lock( mLock );
    mTasks.emplace( std::make_pair( rank, mPosted++ ), std::move( task ) );
  }
  mQueued.notify_one();
}

void WorkerPool::work()
{
  for ( ;; )
  {
    Task task;
    {
      std::unique_lock<std::mutex> lock( mLock );
      mQueued.wait( lock, [this] { return mEnding || !mTasks.empty(); } );
      if ( mEnding )
        return;
      task = std::move( mTasks.begin()->second );
      mTasks.erase( mTasks.begin() );
    }
    task();
  }
}

} // namespace vermo
