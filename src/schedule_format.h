// The fixed-column schedule format, defined once: where each field of a
// heading, name and stop line stands, the day names, and the one writer of
// its lines. The reader, the check, railgrid-gtfs's schedule files and the
// tests' schedules all take the format from here.
//
// A schedule file is a heading line (the train number from column 21 up to
// the first "." after it), a name line (the name from column 2 up to
// "(PDF"), optional note lines beginning with "*", then one stop line per
// stop. Columns count bytes from 0:
//
//   0         1         2         3         4
//   0123456789012345678901234567890123456789012345
//     CHI  *  *     1  930P              CT  SuMoWeFr
//     ^code  ^arrival day and time, ^departure day and time, ^zone ^days
//
// The service days, on the first stop line only, are its last word when
// the line is 40 characters or longer.

#ifndef RAILGRID_SCHEDULE_FORMAT_H_
#define RAILGRID_SCHEDULE_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace railgrid::format {

/// The heading line: the train number starts here.
constexpr size_t kNumberColumn = 21;
/// The name line: the name starts here and ends before kNameEnd.
constexpr size_t kNameColumn = 2;
constexpr std::string_view kNameEnd = "(PDF";

/// The stop line's fields.
constexpr size_t kCodeColumn = 2;
constexpr size_t kCodeWidth = 3;
constexpr size_t kArriveDayColumn = 7;
constexpr size_t kArriveTimeColumn = 10;
constexpr size_t kDepartDayColumn = 16;
constexpr size_t kDepartTimeColumn = 19;
constexpr size_t kZoneColumn = 37;
constexpr size_t kZoneWidth = 3;
/// Where the writer puts the service days.
constexpr size_t kDaysColumn = kZoneColumn + kZoneWidth + 1;

/// A stop line reaches the departure time's first column.
constexpr size_t kMinStopLineLength = kDepartTimeColumn + 1;
/// The first stop line gives service days when it is this long or longer.
constexpr size_t kServiceDaysMinLength = kZoneColumn + kZoneWidth;
/// The columns read by position: those before the service days.
constexpr size_t kColumnsRead = kServiceDaysMinLength;

/// The week from Sunday, as service days write it; shifting wraps round.
constexpr std::string_view kDayNames[] = {"Su", "Mo", "Tu", "We",
                                          "Th", "Fr", "Sa"};
constexpr int kDaysInWeek = 7;
/// The days of kDayNames as words, for those who hear a page read.
constexpr std::string_view kDayWords[] = {"Sunday",    "Monday",   "Tuesday",
                                          "Wednesday", "Thursday", "Friday",
                                          "Saturday"};
constexpr size_t kDayNameWidth = 2;

/// True when `c` may stand in a day column: a day number or "*".
inline bool is_day_column(char c) { return c == '*' || (c >= '0' && c <= '9'); }

/// The index in kDayNames of `name`, or -1.
int day_index(std::string_view name);

/// The service days that the first stop line `line` gives: its last word
/// (spaces and tabs separate words) when it has kServiceDaysMinLength
/// characters or more, else nothing; `days` is set only then (emptied
/// for a line of blanks).
void read_service_days(std::string& days, std::string_view line);

/// The fields of one stop line, as the writer takes them.
struct StopFields {
  std::string_view code;
  std::string_view arrive_day;  // a day number or "*"
  std::string_view arrive_time;
  std::string_view depart_day;
  std::string_view depart_time;
  std::string_view zone;
  /// With `days`: the zone padded to its width, then the service days.
  /// Without: the line ends at the zone.
  bool with_days = false;
  std::string_view days;
};

/// Appends the stop line of `fields`, without a line end. Each field is
/// padded with blanks to the column of the next; a field too long for its
/// place moves the rest of the line along (the writer never cuts a field).
void append_stop_line(std::string& out, const StopFields& fields);

/// Appends a heading line: `title` padded to kNumberColumn, the number,
/// ". " and `rest`; no line end.
void append_heading_line(std::string& out, std::string_view title,
                         std::string_view number, std::string_view rest);

/// Appends a name line: the name in its column, then `rest` (" (PDF ..."
/// or nothing); no line end.
void append_name_line(std::string& out, std::string_view name,
                      std::string_view rest);

}  // namespace railgrid::format

#endif  // RAILGRID_SCHEDULE_FORMAT_H_
