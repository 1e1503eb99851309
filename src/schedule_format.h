// The fixed-column schedule format, defined once: where each field of a
// heading, name and stop line stands, the day names, the 12-hour time (read,
// checked, shown on the 24-hour clock and written), the zone texts, and the
// one writer of its lines. The reader, the check, the page writer,
// railgrid-gtfs's schedule files and the tests' schedules all take the
// format from here.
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
#include <cstdint>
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

/// The stop-kind mark: one letter right after the departure time, in the
/// column after its longest form (a blank for an ordinary stop). It is read
/// only where it stands by itself: a blank (or the end of the line) after
/// it, and before it a blank or a departure time of kMaxTimeLength bytes.
/// Other data in the columns after the time (a distance, with a blank on
/// either side) is never taken for a mark, nor a mark for such data.
constexpr size_t kKindColumn = 24;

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

/// The 12-hour time: the hour 1 to 12 without a leading zero, two minute
/// digits 00 to 59, then a capital A or P ("930P", "1215A"); 1200A is
/// midnight and 1200P noon. A time field holds one, or "*" for none.
constexpr size_t kMinTimeLength = 4;
constexpr size_t kMaxTimeLength = 5;
constexpr int kMinutesPerDay = 24 * 60;
constexpr int kMinutesPerHalfDay = 12 * 60;

/// True when the whole of `time` is a 12-hour time; its minutes after
/// midnight (0 to 1439) are then in `minutes`, which is otherwise left as
/// it was.
bool read_twelve_hour(std::string_view time, int& minutes);

/// The value of the digit `c`, or a number above 9 for any other byte.
inline unsigned digit_value(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

/// read_twelve_hour's fast twin, for the time at `time` in a line that has
/// `room` bytes from there on (none read past them): the length (4 or 5)
/// of the 12-hour time that starts there, its minutes in `minutes`; 0 when
/// none does (`minutes` then holds any value). It does not look past the
/// time. The two must agree: for the field from `time` up to the first
/// blank or the line's end, this gives the field's length exactly when
/// read_twelve_hour(field) is true, with the same minutes; and any length
/// it gives is that of a time read_twelve_hour takes. The digits are taken
/// without a branch on each: this runs for every time of a check.
[[gnu::always_inline]] inline unsigned twelve_hour_length(const char* time,
                                                          size_t room,
                                                          int16_t& minutes) {
  if (room < kMinTimeLength) return 0;
  const unsigned d0 = digit_value(time[0]);
  const unsigned d1 = digit_value(time[1]);
  const unsigned d2 = digit_value(time[2]);
  const unsigned d3 = digit_value(time[3]);
  const bool four = d3 <= 9;
  if (four && room < kMaxTimeLength) return 0;
  const char letter = four ? time[4] : time[3];
  const unsigned hour = four ? 10 * d0 + d1 : d0;
  const unsigned tens = four ? d2 : d1;
  const unsigned ones = four ? d3 : d2;
  const bool ok = (d0 - 1 <= 8) & (d1 <= 9) & (d2 <= 9) & (tens <= 5) &
                  (hour <= 12) & ((letter == 'A') | (letter == 'P'));
  // (Where the time is not one, what is stored is never read.)
  minutes = static_cast<int16_t>(
      static_cast<int>((hour == 12 ? 0 : hour) * 60 + 10 * tens + ones) +
      (letter == 'P' ? kMinutesPerHalfDay : 0));
  return ok ? (four ? 5 : 4) : 0;
}

/// Empty when `time` is "*" or a 12-hour time; otherwise the rule it
/// breaks, as the check words it after the quoted time (": the hour must
/// be 1 to 12"). Empty exactly where read_twelve_hour is true, and for "*".
std::string_view twelve_hour_fault(std::string_view time);

/// A 12-hour time as a page shows it on the 24-hour clock ("930A" gives
/// "09:30", "1215P" "12:15"): formed in `buffer` and viewed there, or, when
/// it is shorter than 3 characters, `time` itself unchanged. The text is
/// not validated: whatever stands at the positions read is used, and any
/// letter but A counts as P.
std::string_view to_24_hour(std::string_view time, char (&buffer)[5]);

/// The same, as a string of its own.
std::string to_24_hour(std::string_view time);

/// The minutes from midnight of a train's first day to a time of a day
/// `day` ('1' to '9'; any other is the first day), for a 12-hour time read
/// as to_24_hour reads it ("930P" on day '2' gives 2730). Whatever is not a
/// digit where one is read counts as 0.
int32_t minutes_of(char day, std::string_view time);

/// The 12-hour time of `hour` (0 to 23) and `minute` (0 to 59), as the
/// writer puts it in a time field: 930P, 1201A, 1200P (noon), 1200A
/// (midnight).
std::string twelve_hour(int hour, int minute);

/// A time zone as zone texts name it: its generic text, counted at the
/// zone's standard offset, and the exact texts of its standard clock and
/// of its daylight clock, kDaylightShift ahead (empty where there is none:
/// a text of three columns has no room for CEST).
struct Zone {
  std::string_view generic;
  std::string_view standard;
  std::string_view daylight;
  int16_t standard_offset;  // minutes east of UTC
  /// A region of the zone that keeps its standard clock all year, while
  /// the zone west of it (the next in kZones) keeps daylight time: in
  /// summer the two clocks are the same, and the generic texts read a time
  /// there as up to an hour earlier than it is. Empty where there is none.
  std::string_view standard_region = {};
};
constexpr int kDaylightShift = 60;

/// The known zones: North America's east to west, then Europe's east to
/// west, whose generic texts are the ones railgrid-gtfs writes for them
/// (CET for both CET and CEST).
constexpr Zone kZones[] = {
    {"NT", "NST", "NDT", -210},
    {"AT", "AST", "ADT", -240},
    {"ET", "EST", "EDT", -300},
    {"CT", "CST", "CDT", -360, "Saskatchewan"},
    {"MT", "MST", "MDT", -420, "Arizona"},
    {"PT", "PST", "PDT", -480},
    {"AKT", "", "", -540},
    {"HT", "HST", "", -600},
    {"MSK", "", "", 180},
    {"EET", "", "", 120},
    {"CET", "", "", 60},
    {"WET", "", "", 0},
    {"GMT", "", "", 0},
};

/// The clock a zone text names, as times are counted through it.
struct ZoneClock {
  int8_t zone = -1;       // the zone's index in kZones; -1 for a text that
                          // is none of their texts
  bool generic = false;   // the generic text: counted at the standard offset
  bool daylight = false;  // the exact text of a daylight clock
  int16_t offset = 0;     // minutes east of UTC
};

/// The clock of the zone text `text`.
ZoneClock zone_clock(std::string_view text);

/// The exact zone text of an abbreviation whose clock is `offset_minutes`
/// from UTC (local time minus UTC): the abbreviation itself when it is the
/// exact text of a clock of kZones at that offset (EST at -5 hours, EDT at
/// -4); empty otherwise (AKST, CEST, "+03", or CST at +8 have none).
std::string_view exact_zone_text(std::string_view abbreviation,
                                 int offset_minutes);

/// The standard offset of the zone whose generic text is `generic`, where
/// that zone's standard clock has an exact text (every zone of kZones but
/// AKT); `otherwise` for any other text.
int standard_offset(std::string_view generic, int otherwise);

/// The index in kDayNames of `name`, or -1.
int day_index(std::string_view name);

/// The service days that the first stop line `line` gives: its last word
/// (spaces and tabs separate words) when it has kServiceDaysMinLength
/// characters or more, else nothing; `days` is set only then (emptied
/// for a line of blanks).
void read_service_days(std::string& days, std::string_view line);

/// What a stop lets its riders do, as its mark tells.
enum class StopKind : uint8_t {
  kOrdinary,      // a blank: riders get on and off
  kSetsDownOnly,  // D: riders only get off
  kPicksUpOnly,   // U: riders only get on
  kOnRequest,     // R: the train stops when asked
};

/// A mark, its kind and its words, as a page and the check say them.
struct KindMark {
  char letter;
  StopKind kind;
  std::string_view words;
};
constexpr KindMark kKindMarks[] = {
    {'D', StopKind::kSetsDownOnly, "sets down only"},
    {'U', StopKind::kPicksUpOnly, "picks up only"},
    {'R', StopKind::kOnRequest, "stops on request"},
};

/// The mark of `kind`; REQUIRES: not kOrdinary.
inline const KindMark& kind_mark(StopKind kind) {
  return kKindMarks[static_cast<size_t>(kind) - 1];
}

/// The letter that stands by itself in kKindColumn of the stop line
/// `line`, or 0: an ASCII letter with a blank or the line's end after it,
/// and a blank before it or a departure time field of kMaxTimeLength bytes
/// without a blank. A letter other than a mark counts only after a blank:
/// one right after a 5-byte time is read with the time, as it always was.
char kind_letter(std::string_view line);

/// The kind the mark of the stop line `line` gives: kOrdinary where
/// kind_letter finds no mark.
StopKind stop_kind(std::string_view line);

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
  /// The mark, in kKindColumn after the departure time padded; nothing
  /// for an ordinary stop.
  StopKind kind = StopKind::kOrdinary;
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
