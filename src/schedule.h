// Schedule input: one train read from its fixed-column schedule file, with
// station names from the run's station directory and service days shifted to
// the day of each stop.
//
// A train keeps its file's text, read once, and one small record per stop
// that says where the stop's texts lie in it. Every text of a stop is a view
// worked out from that record when it is asked for.

#ifndef RAILGRID_SCHEDULE_H_
#define RAILGRID_SCHEDULE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "stations.h"

namespace railgrid {

/// The largest schedule text a train can hold: stop records address it with
/// 32-bit offsets. A larger file ends the run with "Error reading".
constexpr size_t kMaxScheduleSize = UINT32_MAX;

/// A buffer of `size` bytes for large data read from a file, to be freed
/// with std::free; nullptr when there is no memory for it.
void* allocate_large(size_t size);

/// Allocates through allocate_large, for the containers of a train.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  explicit LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) {
    void* buffer = allocate_large(n * sizeof(T));
    if (buffer == nullptr) throw std::bad_alloc();
    return static_cast<T*>(buffer);
  }
  void deallocate(T* buffer, size_t) { std::free(buffer); }
  bool operator==(const LargeAllocator&) const = default;
};

/// True when the three-character codes `a` and `b` are equal.
inline bool same_code(std::string_view a, std::string_view b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

/// One stop, as where its texts lie in the train's text.
struct StopRecord {
  uint32_t line;         // offset of the stop line
  uint32_t line_length;  // its length, without the line end
  uint32_t zone;         // offset of the stop's time-zone text: in its own
                         // line, or in the earlier line it was carried from
  uint16_t station;      // station in the directory, or kUnknownStation
  uint8_t zone_length;   // 0 to 3
};

/// The nine texts of one stop, as the schedule gives them. They view the
/// train's text, the station directory and the train's shifted service days:
/// valid while the TrainSchedule lives and is not moved.
struct StopTexts {
  std::string_view code;         // columns 2-4
  std::string_view name;         // from the station directory; empty if unknown
  std::string_view time_zone;    // columns 37-39, or carried from the last stop
  std::string_view arrive_day;   // column 7: a day number or "*"
  std::string_view arrive_time;  // from column 10: a 12-hour time or "*"
  std::string_view depart_day;   // column 16
  std::string_view depart_time;  // from column 19
  std::string_view arrive_days;  // service days shifted to the arrival's day
  std::string_view depart_days;  // service days shifted to the departure's day
};

/// One train. The default (empty) value stands for a missing right train.
/// Move-only: it owns its text, which may be large.
class TrainSchedule {
 public:
  TrainSchedule() = default;
  TrainSchedule(TrainSchedule&&) = default;
  TrainSchedule& operator=(TrainSchedule&&) = default;
  TrainSchedule(const TrainSchedule&) = delete;
  TrainSchedule& operator=(const TrainSchedule&) = delete;

  std::string number;        // heading line, from column 21 up to a "."
  std::string name;          // name line, from column 2 up to "(PDF"
  std::string service_days;  // last word of the first stop line, or empty

  size_t stop_count() const { return stops_.size(); }
  const StopRecord& stop(size_t i) const { return stops_[i]; }

  /// The station code of stop `i`: columns 2-4 of its line.
  std::string_view code(size_t i) const {
    return {text_.get() + stops_[i].line + 2, 3};
  }
  /// The station name of stop `i`, empty when the directory lacks its code.
  std::string_view station_name(size_t i) const {
    return station_name_of(stops_[i].station);
  }
  std::string_view time_zone(size_t i) const {
    return {text_.get() + stops_[i].zone, stops_[i].zone_length};
  }
  /// The day columns of stop `i`: a day number, "*", or (in a train without
  /// service days) any character.
  char arrive_day(size_t i) const { return text_[stops_[i].line + 7]; }
  char depart_day(size_t i) const { return text_[stops_[i].line + 16]; }
  std::string_view arrive_time(size_t i) const { return time_field(i, 10); }
  std::string_view depart_time(size_t i) const { return time_field(i, 19); }

  /// The text a day cell shows for the day column `day`: the service days
  /// shifted to that day, or the day column itself when the day is "*" or the
  /// train has no service days.
  std::string_view day_text(char day) const {
    const auto c = static_cast<unsigned char>(day);
    return day_is_shifted(day) ? std::string_view(shifted_[c - '0'])
                               : std::string_view(&kCharacters[c], 1);
  }
  /// Equal for two day columns exactly when their day_text is equal.
  uint16_t day_id(char day) const {
    return day_ids_[static_cast<unsigned char>(day)];
  }

  /// The text from the first stop line to the end of the file: every text
  /// of every stop lies in it, and so do the service days. Empty without
  /// stops.
  std::string_view stop_lines() const {
    if (stops_.empty()) return {};
    return {text_.get() + stops_[0].line, text_size_ - stops_[0].line};
  }

  /// All nine texts of stop `i`.
  StopTexts texts(size_t i) const;

 private:
  friend class ScheduleReader;

  // Only digits shift: a train with service days holds no other day
  // columns but "*".
  bool day_is_shifted(char day) const {
    return !service_days.empty() && day >= '0' && day <= '9';
  }
  // From `column` up to the first space or the end of the line; "*" when
  // the column holds "*".
  std::string_view time_field(size_t i, size_t column) const {
    const char* line = text_.get() + stops_[i].line;
    const size_t length = stops_[i].line_length;
    if (line[column] == '*') return {line + column, 1};
    // Times are short: a plain loop beats a library search here.
    size_t end = column;
    while (end < length && line[end] != ' ') ++end;
    return {line + column, end - column};
  }

  static const std::array<char, 256> kCharacters;  // every byte, in order

  struct FreeText {
    void operator()(char* text) const { std::free(text); }
  };
  std::unique_ptr<char[], FreeText> text_;
  size_t text_size_ = 0;
  std::vector<StopRecord, LargeAllocator<StopRecord>> stops_;
  // The service days shifted to the day numbers "0" to "9" (day_text of a
  // digit); used only when the train has service days.
  std::array<std::string, 10> shifted_;
  std::array<uint16_t, 256> day_ids_ = {};
};

/// One thing the check finds wrong in a schedule file.
struct Problem {
  size_t line = 0;        // counted from 1; 0 for the whole file
  size_t column = 0;      // counted from 0; kWholeLine for the whole line
  bool error = true;      // false for a warning
  bool ends_run = false;  // a page run on this file ends on it
  std::string what;       // what was found and what was expected
};

/// Problem::column of a problem that is the whole line.
constexpr size_t kWholeLine = SIZE_MAX;

/// A schedule as the check reads it: the train as far as it could be read,
/// the line of each of its stops, and every problem, in line order (whole-
/// line problems first on their line, whole-file problems last).
struct CheckedSchedule {
  TrainSchedule train;
  std::vector<size_t> stop_line_numbers;  // the line of stop i, from 1
  std::vector<Problem> problems;

  /// True when a page run would end on this file.
  bool ends_run() const;
};

/// Reads the schedule file `file_name` with the reader of read_schedule, but
/// collects every problem instead of ending the run, and writes nothing.
/// A file that cannot be opened or read gives one whole-file problem naming
/// the system's reason.
CheckedSchedule check_schedule(const std::string& file_name);

/// The same for the whole contents of a schedule file.
/// Helper useful for tests and fuzzing: no file is needed.
CheckedSchedule check_schedule_text(std::string_view text);

/// Empty when `time` is "*" or a 12-hour time (hour 1 to 12 without a
/// leading zero, two minute digits 00 to 59, then a capital A or P);
/// otherwise the rule it breaks, as the check words it after the quoted
/// time.
std::string_view twelve_hour_fault(std::string_view time);

/// Reads the schedule file `file_name`. An empty name gives the empty
/// TrainSchedule and touches no file. Ends the run through fatal_exit with
/// "Can't open" when the file does not open, and with "Error reading" when it
/// cannot be read, is malformed, is too large, or holds fewer than two stops.
/// Warnings for unknown station codes and day abbreviations go to standard
/// error as the lines are read.
TrainSchedule read_schedule(const std::string& file_name);

/// What a page run writes while it parses one schedule, kept to be written
/// later: the warning lines, and the "Error reading" message that ends the
/// run, if one does. Warnings stop being kept after kWarningLinesShown
/// lines and one more, as no run shows more of them.
struct KeptMessages {
  std::string warnings;      // whole lines, as write_warning_lines takes them
  size_t warning_lines = 0;  // lines in `warnings`
  bool ends = false;         // the schedule ends the run
  std::string end_name;      // what "Error reading" names then

  /// Writes the warnings, then ends the run if the schedule does, as the
  /// parse would have done.
  void replay() const;
};

/// Parses `text` as parse_schedule does, but writes nothing and ends
/// nothing: what it would write, and whether it would end the run, goes to
/// `kept`. The train is complete only when it would not end the run.
TrainSchedule parse_schedule_kept(std::string_view text,
                                  const std::string& file_name,
                                  KeptMessages& kept);

/// A large schedule file read and parsed ahead of its turn, so that two
/// files can be read and parsed at once, one of them on a thread of its
/// own. Reading ahead writes nothing and never ends the run: take() writes
/// what the parse found, in the run's order, and ends the run where it
/// would have; whatever was not read ahead is read by take() as
/// read_schedule does it. A run thus reads, reports and ends as it does
/// without it.
class ScheduleReadAhead {
 public:
  /// Files smaller than this are not worth a thread.
  static constexpr size_t kMinSize = size_t{1} << 20;

  /// Looks at `file_name` only: is it a regular file of kMinSize bytes or
  /// more?
  explicit ScheduleReadAhead(const std::string& file_name);
  ScheduleReadAhead(const ScheduleReadAhead&) = delete;
  ScheduleReadAhead& operator=(const ScheduleReadAhead&) = delete;

  /// True when read() would read the file.
  bool worth() const { return worth_; }
  /// Reads and parses the file when it is worth it and still a regular
  /// file, keeping every message. Writes nothing, and may run on any one
  /// thread.
  void read();
  /// The train, as read_schedule gives it, with its messages: the one
  /// read() parsed, or one read now. REQUIRES: read() is not running.
  TrainSchedule take();

 private:
  std::string file_name_;
  bool worth_ = false;
  bool read_ = false;  // train_ and kept_ hold what read() found
  TrainSchedule train_;
  KeptMessages kept_;
};

/// Parses the whole contents of a schedule file; `file_name` only names the
/// file in messages. Ends the run as read_schedule does. The schedule keeps
/// its own copy of `text`.
/// Helper useful for tests and fuzzing: no file is needed.
TrainSchedule parse_schedule(std::string_view text,
                             const std::string& file_name);

/// Sets `service_days` to the last word of `line` (spaces and tabs separate
/// words) when the line has 40 characters or more; otherwise leaves it.
void read_service_days(std::string& service_days, std::string_view line);

/// The service days shifted forward by `day` - 1 days, two characters a
/// piece. Day numbers 0 and 1 return them unchanged.
std::string shift_service_days(std::string_view service_days,
                               std::string_view day);

}  // namespace railgrid

#endif  // RAILGRID_SCHEDULE_H_
