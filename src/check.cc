#include "check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check_plain_line.h"
#include "check_rules.h"
#include "file_text.h"
#include "page_output.h"
#include "schedule_format.h"
#include "text.h"

namespace railgrid {

namespace {

using format::kArriveDayColumn;
using format::kArriveTimeColumn;
using format::kCodeColumn;
using format::kColumnsRead;
using format::kDepartDayColumn;
using format::kDepartTimeColumn;
using format::kMinStopLineLength;
using format::kNumberColumn;
using format::kZoneColumn;

using format::is_day_column;
using format::kMinutesPerDay;
using format::kMinutesPerHalfDay;
using format::ZoneClock;

// Clocks go back an hour at night: a step back of up to an hour between
// 1200A and 400A within one zone text may be that.
constexpr int kClockChange = 60;
constexpr int kNightEnd = 4 * 60;

bool is_alphanumeric(char c) {
  return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z');
}

// `line` without the blanks and tabs at its end, which no rule reads.
std::string_view trimmed(std::string_view line) {
  const size_t last = line.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view()
                                        : line.substr(0, last + 1);
}

// Two hexadecimal digits of `byte`, appended.
void append_hex(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// `text` in double quotes, as the check's messages quote what they found:
// a control character (a NUL among them) as \xHH, never as itself.
std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      append_hex(out, byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string characters(size_t count) {
  std::string text = std::to_string(count);
  text += count == 1 ? " character" : " characters";
  return text;
}

std::string column_text(size_t column) {
  std::string text = "column ";
  text += std::to_string(column);
  return text;
}

std::string line_text(size_t line) {
  std::string text = "(line ";
  text += std::to_string(line);
  text += ')';
  return text;
}

// The index of the first byte of `text` that does not belong to a valid
// UTF-8 sequence, or npos.
size_t first_invalid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (text.size() - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
        return i;
      }
    }
    i += length;
  }
  return std::string_view::npos;
}

// Where the rules put what they find.
// Past kProblemsShown problems, those of later lines are only counted:
// the rules meet the lines in order, so what is kept is what is shown.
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

// True when `line` has the shape of a stop line: blanks in columns 0-1
// and 5-6, a code in columns 2-4, a day number or "*" in column 7.
bool shaped_like_stop_line(std::string_view line) {
  return line.size() > kArriveDayColumn && line[0] == ' ' && line[1] == ' ' &&
         line[2] != ' ' && line[3] != ' ' && line[4] != ' ' && line[5] == ' ' &&
         line[6] == ' ' && is_day_column(line[7]);
}

// The index of the first byte of `line` before `end` outside ASCII, or
// npos. Eight bytes at a time: this runs on every stop line.
size_t first_high_byte(std::string_view line, size_t end) {
  end = std::min(end, line.size());
  size_t i = 0;
  for (; i + 8 <= end; i += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + i, 8);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  for (; i < end; ++i) {
    if (static_cast<unsigned char>(line[i]) >= 0x80) return i;
  }
  return std::string_view::npos;
}

// Warns of the first byte outside ASCII among the columns read.
void check_ascii(std::string_view line, size_t line_number, Problems& sink) {
  const size_t i = first_high_byte(line, kColumnsRead);
  if (i == std::string_view::npos || !sink.keeps_warnings()) return;
  std::string what = "byte 0x";
  append_hex(what, static_cast<unsigned char>(line[i]));
  what += " in " + column_text(i) +
          " is not ASCII: columns count bytes, not characters";
  sink.warning(line_number, i, std::move(what));
}

// False, with the error, when the first line is not a heading line at all
// but a line of another kind.
bool is_heading_line(std::string_view line, size_t line_number,
                     Problems& sink) {
  const char* what = nullptr;
  if (line.find(format::kNameEnd) != std::string_view::npos) {
    what = "heading line holds \"(PDF\", as a name line does";
  } else if (shaped_like_stop_line(line)) {
    what = "heading line looks like a stop line";
  } else {
    return true;
  }
  sink.error(line_number, kWholeLine,
             what +
                 std::string(": the heading line is missing (the first line "
                             "gives the train number in ") +
                 column_text(kNumberColumn) + ")");
  return false;
}

// Warns of a train number that is not 1 to 4 digits, saying what a page
// run names the page: only a number that is one word names it.
void check_number_digits(std::string_view number, size_t line_number,
                         Problems& sink) {
  if (!sink.keeps_warnings() ||
      (number.size() <= 4 &&
       number.find_first_not_of("0123456789") == std::string_view::npos)) {
    return;
  }
  std::string what =
      "train number " + shown(number) + " is not 1 to 4 digits: ";
  if (is_name_word(number)) {
    what +=
        "the page will be named " + shown(std::string(number) + "sked.html");
  } else {
    what += "no page is named after it; name the page with -o";
  }
  sink.warning(line_number, kNumberColumn, std::move(what));
}

// The rules of the heading line; false when the line is not a heading
// line at all.
bool check_heading(std::string_view line, std::string_view number,
                   size_t line_number, Problems& sink) {
  check_ascii(line, line_number, sink);
  if (!is_heading_line(line, line_number, sink)) return false;
  const std::string starts =
      "the number starts in " + column_text(kNumberColumn);
  if (line.size() < kNumberColumn) {
    sink.error(line_number, kWholeLine,
               "heading line of " + characters(line.size()) +
                   ": the train number starts in " +
                   column_text(kNumberColumn));
  } else if (number.find_first_not_of(' ') == std::string_view::npos) {
    sink.error(line_number, kNumberColumn,
               "no train number in " + column_text(kNumberColumn) +
                   " of the heading line");
  } else if (is_alphanumeric(line[kNumberColumn - 1])) {
    std::string what = column_text(kNumberColumn - 1);
    what += " holds " + shown(line.substr(kNumberColumn - 1, 1)) +
            ", next to the train number " + shown(number) + ": " + starts +
            ", so the train number reads " + shown(number);
    sink.error(line_number, kNumberColumn - 1, std::move(what));
  } else if (line[kNumberColumn] == ' ') {
    sink.error(
        line_number, kNumberColumn,
        "train number " + shown(number) + " begins with a blank: " + starts);
  } else if (line.find('.', kNumberColumn) == std::string_view::npos) {
    sink.error(line_number, kNumberColumn,
               "no \".\" after the train number in " +
                   column_text(kNumberColumn) +
                   ": the number is read up to the first \".\", so the train "
                   "number reads " +
                   shown(number));
  } else {
    check_number_digits(number, line_number, sink);
  }
  return true;
}

void check_name_line(std::string_view line, size_t line_number,
                     Problems& sink) {
  static constexpr std::string_view kMissing =
      ": the name line is missing (the line after the heading line gives "
      "the train's name)";
  if (!line.empty() && line[0] == '*') {
    sink.error(line_number, kWholeLine,
               "name line is a note line (\"*\")" + std::string(kMissing));
  } else if (shaped_like_stop_line(line)) {
    sink.error(line_number, kWholeLine,
               "name line looks like a stop line" + std::string(kMissing));
  }
}

// The first piece of `days` that is not a day abbreviation, or an empty
// view when every piece is one.
std::string_view first_unknown_day(std::string_view days) {
  for (size_t i = 0; i < days.size(); i += format::kDayNameWidth) {
    const std::string_view piece = days.substr(i, format::kDayNameWidth);
    if (format::day_index(piece) < 0) return piece;
  }
  return {};
}

void check_service_days(std::string_view line, std::string_view days,
                        size_t line_number, Problems& sink) {
  // The text after the zone: the days, as one word.
  const std::string_view text = trimmed(line);
  if (text.size() > format::kServiceDaysMinLength) {
    const size_t start =
        text.find_first_not_of(" \t", format::kServiceDaysMinLength);
    const std::string_view after = text.substr(start);
    if (after.find_first_of(" \t") != std::string_view::npos) {
      sink.error(line_number, start,
                 "service days " + shown(after) +
                     " hold blanks: only the last word, " + shown(days) +
                     ", is read; write the days as one word, like SuMoWeFr");
      return;
    }
  }
  const std::string_view unknown = first_unknown_day(days);
  if (unknown.empty()) return;
  const size_t start = line.find_last_not_of(" \t") + 1 - days.size();
  sink.error(line_number, start + (unknown.data() - days.data()),
             "service days " + shown(days) + ": " + shown(unknown) +
                 " is not one of the day abbreviations Su Mo Tu We Th Fr Sa");
}

// How far the check trusts the columns of a stop line.
enum class StopLineCheck {
  kTooShort,  // shorter than 20 characters: no stop is made of it
  kNotAStop,  // a stop is made of it, as a page run does, but its columns
              // mean nothing (blanks, a note, a tab among them)
  kColumns,   // its fields are checked
};

// The checks of a stop line that come before its fields: what the line is,
// its length, a tab or a byte outside ASCII among the columns read, and
// the day columns.
StopLineCheck check_stop_line(std::string_view line, size_t line_number,
                              Problems& sink) {
  const bool short_line = line.size() < kMinStopLineLength;
  const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
  if (blank || line[0] == '*') {
    sink.error(line_number, kWholeLine,
               blank ? "line of blanks among the stop lines: a stop line "
                       "holds a station code and times"
                     : "note line (\"*\") among the stop lines: notes come "
                       "only right after the name line");
    return short_line ? StopLineCheck::kTooShort : StopLineCheck::kNotAStop;
  }
  if (short_line) {
    sink.error(line_number, kWholeLine,
               "stop line of " + characters(line.size()) +
                   ": a stop line reaches column " +
                   std::to_string(kDepartTimeColumn) + ", at least " +
                   characters(kMinStopLineLength));
    return StopLineCheck::kTooShort;
  }
  check_ascii(line, line_number, sink);
  const size_t tab = line.substr(0, kColumnsRead).find('\t');
  if (tab != std::string_view::npos) {
    sink.error(line_number, tab,
               "tab in " + column_text(tab) +
                   ": columns are counted in characters, use spaces");
    return StopLineCheck::kNotAStop;
  }
  // A page run stops on these only when the train has service days;
  // without them it shows the columns as they stand: an error all the same.
  for (size_t column : {kArriveDayColumn, kDepartDayColumn}) {
    if (!is_day_column(line[column])) {
      sink.error(line_number, column,
                 "day " + column_text(column) + " holds " +
                     shown(line.substr(column, 1)) +
                     ": a day number or \"*\" expected");
    }
  }
  return StopLineCheck::kColumns;
}

// The zone texts the time-order rule knows, as its warning lists them:
// the generic ones, then the exact ones ("NT AT ..., or a clock's own: NST
// NDT ...").
std::string known_zone_texts() {
  std::string generic;
  std::string exact;
  for (const format::Zone& zone : format::kZones) {
    for (const std::string_view text :
         {zone.generic, zone.standard, zone.daylight}) {
      if (text.empty()) continue;
      std::string& list = text == zone.generic ? generic : exact;
      if (!list.empty()) list += ' ';
      list += text;
    }
  }
  return generic + ", or a clock's own: " + exact;
}

// A zone text of up to three bytes and its length, as one number.
uint32_t zone_key(std::string_view zone) {
  uint32_t key = static_cast<uint32_t>(zone.size()) << 24;
  for (size_t i = 0; i < zone.size(); ++i) {
    key |= static_cast<uint32_t>(static_cast<unsigned char>(zone[i]))
           << (8 * i);
  }
  return key;
}

// The reading of the quiet stop `stop` (see read_quiet_stops).
inline StopReading read_quiet_stop(const TrainSchedule& train,
                                   const char* first_line, bool plain_lines,
                                   size_t stop) {
  const std::string_view line = train.line_text(stop);
  const char* after = first_line;
  if (stop > 0) {
    const std::string_view before = train.line_text(stop - 1);
    after = before.data() + before.size();
  }
  return {read_plain(line, line.data() == first_line, plain_lines),
          zone_key(train.time_zone(stop)),
          static_cast<uint32_t>(std::count(after, line.data(), '\n'))};
}

// One arrival or departure whose day number and time the time-order rule
// counts.
struct Event {
  size_t line = 0;
  size_t stop = 0;
  bool departure = false;
  char day = 0;
  int minutes = 0;      // after midnight, by the stop's clock
  int32_t instant = 0;  // minutes, counted through the zone's offset when
                        // the zone is known, else by the clock
  uint32_t zone_key = 0;
  ZoneClock clock;
};

const char* kind_of(const Event& event) {
  return event.departure ? "departure" : "arrival";
}

// Columns of a stop line that are not read, [first, end), and what stands
// on either side of them; `end` is the column of the field after them.
struct Gap {
  size_t first;
  size_t end;
  const char* where;
};

// The check's sink: the rules of each line the reader takes, and every
// problem kept. A page run's faults are found by the same rules, worded
// for the check; the sink only notes that a page run would end.
class alignas(64) CheckSink final : public CheckRules {
 public:
  CheckSink(CheckedSchedule& checked, const StationDirectory& stations,
            const CheckOptions& options);

  bool file_text(std::string_view text) override {
    return take_file_text(text, holds_nul(text));
  }
  bool take_file_text(std::string_view text, bool nul) override;
  bool fault(ReadFault fault, size_t /*line_number*/) override {
    checked_.ends_run = true;
    if (fault == ReadFault::kTooFewStops) {
      if (!any_line_) {
        problems_.error(0, kWholeLine, "the file is empty");
      } else if (stop_lines_ < 2) {
        problems_.error(0, kWholeLine,
                        std::string(stop_lines_ == 0 ? "no stop lines"
                                                     : "only one stop line") +
                            ": a schedule needs at least two");
      }
    }
    return true;
  }
  void unknown_station(std::string_view code, size_t line_number) override;
  void day_warnings(std::string_view /*warnings*/) override {}

  LineEvents line_events() const override { return LineEvents::kEveryLine; }
  void heading_line(std::string_view line, size_t line_number,
                    const TrainSchedule& train) override {
    any_line_ = true;
    heading_missing_ =
        !check_heading(line, train.number, line_number, problems_);
  }
  void name_line(std::string_view line, size_t line_number) override {
    if (heading_missing_) return;
    check_name_line(line, line_number, problems_);
    check_train_name(line, line_number);
  }
  void first_stop_line(std::string_view line, size_t line_number,
                       const TrainSchedule& train) override {
    first_stop_line_ = line_number;
    first_line_ = line.data();
    last_stop_line_ = line_number;
    check_service_days(line, train.service_days, line_number, problems_);
  }
  void stop_line(std::string_view line, size_t line_number,
                 const TrainSchedule& /*train*/) override {
    take_stop_line(line, line_number,
                   read_plain(line, line_number == first_stop_line_,
                              options_.plain_lines));
  }
  /// The rules of the stop line `line`, whose plain reading is `plain`
  /// (when it is plain, `line` itself is not read).
  void take_stop_line(std::string_view line, size_t line_number,
                      const PlainLine& plain) {
    ++stop_lines_;
    // Most lines are plain: their fields are read once, and only the rules
    // along the train are left for them.
    plain_ = plain.plain;
    plain_arrival_ = plain.arrival;
    plain_departure_ = plain.departure;
    line_check_ = plain_ ? StopLineCheck::kColumns
                         : check_stop_line(line, line_number, problems_);
  }
  void stop_made(const TrainSchedule& train, size_t stop,
                 size_t line_number) override {
    last_stop_line_ = line_number;
    take_stop(train, stop, line_number, zone_key(train.time_zone(stop)));
  }
  void take_quiet_stops(const TrainSchedule& train, size_t first, size_t end,
                        const StopReading* readings) override;
  /// The rules of stop `stop`, whose zone has the key `zone`.
  void take_stop(const TrainSchedule& train, size_t stop, size_t line_number,
                 uint32_t zone) {
    if (stop == 0) checked_.first_stop_line = line_number;
    if (line_check_ != StopLineCheck::kColumns) return;
    if (plain_) {
      check_plain_stop(train, stop, line_number, zone);
    } else {
      check_stop(train, stop, line_number, zone);
    }
  }

  void finish() override;

 private:
  void check_stop(const TrainSchedule& train, size_t stop, size_t line_number,
                  uint32_t zone);
  // The rules along the train for a plain stop line (see plain_stop_line).
  void check_plain_stop(const TrainSchedule& train, size_t stop,
                        size_t line_number, uint32_t zone);
  // The rules along the train for the zone of stop `stop`, and for its
  // station's name.
  void check_zone(const TrainSchedule& train, size_t stop, size_t line_number,
                  uint32_t zone);
  void check_name(const TrainSchedule& train, size_t stop, size_t line_number);
  // The time-order rule for one event of day `day` at `minutes` past
  // midnight by its stop's clock.
  void order_event(const TrainSchedule& train, size_t stop, bool departure,
                   char day, int minutes, size_t line_number);
  // The rules of one arrival or departure of stop `stop`.
  void check_event(const TrainSchedule& train, size_t stop, bool departure,
                   size_t line_number);
  [[gnu::noinline, gnu::cold]] void event_fault(const TrainSchedule& train,
                                                size_t stop, bool departure,
                                                size_t line_number);
  [[gnu::noinline, gnu::cold]] void out_of_order(const TrainSchedule& train,
                                                 const Event& event);
  // The part of out_of_order for a step back that may be the clocks
  // going back.
  bool clocks_went_back(const Event& event, bool same_zone, std::string& what,
                        size_t time_column);
  // Sets `event` to the event of stop `stop` in the zone in hand.
  void set_event(Event& event, size_t stop, bool departure, char day,
                 int minutes, int32_t instant, size_t line_number) const;
  [[gnu::noinline, gnu::cold]] void out_of_order(const TrainSchedule& train,
                                                 size_t stop, bool departure,
                                                 char day, int minutes,
                                                 int32_t instant,
                                                 size_t line_number);
  [[gnu::noinline]] void new_zone(const TrainSchedule& train, size_t stop,
                                  size_t line_number, uint32_t key);
  [[gnu::noinline, gnu::cold]] void stray_text(std::string_view line,
                                               const Gap& gap, size_t column,
                                               size_t line_number);
  [[gnu::noinline, gnu::cold]] void text_after_zone(std::string_view line,
                                                    size_t line_number);
  [[gnu::noinline, gnu::cold]] void bad_station_name(const TrainSchedule& train,
                                                     size_t stop,
                                                     size_t line_number);
  void check_train_name(std::string_view line, size_t line_number);
  void not_utf8(size_t line_number, size_t column, std::string what);

  CheckedSchedule& checked_;
  Problems problems_;
  const StationDirectory& stations_;
  CheckOptions options_;
  bool any_line_ = false;
  bool heading_missing_ = false;
  size_t stop_lines_ = 0;
  size_t first_stop_line_ = 0;
  const char* first_line_ = nullptr;  // where the first stop line starts
  size_t last_stop_line_ = 0;         // of the last stop told
  StopLineCheck line_check_ = StopLineCheck::kColumns;
  // Whether the line in hand is plain, and its events if so.
  bool plain_ = false;
  PlainEvent plain_arrival_;
  PlainEvent plain_departure_;
  // The last event the time-order rule counted, if `have_last_`.
  bool have_last_ = false;
  Event last_;
  // The zone of the last stop, by its key.
  uint32_t zone_key_ = UINT32_MAX;
  ZoneClock zone_clock_;
  // By station: 1 for a name that is not valid UTF-8 and not yet told of.
  // Empty when every name of the directory is valid.
  std::vector<uint8_t> bad_names_;
};

CheckSink::CheckSink(CheckedSchedule& checked, const StationDirectory& stations,
                     const CheckOptions& options)
    : checked_(checked),
      problems_(checked, options.keep_warnings),
      stations_(stations),
      options_(options) {
  if (!options.utf8_names && !options.keep_warnings) return;
  for (size_t i = 0; i < stations.size(); ++i) {
    const std::string_view name = stations.name(static_cast<uint16_t>(i));
    if (first_invalid_utf8(name) == std::string_view::npos) continue;
    bad_names_.resize(stations.size());
    bad_names_[i] = 1;
  }
}

void CheckSink::take_quiet_stops(const TrainSchedule& train, size_t first,
                                 size_t end, const StopReading* readings) {
  for (size_t stop = first; stop < end; ++stop) {
    const StopReading here =
        readings == nullptr
            ? read_quiet_stop(train, first_line_, options_.plain_lines, stop)
            : StopReading{};
    const StopReading& reading =
        readings == nullptr ? here : readings[stop - first];
    // The text of a plain line is not looked at again.
    last_stop_line_ += reading.line_ends;
    take_stop_line(
        reading.plain.plain ? std::string_view() : train.line_text(stop),
        last_stop_line_, reading.plain);
    take_stop(train, stop, last_stop_line_, reading.zone);
  }
}

// A file that is not text of lines: one error for the whole file, and no
// line read.
bool CheckSink::take_file_text(std::string_view text, bool nul) {
  const char* what = nullptr;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    what = "the file is UTF-16: save it as UTF-8";
  } else if (nul) {
    what =
        "the file holds NUL bytes, as UTF-16 text does: save it as UTF-8 "
        "text";
  } else {
    const void* newline = std::memchr(text.data(), '\n', text.size());
    const size_t end = newline == nullptr
                           ? text.size()
                           : static_cast<const char*>(newline) - text.data();
    const size_t cr = text.substr(0, end).find('\r');
    if (cr != std::string_view::npos && cr + 1 < end) {
      what = "lines end in CR alone: save the file with LF or CR LF line ends";
    }
  }
  if (what == nullptr) return true;
  any_line_ = true;
  checked_.unread = true;
  problems_.error(0, kWholeLine, what);
  return false;
}

// The fixed gaps between the fields of a stop line; each ends at the
// column of the field after it.
constexpr Gap kFixedGaps[] = {
    {0, kCodeColumn, "before the station code"},
    {kCodeColumn + format::kCodeWidth, kArriveDayColumn,
     "between the station code and the arrival day"},
    {kArriveDayColumn + 1, kArriveTimeColumn,
     "between the arrival day and the arrival time"},
    {kDepartDayColumn + 1, kDepartTimeColumn,
     "between the departure day and the departure time"},
};
constexpr const char* kAfterArrival =
    "between the arrival time and the departure day";
constexpr const char* kAfterDeparture =
    "between the departure time and the time zone";

// The first column in [first, end) of `line` that holds neither a blank
// nor a byte outside ASCII (which the ASCII rule tells of), or `end`.
size_t stray_column(std::string_view line, size_t first, size_t end) {
  end = std::min(end, line.size());
  for (size_t i = first; i < end; ++i) {
    const char c = line[i];
    if (c != ' ' && static_cast<unsigned char>(c) < 0x80) return i;
  }
  return end;
}

inline void CheckSink::check_zone(const TrainSchedule& train, size_t stop,
                                  size_t line_number, uint32_t zone) {
  if (zone != zone_key_) new_zone(train, stop, line_number, zone);
}

inline void CheckSink::check_name(const TrainSchedule& train, size_t stop,
                                  size_t line_number) {
  if (bad_names_.empty()) return;
  const uint16_t station = train.stop(stop).station;
  if (station != kUnknownStation && bad_names_[station] != 0) {
    bad_station_name(train, stop, line_number);
  }
}

inline void CheckSink::check_plain_stop(const TrainSchedule& train, size_t stop,
                                        size_t line_number, uint32_t zone) {
  check_zone(train, stop, line_number, zone);
  if (!plain_arrival_.starred) {
    order_event(train, stop, false, plain_arrival_.day, plain_arrival_.minutes,
                line_number);
  }
  if (!plain_departure_.starred) {
    order_event(train, stop, true, plain_departure_.day,
                plain_departure_.minutes, line_number);
  }
  check_name(train, stop, line_number);
}

void CheckSink::check_stop(const TrainSchedule& train, size_t stop,
                           size_t line_number, uint32_t zone) {
  check_zone(train, stop, line_number, zone);
  check_event(train, stop, false, line_number);
  check_event(train, stop, true, line_number);

  const std::string_view line = train.line_text(stop);
  const Gap gaps[] = {
      kFixedGaps[0],
      kFixedGaps[1],
      kFixedGaps[2],
      {kArriveTimeColumn + train.arrive_time(stop).size(), kDepartDayColumn,
       kAfterArrival},
      kFixedGaps[3],
      {kDepartTimeColumn + train.depart_time(stop).size(), kZoneColumn,
       kAfterDeparture},
  };
  for (const Gap& gap : gaps) {
    const size_t end = std::min(gap.end, line.size());
    const size_t column = stray_column(line, gap.first, end);
    if (column < end) {
      stray_text(line, gap, column, line_number);
      break;
    }
  }
  if (line.size() > kZoneColumn && line[kZoneColumn] == ' ') {
    problems_.error(line_number, kZoneColumn,
                    "time zone " + shown(train.time_zone(stop)) +
                        " begins with a blank: the zone starts in column " +
                        std::to_string(kZoneColumn));
  }
  if (line.size() > format::kServiceDaysMinLength &&
      line_number != first_stop_line_) {
    text_after_zone(line, line_number);
  }
  check_name(train, stop, line_number);
}

void CheckSink::check_event(const TrainSchedule& train, size_t stop,
                            bool departure, size_t line_number) {
  const char day = departure ? train.depart_day(stop) : train.arrive_day(stop);
  const std::string_view time =
      departure ? train.depart_time(stop) : train.arrive_time(stop);
  const bool day_starred = day == '*';
  const bool time_starred = time.size() == 1 && time[0] == '*';
  int minutes = 0;
  if (day_starred != time_starred ||
      (!time_starred && !format::read_twelve_hour(time, minutes))) {
    event_fault(train, stop, departure, line_number);
    if (!time_starred && !format::read_twelve_hour(time, minutes)) return;
  }
  if (time_starred || !is_digit(day)) return;
  order_event(train, stop, departure, day, minutes, line_number);
}

inline void CheckSink::order_event(const TrainSchedule& train, size_t stop,
                                   bool departure, char day, int minutes,
                                   size_t line_number) {
  const int32_t local = (day - '1') * kMinutesPerDay + minutes;
  const int32_t instant =
      zone_clock_.zone >= 0 ? local - zone_clock_.offset : local;
  if (have_last_ && instant < last_.instant &&
      ((zone_clock_.zone >= 0 && last_.clock.zone >= 0) ||
       zone_key_ == last_.zone_key)) {
    out_of_order(train, stop, departure, day, minutes, instant, line_number);
  }
  set_event(last_, stop, departure, day, minutes, instant, line_number);
  have_last_ = true;
}

inline void CheckSink::set_event(Event& event, size_t stop, bool departure,
                                 char day, int minutes, int32_t instant,
                                 size_t line_number) const {
  // Field by field: an Event made whole and copied would be read back
  // before its parts are stored.
  event.line = line_number;
  event.stop = stop;
  event.departure = departure;
  event.day = day;
  event.minutes = minutes;
  event.instant = instant;
  event.zone_key = zone_key_;
  event.clock = zone_clock_;
}

void CheckSink::out_of_order(const TrainSchedule& train, size_t stop,
                             bool departure, char day, int minutes,
                             int32_t instant, size_t line_number) {
  Event event;
  set_event(event, stop, departure, day, minutes, instant, line_number);
  out_of_order(train, event);
}

// The faults of one event's day and time by themselves.
void CheckSink::event_fault(const TrainSchedule& train, size_t stop,
                            bool departure, size_t line_number) {
  const char day = departure ? train.depart_day(stop) : train.arrive_day(stop);
  const std::string_view time =
      departure ? train.depart_time(stop) : train.arrive_time(stop);
  const std::string kind = departure ? "departure" : "arrival";
  const size_t day_column = departure ? kDepartDayColumn : kArriveDayColumn;
  const size_t time_column = departure ? kDepartTimeColumn : kArriveTimeColumn;
  const bool day_starred = day == '*';
  const bool time_starred = time == "*";
  if (day_starred != time_starred && (day_starred || is_digit(day))) {
    problems_.error(line_number, day_column,
                    kind + " day " + shown(std::string_view(&day, 1)) +
                        " with time " + shown(time) +
                        ": both or neither must be \"*\"");
    return;
  }
  if (time_starred) return;
  if (time.empty()) {
    problems_.error(line_number, time_column,
                    "no " + kind + " time in " + column_text(time_column) +
                        ": a 12-hour time like 930P or \"*\" expected");
    return;
  }
  const std::string_view fault = format::twelve_hour_fault(time);
  if (!fault.empty()) {
    problems_.error(line_number, time_column,
                    kind + " time " + shown(time) + std::string(fault));
  }
}

// The text of the time of `event`.
std::string_view time_of(const TrainSchedule& train, const Event& event) {
  return event.departure ? train.depart_time(event.stop)
                         : train.arrive_time(event.stop);
}

// The time of `event` as a message that compares it with another shows
// it: with its day number when the days of the two differ, with its zone
// when their zones do.
std::string described(const TrainSchedule& train, const Event& event,
                      bool same_day, bool same_zone) {
  std::string text = shown(time_of(train, event));
  if (!same_day) {
    text += " day ";
    text += event.day;
  }
  if (!same_zone) {
    text += ' ';
    text += train.time_zone(event.stop);
  }
  return text;
}

// An event earlier than the one before it: the message fits the case.
void CheckSink::out_of_order(const TrainSchedule& train, const Event& event) {
  const Event& last = last_;
  const size_t day_column =
      event.departure ? kDepartDayColumn : kArriveDayColumn;
  const size_t time_column =
      event.departure ? kDepartTimeColumn : kArriveTimeColumn;
  std::string what = kind_of(event);
  if (event.day < last.day) {
    what += " day ";
    what += event.day;
    what += " is earlier than day ";
    what += last.day;
    what += " before it " + line_text(last.line) +
            ": day numbers never go back along the train";
    problems_.error(event.line, day_column, std::move(what));
    return;
  }
  const bool same_day = event.day == last.day;
  const bool same_zone = event.zone_key == last.zone_key;
  what += " time " + described(train, event, same_day, same_zone) +
          " is earlier than ";
  if (event.stop == last.stop) {
    what += "the arrival " + described(train, last, same_day, same_zone) +
            " on its line";
  } else {
    what += described(train, last, same_day, same_zone) + " before it " +
            line_text(last.line);
  }
  if (same_day && event.minutes < 60 && last.minutes >= 60 &&
      last.minutes < kMinutesPerHalfDay) {
    // A morning time followed by one of the hour after midnight: the
    // 12-hour clock's noon mistaken.
    const std::string_view time = time_of(train, event);
    what += ": ";
    what += time;
    what += event.minutes == 0 ? " is midnight; noon is "
                               : " is after midnight; after noon it is ";
    what += time.substr(0, time.size() - 1);
    what += 'P';
    problems_.error(event.line, time_column, std::move(what));
    return;
  }
  if (same_day && event.minutes < kMinutesPerHalfDay &&
      last.minutes >= kMinutesPerHalfDay) {
    what += ": after midnight the day number goes up";
    problems_.error(event.line, day_column, std::move(what));
    return;
  }
  if (clocks_went_back(event, same_zone, what, time_column)) return;
  if (event.stop == last.stop) {
    what += ": a train departs no earlier than it arrives";
  } else if (same_day) {
    what += ", on the same day number: times go forward along the train";
  } else {
    what +=
        ": counted through the time zones it is earlier; times go forward "
        "along the train";
  }
  problems_.error(event.line, time_column, std::move(what));
}

// Where the step back to `event` may be the clocks of one zone going back
// an hour: the warning or error that says so, `what` its start, and true;
// false when it cannot be that.
bool CheckSink::clocks_went_back(const Event& event, bool same_zone,
                                 std::string& what, size_t time_column) {
  const Event& last = last_;
  if (event.clock.zone < 0 || event.clock.zone != last.clock.zone ||
      last.instant - event.instant > kClockChange) {
    return false;
  }
  const format::Zone& zone = format::kZones[event.clock.zone];
  std::string clocks;
  if (!zone.daylight.empty()) {
    clocks = "write the zones as ";
    clocks += zone.daylight;
    clocks += ", then ";
    clocks += zone.standard;
  }
  if (same_zone && event.clock.generic && event.minutes <= kNightEnd &&
      last.minutes <= kNightEnd) {
    if (!problems_.keeps_warnings()) return true;
    what += ": right if the clocks went back an hour between them";
    if (!clocks.empty()) what += "; to say so, " + clocks;
    problems_.warning(event.line, time_column, std::move(what));
    return true;
  }
  const bool daylight_then_standard =
      last.clock.daylight && !event.clock.generic && !event.clock.daylight;
  if (event.stop == last.stop || clocks.empty() || daylight_then_standard) {
    return false;
  }
  what += ": if the clocks went back an hour between them, " + clocks;
  problems_.error(event.line, time_column, std::move(what));
  return true;
}

// The stop's zone differs from the last stop's.
void CheckSink::new_zone(const TrainSchedule& train, size_t stop,
                         size_t line_number, uint32_t key) {
  const std::string_view zone = train.time_zone(stop);
  zone_key_ = key;
  zone_clock_ = format::zone_clock(zone);
  if (zone_clock_.zone >= 0 || zone.empty() || zone[0] == ' ' ||
      train.stop(stop).line_length <= kZoneColumn ||
      !problems_.keeps_warnings()) {
    return;
  }
  problems_.warning(
      line_number, kZoneColumn,
      "time zone " + shown(zone) + " is not one of the known ones (" +
          known_zone_texts() +
          "): its times are compared only with those of stops in the same "
          "zone text");
}

void CheckSink::stray_text(std::string_view line, const Gap& gap, size_t column,
                           size_t line_number) {
  std::string what = column_text(column);
  what += " holds " + shown(line.substr(column, 1)) +
          ", which is not read: only blanks go ";
  what += gap.where;
  what += " in " + column_text(gap.end);
  problems_.error(line_number, column, std::move(what));
}

void CheckSink::text_after_zone(std::string_view line, size_t line_number) {
  const std::string_view text = trimmed(line);
  if (text.size() <= format::kServiceDaysMinLength) return;
  const size_t start =
      text.find_first_not_of(" \t", format::kServiceDaysMinLength);
  problems_.error(line_number, start,
                  "text after the time zone, " + shown(text.substr(start)) +
                      ": service days are read from the first stop line "
                      "only");
}

void CheckSink::not_utf8(size_t line_number, size_t column, std::string what) {
  if (options_.utf8_names) {
    what += ": a page of --format modern, which declares UTF-8, is refused";
    problems_.error(line_number, column, std::move(what));
  } else if (problems_.keeps_warnings()) {
    what +=
        ": a page of --format modern, which declares UTF-8, would be refused";
    problems_.warning(line_number, column, std::move(what));
  }
}

void CheckSink::check_train_name(std::string_view line, size_t line_number) {
  // The name as the reader takes it: from column 2 up to "(PDF", which may
  // stand before column 2.
  const size_t end = std::min(line.find(format::kNameEnd), line.size());
  if (end <= format::kNameColumn) return;
  const std::string_view name =
      line.substr(format::kNameColumn, end - format::kNameColumn);
  const size_t bad = first_invalid_utf8(name);
  if (bad == std::string_view::npos) return;
  const size_t column = format::kNameColumn + bad;
  std::string what = "the train's name is not valid UTF-8 (byte 0x";
  append_hex(what, static_cast<unsigned char>(line[column]));
  what += " in " + column_text(column) + ")";
  not_utf8(line_number, column, std::move(what));
}

void CheckSink::bad_station_name(const TrainSchedule& train, size_t stop,
                                 size_t line_number) {
  const uint16_t station = train.stop(stop).station;
  bad_names_[station] = 0;  // told once a file
  const std::string_view name = stations_.name(station);
  const size_t bad = first_invalid_utf8(name);
  std::string what = "the name of station " + shown(train.code(stop)) +
                     " in the station directory is not valid UTF-8 (byte 0x";
  append_hex(what, static_cast<unsigned char>(name[bad]));
  what += " at byte " + std::to_string(bad + 1) + " of the name)";
  not_utf8(line_number, kCodeColumn, std::move(what));
}

// A code the directory lacks is worth a word only where the line's columns
// mean something; one in the wrong case may be a code that it has.
void CheckSink::unknown_station(std::string_view code, size_t line_number) {
  if (line_check_ != StopLineCheck::kColumns || !problems_.keeps_warnings()) {
    return;
  }
  std::string what =
      "station code " + shown(code) + " is not in the station directory";
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stations_.find(upper) != kUnknownStation) {
    what += "; did you mean " + upper + "?";
  }
  problems_.warning(line_number, kCodeColumn, std::move(what));
}

// Problems of a file in line order; on one line, the whole-line ones first,
// then by column; the whole-file ones last.
void sort_problems(std::vector<Problem>& problems) {
  auto key = [](const Problem& p) {
    return std::pair(p.line == 0 ? SIZE_MAX : p.line,
                     p.column == kWholeLine ? 0 : p.column + 1);
  };
  std::stable_sort(
      problems.begin(), problems.end(),
      [&](const Problem& a, const Problem& b) { return key(a) < key(b); });
}

void CheckSink::finish() {
  sort_problems(checked_.problems);
  // The last line kept may have brought a few more than are shown.
  if (checked_.problems.size() > kProblemsShown) {
    checked_.problems_not_shown += checked_.problems.size() - kProblemsShown;
    checked_.problems.resize(kProblemsShown);
  }
}

CheckedSchedule check_text(FileText text, const StationDirectory& stations,
                           const CheckOptions& options) {
  CheckedSchedule checked;
  CheckSink sink(checked, stations, options);
  read_schedule_text(std::move(text), stations, sink, &checked.train);
  sink.finish();
  return checked;
}

// A file the check cannot read: one whole-file problem.
CheckedSchedule unreadable(std::string what) {
  CheckedSchedule checked;
  checked.problems.push_back({0, kWholeLine, true, std::move(what)});
  checked.ends_run = true;
  checked.errors = 1;
  return checked;
}

// The place of a stop in a message: its file and line.
std::string place(const std::string& file_name, size_t line) {
  return file_name + ":" + std::to_string(line);
}

}  // namespace

void read_quiet_stops(const TrainSchedule& train, const char* first_line,
                      bool plain_lines, size_t first, size_t end,
                      StopReading* readings) {
  for (size_t stop = first; stop < end; ++stop) {
    *readings++ = read_quiet_stop(train, first_line, plain_lines, stop);
  }
}

std::unique_ptr<ScheduleRules> ScheduleRules::make(
    CheckedSchedule& checked, const StationDirectory& stations,
    const CheckOptions& options) {
  return CheckRules::make(checked, stations, options);
}

std::unique_ptr<CheckRules> CheckRules::make(CheckedSchedule& checked,
                                             const StationDirectory& stations,
                                             const CheckOptions& options) {
  return std::make_unique<CheckSink>(checked, stations, options);
}

CheckedSchedule check_schedule(std::string_view text,
                               const StationDirectory& stations,
                               const CheckOptions& options) {
  FileText copy;
  if (text.size() <= kMaxScheduleSize) copy = FileText::copy_of(text);
  if (copy.data() == nullptr) return unreadable("cannot read: File too large");
  return check_text(std::move(copy), stations, options);
}

CheckedSchedule check_schedule_file(const std::string& file_name,
                                    const StationDirectory& stations,
                                    const CheckOptions& options) {
  FileText text;
  int error = 0;
  const FileRead read = read_file(file_name, kMaxScheduleSize, &text, &error);
  if (read == FileRead::kRead) {
    return check_text(std::move(text), stations, options);
  }
  return unreadable(std::string(read == FileRead::kNotOpened
                                    ? "cannot open: "
                                    : "cannot read: ") +
                    std::strerror(error));
}

std::string problem_line(const std::string& file_name, const Problem& problem) {
  std::string line = file_name;
  if (problem.line != 0) {
    line += ':';
    line += std::to_string(problem.line);
    if (problem.column != kWholeLine) {
      line += ':';
      line += std::to_string(problem.column + 1);
    }
  }
  line += problem.error ? ": error: " : ": warning: ";
  line += problem.what;
  line += '\n';
  return line;
}

void CheckReport::append(std::string_view text) {
  if (out != nullptr) {
    out->append(text);
  } else {
    lines += text;
  }
}

void CheckReport::add(const std::string& file_name, const Problem& problem) {
  if (!problem.error && !keep_warnings) return;
  append(problem_line(file_name, problem));
  if (problem.error) count_errors(file_name, 1);
}

void CheckReport::count_errors(const std::string& file_name, size_t count) {
  if (count == 0) return;
  errors += count;
  if (std::find(files_with_errors.begin(), files_with_errors.end(),
                file_name) == files_with_errors.end()) {
    files_with_errors.push_back(file_name);
  }
}

void CheckReport::add_file(const std::string& file_name,
                           const CheckedSchedule& checked) {
  for (const Problem& problem : checked.problems) {
    if (problem.error || keep_warnings) {
      append(problem_line(file_name, problem));
    }
  }
  count_errors(file_name, checked.errors);
  add_not_shown(file_name, checked.problems_not_shown);
}

void CheckReport::add_not_shown(const std::string& file_name, size_t more) {
  if (more == 0) return;
  append(file_name + ": note: " + std::to_string(more) + " more problem" +
         (more == 1 ? "" : "s") + " not shown\n");
}

namespace {

// Two trains whose stops pair, as check_pair looks at them. A page run
// pairs stop i of the left train with stop i of the right train counted
// from its end.
struct Pairing {
  const std::string& left_name;
  const CheckedSchedule& left;
  const std::string& right_name;
  const CheckedSchedule& right;

  const TrainSchedule& l() const { return left.train; }
  const TrainSchedule& r() const { return right.train; }
  size_t partner(size_t i) const { return r().stop_count() - 1 - i; }
};

// A warning for each station whose time zone differs between the trains.
// REQUIRES: their stops pair.
void check_zones(const Pairing& p, CheckReport& report) {
  StopLines left_lines(p.left);
  StopLines right_lines(p.right);
  size_t told = 0;
  size_t more = 0;
  for (size_t i = 0; i < p.l().stop_count(); ++i) {
    const size_t j = p.partner(i);
    const std::string_view zone = p.l().time_zone(i);
    const std::string_view right_zone = p.r().time_zone(j);
    if (zone == right_zone) continue;
    if (told == kProblemsShown) {
      ++more;
      continue;
    }
    ++told;
    report.add(
        p.right_name,
        {right_lines.of(j),
         p.r().stop(j).line_length > kZoneColumn ? kZoneColumn : kWholeLine,
         false,
         "time zone " + shown(right_zone) + " of " + shown(p.r().code(j)) +
             " differs from " + shown(zone) + " in " +
             place(p.left_name, left_lines.of(i)) + ": the page shows " +
             shown(zone)});
  }
  report.add_not_shown(p.right_name, more);
}

// The error for stop lists that do not pair: the same order where the
// opposite was due, or the first stop that differs or has no counterpart;
// `same` stops pair before it.
void check_stop_lists(const Pairing& p, size_t same, CheckReport& report) {
  const TrainSchedule& l = p.l();
  const TrainSchedule& r = p.r();
  const size_t count = l.stop_count();
  const size_t right_count = r.stop_count();
  bool same_order = count == right_count;
  for (size_t i = 0; same_order && i < count; ++i) {
    same_order = same_code(l.code(i), r.code(i));
  }
  if (same_order) {
    report.add(p.right_name,
               {0, kWholeLine, true,
                "lists the stops in the same order as " + p.left_name +
                    ": the right train must list them in the opposite "
                    "order"});
  } else if (same < count && same < right_count) {
    report.add(
        p.left_name,
        {StopLines(p.left).of(same), kCodeColumn, true,
         "stop " + std::to_string(same + 1) + " is " + shown(l.code(same)) +
             " here but " + shown(r.code(p.partner(same))) + " in " +
             place(p.right_name, StopLines(p.right).of(p.partner(same))) +
             ", counted from the right train's last stop: the two "
             "trains have different stops"});
  } else if (same < count) {
    report.add(p.left_name,
               {StopLines(p.left).of(same), kCodeColumn, true,
                "stop " + std::to_string(same + 1) + " " + shown(l.code(same)) +
                    " has no counterpart in " + p.right_name + ", which has " +
                    std::to_string(right_count) + " stops"});
  } else {
    const size_t extra = p.partner(same);
    report.add(
        p.right_name,
        {StopLines(p.right).of(extra), kCodeColumn, true,
         "stop " + shown(r.code(extra)) + " has no counterpart in " +
             p.left_name + ", which has " + std::to_string(count) + " stops"});
  }
}

}  // namespace

size_t StopLines::of(size_t stop) {
  const TrainSchedule& train = checked_.train;
  if (line_ == 0) line_ = checked_.first_stop_line;
  const char* text = train.stop_lines().data() - train.stop(0).line;
  const uint32_t from = train.stop(stop_).line;
  const uint32_t to = train.stop(stop).line;
  const std::string_view between(text + std::min(from, to),
                                 from < to ? to - from : from - to);
  const auto ends =
      static_cast<size_t>(std::count(between.begin(), between.end(), '\n'));
  line_ = from < to ? line_ + ends : line_ - ends;
  stop_ = stop;
  return line_;
}

bool check_pair(const std::string& left_name, const CheckedSchedule& left,
                const std::string& right_name, const CheckedSchedule& right,
                CheckReport& report) {
  const Pairing pairing{left_name, left, right_name, right};
  const size_t count = pairing.l().stop_count();
  const size_t right_count = pairing.r().stop_count();
  size_t same = 0;
  while (
      same < count && same < right_count &&
      same_stop_code(pairing.l(), same, pairing.r(), pairing.partner(same))) {
    ++same;
  }
  if (same == count && same == right_count) {
    // Its findings are warnings: a report without them skips it.
    if (report.keep_warnings) check_zones(pairing, report);
    return true;
  }
  check_stop_lists(pairing, same, report);
  return false;
}

namespace {

// The check of the files `file_names`, into `report`.
void check_files_into(const std::vector<std::string>& file_names,
                      const StationDirectory& stations, CheckReport& report) {
  // Only a pair is kept: each train holds its file's text.
  const bool pair = file_names.size() == 2;
  CheckedSchedule trains[2];
  for (size_t i = 0; i < file_names.size(); ++i) {
    CheckedSchedule train = check_schedule_file(file_names[i], stations);
    report.add_file(file_names[i], train);
    if (pair) trains[i] = std::move(train);
  }
  if (pair && trains[0].pairs() && trains[1].pairs()) {
    check_pair(file_names[0], trains[0], file_names[1], trains[1], report);
  }
}

}  // namespace

CheckReport check_files(const std::vector<std::string>& file_names,
                        const StationDirectory& stations) {
  CheckReport report;
  check_files_into(file_names, stations, report);
  return report;
}

Status run_check(const std::vector<std::string>& file_names,
                 const StationDirectory& stations) {
  PageOutput out(STDOUT_FILENO);
  CheckReport report;
  report.out = &out;
  check_files_into(file_names, stations, report);
  if (!out.flush()) return Status::fatal("Error writing", "standard output");
  return report.error() ? Status::failure("") : Status();
}

}  // namespace railgrid
