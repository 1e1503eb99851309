// The check's rules as the threaded check drives them: the entry points
// beside the reader's events, and the reading of quiet stops that may be
// done on any thread before the rules are told of them. Internal to the
// check (check.cc, check_threads.cc).

#ifndef RAILGRID_CHECK_RULES_H_
#define RAILGRID_CHECK_RULES_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "check.h"
#include "schedule.h"
#include "stations.h"

namespace railgrid {

/// The day and time of one event of a plain stop line, in four bytes: the
/// readings of a large file keep many.
struct PlainEvent {
  char day = 0;
  bool starred = false;
  int16_t minutes = 0;  // after midnight, below 24 hours
};

/// What reading a stop line as a plain one finds: whether it is, and if so
/// its events.
struct PlainLine {
  bool plain = false;
  PlainEvent arrival;
  PlainEvent departure;
};

/// What the rules read of a quiet stop by itself: its line's plain
/// reading, its zone's key, and the line ends since the stop before it (or
/// the first stop line), from which its line's number is counted.
struct StopReading {
  PlainLine plain;
  uint32_t zone;
  uint32_t line_ends;
};

/// Reads the quiet stops [first, end) of `train` into `readings`, one
/// each, as rules with `plain_lines` (CheckOptions) read them; `first_line`
/// is where the first stop line starts. Needs nothing of the stops before
/// them, and may run on any thread. REQUIRES: the stops are final (see
/// ScheduleSink::quiet_stops).
void read_quiet_stops(const TrainSchedule& train, const char* first_line,
                      bool plain_lines, size_t first, size_t end,
                      StopReading* readings);

/// True when `text` holds a NUL byte.
inline bool holds_nul(std::string_view text) {
  return std::memchr(text.data(), '\0', text.size()) != nullptr;
}

/// The check's rules, with the entry points by which some of the reader's
/// events can be told to them later, or on another thread, than the reader
/// tells them. They take the events of LineEvents::kEveryLine; told
/// quiet stops through take_quiet_stops, they find the same problems.
class CheckRules : public ScheduleRules {
 public:
  /// The rules ScheduleRules::make makes.
  static std::unique_ptr<CheckRules> make(CheckedSchedule& checked,
                                          const StationDirectory& stations,
                                          const CheckOptions& options);

  /// file_text() of `text`, whose search for a NUL byte is done: `nul`
  /// says whether it holds one.
  virtual bool take_file_text(std::string_view text, bool nul) = 0;

  /// The quiet stops [first, end), told as the reader tells them to a sink
  /// of LineEvents::kQuietInRuns; their readings from `readings`, or, when
  /// it is null, read here. Each one's line is counted on from the stop
  /// told before it (by stop_made or here) or from the first stop line.
  virtual void take_quiet_stops(const TrainSchedule& train, size_t first,
                                size_t end, const StopReading* readings) = 0;
};

}  // namespace railgrid

#endif  // RAILGRID_CHECK_RULES_H_
