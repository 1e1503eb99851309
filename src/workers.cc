#include "workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>

namespace railgrid {

unsigned usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 1 ? static_cast<unsigned>(count) : 1;
}

WorkerThreads::WorkerThreads(unsigned count,
                             const std::function<void()>& body) {
  // A new thread starts with its creator's signal mask.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  threads_.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back(body);
  } catch (const std::system_error&) {
    // No more threads: the ones started share the work.
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

WorkerThreads::~WorkerThreads() {
  for (std::thread& thread : threads_) thread.join();
}

}  // namespace railgrid
