// Timetable assembly: pairing the two trains station by station, building one
// row of finished cells per station, 24-hour times, and row spans.

#ifndef RAILGRID_TIMETABLE_H_
#define RAILGRID_TIMETABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "schedule.h"

namespace railgrid {

/// One row of the page. The day and time cells are finished HTML fragments:
/// schedule text is already escaped, two lines are joined by "<br>", and a
/// missing time is "&nbsp;". A span of N >= 1 means the cell covers N rows;
/// 0 means a cell above covers it.
struct TimetableRow {
  std::string left_day;
  std::string left_time;
  std::string code;
  std::string name;
  std::string time_zone;
  std::string right_day;
  std::string right_time;
  int32_t left_day_span = 0;
  int32_t zone_span = 0;
  int32_t right_day_span = 0;
};

/// The run's one combined timetable. The page shows two trains exactly when
/// `right_number` is not empty. The numbers are held as read (unescaped):
/// the default output name is formed from `left_number`.
struct Timetable {
  std::string left_number;
  std::string right_number;
  std::string names;  // HTML fragment: the train names, escaped
  std::vector<TimetableRow> rows;

  /// Sets the span counts of every row: runs of equal neighbouring cells in
  /// `left_day`, `time_zone` and, when `two_trains`, `right_day`. The first
  /// row of a run gets its length, the others 0.
  void compute_spans(bool two_trains);
};

/// Returns when the two trains have the same station codes in the same
/// order (`right`'s stops already reversed); otherwise writes "The two trains
/// have different stops." to standard error and ends the process, status 1.
void check_same_stops(const TrainSchedule& left, const TrainSchedule& right);

/// Fills `timetable`, whose rows must be empty, from the left train and the
/// right train (empty, or with its stops reversed and check_same_stops
/// passed). One row per stop of the left train; spans stay 0.
void build_rows(Timetable& timetable, const TrainSchedule& left,
                const TrainSchedule& right);

/// Pairs and builds as a run does: when `right` has stops, reverses them in
/// place and calls check_same_stops; then build_rows.
void assemble_timetable(Timetable& timetable, const TrainSchedule& left,
                        TrainSchedule& right);

/// Overwrites the day and time cells of one side of `row` from `stop`: the
/// left side reading down, or with `read_up` the right side reading up.
void fill_side_cells(TimetableRow& row, const StopRecord& stop, bool read_up);

/// Sets the row's code, name and time zone cells from `stop`.
void copy_station_cells(TimetableRow& row, const StopRecord& stop);

/// A 12-hour time ("930A", "1215P") on the 24-hour clock ("09:30", "12:15").
/// The text is not validated; one shorter than 3 characters is returned
/// unchanged.
std::string to_24_hour(std::string_view time);

/// Sets, for the rows in [first, last), the span member `span` from runs of
/// equal neighbouring texts in the member `cell`.
void span_runs(std::vector<TimetableRow>::iterator first,
               std::vector<TimetableRow>::iterator last,
               std::string TimetableRow::*cell, int32_t TimetableRow::*span);

}  // namespace railgrid

#endif  // RAILGRID_TIMETABLE_H_
