// Schedule input: one train read from its fixed-column schedule file, with
// station names from the built-in directory and service days shifted to the
// day of each stop.

#ifndef RAILGRID_SCHEDULE_H_
#define RAILGRID_SCHEDULE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace railgrid {

/// One stop. Its texts are views: of the stop line (copied byte for byte),
/// of the station directory (`name`), and of the train's shifted service days.
/// They stay valid while what they view lives; for the stops of a
/// TrainSchedule, as long as any copy of that TrainSchedule does.
struct StopRecord {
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

/// What the stops of one TrainSchedule view: the file's contents and the
/// shifted service days. Shared by the copies of that TrainSchedule.
struct ScheduleStorage;

/// One train. The default (empty) value stands for a missing right train.
struct TrainSchedule {
  std::string number;        // heading line, from column 21 up to a "."
  std::string name;          // name line, from column 2 up to "(PDF"
  std::string service_days;  // last word of the first stop line, or empty
  std::vector<StopRecord> stops;
  std::shared_ptr<const ScheduleStorage> storage;
};

/// A train's service days shifted to each day number. Every stop of a train
/// shifts the same days, so each day number is worked out once; the warnings
/// for unknown abbreviations are written again at every shift, exactly as a
/// fresh shift would write them. Copies would invalidate views: none are made.
class ShiftedDays {
 public:
  explicit ShiftedDays(std::string_view service_days);
  ShiftedDays(const ShiftedDays&) = delete;
  ShiftedDays& operator=(const ShiftedDays&) = delete;

  /// The service days shifted by `day` - 1 days, as shift_service_days gives
  /// them, writing its warnings. The view lives as long as this object.
  std::string_view shifted(std::string_view day);

 private:
  struct Entry {
    bool done = false;
    std::string days;
    std::string warnings;
  };
  std::string service_days_;
  Entry entries_[9];  // shift 0 (unchanged) to 8 (day number 9)
};

/// Reads the schedule file `file_name`. An empty name gives the empty
/// TrainSchedule and touches no file. Ends the run through fatal_exit with
/// "Can't open" when the file does not open, and with "Error reading" when it
/// cannot be read, is malformed, or holds fewer than two stops. Warnings for
/// unknown station codes and day abbreviations go to standard error.
TrainSchedule read_schedule(const std::string& file_name);

/// Parses the whole contents of a schedule file; `file_name` only names the
/// file in messages. Ends the run as read_schedule does. The schedule keeps
/// its own copy of `text`.
/// Helper useful for tests and fuzzing: no file is needed.
TrainSchedule parse_schedule(std::string_view text,
                             const std::string& file_name);

/// Builds a stop from one stop line and the time zone carried from the
/// previous stop. `shifted_days` is null for a train without service days.
/// The stop views `line`, `carried_time_zone` and `shifted_days`: they must
/// outlive it.
/// REQUIRES: `line` has at least 20 characters, and with `shifted_days`,
/// columns 7 and 16 each hold a digit or "*".
StopRecord parse_stop_line(std::string_view line,
                           std::string_view carried_time_zone,
                           ShiftedDays* shifted_days);

/// Replaces the one-character `time` by the time that starts at `column` of
/// `line`: up to the first space, or to the end of the line. A "*" stays "*".
void cut_time_field(std::string_view& time, std::string_view line,
                    size_t column);

/// Sets `service_days` to the last word of `line` (spaces and tabs separate
/// words) when the line has 40 characters or more; otherwise leaves it.
void read_service_days(std::string& service_days, std::string_view line);

/// The service days shifted forward by `day` - 1 days, two characters a
/// piece. Day numbers 0 and 1 return them unchanged.
std::string shift_service_days(std::string_view service_days,
                               std::string_view day);

/// The day abbreviation `shift` days after `abbreviation`, round the week.
/// An unknown abbreviation is reported on standard error and gives "??".
std::string shift_day_name(std::string_view abbreviation, int shift);

/// Sets `name` to the directory's name for `code` (a view of the constant
/// directory). An unknown code empties `name` and writes a warning to
/// standard error.
void lookup_station_name(std::string_view& name, std::string_view code);

}  // namespace railgrid

#endif  // RAILGRID_SCHEDULE_H_
