#include "schedule.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "report.h"
#include "text.h"

namespace railgrid {

namespace {

using format::kArriveDayColumn;
using format::kDepartDayColumn;
using format::kZoneColumn;

// The day numbers "0" to "9" shift by 0 to 8 days: "0" and "1" do not shift.
constexpr int kShifts = 9;

using format::is_day_column;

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

std::string train_name(std::string_view line) {
  size_t end = line.find(format::kNameEnd);
  if (end == std::string_view::npos) end = line.size();
  if (end == 0) return {};
  size_t last = line.find_last_not_of(" \t", end - 1);
  if (last == std::string_view::npos || last < format::kNameColumn) return {};
  return std::string(
      line.substr(format::kNameColumn, last - format::kNameColumn + 1));
}

// A train's service days shifted to each day number. Every stop of a train
// shifts the same days, so each day number is worked out once; the warnings
// for unknown abbreviations are given again at every shift, exactly as a
// fresh shift would give them.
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

  // The entry of `day`, filled the first time: a test of one flag on every
  // later stop, and the work out of line.
  Entry& entry(char day) {
    const int shift = std::max(day - '0' - 1, 0);
    Entry& entry = entries_[shift];
    if (!entry.done) fill(entry, shift);
    return entry;
  }

  [[gnu::noinline]] void fill(Entry& entry, int shift) const {
    if (shift == 0) {
      entry.days = service_days_;
    } else {
      shift_days(entry, shift);
    }
    entry.done = true;
  }

  // Each day name `shift` days on, or "??" with a warning.
  void shift_days(Entry& entry, int shift) const {
    entry.days.reserve(service_days_.size());
    for (size_t i = 0; i < service_days_.size(); i += format::kDayNameWidth) {
      const std::string_view name =
          service_days_.substr(i, format::kDayNameWidth);
      const int day = format::day_index(name);
      if (day < 0) {
        append_warning(entry.warnings, "frequency day", name);
        entry.days += "??";
      } else {
        entry.days += format::kDayNames[(day + shift) % format::kDaysInWeek];
      }
    }
  }

  std::string_view service_days_;
  std::array<Entry, kShifts> entries_;
};

}  // namespace

const std::array<char, 256> TrainSchedule::kCharacters = every_character();

StopTexts TrainSchedule::texts(size_t i) const {
  StopTexts texts;
  const char* text = line(i);
  texts.code = code(i);
  texts.name = station_name(i);
  texts.time_zone = time_zone(i);
  texts.arrive_day = {text + kArriveDayColumn, 1};
  texts.arrive_time = arrive_time(i);
  texts.depart_day = {text + kDepartDayColumn, 1};
  texts.depart_time = depart_time(i);
  texts.kind = kind(i);
  if (!service_days.empty()) {
    if (text[kArriveDayColumn] != '*') {
      texts.arrive_days = day_text(text[kArriveDayColumn]);
    }
    if (text[kDepartDayColumn] != '*') {
      texts.depart_days = day_text(text[kDepartDayColumn]);
    }
  }
  return texts;
}

unsigned TrainSchedule::stop_kinds() const {
  unsigned kinds = 0;
  for (const StopRecord& stop : stops_) {
    kinds |= 1u << static_cast<unsigned>(stop.kind);
  }
  return kinds & ~1u;
}

namespace {

// What reading the stop lines carries from one line to the next.
struct Carried {
  uint32_t zone = 0;  // the zone of the last stop: offset and length
  uint8_t zone_length = 0;
};

// The record of the stop line `line` at `offset` in the text, its zone
// carried from the stop before when the line ends before it.
StopRecord stop_record(std::string_view line, size_t offset, Carried& carried) {
  StopRecord stop{};
  stop.line = static_cast<uint32_t>(offset);
  stop.line_length = static_cast<uint32_t>(line.size());
  if (line.size() <= kZoneColumn) {
    stop.zone = carried.zone;
    stop.zone_length = carried.zone_length;
  } else {
    size_t length = std::min(line.size() - kZoneColumn, format::kZoneWidth);
    if (length == format::kZoneWidth && line[kZoneColumn + 2] == ' ') {
      length = 2;
    }
    stop.zone = stop.line + static_cast<uint32_t>(kZoneColumn);
    stop.zone_length = static_cast<uint8_t>(length);
  }
  carried.zone = stop.zone;
  carried.zone_length = stop.zone_length;
  return stop;
}

}  // namespace

// Fills a TrainSchedule from the text it holds, line by line, telling the
// sink what it finds.
class ScheduleReader {
 public:
  ScheduleReader(FileText text, const StationDirectory& stations,
                 ScheduleSink& sink, TrainSchedule& train)
      : train_(train),
        stations_(stations),
        sink_(sink),
        events_(sink.line_events()),
        kinds_(sink.reads_stop_kinds()),
        text_((train.text_ = std::move(text)).view()),
        shifted_(train.service_days) {
    train.stations_ = &stations;
  }

  /// Reads the whole text, or up to the fault at which the sink stops it.
  void read();

 private:
  // The stops made so far and how many of them the sink was told of.
  struct Made {
    StopRecord* stops;
    size_t count = 0;
    size_t told = 0;
  };

  // The heading, name and note lines; false when the sink stopped at a
  // fault. `line` is then the first stop line, if `have_line`.
  bool read_head(LineReader& reader, std::string_view& line, bool& have_line);
  // The stop lines, from `line` on; false when the sink stopped at a
  // fault. What one line carries to the next is held in locals here, not
  // in members: a stop record's byte-sized field may alias any other
  // memory, so members would be read again after every stop stored. The
  // loop is made once for each way the sink is told of lines (not at all,
  // each line, or quiet stops in runs), each without the tests of the
  // others.
  bool read_stops(const LineReader& reader, std::string_view line,
                  bool have_line);
  template <bool kLines, bool kRuns>
  bool read_stop_lines(LineReader reader, std::string_view line);
  // One stop line that is not empty, at `offset` in the text; false when
  // the sink stopped at a fault.
  template <bool kLines, bool kRuns>
  bool read_stop_line(std::string_view line, size_t offset, size_t line_number,
                      bool has_days, Carried& carried, Made& made);
  // Tells the sink of the quiet stops made since the last told.
  void tell_quiet(Made& made) {
    if (made.count == made.told) return;
    sink_.quiet_stops(train_, made.count);
    made.told = made.count;
  }
  // The warnings of shifting the service days to the day columns of
  // `line`, each or null. REQUIRES: the train has service days, and the
  // line's day columns are digits or "*".
  void find_day_warnings(std::string_view line,
                         const std::string* (&warnings)[2]);
  // The service days, from the first stop line.
  void read_service_days(std::string_view line, size_t line_number);
  void set_day_texts();

  TrainSchedule& train_;
  const StationDirectory& stations_;
  ScheduleSink& sink_;
  const LineEvents events_;
  const bool kinds_;
  std::string_view text_;
  ShiftedDays shifted_;
};

bool ScheduleReader::read_head(LineReader& reader, std::string_view& line,
                               bool& have_line) {
  while ((have_line = reader.next(line)) && line.empty()) {
  }
  if (!have_line) return true;
  const bool lines = events_ != LineEvents::kNone;
  if (line.size() < format::kNumberColumn) {
    if (!sink_.fault(ReadFault::kShortHeading, reader.line_number())) {
      return false;
    }
  } else {
    const std::string_view number = line.substr(format::kNumberColumn);
    train_.number.assign(number.substr(0, number.find('.')));
  }
  if (lines) sink_.heading_line(line, reader.line_number(), train_);
  if (reader.next(line)) {
    train_.name = train_name(line);
    if (lines) sink_.name_line(line, reader.line_number());
  }
  while ((have_line = reader.next(line)) && !line.empty() && line[0] == '*') {
  }
  return true;
}

void ScheduleReader::read_service_days(std::string_view line,
                                       size_t line_number) {
  format::read_service_days(train_.service_days, line);
  shifted_ = ShiftedDays(train_.service_days);
  if (events_ != LineEvents::kNone) {
    sink_.first_stop_line(line, line_number, train_);
  }
}

bool ScheduleReader::read_stops(const LineReader& reader, std::string_view line,
                                bool have_line) {
  if (!have_line) return true;
  read_service_days(line, reader.line_number());
  switch (events_) {
    case LineEvents::kNone:
      return read_stop_lines<false, false>(reader, line);
    case LineEvents::kEveryLine:
      return read_stop_lines<true, false>(reader, line);
    case LineEvents::kQuietInRuns:
      break;
  }
  return read_stop_lines<true, true>(reader, line);
}

template <bool kLines, bool kRuns>
bool ScheduleReader::read_stop_lines(LineReader reader, std::string_view line) {
  const bool has_days = !train_.service_days.empty();
  // The stops are written in place into the room read() made, and the list
  // is given its length once, when the stop lines end: a sink's threads may
  // read the stops made while more are written (see
  // ScheduleSink::quiet_stops), and the list's own fields are then not
  // written under them at every stop. The room not filled is never touched
  // (the list's allocator makes no value of it).
  auto& stops = train_.stops_;
  stops.resize(stops.capacity());
  Made made{stops.data()};
  struct LengthAtEnd {
    decltype(stops)& list;
    const size_t& count;
    ~LengthAtEnd() { list.resize(count); }
  } length_at_end{stops, made.count};
  bool go_on = true;
  Carried carried;
  for (bool have_line = true; have_line; have_line = reader.next(line)) {
    if (line.empty()) continue;
    if (!read_stop_line<kLines, kRuns>(line, reader.offset(line),
                                       reader.line_number(), has_days, carried,
                                       made)) {
      go_on = false;
      break;
    }
  }
  if (kRuns) tell_quiet(made);
  return go_on;
}

template <bool kLines, bool kRuns>
[[gnu::always_inline]] inline bool ScheduleReader::read_stop_line(
    std::string_view line, size_t offset, size_t line_number, bool has_days,
    Carried& carried, Made& made) {
  if (line.size() < format::kMinStopLineLength) {
    if (kRuns) tell_quiet(made);
    if (kLines) sink_.stop_line(line, line_number, train_);
    return sink_.fault(ReadFault::kShortStopLine, line_number);
  }
  const bool days_ok = is_day_column(line[kArriveDayColumn]) &&
                       is_day_column(line[kDepartDayColumn]);
  StopRecord stop = stop_record(line, offset, carried);
  if (kinds_ && line.size() > format::kKindColumn &&
      line[format::kKindColumn] != ' ') {
    stop.kind = format::stop_kind(line);
  }
  const std::string_view code =
      line.substr(format::kCodeColumn, format::kCodeWidth);
  stop.station = stations_.find(code);
  const std::string* day_warnings[2] = {nullptr, nullptr};
  if (has_days && days_ok) find_day_warnings(line, day_warnings);
  // A stop line that gives no event of its own is quiet: told in a run.
  const bool alone = !kRuns || (has_days && !days_ok) ||
                     stop.station == kUnknownStation ||
                     day_warnings[0] != nullptr || day_warnings[1] != nullptr;
  if (alone && kRuns) tell_quiet(made);
  if (alone && kLines) sink_.stop_line(line, line_number, train_);
  if (has_days && !days_ok &&
      !sink_.fault(ReadFault::kBadDayColumn, line_number)) {
    return false;
  }
  made.stops[made.count++] = stop;
  if (stop.station == kUnknownStation) {
    sink_.unknown_station(code, line_number);
  }
  for (const std::string* warnings : day_warnings) {
    if (warnings != nullptr) sink_.day_warnings(*warnings);
  }
  if (!alone) {
    if (made.count - made.told == kQuietRun) tell_quiet(made);
  } else if (kLines) {
    sink_.stop_made(train_, made.count - 1, line_number);
    made.told = made.count;
  }
  return true;
}

void ScheduleReader::find_day_warnings(std::string_view line,
                                       const std::string* (&warnings)[2]) {
  for (const size_t i : {0, 1}) {
    const char day = line[i == 0 ? kArriveDayColumn : kDepartDayColumn];
    if (day == '*') continue;
    const std::string& shift_warnings = shifted_.use(day);
    if (!shift_warnings.empty()) warnings[i] = &shift_warnings;
  }
}

void ScheduleReader::read() {
  // One allocation holds every stop the text can hold (a stop line takes
  // at least 20 bytes and a line end), made before the first stop line is
  // read: the stops never move while the read goes on (see
  // ScheduleSink::quiet_stops). The part of it that is never filled is
  // never touched.
  train_.stops_.reserve(text_.size() / (format::kMinStopLineLength + 1) + 1);
  LineReader reader(text_, byte_order_mark_length(text_));
  std::string_view line;
  bool have_line = false;
  if (!read_head(reader, line, have_line)) return;
  if (!read_stops(reader, line, have_line)) return;
  if (train_.stops_.size() < 2 && !sink_.fault(ReadFault::kTooFewStops, 0)) {
    return;
  }
  set_day_texts();
}

void ScheduleReader::set_day_texts() {
  for (int c = 0; c < 256; ++c) train_.day_ids_[c] = static_cast<uint16_t>(c);
  if (train_.service_days.empty()) return;
  // The texts a day column can give; equal texts get the same id, the
  // position of the first column in this order that gives it.
  static constexpr std::string_view kColumns = "*0123456789";
  for (char digit = '0'; digit <= '9'; ++digit) {
    train_.shifted_[digit - '0'] = shifted_.days(digit);
  }
  for (size_t i = 0; i < kColumns.size(); ++i) {
    const std::string_view text = train_.day_text(kColumns[i]);
    size_t first = 0;
    while (train_.day_text(kColumns[first]) != text) ++first;
    train_.day_ids_[static_cast<unsigned char>(kColumns[i])] =
        static_cast<uint16_t>(256 + first);
  }
}

void read_schedule_text(FileText text, const StationDirectory& stations,
                        ScheduleSink& sink, TrainSchedule* train) {
  *train = TrainSchedule();
  if (!sink.file_text(text.view())) {
    sink.end_of_read();
    return;
  }
  try {
    ScheduleReader(std::move(text), stations, sink, *train).read();
  } catch (...) {
    // The sink may still be at work on the train (see end_of_read).
    sink.end_of_read();
    throw;
  }
  sink.end_of_read();
}

}  // namespace railgrid
