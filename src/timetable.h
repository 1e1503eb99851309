// Timetable assembly: pairing the two trains station by station, building one
// row of finished cells per station, 24-hour times, and row spans.

#ifndef RAILGRID_TIMETABLE_H_
#define RAILGRID_TIMETABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "schedule.h"

namespace railgrid {

/// Storage for the texts that rows build: escaped text and two-line cells.
/// Kept texts never move, so views of them stay valid while the store lives.
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;

  /// A view of a copy of `text`, valid as long as the store.
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

/// One row of the page. The day and time cells are finished HTML fragments:
/// schedule text is already escaped, two lines are joined by "<br>", and a
/// missing time is "&nbsp;". A span of N >= 1 means the cell covers N rows;
/// 0 means a cell above covers it. The texts are views of the Timetable's
/// store, of the stops' texts, or of the station directory; the Timetable
/// that holds the row keeps them all alive.
struct TimetableRow {
  std::string_view left_day;
  std::string_view left_time;
  std::string_view code;
  std::string_view name;
  std::string_view time_zone;
  std::string_view right_day;
  std::string_view right_time;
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
  TextStore store;  // the texts the rows built
  // The schedules' storage that the rows view, kept alive with them.
  std::vector<std::shared_ptr<const ScheduleStorage>> sources;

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
/// Texts the cells need built are kept in `store`; others view `stop`'s.
void fill_side_cells(TimetableRow& row, const StopRecord& stop, bool read_up,
                     TextStore& store);

/// Sets the row's code, name and time zone cells from `stop`, escaped.
void copy_station_cells(TimetableRow& row, const StopRecord& stop,
                        TextStore& store);

/// A 12-hour time ("930A", "1215P") on the 24-hour clock ("09:30", "12:15").
/// The text is not validated; one shorter than 3 characters is returned
/// unchanged.
std::string to_24_hour(std::string_view time);

/// Sets, for the rows in [first, last), the span member `span` from runs of
/// equal neighbouring texts in the member `cell`.
void span_runs(std::vector<TimetableRow>::iterator first,
               std::vector<TimetableRow>::iterator last,
               std::string_view TimetableRow::*cell,
               int32_t TimetableRow::*span);

}  // namespace railgrid

#endif  // RAILGRID_TIMETABLE_H_
