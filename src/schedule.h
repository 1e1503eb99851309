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
#include <type_traits>
#include <utility>
#include <vector>

#include "file_text.h"
#include "report.h"
#include "schedule_format.h"
#include "stations.h"

namespace railgrid {

/// The largest schedule text a train can hold: stop records address it with
/// 32-bit offsets. A larger file ends the run with "Error reading".
constexpr size_t kMaxScheduleSize = UINT32_MAX;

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
  /// A value made with no arguments is left as default-initialised (of a
  /// plain record: unwritten), so that room is not touched when a list is
  /// lengthened to hold what will be written into it.
  template <typename U>
  void construct(U* place) noexcept(
      std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
  bool operator==(const LargeAllocator&) const = default;
};

/// True when the three-character codes `a` and `b` are equal.
inline bool same_code(std::string_view a, std::string_view b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

/// One stop, as where its texts lie in the train's text.
struct StopRecord {
  uint32_t line;          // offset of the stop line
  uint32_t line_length;   // its length, without the line end
  uint32_t zone;          // offset of the stop's time-zone text: in its own
                          // line, or in the earlier line it was carried from
  uint16_t station;       // station in the directory, or kUnknownStation
  uint8_t zone_length;    // 0 to 3
  format::StopKind kind;  // the stop-kind mark, where the read takes marks
};
// The mark takes the record's spare byte: a train's stops take no more room.
static_assert(sizeof(StopRecord) == 16);

/// The texts of one stop, as the schedule gives them. They view the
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
  format::StopKind kind = format::StopKind::kOrdinary;  // column 24's mark
};

/// One train. The default (empty) value stands for a missing right train.
/// Move-only: it owns its text, which may be large. A train read against a
/// StationDirectory asks it for station names: the directory must outlive
/// the train.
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
    return {line(i) + format::kCodeColumn, format::kCodeWidth};
  }
  /// The station name of stop `i`, empty when the directory lacks its code.
  std::string_view station_name(size_t i) const {
    return stations_->name(stops_[i].station);
  }
  /// True when no station name of the train's directory holds a character
  /// the page escapes.
  bool station_names_plain() const {
    return stations_ == nullptr || stations_->names_plain();
  }
  std::string_view time_zone(size_t i) const {
    return {text_.data() + stops_[i].zone, stops_[i].zone_length};
  }
  /// The day columns of stop `i`: a day number, "*", or (in a train without
  /// service days) any character.
  char arrive_day(size_t i) const { return line(i)[format::kArriveDayColumn]; }
  char depart_day(size_t i) const { return line(i)[format::kDepartDayColumn]; }
  std::string_view arrive_time(size_t i) const {
    return time_field(i, format::kArriveTimeColumn);
  }
  std::string_view depart_time(size_t i) const {
    return time_field(i, format::kDepartTimeColumn);
  }
  /// The stop-kind mark of stop `i` (kOrdinary where the read took none).
  format::StopKind kind(size_t i) const { return stops_[i].kind; }
  /// The kinds the train's stops are of, other than kOrdinary: bit k set
  /// for a stop of the kind of value k.
  unsigned stop_kinds() const;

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
    return {line(0), text_.size() - stops_[0].line};
  }

  /// The whole line of stop `i`, without its line end.
  std::string_view line_text(size_t i) const {
    return {line(i), stops_[i].line_length};
  }

  /// All the texts of stop `i`.
  StopTexts texts(size_t i) const;

 private:
  friend class ScheduleReader;

  const char* line(size_t i) const { return text_.data() + stops_[i].line; }
  // Only digits shift: a train with service days holds no other day
  // columns but "*".
  bool day_is_shifted(char day) const {
    return !service_days.empty() && day >= '0' && day <= '9';
  }
  // From `column` up to the first space, the end of the line or a
  // departure time's mark; "*" when the column holds "*".
  std::string_view time_field(size_t i, size_t column) const {
    const char* text = line(i);
    const size_t length = stops_[i].kind != format::StopKind::kOrdinary &&
                                  column == format::kDepartTimeColumn
                              ? format::kKindColumn
                              : stops_[i].line_length;
    if (text[column] == '*') return {text + column, 1};
    // Times are short: a plain loop beats a library search here.
    size_t end = column;
    while (end < length && text[end] != ' ') ++end;
    return {text + column, end - column};
  }

  static const std::array<char, 256> kCharacters;  // every byte, in order

  FileText text_;
  const StationDirectory* stations_ = nullptr;
  std::vector<StopRecord, LargeAllocator<StopRecord>> stops_;
  // The service days shifted to the day numbers "0" to "9" (day_text of a
  // digit); used only when the train has service days.
  std::array<std::string, 10> shifted_;
  std::array<uint16_t, 256> day_ids_ = {};
};

/// True when stop `i` of `a` and stop `j` of `b` have the same station
/// code. A code the directory has is told by its station alone, without a
/// look at the text. REQUIRES: both trains were read against directories
/// of the same stations (one run's).
inline bool same_stop_code(const TrainSchedule& a, size_t i,
                           const TrainSchedule& b, size_t j) {
  const uint16_t station = a.stop(i).station;
  if (station != kUnknownStation) return station == b.stop(j).station;
  return b.stop(j).station == kUnknownStation &&
         same_code(a.code(i), b.code(j));
}

/// The most quiet stops told at once (see ScheduleSink::quiet_stops).
constexpr size_t kQuietRun = 4096;

/// What the reader meets that a page run ends on.
enum class ReadFault {
  kShortHeading,   // a heading line too short to hold the number
  kShortStopLine,  // a stop line that does not reach its last field
  kBadDayColumn,   // with service days, a day column neither digit nor "*"
  kTooFewStops,    // fewer than two stops in the file
};

/// What a sink is told of the lines it reads, beyond the faults and
/// warnings.
enum class LineEvents : uint8_t {
  kNone,         // nothing more
  kEveryLine,    // every line and every stop, each by its own event
  kQuietInRuns,  // the same, but the quiet stops in runs (quiet_stops)
};

/// Where the reader reports what it finds, in the order of the file, every
/// event on the thread that reads (the one in read_schedule_text). The
/// page run's sink ends the run at the first fault and keeps the warnings;
/// the check's sink collects what its rules find in every line.
class ScheduleSink {
 public:
  virtual ~ScheduleSink() = default;

  /// The whole text of the file, before any line is read (a byte-order
  /// mark included). The reader reads no line when this returns false:
  /// the train is then left without stops and no fault is told.
  virtual bool file_text(std::string_view /*text*/) { return true; }

  /// A fault at `line_number` (0 for the whole file). The reader stops
  /// when this returns false; otherwise it goes on: past a short stop line
  /// without a stop made of it, past a bad day column with the stop made.
  virtual bool fault(ReadFault fault, size_t line_number) = 0;
  /// A stop whose code the directory lacks.
  virtual void unknown_station(std::string_view code, size_t line_number) = 0;
  /// The warning lines (for unknown service-day names) of shifting the
  /// service days to one day column of a stop: once for each day column.
  virtual void day_warnings(std::string_view warnings) = 0;

  /// True when the read takes each stop's kind from its mark (see
  /// format::kKindColumn); otherwise every stop is ordinary and its
  /// departure time is read up to a blank, as a lenient page run reads it.
  /// Asked once a file, after file_text.
  virtual bool reads_stop_kinds() const { return true; }

  /// What the sink is told of the lines below; asked once a file, after
  /// file_text.
  virtual LineEvents line_events() const { return LineEvents::kNone; }
  /// The heading line, after the train's number is read from it.
  virtual void heading_line(std::string_view /*line*/, size_t /*line_number*/,
                            const TrainSchedule& /*train*/) {}
  /// The name line.
  virtual void name_line(std::string_view /*line*/, size_t /*line_number*/) {}
  /// The first stop line, after the service days are read from it (it is
  /// also given to stop_line).
  virtual void first_stop_line(std::string_view /*line*/,
                               size_t /*line_number*/,
                               const TrainSchedule& /*train*/) {}
  /// A line among the stop lines that is not empty, before a stop is made
  /// of it.
  virtual void stop_line(std::string_view /*line*/, size_t /*line_number*/,
                         const TrainSchedule& /*train*/) {}
  /// Stop `stop` of `train`, made of the line `line_number`.
  virtual void stop_made(const TrainSchedule& /*train*/, size_t /*stop*/,
                         size_t /*line_number*/) {}

  /// With LineEvents::kQuietInRuns, a quiet stop line (one made into a
  /// stop whose station the directory has, with day columns the train
  /// takes and no day warning) is told neither by stop_line nor by
  /// stop_made, but here: the stops after the last one told (by stop_made
  /// or here) up to `end` are made, each of a quiet line. Told before the
  /// next other event among the stop lines, when kQuietRun of them are
  /// untold, and at the end of the stop lines.
  ///
  /// What a sink may rely on, to hand the stop lines to threads of its
  /// own: the record of every stop told (by stop_made or here) is final,
  /// and the records and the train's text, which the events' lines and
  /// codes view, stay where they are until end_of_read (the reader makes
  /// room for every stop the text can hold before it reads a stop line, and
  /// never moves them). Other threads may read the stops told (stop(),
  /// line_text(), code(), time_zone(), the days and times) while the
  /// reader writes the stops after them; nothing else of the train (not
  /// its stop_count()) before end_of_read.
  virtual void quiet_stops(const TrainSchedule& /*train*/, size_t /*end*/) {}

  /// The read is over: told once, after every other event, however the
  /// read ended (also by an exception). The read changes the train no more;
  /// it may be moved once this returns, so a sink's threads are done with
  /// it by then.
  virtual void end_of_read() {}
};

/// Reads the schedule file text `text` into `train`, its stations found in
/// `stations`, telling `sink` what it finds. `train` keeps `text`. When
/// the sink stops the reader at a fault, `train` holds what was read.
void read_schedule_text(FileText text, const StationDirectory& stations,
                        ScheduleSink& sink, TrainSchedule* train);

}  // namespace railgrid

#endif  // RAILGRID_SCHEDULE_H_
