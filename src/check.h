// The check of schedule files: every problem the reader finds in each file,
// one line apiece in the form compilers and editors use, and, for two
// trains, what pairing them finds when they are paired as a page run pairs
// them. Nothing is written but those lines.

#ifndef RAILGRID_CHECK_H_
#define RAILGRID_CHECK_H_

#include <string>
#include <vector>

#include "schedule.h"

namespace railgrid {

/// The line for `problem` of the file `file_name`, newline included:
/// "FILE:LINE:COL: error: WHAT" with COL counted from 1, "FILE:LINE: ..."
/// for a whole line, "FILE: ..." for the whole file; "warning:" for a
/// warning.
std::string problem_line(const std::string& file_name, const Problem& problem);

/// What a check found: its lines, and whether any is an error.
struct CheckReport {
  std::string lines;
  bool error = false;

  /// Appends the line for `problem` of `file_name`.
  void add(const std::string& file_name, const Problem& problem);
};

/// Adds to `report` what pairing the two trains as a page run pairs them
/// finds:
/// stop lists that differ (where, or that the right train lists them in the
/// left train's order), and a station whose time zone differs between the
/// two. REQUIRES: neither file has a problem that ends a page run.
void check_pair(const std::string& left_name, const CheckedSchedule& left,
                const std::string& right_name, const CheckedSchedule& right,
                CheckReport& report);

/// Checks the schedule files `file_names` in order, then, when there are
/// exactly two and a page run would read both, their pairing.
CheckReport check_files(const std::vector<std::string>& file_names);

/// The check of the files `file_names`: writes check_files' lines to
/// standard output and returns the exit status, 1 when an error was found,
/// otherwise 0. Ends the run with "Error writing standard output" when the
/// lines cannot be written.
int run_check(const std::vector<std::string>& file_names);

}  // namespace railgrid

#endif  // RAILGRID_CHECK_H_
