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

#include "check_line_rules.h"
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

// "(line N)", as a message points to a line before.
std::string line_text(size_t line) {
  std::string text = "(line ";
  text += std::to_string(line);
  text += ')';
  return text;
}

// Clocks go back an hour at night: a step back of up to an hour between
// 1200A and 400A within one zone text may be that.
constexpr int kClockChange = 60;
constexpr int kNightEnd = 4 * 60;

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
    if (options_.utf8_names && !heading_missing_) {
      check_field_utf8("train number", train.number, format::kNumberColumn,
                       line_number);
    }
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
  // For a page that declares UTF-8: the field `what`, whose text `text`
  // starts in `column` of its line, is valid UTF-8.
  void check_field_utf8(const char* what, std::string_view text, size_t column,
                        size_t line_number);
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
                    "time zone " + quoted_escaped(train.time_zone(stop)) +
                        " begins with a blank: the zone starts in column " +
                        std::to_string(kZoneColumn));
  }
  if (line.size() > format::kServiceDaysMinLength &&
      line_number != first_stop_line_) {
    text_after_zone(line, line_number);
  }
  if (options_.utf8_names) {
    // A plain line's code and zone are ASCII.
    check_field_utf8("station code", train.code(stop), kCodeColumn,
                     line_number);
    if (line.size() > kZoneColumn) {
      check_field_utf8("time zone", train.time_zone(stop), kZoneColumn,
                       line_number);
    }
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
                    kind + " day " + quoted_escaped(std::string_view(&day, 1)) +
                        " with time " + quoted_escaped(time) +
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
    problems_.error(
        line_number, time_column,
        kind + " time " + quoted_escaped(time) + std::string(fault));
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
  std::string text = quoted_escaped(time_of(train, event));
  if (!same_day) {
    text += " day ";
    text += event.day;
  }
  if (!same_zone) {
    text += ' ';
    append_shown(text, train.time_zone(event.stop), false);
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
      "time zone " + quoted_escaped(zone) + " is not one of the known ones (" +
          known_zone_texts() +
          "): its times are compared only with those of stops in the same "
          "zone text");
}

void CheckSink::stray_text(std::string_view line, const Gap& gap, size_t column,
                           size_t line_number) {
  std::string what = column_text(column);
  what += " holds " + quoted_escaped(line.substr(column, 1)) +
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
                  "text after the time zone, " +
                      quoted_escaped(text.substr(start)) +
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

void CheckSink::check_field_utf8(const char* what, std::string_view text,
                                 size_t column, size_t line_number) {
  const size_t bad = first_invalid_utf8(text);
  if (bad == std::string_view::npos) return;
  std::string message = "the ";
  message += what;
  message += " is not valid UTF-8 (byte 0x";
  append_hex(message, static_cast<unsigned char>(text[bad]));
  message += " in " + column_text(column + bad) + ")";
  not_utf8(line_number, column + bad, std::move(message));
}

void CheckSink::bad_station_name(const TrainSchedule& train, size_t stop,
                                 size_t line_number) {
  const uint16_t station = train.stop(stop).station;
  bad_names_[station] = 0;  // told once a file
  const std::string_view name = stations_.name(station);
  const size_t bad = first_invalid_utf8(name);
  std::string what = "the name of station " + quoted_escaped(train.code(stop)) +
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
  std::string what = "station code " + quoted_escaped(code) +
                     " is not in the station directory";
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stations_.find(upper) != kUnknownStation) {
    what += "; did you mean " + shown_escaped(upper) + "?";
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
  // A file with a NUL byte is refused whole: one without an end is read up
  // to it only.
  const FileRead read =
      read_file(file_name, kMaxScheduleSize, &text, &error, ReadEnd::kAtNul);
  if (read == FileRead::kRead) {
    return check_text(std::move(text), stations, options);
  }
  return unreadable(std::string(read == FileRead::kNotOpened
                                    ? "cannot open: "
                                    : "cannot read: ") +
                    std::strerror(error));
}

}  // namespace railgrid
