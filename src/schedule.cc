#include "schedule.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "report.h"
#include "text.h"

namespace railgrid {

namespace {

// The week from Sunday; shifting wraps round it.
const std::string_view day_names[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
constexpr int kDaysInWeek = 7;

constexpr size_t kHeadingNumberColumn = 21;
constexpr size_t kMinStopLineLength = 20;
constexpr size_t kZoneColumn = 37;
constexpr size_t kServiceDaysMinLength = 40;

// The day numbers "0" to "9" shift by 0 to 8 days: "0" and "1" do not shift.
constexpr int kShifts = 9;

bool is_day_column(char c) { return c == '*' || is_digit(c); }

int day_shift(std::string_view day) {
  return (day.size() == 1 && is_digit(day[0])) ? day[0] - '0' - 1 : -1;
}

constexpr std::array<char, 256> every_character() {
  std::array<char, 256> characters{};
  for (int i = 0; i < 256; ++i) characters[i] = static_cast<char>(i);
  return characters;
}

// Hands out the lines of a file's contents in order. A line ends at "\n" or
// at the end of the text; one carriage return before the end is dropped, so
// CR LF files read like LF files.
class LineReader {
 public:
  /// Reads `text` from `start` on.
  LineReader(std::string_view text, size_t start) : text_(text), pos_(start) {}

  /// Stores the next line in `line` and returns true, or returns false at
  /// the end of the text.
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const char* start = text_.data() + pos_;
    const size_t rest = text_.size() - pos_;
    const void* newline = std::memchr(start, '\n', rest);
    const size_t length =
        newline == nullptr ? rest : static_cast<const char*>(newline) - start;
    line = std::string_view(start, length);
    if (length > 0 && line.back() == '\r') line.remove_suffix(1);
    pos_ += length + 1;
    ++line_number_;
    return true;
  }

  /// Where `line`, handed out by next, starts in the text.
  size_t offset(std::string_view line) const {
    return static_cast<size_t>(line.data() - text_.data());
  }

  /// The number of the line last handed out, counting from 1.
  size_t line_number() const { return line_number_; }

 private:
  std::string_view text_;
  size_t pos_;
  size_t line_number_ = 0;
};

// The UTF-8 byte-order mark some editors put at the start of a file: not
// part of the heading line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

size_t byte_order_mark_length(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

void write_warnings(std::string_view warnings) {
  if (!warnings.empty()) write_warning_lines(warnings);
}

std::string train_name(std::string_view line) {
  size_t end = line.find("(PDF");
  if (end == std::string_view::npos) end = line.size();
  if (end == 0) return {};
  size_t last = line.find_last_not_of(" \t", end - 1);
  if (last == std::string_view::npos || last < 2) return {};
  return std::string(line.substr(2, last - 1));
}

// Appends the day `shift` days after `abbreviation`, or "??" with a warning
// appended to `warnings`.
void append_shifted_day(std::string& out, std::string_view abbreviation,
                        int shift, std::string& warnings) {
  for (int i = 0; i < kDaysInWeek; ++i) {
    if (day_names[i] == abbreviation) {
      out += day_names[(i + shift) % kDaysInWeek];
      return;
    }
  }
  append_warning(warnings, "frequency day", abbreviation);
  out += "??";
}

void append_shifted_days(std::string& out, std::string_view service_days,
                         int shift, std::string& warnings) {
  out.reserve(out.size() + service_days.size());
  for (size_t i = 0; i < service_days.size(); i += 2) {
    append_shifted_day(out, service_days.substr(i, 2), shift, warnings);
  }
}

// A train's service days shifted to each day number. Every stop of a train
// shifts the same days, so each day number is worked out once; the warnings
// for unknown abbreviations are written again at every shift, exactly as a
// fresh shift would write them.
class ShiftedDays {
 public:
  explicit ShiftedDays(std::string_view service_days)
      : service_days_(service_days) {}

  /// Shifts to the day column `day` (a digit); returns the shift's
  /// warnings, which a page run writes each time.
  const std::string& use(char day) { return entry(day).warnings; }

  /// The shifted days for the day column `day` (a digit); no warning.
  const std::string& days(char day) { return entry(day).days; }

 private:
  struct Entry {
    bool done = false;
    std::string days;
    std::string warnings;
  };

  Entry& entry(char day) {
    const int shift = std::max(day - '0' - 1, 0);
    Entry& entry = entries_[shift];
    if (!entry.done) {
      if (shift == 0) {
        entry.days = service_days_;
      } else {
        append_shifted_days(entry.days, service_days_, shift, entry.warnings);
      }
      entry.done = true;
    }
    return entry;
  }

  std::string_view service_days_;
  std::array<Entry, kShifts> entries_;
};

}  // namespace

const std::array<char, 256> TrainSchedule::kCharacters = every_character();

// A large buffer is laid out in huge pages where they fit whole: the kernel
// then clears and maps it in a few steps for each 2 MiB instead of one for
// each 4 KiB page, which costs more than reading a file into it. The part
// after the last whole huge page keeps small pages, so that no more memory
// is taken than is used.
void* allocate_large(size_t size) {
  constexpr size_t kHugePage = size_t{1} << 21;
  if (size < kHugePage) return std::malloc(size);
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* buffer = std::aligned_alloc(kHugePage, rounded);
  if (buffer != nullptr) {
    ::madvise(buffer, size / kHugePage * kHugePage, MADV_HUGEPAGE);
  }
  return buffer;
}

void read_service_days(std::string& service_days, std::string_view line) {
  if (line.size() < kServiceDaysMinLength) return;
  size_t last = line.find_last_not_of(" \t");
  if (last == std::string_view::npos) {
    service_days.clear();
    return;
  }
  size_t blank = line.find_last_of(" \t", last);
  size_t first = blank == std::string_view::npos ? 0 : blank + 1;
  service_days.assign(line.substr(first, last - first + 1));
}

std::string shift_service_days(std::string_view service_days,
                               std::string_view day) {
  int shift = day_shift(day);
  if (shift <= 0) return std::string(service_days);
  std::string shifted, warnings;
  append_shifted_days(shifted, service_days, shift, warnings);
  write_warnings(warnings);
  return shifted;
}

StopTexts TrainSchedule::texts(size_t i) const {
  StopTexts texts;
  const char* line = text_.get() + stops_[i].line;
  texts.code = code(i);
  texts.name = station_name(i);
  texts.time_zone = time_zone(i);
  texts.arrive_day = {line + 7, 1};
  texts.arrive_time = arrive_time(i);
  texts.depart_day = {line + 16, 1};
  texts.depart_time = depart_time(i);
  if (!service_days.empty()) {
    if (line[7] != '*') texts.arrive_days = day_text(line[7]);
    if (line[16] != '*') texts.depart_days = day_text(line[16]);
  }
  return texts;
}

namespace {

// A page run's sink: the first problem a page run stops on ends the run with
// its message, and the warnings go to standard error as the lines are read.
// It never sees what only the check looks at.
class EndRunAtFirst {
 public:
  static constexpr bool kCollects = false;
  static constexpr bool kKeeps = false;

  explicit EndRunAtFirst(const std::string& file_name)
      : file_name_(file_name) {}

  [[noreturn]] void malformed(const LineReader& reader,
                              std::string_view reason) const {
    std::string where = file_name_;
    where += ": line ";
    where += std::to_string(reader.line_number());
    where += ": ";
    where += reason;
    fatal_exit("Error reading", where);
  }
  [[noreturn]] void too_few_stops() const {
    fatal_exit("Error reading", file_name_);
  }
  uint16_t station(std::string_view code, size_t /*line*/,
                   bool /*report*/) const {
    return find_station(code);
  }
  void day_warnings(std::string_view warnings) const {
    write_warnings(warnings);
  }
  void stop_read(size_t /*line*/) const {}

 private:
  const std::string& file_name_;
};

// The check's sink: every problem is kept, and nothing is written.
class CollectProblems {
 public:
  static constexpr bool kCollects = true;
  static constexpr bool kKeeps = false;

  explicit CollectProblems(CheckedSchedule& checked) : checked_(checked) {}

  void error(size_t line, size_t column, std::string what,
             bool ends_run = false) {
    checked_.problems.push_back(
        {line, column, true, ends_run, std::move(what)});
  }
  void warning(size_t line, size_t column, std::string what) {
    checked_.problems.push_back({line, column, false, false, std::move(what)});
  }
  uint16_t station(std::string_view code, size_t line, bool report) {
    const uint16_t station = station_index(code);
    if (station == kUnknownStation && report) {
      std::string what = "station code \"";
      what += code;
      what += "\" is not in the station directory";
      std::string upper(code);
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      if (station_index(upper) != kUnknownStation) {
        what += "; did you mean " + upper + "?";
      }
      warning(line, 2, std::move(what));
    }
    return station;
  }
  void day_warnings(std::string_view /*warnings*/) const {}
  void stop_read(size_t line) { checked_.stop_line_numbers.push_back(line); }

 private:
  CheckedSchedule& checked_;
};

// A page run's sink for a train parsed before its turn, perhaps on a
// thread of its own: it writes nothing and ends nothing, but keeps what
// EndRunAtFirst would write, in order, up to the first problem a page run
// stops on, where the parse stops. KeptMessages::replay later writes it
// and ends the run there.
class KeepForLater {
 public:
  static constexpr bool kCollects = false;
  static constexpr bool kKeeps = true;

  KeepForLater(const std::string& file_name, KeptMessages& kept)
      : file_name_(file_name), kept_(kept) {}

  void malformed(const LineReader& reader, std::string_view reason) {
    kept_.ends = true;
    kept_.end_name = file_name_;
    kept_.end_name += ": line ";
    kept_.end_name += std::to_string(reader.line_number());
    kept_.end_name += ": ";
    kept_.end_name += reason;
  }
  void too_few_stops() {
    kept_.ends = true;
    kept_.end_name = file_name_;
  }
  uint16_t station(std::string_view code, size_t /*line*/, bool /*report*/) {
    const uint16_t station = station_index(code);
    if (station == kUnknownStation && keeps_more()) {
      append_warning(kept_.warnings, "station code", code);
      ++kept_.warning_lines;
    }
    return station;
  }
  void day_warnings(std::string_view warnings) {
    if (warnings.empty() || !keeps_more()) return;
    kept_.warnings += warnings;
    kept_.warning_lines +=
        static_cast<size_t>(std::count(warnings.begin(), warnings.end(), '\n'));
  }
  void stop_read(size_t /*line*/) const {}

 private:
  // A run shows kWarningLinesShown warning lines in all, and then one more
  // line if there are more: lines beyond that many of one file are never
  // shown.
  bool keeps_more() const {
    return kept_.warning_lines <= static_cast<size_t>(kWarningLinesShown);
  }

  const std::string& file_name_;
  KeptMessages& kept_;
};

std::string characters(size_t count) {
  return std::to_string(count) + (count == 1 ? " character" : " characters");
}

// True when `line` has the columns of a stop line: blanks in columns 0-1
// and 5-6, a code of capitals in 2-4, and day columns 7 and 16.
bool looks_like_stop_line(std::string_view line) {
  return line.size() >= kMinStopLineLength && line[0] == ' ' &&
         line[1] == ' ' && is_capital(line[2]) && is_capital(line[3]) &&
         is_capital(line[4]) && line[5] == ' ' && line[6] == ' ' &&
         is_day_column(line[7]) && is_day_column(line[16]);
}

// Columns up to 39 are read by position, so the check looks at them.
constexpr size_t kColumnsRead = 40;

// Warns of the first byte outside ASCII among the columns read.
template <typename Sink>
void check_ascii(std::string_view line, size_t line_number, Sink& sink) {
  const size_t end = std::min(line.size(), kColumnsRead);
  for (size_t i = 0; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x80) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string what = "byte 0x";
    what += kHex[byte >> 4];
    what += kHex[byte & 0xF];
    what += " in column " + std::to_string(i) +
            " is not ASCII: columns count bytes, not characters";
    sink.warning(line_number, i, std::move(what));
    return;
  }
}

template <typename Sink>
void check_heading(std::string_view line, std::string_view number,
                   size_t line_number, Sink& sink) {
  if (line.size() < kHeadingNumberColumn) {
    sink.error(line_number, kWholeLine,
               "heading line of " + characters(line.size()) +
                   ": the train number starts in column 21",
               true);
  } else if (number.find_first_not_of(' ') == std::string_view::npos) {
    sink.error(line_number, kHeadingNumberColumn,
               "no train number in column 21 of the heading line");
  } else if (number.size() > 4 ||
             number.find_first_not_of("0123456789") != std::string_view::npos) {
    sink.warning(line_number, kHeadingNumberColumn,
                 "train number " + quoted(number) +
                     " is not 1 to 4 digits: the page will be named " +
                     quoted(number));
  }
  check_ascii(line, line_number, sink);
  if (looks_like_stop_line(line)) {
    sink.warning(line_number, kWholeLine,
                 "heading line looks like a stop line: is the heading line "
                 "missing?");
  }
}

// The first piece of `days` that is not a day abbreviation, or an empty
// view when every piece is one.
std::string_view first_unknown_day(std::string_view days) {
  for (size_t i = 0; i < days.size(); i += 2) {
    const std::string_view piece = days.substr(i, 2);
    if (std::find(std::begin(day_names), std::end(day_names), piece) ==
        std::end(day_names)) {
      return piece;
    }
  }
  return {};
}

template <typename Sink>
void check_service_days(std::string_view line, std::string_view days,
                        size_t line_number, Sink& sink) {
  const std::string_view unknown = first_unknown_day(days);
  if (unknown.empty()) return;
  const size_t start = line.find_last_not_of(" \t") + 1 - days.size();
  sink.error(line_number, start + (unknown.data() - days.data()),
             "service days " + quoted(days) + ": " + quoted(unknown) +
                 " is not one of the day abbreviations Su Mo Tu We Th Fr Sa");
}

// The last day number met along the train, and its line.
struct DayOrder {
  char last = 0;
  size_t line = 0;
};

// The day and time of one event (arrival or departure) of a stop.
struct Event {
  const char* kind;  // "arrival" or "departure"
  char day;
  size_t day_column;
  std::string_view time;
  size_t time_column;
};

template <typename Sink>
void check_event(const Event& event, size_t line_number, DayOrder& order,
                 Sink& sink) {
  const std::string kind = event.kind;
  if (is_digit(event.day)) {
    if (order.last != 0 && event.day < order.last) {
      sink.error(line_number, event.day_column,
                 kind + " day " + event.day + " is earlier than day " +
                     order.last + " before it (line " +
                     std::to_string(order.line) +
                     "): day numbers never go back along the train");
    }
    order.last = event.day;
    order.line = line_number;
  }
  const bool day_starred = event.day == '*';
  const bool time_starred = event.time == "*";
  if (day_starred != time_starred && (day_starred || is_digit(event.day))) {
    sink.error(line_number, event.day_column,
               kind + " day " + quoted(std::string_view(&event.day, 1)) +
                   " with time " + quoted(event.time) +
                   ": both or neither must be \"*\"");
    return;
  }
  if (time_starred) return;
  if (event.time.empty()) {
    sink.error(line_number, event.time_column,
               "no " + kind + " time in column " +
                   std::to_string(event.time_column) +
                   ": a 12-hour time like 930P or \"*\" expected");
    return;
  }
  const std::string_view fault = twelve_hour_fault(event.time);
  if (!fault.empty()) {
    sink.error(line_number, event.time_column,
               kind + " time " + quoted(event.time) + std::string(fault));
  }
}

constexpr size_t kArriveDayColumn = 7;
constexpr size_t kArriveTimeColumn = 10;
constexpr size_t kDepartDayColumn = 16;
constexpr size_t kDepartTimeColumn = 19;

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
template <typename Sink>
StopLineCheck check_stop_line(std::string_view line, size_t line_number,
                              bool has_days, Sink& sink) {
  const bool short_line = line.size() < kMinStopLineLength;
  // Whether a page run stops on this line.
  const bool ends_run =
      short_line ||
      (has_days && !(is_day_column(line[7]) && is_day_column(line[16])));
  const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
  if (blank || line[0] == '*') {
    sink.error(line_number, kWholeLine,
               blank ? "line of blanks among the stop lines: a stop line "
                       "holds a station code and times"
                     : "note line (\"*\") among the stop lines: notes come "
                       "only right after the name line",
               ends_run);
    return short_line ? StopLineCheck::kTooShort : StopLineCheck::kNotAStop;
  }
  if (short_line) {
    sink.error(line_number, kWholeLine,
               "stop line of " + characters(line.size()) +
                   ": a stop line reaches column 19, at least 20 characters",
               true);
    return StopLineCheck::kTooShort;
  }
  check_ascii(line, line_number, sink);
  const size_t tab = line.substr(0, kColumnsRead).find('\t');
  if (tab != std::string_view::npos) {
    sink.error(line_number, tab,
               "tab in column " + std::to_string(tab) +
                   ": columns are counted in characters, use spaces",
               ends_run);
    return StopLineCheck::kNotAStop;
  }
  // A page run stops on these only when the train has service days;
  // without them it shows the columns as they stand.
  for (size_t column : {kArriveDayColumn, kDepartDayColumn}) {
    if (!is_day_column(line[column])) {
      sink.error(line_number, column,
                 "day column " + std::to_string(column) + " holds " +
                     quoted(line.substr(column, 1)) +
                     ": a day number or \"*\" expected",
                 has_days);
    }
  }
  return StopLineCheck::kColumns;
}

// The checks of the fields of stop `i` of `train`, read from `line`.
template <typename Sink>
void check_stop(const TrainSchedule& train, size_t i, std::string_view line,
                size_t line_number, DayOrder& order, Sink& sink) {
  check_event({"arrival", train.arrive_day(i), kArriveDayColumn,
               train.arrive_time(i), kArriveTimeColumn},
              line_number, order, sink);
  check_event({"departure", train.depart_day(i), kDepartDayColumn,
               train.depart_time(i), kDepartTimeColumn},
              line_number, order, sink);
  if (line.size() > kZoneColumn && line[kZoneColumn] == ' ') {
    sink.error(line_number, kZoneColumn,
               "time zone " + quoted(train.time_zone(i)) +
                   " begins with a blank: the zone starts in column 37");
  }
}

}  // namespace

std::string_view twelve_hour_fault(std::string_view time) {
  if (time == "*") return {};
  static constexpr std::string_view kNotATime =
      " is not a 12-hour time like 930P or 1215A";
  if (time.empty()) return kNotATime;
  const char letter = time.back();
  if (letter == 'a' || letter == 'p') {
    return ": the half-day letter must be a capital A or P";
  }
  const std::string_view digits = time.substr(0, time.size() - 1);
  if ((letter != 'A' && letter != 'P') || digits.size() < 3 ||
      digits.size() > 4 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return kNotATime;
  }
  if (digits[0] == '0') return ": the hour is written without a leading zero";
  const int hour = digits.size() == 3
                       ? digits[0] - '0'
                       : 10 * (digits[0] - '0') + (digits[1] - '0');
  if (hour > 12) return ": the hour must be 1 to 12";
  if (digits[digits.size() - 2] > '5') return ": the minutes must be 00 to 59";
  return {};
}

// Fills a TrainSchedule from the text it holds.
class ScheduleReader {
 public:
  /// Hands `train` the text `text` of `size` bytes, allocated with malloc.
  static void adopt(TrainSchedule& train, char* text, size_t size) {
    train.text_.reset(text);
    train.text_size_ = size;
  }

  /// Parses the text `train` holds, sending what it finds to `sink`: a page
  /// run's EndRunAtFirst (as read_schedule describes) or the check's
  /// CollectProblems.
  template <typename Sink>
  static void parse(TrainSchedule& train, Sink& sink);

 private:
  static void set_day_texts(TrainSchedule& train, ShiftedDays& shifted);
};

template <typename Sink>
void ScheduleReader::parse(TrainSchedule& train, Sink& sink) {
  constexpr bool kCheck = Sink::kCollects;
  // The sink keeps the first problem that ends a page run: the parse stops
  // there itself.
  constexpr bool kKeeps = Sink::kKeeps;
  const std::string_view text(train.text_.get(), train.text_size_);
  // One allocation holds every stop: a stop line takes at least 20 bytes
  // and a line end. The part of it that is never filled is never touched.
  auto& stops = train.stops_;
  stops.reserve(text.size() / (kMinStopLineLength + 1) + 1);
  LineReader reader(text, byte_order_mark_length(text));
  std::string_view line;

  bool have_line;
  while ((have_line = reader.next(line)) && line.empty()) {
  }
  const bool any_line = have_line;
  if (have_line) {
    if (line.size() < kHeadingNumberColumn) {
      if constexpr (!kCheck) {
        sink.malformed(reader, "heading line shorter than 21 characters");
        if constexpr (kKeeps) return;
      }
    } else {
      std::string_view number = line.substr(kHeadingNumberColumn);
      train.number.assign(number.substr(0, number.find('.')));
    }
    if constexpr (kCheck) {
      check_heading(line, train.number, reader.line_number(), sink);
    }

    if (reader.next(line)) {
      train.name = train_name(line);
      if constexpr (kCheck) {
        if (looks_like_stop_line(line)) {
          sink.warning(reader.line_number(), kWholeLine,
                       "name line looks like a stop line: is the name line "
                       "missing?");
        }
      }
    }

    while ((have_line = reader.next(line)) && !line.empty() && line[0] == '*') {
    }
  }

  uint32_t carried_zone = 0;
  uint8_t carried_zone_length = 0;
  bool first_stop_line = true;
  ShiftedDays shifted(train.service_days);
  bool has_days = false;
  [[maybe_unused]] size_t stop_lines = 0;
  [[maybe_unused]] DayOrder order;
  for (; have_line; have_line = reader.next(line)) {
    if (first_stop_line) {
      read_service_days(train.service_days, line);
      has_days = !train.service_days.empty();
      shifted = ShiftedDays(train.service_days);
      first_stop_line = false;
      if constexpr (kCheck) {
        check_service_days(line, train.service_days, reader.line_number(),
                           sink);
      }
    }
    if (line.empty()) continue;
    const size_t line_number = reader.line_number();
    [[maybe_unused]] StopLineCheck line_check = StopLineCheck::kColumns;
    if constexpr (kCheck) {
      ++stop_lines;
      line_check = check_stop_line(line, line_number, has_days, sink);
      if (line_check == StopLineCheck::kTooShort) continue;
    } else {
      if (line.size() < kMinStopLineLength) {
        sink.malformed(reader, "stop line shorter than 20 characters");
        if constexpr (kKeeps) return;
      }
    }
    const bool days_ok = is_day_column(line[7]) && is_day_column(line[16]);
    if constexpr (!kCheck) {
      if (has_days && !days_ok) {
        sink.malformed(reader,
                       "day column 7 or 16 is neither a digit nor \"*\"");
        if constexpr (kKeeps) return;
      }
    }
    StopRecord& stop = stops.emplace_back();
    stop.line = static_cast<uint32_t>(reader.offset(line));
    stop.line_length = static_cast<uint32_t>(line.size());
    stop.station = sink.station(line.substr(2, 3), line_number,
                                line_check == StopLineCheck::kColumns);
    if (line.size() <= kZoneColumn) {
      stop.zone = carried_zone;
      stop.zone_length = carried_zone_length;
    } else {
      size_t length = std::min<size_t>(line.size() - kZoneColumn, 3);
      if (length == 3 && line[kZoneColumn + 2] == ' ') length = 2;
      stop.zone = stop.line + kZoneColumn;
      stop.zone_length = static_cast<uint8_t>(length);
    }
    carried_zone = stop.zone;
    carried_zone_length = stop.zone_length;
    if (has_days && days_ok) {
      if (line[7] != '*') sink.day_warnings(shifted.use(line[7]));
      if (line[16] != '*') sink.day_warnings(shifted.use(line[16]));
    }
    sink.stop_read(line_number);
    if constexpr (kCheck) {
      if (line_check == StopLineCheck::kColumns) {
        check_stop(train, stops.size() - 1, line, line_number, order, sink);
      }
    }
  }

  if (stops.size() < 2) {
    if constexpr (kCheck) {
      if (!any_line) {
        sink.error(0, kWholeLine, "the file is empty", true);
      } else if (stop_lines < 2) {
        sink.error(0, kWholeLine,
                   std::string(stop_lines == 0 ? "no stop lines"
                                               : "only one stop line") +
                       ": a schedule needs at least two",
                   true);
      }
    } else {
      sink.too_few_stops();
      if constexpr (kKeeps) return;
    }
  }
  set_day_texts(train, shifted);
}

void ScheduleReader::set_day_texts(TrainSchedule& train, ShiftedDays& shifted) {
  for (int c = 0; c < 256; ++c) train.day_ids_[c] = static_cast<uint16_t>(c);
  if (train.service_days.empty()) return;
  // The texts a day column can give; equal texts get the same id, the
  // position of the first column in this order that gives it.
  static constexpr std::string_view kColumns = "*0123456789";
  for (char digit = '0'; digit <= '9'; ++digit) {
    train.shifted_[digit - '0'] = shifted.days(digit);
  }
  for (size_t i = 0; i < kColumns.size(); ++i) {
    const std::string_view text = train.day_text(kColumns[i]);
    size_t first = 0;
    while (train.day_text(kColumns[first]) != text) ++first;
    train.day_ids_[static_cast<unsigned char>(kColumns[i])] =
        static_cast<uint16_t>(256 + first);
  }
}

namespace {

// How reading a whole file ended.
enum class FileRead { kRead, kNotOpened, kNotRead };

// Reads the open file `file` to its end into `text` (from allocate_large,
// `size` bytes, owned by the caller when true is returned), and closes it.
// False when it cannot be read or is too large; `text` is then null and
// `error` holds the system's reason.
bool read_text(int file, char*& text, size_t& size, int& error) {
  // One read of a regular file into a buffer one byte larger than its size,
  // so that the next read meets the end without growing it; whatever
  // follows (a file that grows, or one that has no size, such as a pipe)
  // doubles the buffer.
  size_t capacity = size_t{1} << 16;
  struct stat status;
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    capacity = static_cast<size_t>(status.st_size) + 1;
  }
  text = nullptr;
  size = 0;
  error = EFBIG;
  bool clean = capacity <= kMaxScheduleSize + 1;
  if (clean) {
    text = static_cast<char*>(allocate_large(capacity));
    error = ENOMEM;
  }
  clean = clean && text != nullptr;
  while (clean) {
    if (size == capacity) {
      capacity = std::min(2 * capacity, kMaxScheduleSize + 1);
      char* grown = size == capacity
                        ? nullptr
                        : static_cast<char*>(std::realloc(text, capacity));
      if (grown == nullptr) {
        error = size == capacity ? EFBIG : ENOMEM;
        clean = false;
        break;
      }
      text = grown;
    }
    const ssize_t got = ::read(file, text + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      clean = got == 0;
      break;
    }
    size += static_cast<size_t>(got);
  }
  ::close(file);
  if (!clean) {
    std::free(text);
    text = nullptr;
  }
  return clean;
}

// Reads the file `file_name` whole into `text` (from allocate_large, `size`
// bytes, owned by the caller when kRead is returned). `error` receives the
// system's reason otherwise.
FileRead read_file(const std::string& file_name, char*& text, size_t& size,
                   int& error) {
  const int file = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    error = errno;
    return FileRead::kNotOpened;
  }
  return read_text(file, text, size, error) ? FileRead::kRead
                                            : FileRead::kNotRead;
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

// A copy of `text` allocated with malloc, for a train to adopt; nullptr
// when it is too large for a train or cannot be allocated.
char* copy_text(std::string_view text) {
  if (text.size() > kMaxScheduleSize) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
  return copy;
}

CheckedSchedule check_adopted(char* text, size_t size) {
  CheckedSchedule checked;
  ScheduleReader::adopt(checked.train, text, size);
  CollectProblems sink(checked);
  ScheduleReader::parse(checked.train, sink);
  sort_problems(checked.problems);
  return checked;
}

// The train parsed from `text` (from allocate_large or malloc, `size`
// bytes, adopted), ending the run at its first problem.
TrainSchedule parse_adopted(char* text, size_t size,
                            const std::string& file_name) {
  TrainSchedule train;
  ScheduleReader::adopt(train, text, size);
  EndRunAtFirst sink(file_name);
  ScheduleReader::parse(train, sink);
  return train;
}

}  // namespace

bool CheckedSchedule::ends_run() const {
  return std::any_of(problems.begin(), problems.end(),
                     [](const Problem& p) { return p.ends_run; });
}

TrainSchedule parse_schedule(std::string_view text,
                             const std::string& file_name) {
  char* copy = copy_text(text);
  if (copy == nullptr) fatal_exit("Error reading", file_name);
  return parse_adopted(copy, text.size(), file_name);
}

TrainSchedule parse_schedule_kept(std::string_view text,
                                  const std::string& file_name,
                                  KeptMessages& kept) {
  TrainSchedule train;
  char* copy = copy_text(text);
  if (copy == nullptr) {
    kept.ends = true;
    kept.end_name = file_name;
    return train;
  }
  ScheduleReader::adopt(train, copy, text.size());
  KeepForLater sink(file_name, kept);
  ScheduleReader::parse(train, sink);
  return train;
}

TrainSchedule read_schedule(const std::string& file_name) {
  if (file_name.empty()) return {};
  char* text = nullptr;
  size_t size = 0;
  int error = 0;
  switch (read_file(file_name, text, size, error)) {
    case FileRead::kNotOpened:
      fatal_exit("Can't open", file_name);
    case FileRead::kNotRead:
      fatal_exit("Error reading", file_name);
    case FileRead::kRead:
      break;
  }
  return parse_adopted(text, size, file_name);
}

ScheduleReadAhead::ScheduleReadAhead(const std::string& file_name)
    : file_name_(file_name) {
  struct stat status;
  worth_ = !file_name.empty() && ::stat(file_name.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode) &&
           static_cast<size_t>(status.st_size) >= kMinSize;
}

void ScheduleReadAhead::read() {
  if (!worth_) return;
  // Without blocking: should the name stand for something else by now (a
  // pipe that waits for a writer), it is left for the run to read.
  const int file =
      ::open(file_name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return;
  struct stat status;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    return;
  }
  char* text = nullptr;
  size_t size = 0;
  int error = 0;
  if (!read_text(file, text, size, error)) return;
  ScheduleReader::adopt(train_, text, size);
  KeepForLater sink(file_name_, kept_);
  ScheduleReader::parse(train_, sink);
  read_ = true;
}

TrainSchedule ScheduleReadAhead::take() {
  if (!read_) return read_schedule(file_name_);
  read_ = false;
  kept_.replay();
  return std::move(train_);
}

void KeptMessages::replay() const {
  write_warnings(warnings);
  if (ends) fatal_exit("Error reading", end_name);
}

CheckedSchedule check_schedule_text(std::string_view text) {
  char* copy = copy_text(text);
  if (copy != nullptr) return check_adopted(copy, text.size());
  CheckedSchedule checked;
  checked.problems.push_back(
      {0, kWholeLine, true, true, "cannot read: File too large"});
  return checked;
}

CheckedSchedule check_schedule(const std::string& file_name) {
  char* text = nullptr;
  size_t size = 0;
  int error = 0;
  const FileRead read = read_file(file_name, text, size, error);
  if (read == FileRead::kRead) return check_adopted(text, size);
  CheckedSchedule checked;
  checked.problems.push_back(
      {0, kWholeLine, true, true,
       std::string(read == FileRead::kNotOpened ? "cannot open: "
                                                : "cannot read: ") +
           std::strerror(error)});
  return checked;
}

}  // namespace railgrid
