#include "route_table.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "text.h"
#include "timetable.h"

namespace railgrid {

namespace {

using Sequence = std::vector<StationKey>;

// Each train's stations as keys of their codes, in its own order: the
// codes numbered from 0 in the order they are first met.
std::vector<Sequence> station_sequences(
    const std::vector<const TrainSchedule*>& trains) {
  std::unordered_map<std::string_view, StationKey> keys;
  std::vector<Sequence> sequences(trains.size());
  for (size_t t = 0; t < trains.size(); ++t) {
    const TrainSchedule& train = *trains[t];
    sequences[t].reserve(train.stop_count());
    for (size_t i = 0; i < train.stop_count(); ++i) {
      const auto [at, added] =
          keys.try_emplace(train.code(i), static_cast<StationKey>(keys.size()));
      sequences[t].push_back(at->second);
    }
  }
  return sequences;
}

using Positions = std::unordered_map<StationKey, size_t>;

// Where each station of each train's sequence first stands in it, made for
// a train the first time it is asked for and kept.
class FirstPositions {
 public:
  explicit FirstPositions(const std::vector<Sequence>& sequences)
      : sequences_(sequences),
        made_(sequences.size(), false),
        positions_(sequences.size()) {}

  const Positions& of_train(size_t train) {
    Positions& positions = positions_[train];
    if (!made_[train]) {
      const Sequence& sequence = sequences_[train];
      for (size_t i = 0; i < sequence.size(); ++i) {
        positions.try_emplace(sequence[i], i);
      }
      made_[train] = true;
    }
    return positions;
  }

 private:
  const std::vector<Sequence>& sequences_;
  std::vector<bool> made_;
  std::vector<Positions> positions_;
};

// The first and the last position in `positions` of the stations of
// `sequence` that have one, when they are two different positions.
bool shared_ends(const Sequence& sequence, const Positions& positions,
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

// Whether each train reads up: the first train reads down; a train with a
// direction reads down exactly when it is the first train's (when that has
// one); a train of the same stations as one found before reads as that
// one; any other is held against the first train, or, when it shares
// fewer than two stations with it, against the earliest train after the
// first that it shares two with, reading as that one where it calls at
// them in the same order.
Status find_directions(const std::vector<const TrainSchedule*>& trains,
                       const std::vector<Sequence>& sequences,
                       const std::vector<int8_t>& directions,
                       std::vector<bool>* up) {
  const size_t count = trains.size();
  up->assign(count, false);
  FirstPositions positions(sequences);
  const bool given = !directions.empty() && directions[0] >= 0;
  std::map<Sequence, bool> found;
  for (size_t t = 1; t < count; ++t) {
    if (given && directions[t] >= 0) {
      (*up)[t] = directions[t] != directions[0];
      continue;
    }
    const auto same = found.find(sequences[t]);
    if (same != found.end()) {
      (*up)[t] = same->second;
      continue;
    }
    size_t first = 0;
    size_t last = 0;
    bool known =
        shared_ends(sequences[t], positions.of_train(0), &first, &last);
    bool against_up = false;
    for (size_t other = 1; !known && other < t; ++other) {
      known =
          shared_ends(sequences[t], positions.of_train(other), &first, &last);
      against_up = (*up)[other];
    }
    if (!known) {
      return Status::failure("Can't tell which way train " +
                             shown_escaped(trains[t]->number) +
                             " runs: it shares fewer than two stations with "
                             "the trains before it.\n");
    }
    (*up)[t] = (last < first) != against_up;
    found.emplace(sequences[t], (*up)[t]);
  }
  return {};
}

// The train's departure at `stop` in minutes from its first day's
// midnight, or its arrival where it has no departure.
int32_t leaves_at(const TrainSchedule& train, size_t stop) {
  const char day = train.depart_day(stop);
  if (day == '*' || day == ' ') {
    return format::minutes_of(train.arrive_day(stop), train.arrive_time(stop));
  }
  return format::minutes_of(day, train.depart_time(stop));
}

// The days from `first_day` to `day`, both day numbers as read; 0 where
// `day` is not later or either is not a day number.
uint8_t days_after(char day, char first_day) {
  if (day < '1' || day > '9' || first_day < '1' || day <= first_day) return 0;
  return static_cast<uint8_t>(day - first_day);
}

// The cell of a column of `train` at its stop `stop`.
RouteTable::Cell stop_cell(const TrainSchedule& train, bool read_up,
                           size_t stop) {
  RouteTable::Cell cell;
  cell.call = RouteTable::Call::kStops;
  cell.stop = stop;
  const SideCells sides = side_cells(train.texts(stop), read_up);
  char days[2] = {};
  for (int line = 0; line < sides.time_lines; ++line) {
    RouteTable::Time& time = cell.times[line];
    // Formed in place, but for a short text, which comes back as it is.
    const std::string_view clock =
        format::to_24_hour(sides.times[line], time.text);
    if (clock.data() != time.text) {
      std::copy(clock.begin(), clock.end(), time.text);
    }
    time.size = static_cast<uint8_t>(clock.size());
    days[line] =
        sides.departs[line] ? train.depart_day(stop) : train.arrive_day(stop);
    time.days_later = days_after(days[line], train.depart_day(0));
    time.mark = sides.departs[line] ? RouteTable::Mark::kDeparture
                                    : RouteTable::Mark::kArrival;
  }
  cell.time_count = sides.time_lines;
  if (cell.time_count == 2 && cell.times[0].clock() == cell.times[1].clock() &&
      days[0] == days[1]) {
    cell.time_count = 1;
  }
  if (cell.time_count == 1) cell.times[0].mark = RouteTable::Mark::kNone;
  return cell;
}

}  // namespace

Status RouteTable::make(const std::vector<const TrainSchedule*>& trains,
                        RouteTable* table,
                        const std::vector<int8_t>& directions) {
  *table = RouteTable();
  std::vector<Sequence> sequences = station_sequences(trains);
  std::vector<bool> up;
  RAILGRID_RETURN_IF_ERROR(find_directions(trains, sequences, directions, &up));
  for (size_t t = 0; t < trains.size(); ++t) {
    if (up[t]) std::reverse(sequences[t].begin(), sequences[t].end());
  }
  table->order_ = order_route(sequences);
  table->place_columns(trains, up);
  table->find_station_texts();
  return {};
}

void RouteTable::place_columns(const std::vector<const TrainSchedule*>& trains,
                               const std::vector<bool>& up) {
  const RouteOrder& order = order_;
  // How many trains of each half call at each row.
  std::vector<uint32_t> trains_at[2];
  for (bool half : {false, true}) {
    trains_at[half].assign(order.rows.size(), 0);
  }
  for (size_t t = 0; t < trains.size(); ++t) {
    for (uint32_t row : order.patterns[order.pattern_of[t]].stop_rows) {
      ++trains_at[up[t]][row];
    }
  }
  // Each train's departure from its first stop, in its own order, that
  // another train of its half calls at too (or from its first stop).
  struct Placed {
    int32_t leaves;
    size_t train;
  };
  std::vector<Placed> placed[2];
  for (size_t t = 0; t < trains.size(); ++t) {
    const std::vector<uint32_t>& rows =
        order.patterns[order.pattern_of[t]].stop_rows;
    const size_t stops = trains[t]->stop_count();
    size_t shared = 0;
    for (size_t i = 0; i < stops; ++i) {
      const uint32_t row = rows[up[t] ? stops - 1 - i : i];
      if (trains_at[up[t]][row] > 1) {
        shared = i;
        break;
      }
    }
    placed[up[t]].push_back({leaves_at(*trains[t], shared), t});
  }
  for (bool half : {false, true}) {
    std::stable_sort(
        placed[half].begin(), placed[half].end(),
        [](const Placed& a, const Placed& b) { return a.leaves < b.leaves; });
    for (const Placed& p : placed[half]) {
      columns_.push_back({trains[p.train], half, order.pattern_of[p.train]});
    }
  }
  down_count_ = placed[0].size();
}

void RouteTable::find_station_texts() {
  constexpr uint32_t kNone = UINT32_MAX;
  caller_.assign(order_.rows.size(), Caller{kNone, 0});
  for (size_t c = 0; c < columns_.size(); ++c) {
    const Column& column = columns_[c];
    const std::vector<uint32_t>& rows =
        order_.patterns[column.pattern].stop_rows;
    const size_t stops = column.train->stop_count();
    for (size_t k = 0; k < rows.size(); ++k) {
      Caller& caller = caller_[rows[k]];
      if (caller.column != kNone) continue;
      caller = {static_cast<uint32_t>(c), column.read_up ? stops - 1 - k : k};
    }
  }
  headings_.reserve(order_.branches.size());
  for (const RouteOrder::Branch& branch : order_.branches) {
    headings_.push_back({branch.first, station(branch.end).name});
  }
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
    return stop_cell(*c.train, c.read_up,
                     c.read_up ? c.train->stop_count() - 1 - k : k);
  }
  RouteTable::Cell cell;
  if (cursor.next_passed < pattern.passed_rows.size() &&
      pattern.passed_rows[cursor.next_passed] == row) {
    ++cursor.next_passed;
    cell.call = RouteTable::Call::kPasses;
  }
  return cell;
}

}  // namespace railgrid
