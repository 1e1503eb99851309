/*
 * Starts threads with signals blocked and passes numbered slots in order between a producer and a
 * consumer. The ring keeps running counts of slots acquired, published and consumed, and one
 * condition variable wakes whichever side waits for them to change. A slot goes through acquire(),
 * publish() and then consume_, which runs either inside publish() or in consume_until_end() on the
 * consuming thread. run_producer() or start_consumer() settles which before the first slot is
 * used.
 */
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
  // The call fails where the system's CPU mask is larger than cpu_set_t; the caller then counts on
  // one core.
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
    // join() may have run already, and joining a thread twice throws.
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
    // Later exceptions are dropped, so join() has a single one to throw.
    if (!thrown_) thrown_ = std::current_exception();
  }
}

HandOffRing::HandOffRing(size_t slots, std::function<bool(size_t)> consume)
    : slots_(slots), consume_(std::move(consume)) {}

HandOffRing::~HandOffRing() {
  if (!consumer_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  consumer_.reset();
}

size_t HandOffRing::acquire(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) {
    changed_.wait(
        lock, [this] { return stopped_ || acquired_ - consumed_ < slots_; });
  }
  // A caller that does not wait cannot tell a full ring from a stopped one. With 4 slots, 6
  // acquired and 2 consumed, 4 are out and none is free; once a third is consumed, the next
  // acquired is slot 6 % 4 = 2.
  if (stopped_ || acquired_ - consumed_ >= slots_) return kNoSlot;
  return static_cast<size_t>(acquired_++ % slots_);
}

bool HandOffRing::publish() {
  if (mode_ == Mode::kHere) {
    // No other thread: the slot is consumed at once, in order.
    if (stopped_) return false;
    const auto slot = static_cast<size_t>(published_++ % slots_);
    const bool more = consume_(slot);
    ++consumed_;
    stopped_ = !more;
    return more;
  }
  bool more = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++published_;
    more = !stopped_;
  }
  changed_.notify_all();
  return more;
}

void HandOffRing::close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  // With the producer on its own thread, close() runs on that thread, and there is no consumer
  // thread to join.
  if (mode_ == Mode::kConsumerThread) consumer_->join();
}

void HandOffRing::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool HandOffRing::consume_until_end() {
  for (;;) {
    size_t slot = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return consumed_ < published_ || closed_; });
      // Equal counts here mean that closed_ ended the wait. Slots published before closing are
      // still consumed: with 5 published and 3 consumed, two more rounds come first.
      if (consumed_ == published_) return true;
      slot = static_cast<size_t>(consumed_ % slots_);
    }
    // Runs without the lock, so the producer can go on meanwhile; the slot is not given out again
    // until consumed_ is raised below.
    const bool more = consume_(slot);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++consumed_;
      stopped_ = stopped_ || !more;
    }
    changed_.notify_all();
    if (!more) return false;
  }
}

void HandOffRing::run_producer(bool thread,
                               const std::function<void()>& produce) {
  mode_ = Mode::kProducerThread;
  WorkerThreads producer(thread ? 1 : 0, [this, &produce] {
    // However the producer ends, the consumer learns that no more comes.
    struct Closed {
      HandOffRing& ring;
      ~Closed() { ring.close(); }
    } closed{*this};
    produce();
  });
  if (producer.started() == 0) {
    mode_ = Mode::kHere;
    produce();
    return;
  }
  // However the consumer leaves, the producer gets no more slots, and its
  // thread is joined before the ring goes.
  struct Stopped {
    HandOffRing& ring;
    ~Stopped() { ring.stop(); }
  } stopped{*this};
  // On false or an exception, stopped is destroyed before producer, so a waiting acquire() returns
  // before the thread is joined. In the opposite order that join could wait forever.
  if (consume_until_end()) producer.join();
}

void HandOffRing::start_consumer() {
  mode_ = Mode::kConsumerThread;
  consumer_.emplace(1, [this] {
    try {
      consume_until_end();
    } catch (...) {
      // A producer waiting for a slot must not wait for this thread.
      stop();
      // WorkerThreads::run() keeps the exception, and close() throws it on the producer's side.
      throw;
    }
  });
  if (consumer_->started() == 0) {
    consumer_.reset();
    mode_ = Mode::kHere;
  }
}

}  // namespace railgrid
