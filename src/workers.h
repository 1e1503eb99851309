// Threads for the large parts of a run: how many cores there are to use,
// and worker threads that take no signal. A run starts them only for work
// that pays for them; a small page is made on the main thread alone.

#ifndef RAILGRID_WORKERS_H_
#define RAILGRID_WORKERS_H_

#include <functional>
#include <thread>
#include <vector>

namespace railgrid {

/// The number of cores the process may run on (its CPU affinity), at
/// least 1.
unsigned usable_cores();

/// Runs `body()` on up to `count` threads of their own, from the
/// constructor on; the destructor waits for all of them. Fewer start when
/// the system has no more to give, so work handed to them must also get
/// done without them. The threads start with every signal blocked, so that
/// the run's signals (and the page file's handlers for them) reach the main
/// thread alone.
class WorkerThreads {
 public:
  WorkerThreads(unsigned count, const std::function<void()>& body);
  ~WorkerThreads();

  /// How many threads started.
  unsigned started() const { return static_cast<unsigned>(threads_.size()); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

 private:
  std::vector<std::thread> threads_;
};

}  // namespace railgrid

#endif  // RAILGRID_WORKERS_H_
