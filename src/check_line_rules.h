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
/// With CheckOptions::warnings_apart, the errors and the warnings are kept
/// and counted so in lists of their own.
class Problems {
 public:
  Problems(CheckedSchedule& checked, const CheckOptions& options)
      : checked_(checked),
        keep_warnings_(options.keep_warnings),
        apart_(options.warnings_apart) {}

  /// False when warnings are dropped: their messages need not be made.
  bool keeps_warnings() const { return keep_warnings_; }

  void error(size_t line, size_t column, std::string what) {
    ++checked_.errors;
    add(checked_.problems, checked_.problems_not_shown,
        {line, column, true, std::move(what)});
  }
  void warning(size_t line, size_t column, std::string what,
               uint32_t unknown_code = 0) {
    if (!keep_warnings_) return;
    std::vector<Problem>& list = apart_ ? checked_.warnings : checked_.problems;
    size_t& not_shown =
        apart_ ? checked_.warnings_not_shown : checked_.problems_not_shown;
    add(list, not_shown, {line, column, false, std::move(what), unknown_code});
  }
  /// A warning whose message `make()` gives, made only when it is shown.
  template <typename Make>
  void warn(size_t line, size_t column, const Make& make,
            uint32_t unknown_code = 0) {
    if (!keep_warnings_) return;
    const std::vector<Problem>& list =
        apart_ ? checked_.warnings : checked_.problems;
    if (counted_only(list, line)) {
      ++(apart_ ? checked_.warnings_not_shown : checked_.problems_not_shown);
      return;
    }
    warning(line, column, make(), unknown_code);
  }

 private:
  static bool counted_only(const std::vector<Problem>& list, size_t line) {
    return list.size() >= kProblemsShown &&
           (line == 0 || line > list.back().line);
  }
  static void add(std::vector<Problem>& list, size_t& not_shown,
                  Problem problem) {
    if (counted_only(list, problem.line)) {
      ++not_shown;
      return;
    }
    list.push_back(std::move(problem));
  }

  CheckedSchedule& checked_;
  bool keep_warnings_;
  bool apart_;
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

/// True when `line` has the shape of a stop line: blanks in columns 0-1
/// and 5-6, a code in columns 2-4, a day number or "*" in column 7.
bool shaped_like_stop_line(std::string_view line);

/// True when `line` looks like a heading line: a train number in column
/// 21 up to a ".", and it is no name, note or stop line.
bool looks_like_heading(std::string_view line);

/// Warns of the first byte outside ASCII before column `end`: a byte of a
/// character of several moves the columns after it.
void check_ascii(std::string_view line, size_t line_number, size_t end,
                 Problems& sink);

/// The rules of the heading line `line`, whose train number the reader
/// read as `number` (warned of, with `number_warning`, when no page can be
/// named after it); false, with the error that says what the line is,
/// when it is not a heading line at all.
bool check_heading(std::string_view line, std::string_view number,
                   size_t line_number, bool number_warning, Problems& sink);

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
/// is, its length, a control byte in a short line, a tab or a byte outside
/// ASCII among the columns read, fields that all stand one column off,
/// and the day columns. `days`: the line may end in service days (the
/// first stop line).
StopLineCheck check_stop_line(std::string_view line, size_t line_number,
                              bool days, Problems& sink);

}  // namespace railgrid

#endif  // RAILGRID_CHECK_LINE_RULES_H_
