// The check's rules of one schedule file: every problem they find, on what
// the one schedule reader tells them as it reads the file once, kept with
// the train as far as it could be read. check_report.h turns them into
// lines, and pairs two trains as a page run pairs them.

#ifndef RAILGRID_CHECK_H_
#define RAILGRID_CHECK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"
#include "schedule.h"
#include "stations.h"

namespace railgrid {

/// One thing the check finds wrong in a schedule file.
struct Problem {
  size_t line = 0;    // counted from 1; 0 for the whole file
  size_t column = 0;  // counted from 0; kWholeLine for the whole line
  bool error = true;  // false for a warning
  std::string what;   // what was found and what was expected
  /// For the warning of a station code the directory lacks that names no
  /// code meant: the code's key (unknown_code_key), so that the code of
  /// the other train of a pair can be offered; 0 for every other problem.
  uint32_t unknown_code = 0;
};

/// The key of the station code `code` (three bytes) in
/// Problem::unknown_code: never 0.
inline uint32_t unknown_code_key(std::string_view code) {
  uint32_t key = 1u << 24;
  for (size_t i = 0; i < 3 && i < code.size(); ++i) {
    key |= static_cast<uint32_t>(static_cast<unsigned char>(code[i]))
           << (8 * i);
  }
  return key;
}

/// Problem::column of a problem that is the whole line.
constexpr size_t kWholeLine = SIZE_MAX;

/// The problems of one file that a check shows; the rest are counted.
constexpr size_t kProblemsShown = 1000;

/// A schedule as the check reads it: the train as far as it could be read,
/// the line of its first stop, and its problems, in line order (whole-
/// line problems first on their line, whole-file problems last): the first
/// kProblemsShown of them, the others counted.
struct CheckedSchedule {
  TrainSchedule train;
  size_t first_stop_line = 0;  // the line of stop 0, from 1
  std::vector<Problem> problems;
  size_t problems_not_shown = 0;
  /// With CheckOptions::warnings_apart, the warnings, in line order, kept
  /// apart from `problems` (then the errors alone) with a bound of their
  /// own: the first kProblemsShown of them, the others counted.
  std::vector<Problem> warnings;
  size_t warnings_not_shown = 0;
  /// The number of errors found, shown or not.
  size_t errors = 0;
  /// True when any problem is an error, shown or not.
  bool any_error() const { return errors > 0; }
  /// True when a lenient page run would end on this file.
  bool ends_run = false;
  /// True when the file is not text in lines (UTF-16, NUL bytes, CR alone
  /// at the ends of its lines): none of its lines was read.
  bool unread = false;
  /// True when a line before the stop lines stands out of its place (an
  /// empty line or a note where the name line or the heading line was
  /// due): the lines the reader took for the first stops are the name and
  /// notes, and the stops are not the train's.
  bool head_out_of_place = false;

  /// True when the train can be paired as a page run pairs it: it was read
  /// to its end, its stops from its stop lines.
  bool pairs() const { return !ends_run && !unread && !head_out_of_place; }
};

/// What the rules are asked to keep, and how strict they are.
struct CheckOptions {
  /// False: warnings are neither kept nor counted among the problems not
  /// shown, and no warning's message is composed.
  bool keep_warnings = true;
  /// True: a train's or station's name that is not valid UTF-8 is an
  /// error, as for a page that declares UTF-8 (--format modern); false: a
  /// warning that such a page would refuse it.
  bool utf8_names = false;
  /// False: every stop line goes through the rules one by one, also where
  /// the reading of plain lines would do (to compare the two; the problems
  /// found are the same).
  bool plain_lines = true;
  /// True: the warnings are kept apart from the errors
  /// (CheckedSchedule::warnings), so that a file's errors are kept and
  /// counted as they are without warnings.
  bool warnings_apart = false;
  /// True: the rules ride along a page run, which leaves out the warnings
  /// that its own messages say or that speak of another run: a station
  /// code the directory lacks (its own warning says so), a train number no
  /// page can be named after ("Can't create", or -o names the page), a
  /// name not valid UTF-8 (an error with --format modern).
  bool for_page_run = false;
};

/// The check's rules as a sink of the schedule reader: every event of one
/// read of one file goes to it (a page run's sink may forward its events
/// here, so that the page run and the check find the same problems in the
/// same pass). What they find goes into the CheckedSchedule given to
/// make(), which must outlive the rules; its `train` is not touched.
class ScheduleRules : public ScheduleSink {
 public:
  /// Rules that put their problems into `checked`, stations looked up in
  /// `stations`; both must outlive the rules. They work on the reader's
  /// thread, on each event as it comes (make_threaded_rules, in
  /// check_threads.h, spreads them over helper threads).
  static std::unique_ptr<ScheduleRules> make(CheckedSchedule& checked,
                                             const StationDirectory& stations,
                                             const CheckOptions& options = {});

  /// Puts the problems in their order (see CheckedSchedule) and keeps the
  /// first kProblemsShown, counting the rest. Called once, after the read.
  virtual void finish() = 0;
};

/// The station codes `train` calls at, as keys (unknown_code_key), sorted
/// and each once: the codes a code of the other train of a pair is
/// matched against.
std::vector<uint32_t> station_code_keys(const TrainSchedule& train);

/// The station code meant by `code`, which `stations` lacks, for the "did
/// you mean" of its warning: the code in capitals where the directory has
/// it; else a code of `partner` (station_code_keys of the other train of a
/// pair), then of the directory, that the swap of two neighbouring bytes of
/// `code`, or one byte changed, makes of it. Empty when there is none, or
/// when `partner` holds `code` itself.
std::string code_meant(std::string_view code, const StationDirectory& stations,
                       const std::vector<uint32_t>& partner);

/// The warning for a station code `code` the directory lacks, naming the
/// code `meant` when it is not empty.
std::string unknown_station_text(std::string_view code, std::string_view meant);

/// Checks the whole contents `text` of a schedule file, its stations
/// found in `stations` (which must outlive the result's train).
CheckedSchedule check_schedule(std::string_view text,
                               const StationDirectory& stations,
                               const CheckOptions& options = {});

/// Checks the schedule file `file_name`. A file that cannot be opened or
/// read gives one whole-file problem naming the system's reason.
CheckedSchedule check_schedule_file(const std::string& file_name,
                                    const StationDirectory& stations,
                                    const CheckOptions& options = {});

}  // namespace railgrid

#endif  // RAILGRID_CHECK_H_
