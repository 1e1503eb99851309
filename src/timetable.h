// Timetable assembly: pairing the two trains station by station, what each
// side of a row shows (day and time cells, times on the 24-hour clock), and
// row spans. Nothing here is HTML: the page writer forms every cell from
// what this module tells it.

#ifndef RAILGRID_TIMETABLE_H_
#define RAILGRID_TIMETABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report.h"
#include "schedule.h"

namespace railgrid {

/// Succeeds when `right` has no stops, or calls at the left train's
/// stations in the opposite order (the right train's stops as read, last
/// stop first, have the left train's codes); otherwise fails with "The two
/// trains have different stops."
Status check_same_stops(const TrainSchedule& left, const TrainSchedule& right);

/// What one side of a row shows, before it becomes HTML: a day cell of one
/// or two lines, and a time cell of no time, one time or two, each time a
/// 12-hour text as read. The texts view the stop's texts.
struct SideCells {
  std::string_view days[2];
  int day_lines = 1;  // 1 or 2
  std::string_view times[2];
  int time_lines = 0;  // 0 (no time to show), 1 or 2
  /// For each time line shown: true for the stop's departure, false for its
  /// arrival.
  bool departs[2] = {false, false};
  /// The stop's kind, which a modern page marks after its times.
  format::StopKind kind = format::StopKind::kOrdinary;
};

/// The cells of one side for `stop`: the left side reading down (arrival
/// first), or with `read_up` the right side reading up (departure first).
SideCells side_cells(const StopTexts& stop, bool read_up);

/// Identifies the text of a day cell: on one side of one train, two stops'
/// day cells show the same text exactly when their keys are equal.
struct DayCellKey {
  uint16_t first;
  uint16_t second;  // kOneLine for a cell of one line
  bool operator==(const DayCellKey&) const = default;
};
constexpr uint16_t kOneLine = UINT16_MAX;

/// A short text compared byte by byte, as a key.
struct TextKey {
  std::string_view text;
  bool operator==(const TextKey& other) const {
    if (text.size() != other.text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != other.text[i]) return false;
    }
    return true;
  }
};

/// The key of the day cell that side_cells gives for stop `stop` of `train`.
DayCellKey day_cell_key(const TrainSchedule& train, size_t stop, bool read_up);

/// The run's one combined timetable: row i pairs the left train's stop i
/// with the right train's stop at the same station, counted from its end.
/// It refers to the two trains, which must outlive it.
class Timetable {
 public:
  /// Pairs the trains: `right` empty gives one train. REQUIRES:
  /// check_same_stops(left, right) succeeds.
  Timetable(const TrainSchedule& left, const TrainSchedule& right);

  const TrainSchedule& left() const { return left_; }
  const TrainSchedule& right() const { return right_; }
  /// The page shows two trains exactly when the right train's number is not
  /// empty.
  bool two_trains() const { return !right_.number.empty(); }
  const std::string& left_number() const { return left_.number; }
  const std::string& right_number() const { return right_.number; }
  /// The right train's name where the heading names it after the left
  /// train's: not empty and not the same name; otherwise empty.
  std::string_view second_name() const;

  /// One row per stop of the left train.
  size_t row_count() const { return left_.stop_count(); }
  /// The right train's stop on row `row`. REQUIRES: the right train has
  /// stops.
  size_t right_stop(size_t row) const { return right_.stop_count() - 1 - row; }

  /// What the grouped columns of row `row` show, as keys: two rows show the
  /// same cell in a column exactly when their keys for it are equal.
  DayCellKey left_day_key(size_t row) const {
    return day_cell_key(left_, row, false);
  }
  TextKey zone_key(size_t row) const { return {left_.time_zone(row)}; }
  DayCellKey right_day_key(size_t row) const {
    return day_cell_key(right_, right_stop(row), true);
  }

 private:
  const TrainSchedule& left_;
  const TrainSchedule& right_;
};

/// Row spans of one grouped column, found as the rows are written: the first
/// row of each run of neighbouring rows with equal cells gets the run's
/// length, every later row of the run 0. `KeyOf(row)` gives the key of a
/// row's cell; equal keys mean equal cells. At the first row of a run the
/// run is counted ahead; then only the count left in it is kept, and the key
/// of the row that ended it.
template <typename KeyOf>
class SpanCounter {
 public:
  using Key = decltype(std::declval<KeyOf>()(size_t{0}));

  SpanCounter(size_t rows, KeyOf key_of) : rows_(rows), key_of_(key_of) {}

  /// The span of `row`. REQUIRES: rows are asked for in order from 0.
  int32_t span(size_t row) {
    if (remaining_ > 0) {
      --remaining_;
      return 0;
    }
    const Key key = row == ahead_row_ ? ahead_key_ : key_of_(row);
    size_t end = row + 1;
    for (; end < rows_; ++end) {
      const Key next = key_of_(end);
      if (!(next == key)) {
        ahead_row_ = end;
        ahead_key_ = next;
        break;
      }
    }
    remaining_ = end - row - 1;
    return static_cast<int32_t>(end - row);
  }

 private:
  size_t rows_;
  KeyOf key_of_;
  size_t remaining_ = 0;
  size_t ahead_row_ = SIZE_MAX;
  Key ahead_key_{};
};

/// The three spans of a row: left day, time zone, right day (0 with one
/// train).
struct RowSpans {
  int32_t left_day;
  int32_t zone;
  int32_t right_day;
};

/// The spans of a timetable's rows, row after row.
class SpanWalk {
 public:
  explicit SpanWalk(const Timetable& timetable);

  /// The spans of `row`. REQUIRES: rows are asked for in order from 0.
  RowSpans next(size_t row) {
    return {left_day_.span(row), zone_.span(row),
            two_trains_ ? right_day_.span(row) : 0};
  }

 private:
  struct LeftDay {
    const Timetable* timetable;
    DayCellKey operator()(size_t row) const {
      return timetable->left_day_key(row);
    }
  };
  struct Zone {
    const Timetable* timetable;
    TextKey operator()(size_t row) const { return timetable->zone_key(row); }
  };
  struct RightDay {
    const Timetable* timetable;
    DayCellKey operator()(size_t row) const {
      return timetable->right_day_key(row);
    }
  };
  bool two_trains_;
  SpanCounter<LeftDay> left_day_;
  SpanCounter<Zone> zone_;
  SpanCounter<RightDay> right_day_;
};

/// Row spans found from where each run of equal cells starts, so that the
/// spans of any row can be had without walking the rows before it: blocks
/// of rows can be written apart and at the same time. The spans are those
/// SpanWalk gives.
class RunStarts {
 public:
  /// Rows are marked in whole words of this many rows.
  static constexpr size_t kWordRows = 64;

  /// Nothing is marked yet.
  explicit RunStarts(const Timetable& timetable);

  /// Marks the rows from `first` up to `last` that start a run in each
  /// grouped column. Ranges that share no word of kWordRows rows may be
  /// marked at the same time on different threads. REQUIRES: `first` is a
  /// multiple of kWordRows, and so is `last` unless it is the row count.
  void mark(size_t first, size_t last);

  /// The spans of `row`. REQUIRES: every row is marked.
  RowSpans spans(size_t row) const {
    return {span(left_day_, row), span(zone_, row),
            two_trains_ ? span(right_day_, row) : 0};
  }

 private:
  using Marks = std::vector<uint64_t>;
  // The length of the run `row` starts, or 0 when it starts none.
  int32_t span(const Marks& starts, size_t row) const;

  const Timetable& timetable_;
  size_t rows_;
  bool two_trains_;
  Marks left_day_;
  Marks zone_;
  Marks right_day_;
};

}  // namespace railgrid

#endif  // RAILGRID_TIMETABLE_H_
