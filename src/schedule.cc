#include "schedule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "report.h"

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }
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
  explicit LineReader(std::string_view text) : text_(text) {}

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
  size_t pos_ = 0;
  size_t line_number_ = 0;
};

[[noreturn]] void malformed(const std::string& file_name,
                            const LineReader& reader, std::string_view reason) {
  std::string where = file_name;
  where += ": line ";
  where += std::to_string(reader.line_number());
  where += ": ";
  where += reason;
  fatal_exit("Error reading", where);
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

  /// Shifts to the day column `day` (a digit), writing the shift's warnings.
  void use(char day) { write_warnings(entry(day).warnings); }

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

// Fills a TrainSchedule from the text it holds.
class ScheduleReader {
 public:
  /// Hands `train` the text `text` of `size` bytes, allocated with malloc.
  static void adopt(TrainSchedule& train, char* text, size_t size) {
    train.text_.reset(text);
    train.text_size_ = size;
  }

  /// Parses the text `train` holds, as read_schedule describes.
  static void parse(TrainSchedule& train, const std::string& file_name);

 private:
  static void set_day_texts(TrainSchedule& train, ShiftedDays& shifted);
};

void ScheduleReader::parse(TrainSchedule& train, const std::string& file_name) {
  const std::string_view text(train.text_.get(), train.text_size_);
  // One allocation holds every stop: a stop line takes at least 20 bytes
  // and a line end. The part of it that is never filled is never touched.
  std::vector<StopRecord>& stops = train.stops_;
  stops.reserve(text.size() / (kMinStopLineLength + 1) + 1);
  LineReader reader(text);
  std::string_view line;

  bool have_line;
  while ((have_line = reader.next(line)) && line.empty()) {
  }
  if (have_line) {
    if (line.size() < kHeadingNumberColumn) {
      malformed(file_name, reader, "heading line shorter than 21 characters");
    }
    std::string_view number = line.substr(kHeadingNumberColumn);
    train.number.assign(number.substr(0, number.find('.')));

    if (reader.next(line)) train.name = train_name(line);

    while ((have_line = reader.next(line)) && !line.empty() && line[0] == '*') {
    }
  }

  uint32_t carried_zone = 0;
  uint8_t carried_zone_length = 0;
  bool first_stop_line = true;
  ShiftedDays shifted(train.service_days);
  bool has_days = false;
  for (; have_line; have_line = reader.next(line)) {
    if (first_stop_line) {
      read_service_days(train.service_days, line);
      has_days = !train.service_days.empty();
      shifted = ShiftedDays(train.service_days);
      first_stop_line = false;
    }
    if (line.empty()) continue;
    if (line.size() < kMinStopLineLength) {
      malformed(file_name, reader, "stop line shorter than 20 characters");
    }
    if (has_days && !(is_day_column(line[7]) && is_day_column(line[16]))) {
      malformed(file_name, reader,
                "day column 7 or 16 is neither a digit nor \"*\"");
    }
    StopRecord& stop = stops.emplace_back();
    stop.line = static_cast<uint32_t>(reader.offset(line));
    stop.line_length = static_cast<uint32_t>(line.size());
    stop.station = find_station(line.substr(2, 3));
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
    if (has_days) {
      if (line[7] != '*') shifted.use(line[7]);
      if (line[16] != '*') shifted.use(line[16]);
    }
  }

  if (stops.size() < 2) fatal_exit("Error reading", file_name);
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

TrainSchedule parse_schedule(std::string_view text,
                             const std::string& file_name) {
  TrainSchedule train;
  if (text.size() > kMaxScheduleSize) fatal_exit("Error reading", file_name);
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) fatal_exit("Error reading", file_name);
  std::memcpy(copy, text.data(), text.size());
  ScheduleReader::adopt(train, copy, text.size());
  ScheduleReader::parse(train, file_name);
  return train;
}

TrainSchedule read_schedule(const std::string& file_name) {
  if (file_name.empty()) return {};
  const int file = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) fatal_exit("Can't open", file_name);

  // One read of a regular file into a buffer one byte larger than its size,
  // so that the next read meets the end without growing it; whatever
  // follows (a file that grows, or one that has no size, such as a pipe)
  // doubles the buffer.
  size_t capacity = size_t{1} << 16;
  struct stat status;
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    capacity = static_cast<size_t>(status.st_size) + 1;
  }
  char* text = nullptr;
  size_t size = 0;
  bool clean = capacity <= kMaxScheduleSize + 1;
  if (clean) text = static_cast<char*>(std::malloc(capacity));
  clean = clean && text != nullptr;
  while (clean) {
    if (size == capacity) {
      capacity = std::min(2 * capacity, kMaxScheduleSize + 1);
      char* grown = size == capacity
                        ? nullptr
                        : static_cast<char*>(std::realloc(text, capacity));
      if (grown == nullptr) {
        clean = false;
        break;
      }
      text = grown;
    }
    const ssize_t got = ::read(file, text + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      clean = got == 0;
      break;
    }
    size += static_cast<size_t>(got);
  }
  ::close(file);
  if (!clean) {
    std::free(text);
    fatal_exit("Error reading", file_name);
  }
  TrainSchedule train;
  ScheduleReader::adopt(train, text, size);
  ScheduleReader::parse(train, file_name);
  return train;
}

}  // namespace railgrid
