#include "timetable.h"

#include <algorithm>
#include <bit>
#include <map>
#include <unordered_map>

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
  if (right.stop_count() == 0) return {};
  const size_t count = left.stop_count();
  bool same = count == right.stop_count();
  for (size_t i = 0; same && i < count; ++i) {
    same = same_stop_code(left, i, right, count - 1 - i);
  }
  if (same) return {};
  return Status::failure("The two trains have different stops.\n");
}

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
  if (starred(first_day) || starred(second_day)) {
    // One event: the one whose day is not starred, or the second when both
    // are.
    const bool second = starred(first_day);
    cells.days[0] = second ? second_day : first_day;
    cells.times[0] = second ? second_time : first_time;
    cells.time_lines = starred(cells.times[0]) ? 0 : 1;
    cells.departs[0] = second != read_up;
    return cells;
  }
  cells.days[0] = first_day;
  if (!same_text(first_day, second_day)) {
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

RunStarts::RunStarts(const Timetable& timetable)
    : timetable_(timetable),
      rows_(timetable.row_count()),
      two_trains_(timetable.two_trains()),
      left_day_((rows_ + kWordRows - 1) / kWordRows),
      zone_(left_day_.size()),
      right_day_(two_trains_ ? left_day_.size() : 0) {}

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

int32_t RunStarts::span(const Marks& starts, size_t row) const {
  size_t word = row / kWordRows;
  const size_t bit = row % kWordRows;
  if ((starts[word] >> bit & 1) == 0) return 0;
  // The next start after `row`, or the end of the rows.
  uint64_t later =
      bit + 1 == kWordRows ? 0 : starts[word] >> (bit + 1) << (bit + 1);
  while (later == 0 && ++word < starts.size()) later = starts[word];
  const size_t next =
      later == 0
          ? rows_
          : word * kWordRows + static_cast<size_t>(std::countr_zero(later));
  return static_cast<int32_t>(next - row);
}

namespace {

// The train's departure at `stop` in minutes from its first day's
// midnight, or its arrival where it has no departure.
int32_t leaves_at(const TrainSchedule& train, size_t stop) {
  const char day = train.depart_day(stop);
  if (day == '*' || day == ' ') {
    return format::minutes_of(train.arrive_day(stop), train.arrive_time(stop));
  }
  return format::minutes_of(day, train.depart_time(stop));
}

// The first and the last position in `positions` of the stations of
// `sequence` that have one, when they are two different positions.
bool shared_ends(const std::vector<StationKey>& sequence,
                 const std::unordered_map<StationKey, size_t>& positions,
                 size_t* first, size_t* last) {
  bool found = false;
  for (StationKey key : sequence) {
    const auto at = positions.find(key);
    if (at == positions.end()) continue;
    if (!found) *first = at->second;
    *last = at->second;
    found = true;
  }
  return found && *first != *last;
}

// Where each station of `sequence` first stands in it.
std::unordered_map<StationKey, size_t> positions_of(
    const std::vector<StationKey>& sequence) {
  std::unordered_map<StationKey, size_t> positions;
  for (size_t i = 0; i < sequence.size(); ++i) {
    positions.try_emplace(sequence[i], i);
  }
  return positions;
}

}  // namespace

Status RouteTable::make(const std::vector<const TrainSchedule*>& trains,
                        RouteTable* table,
                        const std::vector<int8_t>& directions) {
  *table = RouteTable();
  const size_t count = trains.size();
  // Each train's stations as keys of their codes, in its own order.
  std::unordered_map<std::string_view, StationKey> keys;
  std::vector<std::vector<StationKey>> sequences(count);
  for (size_t t = 0; t < count; ++t) {
    const TrainSchedule& train = *trains[t];
    sequences[t].reserve(train.stop_count());
    for (size_t i = 0; i < train.stop_count(); ++i) {
      const auto [at, added] =
          keys.try_emplace(train.code(i), static_cast<StationKey>(keys.size()));
      sequences[t].push_back(at->second);
    }
  }
  // Directions: each train's against the first train's order, or, when it
  // shares fewer than two stations with the first, against a train before
  // it whose direction is known.
  std::vector<bool> up(count, false);
  const std::unordered_map<StationKey, size_t> first_positions =
      positions_of(sequences[0]);
  const bool given = !directions.empty() && directions[0] >= 0;
  // Trains of one station sequence run one way.
  std::map<std::vector<StationKey>, bool> found;
  for (size_t t = 1; t < count; ++t) {
    if (given && directions[t] >= 0) {
      up[t] = directions[t] != directions[0];
      continue;
    }
    const auto same = found.find(sequences[t]);
    if (same != found.end()) {
      up[t] = same->second;
      continue;
    }
    size_t first = 0;
    size_t last = 0;
    bool known = shared_ends(sequences[t], first_positions, &first, &last);
    bool against_up = false;
    for (size_t other = 1; !known && other < t; ++other) {
      known = shared_ends(sequences[t], positions_of(sequences[other]), &first,
                          &last);
      against_up = up[other];
    }
    if (!known) {
      return Status::failure("Can't tell which way train " + trains[t]->number +
                             " runs: it shares fewer than two stations with "
                             "the trains before it.\n");
    }
    up[t] = (last < first) != against_up;
    found.emplace(sequences[t], up[t]);
  }
  for (size_t t = 0; t < count; ++t) {
    if (up[t]) std::reverse(sequences[t].begin(), sequences[t].end());
  }
  table->order_ = order_route(sequences);
  const RouteOrder& order = table->order_;

  // Each half's columns in the order they leave the first station they
  // share with another train of the half.
  std::vector<uint32_t> trains_at[2];
  for (bool half : {false, true}) {
    std::vector<uint32_t>& at = trains_at[half];
    at.assign(order.rows.size(), 0);
    for (size_t t = 0; t < count; ++t) {
      if (up[t] != half) continue;
      for (uint32_t row : order.patterns[order.pattern_of[t]].stop_rows) {
        ++at[row];
      }
    }
  }
  struct Placed {
    int32_t leaves;
    size_t train;
  };
  std::vector<Placed> placed[2];
  for (size_t t = 0; t < count; ++t) {
    const TrainSchedule& train = *trains[t];
    const std::vector<uint32_t>& rows =
        order.patterns[order.pattern_of[t]].stop_rows;
    const size_t stops = train.stop_count();
    size_t shared = 0;
    for (size_t i = 0; i < stops; ++i) {
      // The train's i-th stop in its own order, and its row.
      const uint32_t row = rows[up[t] ? stops - 1 - i : i];
      if (trains_at[up[t]][row] > 1) {
        shared = i;
        break;
      }
    }
    placed[up[t]].push_back({leaves_at(train, shared), t});
  }
  for (bool half : {false, true}) {
    std::stable_sort(
        placed[half].begin(), placed[half].end(),
        [](const Placed& a, const Placed& b) { return a.leaves < b.leaves; });
    for (const Placed& p : placed[half]) {
      table->columns_.push_back(
          {trains[p.train], half, order.pattern_of[p.train]});
    }
  }
  table->down_count_ = placed[0].size();

  // The train that gives each row its station's texts.
  constexpr uint32_t kNone = UINT32_MAX;
  table->caller_.assign(order.rows.size(), Caller{kNone, 0});
  for (size_t c = 0; c < table->columns_.size(); ++c) {
    const Column& column = table->columns_[c];
    const std::vector<uint32_t>& rows =
        order.patterns[column.pattern].stop_rows;
    const size_t stops = column.train->stop_count();
    for (size_t k = 0; k < rows.size(); ++k) {
      Caller& caller = table->caller_[rows[k]];
      if (caller.column != kNone) continue;
      caller = {static_cast<uint32_t>(c), column.read_up ? stops - 1 - k : k};
    }
  }
  return {};
}

RouteCells::RouteCells(const RouteTable& table)
    : table_(table), cursors_(table.columns().size()) {}

RouteTable::Cell RouteCells::cell(size_t column, size_t row) {
  const RouteTable::Column& c = table_.columns()[column];
  const RouteOrder::Pattern& pattern = table_.order().patterns[c.pattern];
  Cursor& cursor = cursors_[column];
  if (cursor.next_stop < pattern.stop_rows.size() &&
      pattern.stop_rows[cursor.next_stop] == row) {
    const size_t k = cursor.next_stop++;
    return {RouteTable::Call::kStops,
            c.read_up ? c.train->stop_count() - 1 - k : k};
  }
  if (cursor.next_passed < pattern.passed_rows.size() &&
      pattern.passed_rows[cursor.next_passed] == row) {
    ++cursor.next_passed;
    return {RouteTable::Call::kPasses, 0};
  }
  return {};
}

}  // namespace railgrid
