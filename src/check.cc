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
#include "check_time_order.h"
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

// Columns of a stop line that are not read, [first, end), and what stands
// on either side of them; `end` is the column of the field after them.
struct Gap {
  size_t first;
  size_t end;
  const char* where;
};

// Where the lines before the stop lines stand, as the rules have found
// so far: in their places, or one line off, so that the lines the reader
// takes for the first stop lines are the name line and the notes.
enum class Head : uint8_t {
  kInPlace,
  kNameDue,     // the next stop line is the name line
  kNotes,       // the stop lines that begin with "*" are the notes
  kEmptyFirst,  // the first stop line was empty: the next that is not a
                // note is the line whose service days were due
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
                    const TrainSchedule& train) override;
  void name_line(std::string_view line, size_t line_number) override;
  void first_stop_line(std::string_view line, size_t line_number,
                       const TrainSchedule& train) override;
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
    if (head_ != Head::kInPlace && head_line(line, line_number, plain)) return;
    ++stop_lines_;
    // Most lines are plain: their fields are read once, and only the rules
    // along the train are left for them.
    plain_ = plain.plain;
    plain_arrival_ = plain.arrival;
    plain_departure_ = plain.departure;
    line_check_ = plain_ ? StopLineCheck::kColumns
                         : check_stop_line(line, line_number,
                                           line_number == first_stop_line_ ||
                                               line_number == days_line_,
                                           problems_);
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
    if (line_check_ != StopLineCheck::kColumns) {
      last_code_stop_ = SIZE_MAX;
      return;
    }
    check_repeated_station(train, stop, line_number);
    if (plain_) {
      check_plain_stop(train, stop, line_number, zone);
    } else {
      check_stop(train, stop, line_number, zone);
    }
  }

  void finish() override;

 private:
  // The head's rules for a stop line while the head is out of its place:
  // true when the line is not a stop line after all (the name line or a
  // note), and has been checked as what it is.
  [[gnu::noinline, gnu::cold]] bool head_line(std::string_view line,
                                              size_t line_number,
                                              const PlainLine& plain);
  // The heading line's rules for `line`, whose number the reader reads as
  // `number`.
  void take_heading(std::string_view line, std::string_view number,
                    size_t line_number);
  void check_stop(const TrainSchedule& train, size_t stop, size_t line_number,
                  uint32_t zone);
  // The rules along the train for a plain stop line (see plain_stop_line).
  void check_plain_stop(const TrainSchedule& train, size_t stop,
                        size_t line_number, uint32_t zone);
  // The station of stop `stop` against the stop before it: told apart by
  // its station where the directory knows the code (without a look at the
  // text, which a plain line is not read for again).
  void check_repeated_station(const TrainSchedule& train, size_t stop,
                              size_t line_number) {
    const uint16_t station = train.stop(stop).station;
    if (station == last_station_ && stop > 0 && last_code_stop_ == stop - 1 &&
        (station != kUnknownStation ||
         same_code(train.code(stop), train.code(last_code_stop_)))) {
      repeated_station(train, stop, line_number);
    }
    last_station_ = station;
    last_code_stop_ = stop;
    last_code_line_ = line_number;
  }
  [[gnu::noinline, gnu::cold]] void repeated_station(const TrainSchedule& train,
                                                     size_t stop,
                                                     size_t line_number);
  // The rules along the train for the zone of stop `stop`, and for its
  // station's name.
  void check_zone(const TrainSchedule& train, size_t stop, size_t line_number,
                  uint32_t zone);
  void check_name(const TrainSchedule& train, size_t stop, size_t line_number);
  // The rules of one arrival or departure of stop `stop`.
  void check_event(const TrainSchedule& train, size_t stop, bool departure,
                   size_t line_number);
  [[gnu::noinline, gnu::cold]] void event_fault(const TrainSchedule& train,
                                                size_t stop, bool departure,
                                                size_t line_number);
  // The time-order rule for one event, in the zone in hand.
  void order_event(const TrainSchedule& train, size_t stop, bool departure,
                   char day, int minutes, size_t line_number) {
    time_order_.event(train, stop, departure, day, minutes, line_number,
                      zone_key_, zone_clock_);
  }
  [[gnu::noinline]] void new_zone(const TrainSchedule& train, size_t stop,
                                  size_t line_number, uint32_t key);
  [[gnu::noinline, gnu::cold]] void stray_text(std::string_view line,
                                               const Gap& gap, size_t column,
                                               size_t line_number);
  [[gnu::noinline, gnu::cold]] void text_after_zone(std::string_view line,
                                                    size_t line_number);
  // The rules of the letter by itself in the stop-kind mark's column of
  // `line`: a mark, and one that the stop's times leave room for.
  [[gnu::noinline, gnu::cold]] void check_kind(const TrainSchedule& train,
                                               size_t stop,
                                               std::string_view line,
                                               size_t line_number);
  // The name of the station of stop `stop`, met for the first time in the
  // file: told of when it is not valid UTF-8.
  [[gnu::noinline, gnu::cold]] void look_at_name(const TrainSchedule& train,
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
  // A note line read as the heading line, whose rules wait for the line
  // after it: when that is the heading, the note is out of its place.
  std::string_view note_heading_;
  std::string note_number_;
  size_t note_heading_line_ = 0;
  // An empty line read as the name line.
  size_t empty_name_line_ = 0;
  Head head_ = Head::kInPlace;
  // The line whose service days the reader would have read, had the head
  // stood in its place: the text after its zone is none of a later line.
  size_t days_line_ = 0;
  size_t stop_lines_ = 0;
  size_t first_stop_line_ = 0;
  const char* first_line_ = nullptr;  // where the first stop line starts
  size_t last_stop_line_ = 0;         // of the last stop told
  StopLineCheck line_check_ = StopLineCheck::kColumns;
  // Whether the line in hand is plain, and its events if so.
  bool plain_ = false;
  PlainEvent plain_arrival_;
  PlainEvent plain_departure_;
  // The last stop whose columns were checked, and its line: SIZE_MAX
  // after a line whose columns mean nothing.
  size_t last_code_stop_ = SIZE_MAX;
  size_t last_code_line_ = 0;
  uint16_t last_station_ = kUnknownStation;
  TimeOrder time_order_;
  // The zone of the last stop, by its key.
  uint32_t zone_key_ = UINT32_MAX;
  ZoneClock zone_clock_;
  // By station: 1 once its name has been looked at in this file (a name
  // that is not valid UTF-8 is told at its first stop). Empty when no name
  // is looked at.
  std::vector<uint8_t> names_seen_;
};

CheckSink::CheckSink(CheckedSchedule& checked, const StationDirectory& stations,
                     const CheckOptions& options)
    : checked_(checked),
      problems_(checked, options),
      stations_(stations),
      options_(options),
      time_order_(problems_) {
  // Names are looked at as their stations are met, not all the
  // directory's for every file.
  if (options.utf8_names || (options.keep_warnings && !options.for_page_run)) {
    names_seen_.assign(stations.size(), 0);
  }
}

void CheckSink::heading_line(std::string_view line, size_t line_number,
                             const TrainSchedule& train) {
  any_line_ = true;
  if (!line.empty() && line[0] == '*') {
    // A note: when the line after it is the heading, it stands before it.
    note_heading_ = line;
    note_number_ = train.number;
    note_heading_line_ = line_number;
    return;
  }
  take_heading(line, train.number, line_number);
}

void CheckSink::take_heading(std::string_view line, std::string_view number,
                             size_t line_number) {
  heading_missing_ = !check_heading(line, number, line_number,
                                    !options_.for_page_run, problems_);
  if (options_.utf8_names && !heading_missing_) {
    check_field_utf8("train number", number, format::kNumberColumn,
                     line_number);
  }
}

void CheckSink::name_line(std::string_view line, size_t line_number) {
  if (note_heading_line_ != 0) {
    const size_t note = note_heading_line_;
    note_heading_line_ = 0;
    if (looks_like_heading(line)) {
      problems_.error(note, kWholeLine,
                      "note line (\"*\") before the heading line: notes "
                      "come only right after the name line");
      checked_.head_out_of_place = true;
      head_ = Head::kNameDue;
      const std::string_view number = line.substr(format::kNumberColumn);
      take_heading(line, number.substr(0, number.find('.')), line_number);
      return;
    }
    take_heading(note_heading_, note_number_, note);
  }
  if (heading_missing_) return;
  if (line.empty()) empty_name_line_ = line_number;
  check_name_line(line, line_number, problems_);
  check_train_name(line, line_number);
}

void CheckSink::first_stop_line(std::string_view line, size_t line_number,
                                const TrainSchedule& train) {
  first_stop_line_ = line_number;
  first_line_ = line.data();
  last_stop_line_ = line_number;
  if (head_ == Head::kNameDue) return;
  if (empty_name_line_ != 0 && !line.empty() && !shaped_like_stop_line(line)) {
    // An empty line after the heading, then the name line.
    problems_.error(empty_name_line_, kWholeLine,
                    "empty line after the heading line: the name line comes "
                    "right after it");
    checked_.head_out_of_place = true;
    head_ = Head::kNameDue;
    return;
  }
  if (line.empty()) {
    head_ = Head::kEmptyFirst;
    return;
  }
  check_service_days(line, train.service_days, line_number, problems_);
}

bool CheckSink::head_line(std::string_view line, size_t line_number,
                          const PlainLine& plain) {
  const bool note = !plain.plain && !line.empty() && line[0] == '*';
  switch (head_) {
    case Head::kNameDue:
      // A plain line is a stop line, never the name line, whether or not
      // the fast path reads plain lines.
      if (plain.plain ||
          read_plain(line, line_number == first_stop_line_, true).plain) {
        break;
      }
      head_ = Head::kNotes;
      check_name_line(line, line_number, problems_);
      check_train_name(line, line_number);
      line_check_ = StopLineCheck::kNotAStop;
      return true;
    case Head::kNotes:
      if (!note) break;
      line_check_ = StopLineCheck::kNotAStop;
      return true;
    case Head::kEmptyFirst: {
      // A note after the empty line stands among the stop lines.
      if (note) return false;
      std::string days;
      if (!plain.plain) format::read_service_days(days, line);
      std::string what =
          "empty line before the first stop line: it ends the notes and "
          "begins the stop lines";
      if (days.empty()) {
        what += "; take it out";
      } else {
        what += ", so the service days " + quoted_escaped(days) + " on line " +
                std::to_string(line_number) + " are not read";
      }
      problems_.error(first_stop_line_, kWholeLine, std::move(what));
      break;
    }
    case Head::kInPlace:
      return false;
  }
  head_ = Head::kInPlace;
  days_line_ = line_number;
  return false;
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
constexpr const char* kBeforeKind =
    "between the departure time and its stop-kind mark";
constexpr const char* kAfterKind =
    "between the stop-kind mark and the time zone";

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

// True when the text at `column` in the gap `gap` of `line` is data the
// format leaves unread: between the departure time and the line's own
// zone, with a blank on either side (a distance, say). On a line that ends
// before its zone, such text may be the zone misplaced.
bool other_data(std::string_view line, const Gap& gap, size_t column) {
  if (gap.end != kZoneColumn || column == gap.first ||
      line.size() <= kZoneColumn || line[kZoneColumn - 1] != ' ' ||
      line[kZoneColumn] == ' ') {
    return false;
  }
  // Printable text: a control byte is no data.
  for (size_t i = column; i < kZoneColumn; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

inline void CheckSink::check_zone(const TrainSchedule& train, size_t stop,
                                  size_t line_number, uint32_t zone) {
  if (zone != zone_key_) new_zone(train, stop, line_number, zone);
}

inline void CheckSink::check_name(const TrainSchedule& train, size_t stop,
                                  size_t line_number) {
  if (names_seen_.empty()) return;
  const uint16_t station = train.stop(stop).station;
  if (station != kUnknownStation && names_seen_[station] == 0) {
    look_at_name(train, stop, line_number);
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
  // A letter standing by itself after the departure time is its stop-kind
  // mark: the columns after the time are then two gaps, either side of it.
  const bool marked = format::kind_letter(line) != 0;
  if (marked) check_kind(train, stop, line, line_number);
  const size_t departure_end =
      kDepartTimeColumn + train.depart_time(stop).size();
  const Gap gaps[] = {
      kFixedGaps[0],
      kFixedGaps[1],
      kFixedGaps[2],
      {kArriveTimeColumn + train.arrive_time(stop).size(), kDepartDayColumn,
       kAfterArrival},
      kFixedGaps[3],
      marked ? Gap{departure_end, format::kKindColumn, kBeforeKind}
             : Gap{departure_end, kZoneColumn, kAfterDeparture},
      marked ? Gap{format::kKindColumn + 1, kZoneColumn, kAfterKind}
             : Gap{kZoneColumn, kZoneColumn, kAfterDeparture},
  };
  for (const Gap& gap : gaps) {
    const size_t end = std::min(gap.end, line.size());
    const size_t column = stray_column(line, gap.first, end);
    if (column < end && !other_data(line, gap, column)) {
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
      line_number != first_stop_line_ && line_number != days_line_) {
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

// The stop's zone differs from the last stop's.
void CheckSink::new_zone(const TrainSchedule& train, size_t stop,
                         size_t line_number, uint32_t key) {
  const std::string_view zone = train.time_zone(stop);
  zone_key_ = key;
  zone_clock_ = format::zone_clock(zone);
  if (zone_clock_.zone >= 0 || zone.empty() || zone[0] == ' ' ||
      train.stop(stop).line_length <= kZoneColumn) {
    return;
  }
  std::string capitals(zone);
  for (char& c : capitals) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (capitals != zone) {
    std::string what = "time zone " + quoted_escaped(zone) +
                       " holds small letters: zone texts are written in "
                       "capitals";
    if (format::zone_clock(capitals).zone >= 0) {
      what += "; did you mean " + capitals + "?";
    }
    problems_.error(line_number, kZoneColumn, std::move(what));
    return;
  }
  if (!problems_.keeps_warnings()) return;
  problems_.warning(
      line_number, kZoneColumn,
      "time zone " + quoted_escaped(zone) + " is not one of the known ones (" +
          known_zone_texts() +
          "): its times are compared only with those of stops in the same "
          "zone text");
}

void CheckSink::repeated_station(const TrainSchedule& train, size_t stop,
                                 size_t line_number) {
  problems_.error(line_number, kCodeColumn,
                  "station " + quoted_escaped(train.code(stop)) +
                      " on two stop lines in a row (lines " +
                      std::to_string(last_code_line_) + " and " +
                      std::to_string(line_number) +
                      "): the page would list it twice; one line holds a "
                      "stop's arrival and departure");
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

void CheckSink::check_kind(const TrainSchedule& train, size_t stop,
                           std::string_view line, size_t line_number) {
  constexpr size_t kColumn = format::kKindColumn;
  const format::StopKind kind = train.kind(stop);
  if (kind == format::StopKind::kOrdinary) {
    const char letter = line[kColumn];
    std::string what = column_text(kColumn);
    what += " holds " + quoted_escaped(line.substr(kColumn, 1)) +
            ", which is no stop-kind mark: the mark after the departure "
            "time is ";
    for (const format::KindMark& mark : format::kKindMarks) {
      what += mark.letter;
      what += " (";
      what += mark.words;
      what += mark.kind == format::StopKind::kOnRequest ? "), or " : "), ";
    }
    what += "a blank for an ordinary stop";
    for (const format::KindMark& mark : format::kKindMarks) {
      if (letter == mark.letter - 'A' + 'a') {
        what += "; did you mean ";
        what += mark.letter;
        what += '?';
      }
    }
    problems_.error(line_number, kColumn, std::move(what));
    return;
  }
  // A mark that leaves the stop nothing to do: a train that arrives
  // nowhere sets no one down there, one that leaves nowhere picks no one
  // up.
  const bool no_arrival = train.arrive_time(stop) == "*";
  const bool no_departure = train.depart_time(stop) == "*";
  const format::KindMark& mark = format::kind_mark(kind);
  const char* without = nullptr;
  if (kind == format::StopKind::kSetsDownOnly && no_arrival) {
    without = "an arrival: no one gets off a train that does not arrive";
  } else if (kind == format::StopKind::kPicksUpOnly && no_departure) {
    without = "a departure: no one gets on a train that does not leave";
  }
  if (without == nullptr) return;
  problems_.error(line_number, kColumn,
                  "stop-kind mark \"" + std::string(1, mark.letter) + "\" (" +
                      std::string(mark.words) + ") on a stop without " +
                      without);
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
  } else if (problems_.keeps_warnings() && !options_.for_page_run) {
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

void CheckSink::look_at_name(const TrainSchedule& train, size_t stop,
                             size_t line_number) {
  const uint16_t station = train.stop(stop).station;
  names_seen_[station] = 1;
  const std::string_view name = stations_.name(station);
  const size_t bad = first_invalid_utf8(name);
  if (bad == std::string_view::npos) return;
  std::string what = "the name of station " + quoted_escaped(train.code(stop)) +
                     " in the station directory is not valid UTF-8 (byte 0x";
  append_hex(what, static_cast<unsigned char>(name[bad]));
  what += " at byte " + std::to_string(bad + 1) + " of the name)";
  not_utf8(line_number, kCodeColumn, std::move(what));
}

// A code the directory lacks is worth a word only where the line's columns
// mean something; one in the wrong case, or a letter or a swap away from a
// code it has, may be that code.
void CheckSink::unknown_station(std::string_view code, size_t line_number) {
  if (line_check_ != StopLineCheck::kColumns || options_.for_page_run ||
      !problems_.keeps_warnings()) {
    return;
  }
  problems_.warn(
      line_number, kCodeColumn,
      [&] {
        return unknown_station_text(code, code_meant(code, stations_, {}));
      },
      unknown_code_key(code));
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

// Puts `problems` in line order and keeps the first kProblemsShown: the
// last line kept may have brought a few more than are shown.
void keep_shown(std::vector<Problem>& problems, size_t& not_shown) {
  sort_problems(problems);
  if (problems.size() > kProblemsShown) {
    not_shown += problems.size() - kProblemsShown;
    problems.resize(kProblemsShown);
  }
}

void CheckSink::finish() {
  // A note read as the heading line with no line after it.
  if (note_heading_line_ != 0) {
    take_heading(note_heading_, note_number_, note_heading_line_);
    note_heading_line_ = 0;
  }
  keep_shown(checked_.problems, checked_.problems_not_shown);
  keep_shown(checked_.warnings, checked_.warnings_not_shown);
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

std::vector<uint32_t> station_code_keys(const TrainSchedule& train) {
  std::vector<uint32_t> keys;
  keys.reserve(train.stop_count());
  for (size_t i = 0; i < train.stop_count(); ++i) {
    keys.push_back(unknown_code_key(train.code(i)));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

namespace {

// The first code that `has` holds of those one swap of two neighbouring
// bytes of `code` away, then of those one byte changed away; empty when
// there is none.
template <typename Has>
std::string near_code(std::string_view code, const Has& has) {
  std::string candidate(code);
  for (size_t i = 0; i + 1 < candidate.size(); ++i) {
    if (candidate[i] == candidate[i + 1]) continue;
    std::swap(candidate[i], candidate[i + 1]);
    if (has(candidate)) return candidate;
    std::swap(candidate[i], candidate[i + 1]);
  }
  for (size_t i = 0; i < candidate.size(); ++i) {
    const char own = candidate[i];
    for (char c = '!'; c <= '~'; ++c) {
      if (c == own) continue;
      candidate[i] = c;
      if (has(candidate)) return candidate;
    }
    candidate[i] = own;
  }
  return {};
}

}  // namespace

std::string code_meant(std::string_view code, const StationDirectory& stations,
                       const std::vector<uint32_t>& partner) {
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper != code && stations.find(upper) != kUnknownStation) return upper;
  const auto in_partner = [&partner](std::string_view candidate) {
    return std::binary_search(partner.begin(), partner.end(),
                              unknown_code_key(candidate));
  };
  if (in_partner(code)) return {};
  std::string meant = near_code(code, in_partner);
  if (meant.empty()) {
    meant = near_code(code, [&stations](std::string_view candidate) {
      return stations.find(candidate) != kUnknownStation;
    });
  }
  return meant;
}

std::string unknown_station_text(std::string_view code,
                                 std::string_view meant) {
  std::string what = "station code " + quoted_escaped(code) +
                     " is not in the station directory";
  if (!meant.empty()) {
    what += "; did you mean " + shown_escaped(meant) + "?";
  }
  return what;
}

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
