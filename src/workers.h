// Threads for the large parts of a run: how many cores there are to use,
// and worker threads that take no signal. A run starts them only for work
// that pays for them; a small page is made on the main thread alone. Every
// thread either program starts, starts here.

#ifndef RAILGRID_WORKERS_H_
#define RAILGRID_WORKERS_H_

#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace railgrid {

/// The number of cores the process may run on (its CPU affinity), at
/// least 1.
unsigned usable_cores();

/// Runs `body()` on up to `count` threads of their own, from the
/// constructor on; each thread runs its own copy of `body`. Fewer start
/// (none at all for `count` 0) when the system has no more to give, so work
/// handed to them must also get done without them: started() says how many
/// there are. The threads start with every signal blocked, so that the
/// run's signals (and the page file's handlers for them) reach the main
/// thread alone.
///
/// What a body throws ends its thread only: join() waits for every thread
/// and then throws the first exception a body threw, on the joining
/// thread. The destructor waits for the threads not yet joined and drops
/// what they threw, for a caller that leaves on an error of its own; a
/// caller that goes on with their work calls join(). A body that throws
/// leaves its work undone, so whoever waits for that work must also learn
/// that the thread ended.
///
/// Whatever `body` refers to must outlive the threads: until join()
/// returns or the destructor does.
class WorkerThreads {
 public:
  WorkerThreads(unsigned count, const std::function<void()>& body);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  /// How many threads started.
  unsigned started() const { return started_; }

  /// Waits for every thread; then throws the first exception a body threw,
  /// if one did. A second call waits for nothing and throws nothing.
  void join();

 private:
  // A thread's whole life: the body, and what it throws kept.
  void run(const std::function<void()>& body) noexcept;

  unsigned started_ = 0;
  std::mutex mutex_;
  std::exception_ptr thrown_;  // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace railgrid

#endif  // RAILGRID_WORKERS_H_
