#include "workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <new>
#include <system_error>
#include <utility>

namespace railgrid {

namespace {

// Blocks every signal on the calling thread while it lives; a new thread
// starts with its creator's signal mask.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

unsigned usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 1 ? static_cast<unsigned>(count) : 1;
}

WorkerThreads::WorkerThreads(unsigned count,
                             const std::function<void()>& body) {
  if (count == 0) return;
  const SignalsBlocked blocked;
  try {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this, body] { run(body); });
    }
  } catch (const std::system_error&) {
    // No more threads: the ones started share the work.
  } catch (const std::bad_alloc&) {
    // No room for another thread: the same.
  }
  started_ = static_cast<unsigned>(threads_.size());
}

WorkerThreads::~WorkerThreads() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerThreads::join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  std::exception_ptr thrown;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    thrown = std::exchange(thrown_, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
}

void WorkerThreads::run(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (...) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!thrown_) thrown_ = std::current_exception();
  }
}

}  // namespace railgrid
