#include "schedule.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "driver.h"
#include "station_table.h"

namespace railgrid {

namespace {

// The week from Sunday; shifting wraps round it.
const std::string_view day_names[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
constexpr int kDaysInWeek = 7;

constexpr size_t kHeadingNumberColumn = 21;
constexpr size_t kMinStopLineLength = 20;
constexpr size_t kZoneColumn = 37;
constexpr size_t kServiceDaysMinLength = 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++line_number_;
    return true;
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

void append_warning(std::string& warnings, std::string_view what,
                    std::string_view text) {
  warnings += "Warning:  unrecognized ";
  warnings += what;
  warnings += " \"";
  warnings += text;
  warnings += "\"\n";
}

void write_warnings(std::string_view warnings) {
  if (warnings.empty()) return;
  std::cerr.write(warnings.data(),
                  static_cast<std::streamsize>(warnings.size()));
}

std::string train_name(std::string_view line) {
  size_t end = line.find("(PDF");
  if (end == std::string_view::npos) end = line.size();
  if (end == 0) return {};
  size_t last = line.find_last_not_of(" \t", end - 1);
  if (last == std::string_view::npos || last < 2) return {};
  return std::string(line.substr(2, last - 1));
}

bool is_day_column(char c) { return c == '*' || is_digit(c); }

// Orders an entry before a key in byte order. Every code has three letters,
// so a three-character key is compared inline.
bool code_before(const StationEntry& entry, std::string_view key) {
  if (key.size() != 3) return entry.code < key;
  for (size_t i = 0; i < 3; ++i) {
    auto a = static_cast<unsigned char>(entry.code[i]);
    auto b = static_cast<unsigned char>(key[i]);
    if (a != b) return a < b;
  }
  return false;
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

int day_shift(std::string_view day) {
  return (day.size() == 1 && is_digit(day[0])) ? day[0] - '0' - 1 : -1;
}

void append_shifted_days(std::string& out, std::string_view service_days,
                         int shift, std::string& warnings) {
  out.reserve(out.size() + service_days.size());
  for (size_t i = 0; i < service_days.size(); i += 2) {
    append_shifted_day(out, service_days.substr(i, 2), shift, warnings);
  }
}

const StationEntry* find_station(std::string_view code) {
  // A schedule names the same few stations again and again: the entries
  // found last are remembered by a hash of their code, so most lookups need
  // no search. Only found entries are remembered.
  static const StationEntry* recent[256] = {};
  size_t slot = 0;
  for (char c : code) slot = slot * 31 + static_cast<unsigned char>(c);
  slot &= 255;
  if (recent[slot] != nullptr && recent[slot]->code == code) {
    return recent[slot];
  }
  const StationEntry* end = station_table + station_count;
  const StationEntry* found =
      std::lower_bound(station_table, end, code, code_before);
  if (found == end || found->code != code) return nullptr;
  recent[slot] = found;
  return found;
}

}  // namespace

void lookup_station_name(std::string_view& name, std::string_view code) {
  if (const StationEntry* entry = find_station(code)) {
    name = entry->name;
    return;
  }
  name = {};
  std::string warning;
  append_warning(warning, "station code", code);
  write_warnings(warning);
}

void cut_time_field(std::string_view& time, std::string_view line,
                    size_t column) {
  if (!time.empty() && time[0] == '*') {
    time = "*";
    return;
  }
  size_t end = line.find(' ', column);
  if (end == std::string_view::npos) end = line.size();
  time = line.substr(column, end - column);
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

ShiftedDays::ShiftedDays(std::string_view service_days)
    : service_days_(service_days) {}

std::string_view ShiftedDays::shifted(std::string_view day) {
  int shift = day_shift(day);
  if (shift < 0) shift = 0;
  Entry& entry = entries_[shift];
  if (!entry.done) {
    if (shift == 0) {
      entry.days = service_days_;
    } else {
      append_shifted_days(entry.days, service_days_, shift, entry.warnings);
    }
    entry.done = true;
  }
  write_warnings(entry.warnings);
  return entry.days;
}

StopRecord parse_stop_line(std::string_view line,
                           std::string_view carried_time_zone,
                           ShiftedDays* shifted_days) {
  StopRecord stop;
  stop.code = line.substr(2, 3);
  stop.arrive_day = line.substr(7, 1);
  stop.arrive_time = line.substr(10, 1);
  stop.depart_day = line.substr(16, 1);
  stop.depart_time = line.substr(19, 1);
  lookup_station_name(stop.name, stop.code);
  cut_time_field(stop.arrive_time, line, 10);
  cut_time_field(stop.depart_time, line, 19);
  if (line.size() <= kZoneColumn) {
    stop.time_zone = carried_time_zone;
  } else {
    stop.time_zone = line.substr(kZoneColumn, 3);
    if (stop.time_zone.size() == 3 && stop.time_zone[2] == ' ') {
      stop.time_zone.remove_suffix(1);
    }
  }
  if (shifted_days != nullptr) {
    if (stop.arrive_day != "*") {
      stop.arrive_days = shifted_days->shifted(stop.arrive_day);
    }
    if (stop.depart_day != "*") {
      stop.depart_days = shifted_days->shifted(stop.depart_day);
    }
  }
  return stop;
}

std::string shift_day_name(std::string_view abbreviation, int shift) {
  std::string day, warnings;
  append_shifted_day(day, abbreviation, shift, warnings);
  write_warnings(warnings);
  return day;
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

struct ScheduleStorage {
  std::string text;
  std::optional<ShiftedDays> shifted_days;
};

namespace {

// Parses `storage->text` into a schedule whose stops view that storage.
TrainSchedule parse_stored(std::shared_ptr<ScheduleStorage> storage,
                           const std::string& file_name) {
  const std::string_view text = storage->text;
  TrainSchedule train;
  // One allocation holds every stop: a stop line takes at least 20 bytes
  // and a line end. The part of it that is never filled is never touched.
  train.stops.reserve(text.size() / 21 + 1);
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

  std::string_view carried_time_zone;
  bool first_stop_line = true;
  ShiftedDays* shifted_days = nullptr;
  for (; have_line; have_line = reader.next(line)) {
    if (first_stop_line) {
      read_service_days(train.service_days, line);
      if (!train.service_days.empty()) {
        shifted_days = &storage->shifted_days.emplace(train.service_days);
      }
      first_stop_line = false;
    }
    if (line.empty()) continue;
    if (line.size() < kMinStopLineLength) {
      malformed(file_name, reader, "stop line shorter than 20 characters");
    }
    if (shifted_days != nullptr &&
        !(is_day_column(line[7]) && is_day_column(line[16]))) {
      malformed(file_name, reader,
                "day column 7 or 16 is neither a digit nor \"*\"");
    }
    train.stops.push_back(
        parse_stop_line(line, carried_time_zone, shifted_days));
    carried_time_zone = train.stops.back().time_zone;
  }

  if (train.stops.size() < 2) fatal_exit("Error reading", file_name);
  train.storage = std::move(storage);
  return train;
}

}  // namespace

TrainSchedule parse_schedule(std::string_view text,
                             const std::string& file_name) {
  auto storage = std::make_shared<ScheduleStorage>();
  storage->text = text;
  return parse_stored(std::move(storage), file_name);
}

TrainSchedule read_schedule(const std::string& file_name) {
  if (file_name.empty()) return {};
  std::FILE* file = std::fopen(file_name.c_str(), "rb");
  if (file == nullptr) fatal_exit("Can't open", file_name);

  // One read of a regular file into a buffer of its size; whatever follows
  // (a file that grows, or one that has no size, such as a pipe) is read in
  // chunks.
  auto storage = std::make_shared<ScheduleStorage>();
  std::string& text = storage->text;
  std::error_code error;
  if (std::filesystem::is_regular_file(file_name, error)) {
    auto size = std::filesystem::file_size(file_name, error);
    if (!error) text.resize(size);
  }
  size_t filled = std::fread(text.data(), 1, text.size(), file);
  text.resize(filled);
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, got);
  }
  bool clean = std::feof(file) && !std::ferror(file);
  std::fclose(file);
  if (!clean) fatal_exit("Error reading", file_name);
  return parse_stored(std::move(storage), file_name);
}

}  // namespace railgrid
