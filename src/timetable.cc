/*
 * Compares the stops of two trains, chooses what the day and time cells of a stop show, and works
 * out how many rows a merged cell covers. side_cells() gives the texts of a cell, and
 * day_cell_key() makes the matching choice of days in ids, which compare cheaply. For the row
 * spans, RunStarts::mark() sets a bit at each row whose key differs from that of the row above,
 * and span() then measures from one bit to the next, so the rows must be marked before spans are
 * asked for.
 */
#include "timetable.h"

#include <bit>

#include "report.h"

namespace railgrid {

namespace {

bool starred(std::string_view text) { return !text.empty() && text[0] == '*'; }

// The day text of one event: the shifted service days, or the day column
// when the train has none.
std::string_view day_text(std::string_view shifted_days,
                          std::string_view day_column) {
  return shifted_days.empty() ? day_column : shifted_days;
}

// Exact comparison of two day texts. They very often view the very same
// text (one train's shifted days), which needs no byte comparison.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.data() == b.data() || TextKey{a} == TextKey{b});
}

}  // namespace

Status check_same_stops(const TrainSchedule& left, const TrainSchedule& right) {
  // A right side without stops has nothing to compare and passes.
  if (right.stop_count() == 0) return {};
  const size_t count = left.stop_count();
  bool same = count == right.stop_count();
  for (size_t i = 0; same && i < count; ++i) {
    // The right train runs the other way, so its stops are matched from the end: of three, 0 goes
    // with 2, 1 with 1 and 2 with 0. Unequal counts never enter the loop, which keeps both indexes
    // in range.
    same = same_stop_code(left, i, right, count - 1 - i);
  }
  if (same) return {};
  return Status::failure("The two trains have different stops.\n");
}

// Arrival comes first when read down, departure when `read_up`. A starred day drops its event,
// leaving one; otherwise both times are shown, and the day once if it is the same for both.
SideCells side_cells(const StopTexts& stop, bool read_up) {
  std::string_view first_day = day_text(stop.arrive_days, stop.arrive_day);
  std::string_view second_day = day_text(stop.depart_days, stop.depart_day);
  std::string_view first_time = stop.arrive_time;
  std::string_view second_time = stop.depart_time;
  if (read_up) {
    std::swap(first_day, second_day);
    std::swap(first_time, second_time);
  }
  SideCells cells;
  cells.kind = stop.kind;
  if (starred(first_day) || starred(second_day)) {
    // One event: the one whose day is not starred, or the second when both
    // are.
    const bool second = starred(first_day);
    // When the day is kept but its time is starred, the cell has no time line. The event left is
    // the departure if it is second reading down or first reading up, hence `second != read_up`.
    cells.days[0] = second ? second_day : first_day;
    cells.times[0] = second ? second_time : first_time;
    cells.time_lines = starred(cells.times[0]) ? 0 : 1;
    cells.departs[0] = second != read_up;
    return cells;
  }
  cells.days[0] = first_day;
  if (!same_text(first_day, second_day)) {
    // Set only when the days differ; otherwise days[0] stands for both events.
    cells.days[1] = second_day;
    cells.day_lines = 2;
  }
  cells.times[0] = first_time;
  cells.times[1] = second_time;
  cells.time_lines = 2;
  cells.departs[0] = read_up;
  cells.departs[1] = !read_up;
  return cells;
}

// Follows the order of choices in side_cells(): a starred first day yields to the second, even if
// that is starred too, and a starred or equal second day leaves the first alone. kOneLine in the
// second place keeps such a key apart from a pair of days.
DayCellKey day_cell_key(const TrainSchedule& train, size_t stop, bool read_up) {
  char first = train.arrive_day(stop);
  char second = train.depart_day(stop);
  if (read_up) std::swap(first, second);
  const uint16_t first_id = train.day_id(first);
  const uint16_t second_id = train.day_id(second);
  if (starred(train.day_text(first))) return {second_id, kOneLine};
  if (starred(train.day_text(second)) || first_id == second_id) {
    return {first_id, kOneLine};
  }
  return {first_id, second_id};
}

Timetable::Timetable(const TrainSchedule& left, const TrainSchedule& right)
    : left_(left), right_(right) {}

std::string_view Timetable::second_name() const {
  if (right_.name.empty() || right_.name == left_.name) return {};
  return right_.name;
}

SpanWalk::SpanWalk(const Timetable& timetable)
    : two_trains_(timetable.two_trains()),
      left_day_(timetable.row_count(), LeftDay{&timetable}),
      zone_(timetable.row_count(), Zone{&timetable}),
      right_day_(timetable.row_count(), RightDay{&timetable}) {}

// The division rounds up, so kWordRows + 1 rows take two words. The other marks take their size
// from left_day_, which must therefore be declared before them. With one train, right_day_ stays
// empty.
RunStarts::RunStarts(const Timetable& timetable)
    : timetable_(timetable),
      rows_(timetable.row_count()),
      two_trains_(timetable.two_trains()),
      left_day_((rows_ + kWordRows - 1) / kWordRows),
      zone_(left_day_.size()),
      right_day_(two_trains_ ? left_day_.size() : 0) {}

// Marks rows from `first` up to but not including `last`. Row 0 starts a run in each column; a
// later row is compared with the one above even when that lies before `first`, so a run that
// crosses two ranges gets no false start.
void RunStarts::mark(size_t first, size_t last) {
  const Timetable& t = timetable_;
  for (size_t row = first; row < last; ++row) {
    const uint64_t bit = uint64_t{1} << (row % kWordRows);
    const size_t word = row / kWordRows;
    if (row == 0 || !(t.left_day_key(row) == t.left_day_key(row - 1))) {
      left_day_[word] |= bit;
    }
    if (row == 0 || !(t.zone_key(row) == t.zone_key(row - 1))) {
      zone_[word] |= bit;
    }
    if (two_trains_ &&
        (row == 0 || !(t.right_day_key(row) == t.right_day_key(row - 1)))) {
      right_day_[word] |= bit;
    }
  }
}

// The rows that the cell starting at `row` covers, or 0 when a cell from above covers it. With 5
// rows and starts at 0 and 3, row 0 gives 3, row 1 gives 0 and row 3 gives 2. `row` must lie
// within the marks, so right_day_ can't be asked about with one train.
int32_t RunStarts::span(const Marks& starts, size_t row) const {
  size_t word = row / kWordRows;
  // The last bit of a word is a case apart below: shifting by a whole word is undefined in C++,
  // and no later bit is left there anyway.
  const size_t bit = row % kWordRows;
  if ((starts[word] >> bit & 1) == 0) return 0;
  // The next start after `row`, or the end of the rows.
  uint64_t later =
      bit + 1 == kWordRows ? 0 : starts[word] >> (bit + 1) << (bit + 1);
  while (later == 0 && ++word < starts.size()) later = starts[word];
  // `word` now names the word in which `later` was found; with no later start, the run reaches to
  // the last row.
  const size_t next =
      later == 0
          ? rows_
          : word * kWordRows + static_cast<size_t>(std::countr_zero(later));
  return static_cast<int32_t>(next - row);
}

}  // namespace railgrid
