#include "workers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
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
