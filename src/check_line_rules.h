// The check's rules of one line by itself: the heading line, the name
// line, the first stop line's service days, and a stop line's shape and
// columns before its fields are read; the list the rules put their
// problems in, and the words their messages share. Internal to the check
// (check.cc, check_line_rules.cc).

#ifndef RAILGRID_CHECK_LINE_RULES_H_
#define RAILGRID_CHECK_LINE_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"

namespace railgrid {

/// Where the rules put what they find, in `checked`.
/// Past kProblemsShown problems, those of later lines are only counted:
/// the rules meet the lines in order, so what is kept is what is shown.
class Problems {
 public:
  Problems(CheckedSchedule& checked, bool keep_warnings)
      : checked_(checked), keep_warnings_(keep_warnings) {}

  /// False when warnings are dropped: their messages need not be made.
  bool keeps_warnings() const { return keep_warnings_; }

  void error(size_t line, size_t column, std::string what) {
    ++checked_.errors;
    add({line, column, true, std::move(what)});
  }
  void warning(size_t line, size_t column, std::string what) {
    if (keep_warnings_) add({line, column, false, std::move(what)});
  }

 private:
  void add(Problem problem) {
    if (!problem.error && !keep_warnings_) return;
    std::vector<Problem>& problems = checked_.problems;
    if (problems.size() >= kProblemsShown &&
        (problem.line == 0 || problem.line > problems.back().line)) {
      ++checked_.problems_not_shown;
      return;
    }
    problems.push_back(std::move(problem));
  }

  CheckedSchedule& checked_;
  bool keep_warnings_;
};

/// "1 character", "N characters".
std::string characters(size_t count);
/// "column N".
std::string column_text(size_t column);
/// `line` without the blanks and tabs at its end, which no rule reads.
std::string_view trimmed(std::string_view line);
/// The index of the first byte of `text` that does not belong to a valid
/// UTF-8 sequence, or npos.
size_t first_invalid_utf8(std::string_view text);

/// Warns of the first byte outside ASCII among the columns read.
void check_ascii(std::string_view line, size_t line_number, Problems& sink);

/// The rules of the heading line `line`, whose train number the reader
/// read as `number`; false, with the error that says what the line is,
/// when it is not a heading line at all.
bool check_heading(std::string_view line, std::string_view number,
                   size_t line_number, Problems& sink);

/// The rules of the name line.
void check_name_line(std::string_view line, size_t line_number, Problems& sink);

/// The rules of the service days `days` that the reader read from the
/// first stop line `line`.
void check_service_days(std::string_view line, std::string_view days,
                        size_t line_number, Problems& sink);

/// How far the check trusts the columns of a stop line.
enum class StopLineCheck {
  kTooShort,  // shorter than 20 characters: no stop is made of it
  kNotAStop,  // a stop is made of it, as a page run does, but its columns
              // mean nothing (blanks, a note, a tab among them)
  kColumns,   // its fields are checked
};

/// The checks of a stop line that come before its fields: what the line
/// is, its length, a tab or a byte outside ASCII among the columns read,
/// and the day columns.
StopLineCheck check_stop_line(std::string_view line, size_t line_number,
                              Problems& sink);

}  // namespace railgrid

#endif  // RAILGRID_CHECK_LINE_RULES_H_
