#include "workers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace railgrid
