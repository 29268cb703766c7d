#pragma once
/**
 * A small pool of worker threads for the tile step: tasks wait in one queue
 * under a standard mutex and are taken by the first free worker, the lowest
 * rank first and, within a rank, in the order they were posted.
 *
 * The state that tasks share with the thread that posted them (how much of
 * a piece of work is left, an error) is changed with update() and waited for
 * with waitUntil(), both under the pool's lock: what a task wrote before its
 * update() is seen by whoever waited for that update, and what a thread
 * wrote before post() is seen by the task. The order comes from the
 * standard library's own mutex and condition variable, so thread checkers
 * see it too.
 *
 * A pool of no threads runs every task on the spot, inside post().
 * Destroying the pool drops the tasks not yet begun and waits for those
 * being run. A task must not throw.
 */

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vermo {

class WorkerPool
{
  public:
    using Task = std::function<void()>;

    //! Starts \a threads workers; none (0) runs each task inside post().
    explicit WorkerPool( int threads );
    ~WorkerPool();
    WorkerPool( const WorkerPool & ) = delete;
    WorkerPool &operator=( const WorkerPool & ) = delete;

    int threads() const { return static_cast<int>( mWorkers.size() ); }

    //! Queues \a task; a lower \a rank is taken first.
    void post( std::int64_t rank, Task task );

    //! Changes shared state under the pool's lock and wakes the threads waiting in waitUntil().
    template<typename Change>
    void update( Change &&change )
    {
      {
        const std::lock_guard<std::mutex> lock( mLock );
        change();
      }
      mChanged.notify_all();
    }

    //! Waits until \a ready (called under the pool's lock) is true; it is asked again after every update().
    template<typename Ready>
    void waitUntil( Ready &&ready )
    {
      std::unique_lock<std::mutex> lock( mLock );
      mChanged.wait( lock, std::forward<Ready>( ready ) );
    }

  private:
    void work();

    std::mutex mLock;
    std::condition_variable mQueued;  //!< a task was posted, or the pool ends
    std::condition_variable mChanged; //!< an update() happened
    std::map<std::pair<std::int64_t, std::uint64_t>, Task> mTasks; //!< by rank, then by posting order
    std::uint64_t mPosted = 0;
    bool mEnding = false;
    std::vector<std::thread> mWorkers;
};

} // namespace vermo
