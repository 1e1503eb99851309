// Threads for the large parts of a run: how many cores there are to use,
// worker threads that take no signal, and the one way work goes in order
// from one thread to another (HandOff). A run starts them only for work
// that pays for them; a small page is made on the main thread alone. Every
// thread either program starts, starts here.

#ifndef RAILGRID_WORKERS_H_
#define RAILGRID_WORKERS_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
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

/// The ring of a HandOff, its slots known by number (0 to slots - 1); the
/// HandOff that owns it keeps the slots themselves. Its members are those of
/// HandOff, with a slot number for a slot and kNoSlot for none.
class HandOffRing {
 public:
  static constexpr size_t kNoSlot = SIZE_MAX;

  /// REQUIRES: `slots` is at least 1.
  HandOffRing(size_t slots, std::function<bool(size_t)> consume);
  ~HandOffRing();
  HandOffRing(const HandOffRing&) = delete;
  HandOffRing& operator=(const HandOffRing&) = delete;

  size_t acquire(bool wait);
  bool publish();
  void close();
  void run_producer(bool thread, const std::function<void()>& produce);
  void start_consumer();

 private:
  // Which side runs on a thread of its own; kHere: neither.
  enum class Mode : uint8_t { kHere, kProducerThread, kConsumerThread };

  // Consumes the slots published, in order, until the producer closed and
  // every one is consumed (true) or `consume_` stopped (false).
  bool consume_until_end();
  void stop();

  const size_t slots_;
  const std::function<bool(size_t)> consume_;
  Mode mode_ = Mode::kHere;  // set before the thread starts
  std::mutex mutex_;
  std::condition_variable changed_;
  // Counts since the start, guarded by mutex_: slot number n % slots_.
  uint64_t acquired_ = 0;
  uint64_t published_ = 0;
  uint64_t consumed_ = 0;
  bool stopped_ = false;                   // the consumer wants no more
  bool closed_ = false;                    // the producer publishes no more
  std::optional<WorkerThreads> consumer_;  // start_consumer()'s thread
};

/// Work handed from one thread to another in order: a producer fills slots
/// and publishes them, and `consume` takes each slot published, in the
/// order they were acquired, before its slot is filled again. At most
/// kSlots slots are out at once (acquired and not yet consumed), so the
/// producer runs at most that far ahead; a slot keeps what it holds between
/// uses (its buffers keep their room).
///
/// One side may run on a thread of its own: run_producer() runs the
/// producer there while the calling thread consumes, start_consumer() runs
/// `consume` there while the calling thread produces. Where no thread is
/// asked for, or none starts, the calling thread does both: each publish()
/// consumes its slot before it returns. Either way every slot published is
/// consumed, in order, until one side ends the hand-off:
///
///   - `consume` returning false stops it: nothing more is consumed, and
///     the producer's acquire() gives null from then on;
///   - the producer is done when run_producer()'s body returns, or at
///     close();
///   - what the side on the thread throws ends that side the same way, and
///     is thrown again on the calling thread: by run_producer() after every
///     slot published was consumed, by close() for the consumer. What a
///     thread throws after `consume` stopped is dropped: the consumer has
///     left on its own account.
///
/// The producer's calls come from one thread at a time, as do those of
/// `consume`.
template <typename Slot, size_t kSlots>
class HandOff {
 public:
  /// `consume` takes each slot published; false stops the hand-off.
  explicit HandOff(const std::function<bool(Slot&)>& consume)
      : ring_(kSlots,
              [this, consume](size_t slot) { return consume(slots_[slot]); }) {}
  /// Waits for the consumer's thread, if one runs, to consume every slot
  /// published; drops what it threw.
  ~HandOff() = default;
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  /// The next slot to fill, once it is free (waiting for the consumer when
  /// kSlots are out); null once the consumer stopped. REQUIRES: fewer than
  /// kSlots slots acquired and not yet published.
  Slot* acquire() { return slot(ring_.acquire(true)); }
  /// The next slot to fill if it is free now, else null.
  Slot* try_acquire() { return slot(ring_.acquire(false)); }
  /// Hands over the oldest slot acquired and not yet published. Returns
  /// false when the consumer has stopped (without a thread, as soon as the
  /// slot's `consume` returned false). REQUIRES: such a slot.
  bool publish() { return ring_.publish(); }
  /// The producer is done. Where `consume` runs on a thread of its own,
  /// waits for it to consume every slot published, then throws what it
  /// threw.
  void close() { ring_.close(); }

  /// Runs `produce` on a thread of its own, when `thread` and one starts,
  /// while this thread consumes, and returns once both are done: `produce`
  /// returned (or threw) and every slot it published was consumed, or
  /// `consume` stopped and `produce` returned. Without the thread, runs
  /// `produce` here. Throws what `produce` or `consume` threw.
  /// REQUIRES: called once, before any other use.
  void run_producer(bool thread, const std::function<void()>& produce) {
    ring_.run_producer(thread, produce);
  }
  /// Runs `consume` on a thread of its own from here on, when one starts.
  /// REQUIRES: called once, before any other use.
  void start_consumer() { ring_.start_consumer(); }

 private:
  Slot* slot(size_t number) {
    return number == HandOffRing::kNoSlot ? nullptr : &slots_[number];
  }

  std::array<Slot, kSlots> slots_;
  HandOffRing ring_;  // last: its thread ends before the slots go
};

}  // namespace railgrid

#endif  // RAILGRID_WORKERS_H_
