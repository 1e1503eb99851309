// Schedule input: one train read from its fixed-column schedule file, with
// station names from the built-in directory and service days shifted to the
// day of each stop.

#ifndef RAILGRID_SCHEDULE_H_
#define RAILGRID_SCHEDULE_H_

#include <string>
#include <string_view>
#include <vector>

namespace railgrid {

/// One stop, its texts copied byte for byte from the stop line.
struct StopRecord {
  std::string code;         // columns 2-4
  std::string name;         // from the station directory; empty if unknown
  std::string time_zone;    // columns 37-39, or carried from the last stop
  std::string arrive_day;   // column 7: a day number or "*"
  std::string arrive_time;  // from column 10: a 12-hour time or "*"
  std::string depart_day;   // column 16
  std::string depart_time;  // from column 19
  std::string arrive_days;  // service days shifted to the arrival's day
  std::string depart_days;  // service days shifted to the departure's day
};

/// One train. The default (empty) value stands for a missing right train.
struct TrainSchedule {
  std::string number;        // heading line, from column 21 up to a "."
  std::string name;          // name line, from column 2 up to "(PDF"
  std::string service_days;  // last word of the first stop line, or empty
  std::vector<StopRecord> stops;
};

/// Reads the schedule file `file_name`. An empty name gives the empty
/// TrainSchedule and touches no file. Ends the run through fatal_exit with
/// "Can't open" when the file does not open, and with "Error reading" when it
/// cannot be read, is malformed, or holds fewer than two stops. Warnings for
/// unknown station codes and day abbreviations go to standard error.
TrainSchedule read_schedule(const std::string& file_name);

/// Parses the whole contents of a schedule file; `file_name` only names the
/// file in messages. Ends the run as read_schedule does.
/// Helper useful for tests and fuzzing: no file is needed.
TrainSchedule parse_schedule(std::string_view text,
                             const std::string& file_name);

/// Builds a stop from one stop line, the time zone carried from the previous
/// stop and the train's service days.
/// REQUIRES: `line` has at least 20 characters, and when `service_days` is
/// not empty, columns 7 and 16 each hold a digit or "*".
StopRecord parse_stop_line(std::string_view line,
                           std::string_view carried_time_zone,
                           std::string_view service_days);

/// Replaces the one-character `time` by the time that starts at `column` of
/// `line`: up to the first space, or to the end of the line. A "*" stays "*".
void cut_time_field(std::string& time, std::string_view line, size_t column);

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

/// Sets `name` to the directory's name for `code`. An unknown code empties
/// `name` and writes a warning to standard error.
void lookup_station_name(std::string& name, std::string_view code);

}  // namespace railgrid

#endif  // RAILGRID_SCHEDULE_H_
