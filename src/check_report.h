// The check's report: each problem one line in the form compilers and
// editors use, the lines of many files in order with their bounds, what
// pairing two trains as a page run pairs them finds, and the run of
// --check. Nothing is written but those lines.

#ifndef RAILGRID_CHECK_REPORT_H_
#define RAILGRID_CHECK_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "page_output.h"
#include "report.h"
#include "stations.h"

namespace railgrid {

/// The line of each stop of a checked train, counted from 1: the line ends
/// between a stop and the one asked before are counted, so that stops asked
/// in order (forward or back) cost one pass over the text in all.
class StopLines {
 public:
  explicit StopLines(const CheckedSchedule& checked) : checked_(checked) {}
  /// The line of stop `stop`. REQUIRES: stop < the train's stop_count().
  size_t of(size_t stop);

 private:
  const CheckedSchedule& checked_;
  size_t stop_ = 0;
  size_t line_ = 0;  // of stop_, once known; 0 before
};

/// The line for `problem` of the file `file_name`, newline included:
/// "FILE:LINE:COL: error: WHAT" with COL counted from 1, "FILE:LINE: ..."
/// for a whole line, "FILE: ..." for the whole file; "warning:" for a
/// warning.
std::string problem_line(const std::string& file_name, const Problem& problem);

/// What a check found: its lines, and whether any is an error.
struct CheckReport {
  /// The lines, unless `out` is given: then they are written there as they
  /// are made, and `lines` stays empty.
  std::string lines;
  PageOutput* out = nullptr;
  /// The errors among the lines, and their files in the order first met.
  size_t errors = 0;
  std::vector<std::string> files_with_errors;
  /// True when any of them is an error.
  bool error() const { return errors > 0; }
  /// Without it, warnings are left out of the lines.
  bool keep_warnings = true;
  /// With it, the lines of warnings go to `warning_lines` (never to `out`),
  /// and `lines` holds the errors alone.
  bool warnings_apart = false;
  std::string warning_lines;

  /// Appends the line for `problem` of `file_name`.
  void add(const std::string& file_name, const Problem& problem);
  /// Appends the lines of the problems of the file `file_name`, then,
  /// when not all are shown, "FILE: note: N more problems not shown"; the
  /// same for its warnings kept apart (CheckOptions::warnings_apart).
  void add_file(const std::string& file_name, const CheckedSchedule& checked);
  /// Appends "FILE: note: N more problems not shown" when `more` is not 0:
  /// more warnings when `warnings`.
  void add_not_shown(const std::string& file_name, size_t more,
                     bool warnings = false);

 private:
  void count_errors(const std::string& file_name, size_t count);
  void append(std::string_view text, bool warning);
};

/// Adds to `report` what pairing the two trains as a page run pairs them
/// finds: stop lists that differ (where, or that the right train lists
/// them in the left train's order), and a station whose time zone differs
/// between the two (the first kProblemsShown of them, then how many more).
/// True when the stop lists are the same, the right train's read backwards
/// (what check_same_stops asks). REQUIRES: both trains pairs().
bool check_pair(const std::string& left_name, const CheckedSchedule& left,
                const std::string& right_name, const CheckedSchedule& right,
                CheckReport& report);

/// Offers, in each warning of a station code `checked` lacks, a code of
/// `partner` (the other train of a pair) that the code may be meant for
/// (code_meant).
void match_partner_codes(CheckedSchedule& checked,
                         const CheckedSchedule& partner,
                         const StationDirectory& stations);

/// Checks the schedule files `file_names` in order, then, when there are
/// exactly two and a page run would read both, their pairing; the codes of
/// two trains are matched against each other (match_partner_codes).
CheckReport check_files(const std::vector<std::string>& file_names,
                        const StationDirectory& stations);

/// The check of the files `file_names`: writes check_files' lines to
/// standard output, each file's as soon as it is checked (a pair's once
/// both are). Fails with no message
/// (status 1) when an error was found, and with "Error writing standard output"
/// when the lines cannot be written.
Status run_check(const std::vector<std::string>& file_names,
                 const StationDirectory& stations);

}  // namespace railgrid

#endif  // RAILGRID_CHECK_REPORT_H_
