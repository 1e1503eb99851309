#include "workers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace railgrid {
namespace {

// Each thread runs the body once, with every signal blocked; the
// destructor waits for them all.
TEST(WorkerThreadsTest, EachRunsOnceWithSignalsBlocked) {
  for (unsigned count : {0u, 1u, 3u, 8u}) {
    std::atomic<unsigned> runs{0};
    std::atomic<unsigned> blocked{0};
    {
      const WorkerThreads workers(count, [&] {
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        if (sigismember(&mask, SIGINT) == 1 &&
            sigismember(&mask, SIGTERM) == 1 &&
            sigismember(&mask, SIGHUP) == 1) {
          ++blocked;
        }
        ++runs;
      });
      EXPECT_EQ(count, workers.started());
    }
    EXPECT_EQ(count, runs.load());
    EXPECT_EQ(count, blocked.load());
  }
  // The creating thread's own mask is as it was.
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(0, sigismember(&mask, SIGTERM));
}

// What a body throws reaches the thread that joins, as it was thrown: the
// first one when several throw, once; the other bodies run on.
TEST(WorkerThreadsTest, JoinThrowsWhatABodyThrew) {
  const struct {
    const char* what;
    unsigned count;
    unsigned throwing;  // how many of the bodies throw
  } cases[] = {
      {"one thread that throws", 1, 1},
      {"one of three", 3, 1},
      {"all of four", 4, 4},
  };
  for (const auto& c : cases) {
    std::atomic<unsigned> runs{0};
    std::atomic<unsigned> throws{0};
    WorkerThreads workers(c.count, [&] {
      ++runs;
      if (throws.fetch_add(1) < c.throwing) throw std::runtime_error(c.what);
    });
    ASSERT_EQ(c.count, workers.started()) << c.what;
    try {
      workers.join();
      ADD_FAILURE() << c.what << ": nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(c.what), error.what());
    }
    EXPECT_EQ(c.count, runs.load()) << c.what;
    EXPECT_NO_THROW(workers.join()) << c.what;
  }
}

// Memory that runs out on a thread is the joining thread's to handle.
TEST(WorkerThreadsTest, OutOfMemoryOnAThread) {
  WorkerThreads workers(2, [] { throw std::bad_alloc(); });
  EXPECT_THROW(workers.join(), std::bad_alloc);
}

// Without join() the destructor waits and drops what a body threw: the
// caller leaves on its own error.
TEST(WorkerThreadsTest, DestructorDropsWhatWasThrown) {
  for (unsigned count : {0u, 1u, 2u}) {
    std::atomic<unsigned> runs{0};
    {
      const WorkerThreads workers(count, [&] {
        ++runs;
        throw std::runtime_error("dropped");
      });
    }
    EXPECT_EQ(count, runs.load());
  }
  WorkerThreads none(0, [] { throw std::runtime_error("never run"); });
  EXPECT_EQ(0u, none.started());
  EXPECT_NO_THROW(none.join());
}

// The cores are those the process may run on, not all the machine has.
TEST(UsableCoresTest, FollowsTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof saved, &saved));
  EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&saved)), usable_cores());
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof one, &one));
  EXPECT_EQ(1u, usable_cores());
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof saved, &saved));
}

// The ways a hand-off runs: the producer on a thread of its own, the
// consumer on one, or both on the calling thread.
enum class Side { kProducerThread, kConsumerThread, kHere };
constexpr Side kSides[] = {Side::kProducerThread, Side::kConsumerThread,
                           Side::kHere};
const char* name(Side side) {
  switch (side) {
    case Side::kProducerThread:
      return "producer thread";
    case Side::kConsumerThread:
      return "consumer thread";
    case Side::kHere:
      return "no thread";
  }
  return "";
}

constexpr size_t kRing = 3;
using Numbers = HandOff<int, kRing>;

// Runs `produce` as the producer of `numbers`, on the side `side` says;
// for a consumer on a thread, closes once `produce` returned.
void run_side(Side side, Numbers& numbers,
              const std::function<void()>& produce) {
  switch (side) {
    case Side::kProducerThread:
      numbers.run_producer(true, produce);
      return;
    case Side::kHere:
      numbers.run_producer(false, produce);
      return;
    case Side::kConsumerThread:
      numbers.start_consumer();
      produce();
      numbers.close();
      return;
  }
}

// What a hand-off of numbers came to.
struct Handed {
  std::vector<int> consumed;
  int acquired = 0;          // slots the producer was given
  bool refused = false;      // the producer was given no slot
  bool out_of_ring = false;  // more than kRing slots were out at once
};

// Hands 0, 1, ... up to `count` numbers from a producer that asks for
// slots until it gets none, whatever publish() answers; `more` is the
// consumer's answer to each number.
Handed hand_numbers(Side side, int count,
                    const std::function<bool(int)>& more) {
  Handed handed;
  std::atomic<int> acquired{0};
  Numbers numbers([&](int& number) {
    // The slots out are those acquired and not consumed, this one counted.
    const int out = acquired.load() - static_cast<int>(handed.consumed.size());
    handed.out_of_ring = handed.out_of_ring || out > static_cast<int>(kRing);
    handed.consumed.push_back(number);
    return more(number);
  });
  run_side(side, numbers, [&] {
    for (int i = 0; i < count; ++i) {
      int* slot = numbers.acquire();
      if (slot == nullptr) {
        handed.refused = true;
        return;
      }
      ++acquired;
      *slot = i;
      numbers.publish();
    }
  });
  handed.acquired = acquired.load();
  return handed;
}

// Every number is consumed once, in the order produced, never more than
// the ring's slots ahead of the consumer.
TEST(HandOffTest, InOrderWithinTheBound) {
  for (Side side : kSides) {
    const Handed handed =
        hand_numbers(side, 5000, [](int /*number*/) { return true; });
    ASSERT_EQ(5000u, handed.consumed.size()) << name(side);
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(i, handed.consumed[static_cast<size_t>(i)]) << name(side);
    }
    EXPECT_FALSE(handed.out_of_ring) << name(side);
    EXPECT_FALSE(handed.refused) << name(side);
  }
}

// A producer that does not wait is refused a slot while all of them are
// out, and given one again once the consumer is done with one.
TEST(HandOffTest, TryAcquireWhenAllAreOut) {
  std::promise<void> open;
  const std::shared_future<void> gate = open.get_future().share();
  std::vector<int> consumed;
  Numbers numbers([&](int& number) {
    gate.wait();
    consumed.push_back(number);
    return true;
  });
  numbers.start_consumer();
  for (int i = 0; i < static_cast<int>(kRing); ++i) {
    int* slot = numbers.try_acquire();
    ASSERT_NE(nullptr, slot) << i;
    *slot = i;
    EXPECT_TRUE(numbers.publish());
  }
  // The first slot is held in its consume, the others wait for it.
  EXPECT_EQ(nullptr, numbers.try_acquire());
  open.set_value();
  int* slot = numbers.acquire();
  ASSERT_NE(nullptr, slot);
  *slot = 3;
  numbers.publish();
  numbers.close();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), consumed);
}

// The consumer stops the hand-off: nothing after its last number is
// consumed, and the producer, however far ahead, is given no more slots.
TEST(HandOffTest, ConsumerStopsEarly) {
  for (Side side : kSides) {
    const Handed handed =
        hand_numbers(side, 1000000, [](int number) { return number < 4; });
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), handed.consumed) << name(side);
    EXPECT_TRUE(handed.refused) << name(side);
    EXPECT_LE(handed.acquired, 5 + static_cast<int>(kRing)) << name(side);
  }
}

// What the producer throws reaches run_producer()'s caller once the slots
// it published are consumed; what the consumer throws ends the producer's
// wait for slots and reaches it, at close() for a consumer on a thread.
TEST(HandOffTest, ThrownExceptionsReachTheOtherSide) {
  for (bool thread : {true, false}) {
    std::vector<int> consumed;
    Numbers numbers([&](int& number) {
      consumed.push_back(number);
      return true;
    });
    try {
      numbers.run_producer(thread, [&] {
        for (int i = 0; i < 2; ++i) {
          *numbers.acquire() = i;
          numbers.publish();
        }
        throw std::runtime_error("producer");
      });
      ADD_FAILURE() << thread << ": nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string("producer"), error.what()) << thread;
    }
    EXPECT_EQ((std::vector<int>{0, 1}), consumed) << thread;
  }
  for (Side side : kSides) {
    try {
      hand_numbers(side, 1000000, [](int number) {
        if (number == 1) throw std::runtime_error("consumer");
        return true;
      });
      ADD_FAILURE() << name(side) << ": nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string("consumer"), error.what()) << name(side);
    }
  }
}

// Once the consumer stopped, what the producer's thread throws is dropped:
// the consumer left on its own account.
TEST(HandOffTest, ThrownAfterTheConsumerStoppedIsDropped) {
  Numbers numbers([](int& /*number*/) { return false; });
  EXPECT_NO_THROW(numbers.run_producer(true, [&] {
    for (int i = 0;; ++i) {
      int* slot = numbers.acquire();
      if (slot == nullptr) throw std::runtime_error("after the stop");
      *slot = i;
      numbers.publish();
    }
  }));
}

// Without a thread the calling thread does all the work: each publish()
// consumes its slot before it returns, and says whether to go on.
TEST(HandOffTest, WithoutAThreadPublishConsumes) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> consumed;
  Numbers numbers([&](int& number) {
    EXPECT_EQ(caller, std::this_thread::get_id());
    consumed.push_back(number);
    return number < 2;
  });
  numbers.run_producer(false, [&] {
    for (int i = 0; i < 3; ++i) {
      *numbers.acquire() = i;
      EXPECT_EQ(i < 2, numbers.publish()) << i;
      EXPECT_EQ(static_cast<size_t>(i) + 1, consumed.size()) << i;
    }
    EXPECT_EQ(nullptr, numbers.acquire());
  });
}

}  // namespace
}  // namespace railgrid
