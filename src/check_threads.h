// The check's rules on helper threads beside the reader's: on a large
// file, the work of the rules on its stop lines is spread over threads of
// their own, and the rules find what they find told each event as it comes.

#ifndef RAILGRID_CHECK_THREADS_H_
#define RAILGRID_CHECK_THREADS_H_

#include <cstddef>
#include <memory>

#include "check.h"
#include "stations.h"

namespace railgrid {

/// How the threaded rules spread their work.
struct RuleThreads {
  /// The threads beside the reader's for a large file: the caller's
  /// choice, from the cores and the files it reads at once.
  unsigned helpers = 0;
  /// True: every file is spread, however small, over `helpers` threads
  /// (with none, the reader does their work itself through the same
  /// batches); to compare the ways: the problems found are the same.
  bool every_file = false;
};

/// Files from this size on are worth the helpers.
constexpr size_t kLargeText = size_t{1} << 20;

/// The check's rules as ScheduleRules::make makes them, but with their
/// work on a large file spread over `threads.helpers` threads beside the
/// reader's (ThreadedRules); with no helper, and not every_file, those
/// rules themselves. `checked` and `stations` must outlive the rules. The
/// threads end by end_of_read; what a helper threw is thrown there.
std::unique_ptr<ScheduleRules> make_threaded_rules(
    CheckedSchedule& checked, const StationDirectory& stations,
    const CheckOptions& options, const RuleThreads& threads);

}  // namespace railgrid

#endif  // RAILGRID_CHECK_THREADS_H_
