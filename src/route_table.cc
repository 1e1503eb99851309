#include "route_table.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// The trains' sequences kept apart by their stations as the direction
// rules ask: the trains of one sequence or of its reverse as one group,
// the groups at each station, and each train's way held against another's.
class TrainWays {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  TrainWays(const std::vector<Sequence>& sequences, size_t stations);

  size_t group_count() const { return groups_.size(); }
  // The group of train `t`, and whether its sequence is the reverse of its
  // group's first train's (false for one that reads the same both ways).
  uint32_t group_of(size_t t) const { return group_of_[t]; }
  bool reversed(size_t t) const { return reversed_[t]; }
  // The trains of group `g`, in the order given.
  const std::vector<uint32_t>& trains_of(uint32_t g) const {
    return groups_[g];
  }
  // +1 when train `t` calls at the stations it shares with train `other` in
  // the other's order, -1 in the opposite order, 0 when they share fewer
  // than two stations (see RouteTable::make).
  int way_against(size_t t, size_t other);
  // The first group, by its first train, that shares two stations with
  // group `g` and that `among` holds (true at its index); kNone for none.
  uint32_t first_sharing(uint32_t g, const std::vector<bool>& among);

 private:
  // Sets positions_ and repeated_ to those of `other`'s stations.
  void hold(size_t other);

  const std::vector<Sequence>& sequences_;
  std::vector<uint32_t> group_of_;
  std::vector<bool> reversed_;
  std::vector<std::vector<uint32_t>> groups_;
  // Per station: the groups that call there, each once, in order.
  std::vector<std::vector<uint32_t>> groups_at_;
  // Per station: its first position in the train held, or kNone; whether
  // the train held calls there twice; a stamp.
  size_t held_ = SIZE_MAX;
  std::vector<uint32_t> positions_;
  std::vector<bool> repeated_;
  std::vector<uint32_t> stamp_of_;
  uint32_t stamp_ = 0;
  std::vector<uint32_t> shared_count_;  // per group
};

TrainWays::TrainWays(const std::vector<Sequence>& sequences, size_t stations)
    : sequences_(sequences),
      group_of_(sequences.size()),
      reversed_(sequences.size(), false),
      groups_at_(stations),
      positions_(stations, kNone),
      repeated_(stations, false),
      stamp_of_(stations, 0) {
  std::map<Sequence, uint32_t> group_of_sequence;
  for (size_t t = 0; t < sequences.size(); ++t) {
    const Sequence& sequence = sequences[t];
    Sequence key(sequence.rbegin(), sequence.rend());
    if (sequence < key) key = sequence;
    const auto [at, added] = group_of_sequence.try_emplace(
        std::move(key), static_cast<uint32_t>(groups_.size()));
    if (added) groups_.emplace_back();
    const uint32_t g = at->second;
    group_of_[t] = g;
    groups_[g].push_back(static_cast<uint32_t>(t));
    reversed_[t] = sequence != sequences[groups_[g][0]];
  }
  for (uint32_t g = 0; g < groups_.size(); ++g) {
    for (const StationKey station : sequences[groups_[g][0]]) {
      std::vector<uint32_t>& here = groups_at_[station];
      if (here.empty() || here.back() != g) here.push_back(g);
    }
  }
  shared_count_.assign(groups_.size(), 0);
}

void TrainWays::hold(size_t other) {
  if (held_ == other) return;
  if (held_ != SIZE_MAX) {
    for (const StationKey station : sequences_[held_]) {
      positions_[station] = kNone;
      repeated_[station] = false;
    }
  }
  const Sequence& sequence = sequences_[other];
  for (uint32_t i = 0; i < sequence.size(); ++i) {
    if (positions_[sequence[i]] == kNone) {
      positions_[sequence[i]] = i;
    } else if (sequence[i] != sequence[i - 1]) {
      repeated_[sequence[i]] = true;
    }
  }
  held_ = other;
}

int TrainWays::way_against(size_t t, size_t other) {
  hold(other);
  const Sequence& own = sequences_[t];
  // The stations shared, the first and last shared call, and whether either
  // train calls at a shared station twice (again after another station: a
  // station on two stop lines in a row is called at once).
  const uint32_t stamp = ++stamp_;
  size_t distinct = 0;
  bool twice = false;
  uint32_t first = kNone;
  uint32_t last = kNone;
  StationKey before = kNone;
  for (const StationKey station : own) {
    if (positions_[station] == kNone) continue;
    if (stamp_of_[station] == stamp) {
      twice |= station != before;
    } else {
      stamp_of_[station] = stamp;
      ++distinct;
      twice |= repeated_[station];
    }
    if (first == kNone) first = positions_[station];
    last = positions_[station];
    before = station;
  }
  if (distinct < 2) return 0;
  const int by_ends = last > first ? 1 : last < first ? -1 : 0;
  if (!twice) return by_ends;
  // A loop or a reversal: the shared stations next to each other in both
  // trains (those shared only, each run of one station as one), read in
  // the same order or the opposite one; the most pairs tell.
  std::unordered_set<uint64_t> pairs;
  before = kNone;
  for (const StationKey station : sequences_[other]) {
    if (stamp_of_[station] != stamp || station == before) continue;
    if (before != kNone) pairs.insert(uint64_t{before} << 32 | station);
    before = station;
  }
  int votes = 0;
  before = kNone;
  for (const StationKey station : own) {
    if (positions_[station] == kNone || station == before) continue;
    if (before != kNone) {
      votes += pairs.count(uint64_t{before} << 32 | station) > 0;
      votes -= pairs.count(uint64_t{station} << 32 | before) > 0;
    }
    before = station;
  }
  if (votes != 0) return votes > 0 ? 1 : -1;
  return by_ends != 0 ? by_ends : 1;
}

uint32_t TrainWays::first_sharing(uint32_t g, const std::vector<bool>& among) {
  uint32_t best = kNone;
  std::vector<uint32_t> counted;
  const uint32_t stamp = ++stamp_;
  for (const StationKey station : sequences_[groups_[g][0]]) {
    if (stamp_of_[station] == stamp) continue;
    stamp_of_[station] = stamp;
    for (const uint32_t h : groups_at_[station]) {
      if (h == g || !among[h]) continue;
      if (shared_count_[h]++ == 0) counted.push_back(h);
      if (h < best && shared_count_[h] == 2) best = h;
    }
  }
  for (const uint32_t h : counted) shared_count_[h] = 0;
  return best;
}

// Whether each train reads up (see RouteTable::make): a group of trains of
// one sequence or its reverse reads as its first train placed; the first
// train reads down; a train of a route whose way a train with a direction
// has set reads by its own direction; any other by its stops, against the
// first train or else the earliest train placed that it shares two
// stations with; trains that no placed train shares two stations with
// start again from the first of them that shares two with another.
class Directions {
 public:
  Directions(const std::vector<const TrainSchedule*>& trains,
             const std::vector<Sequence>& sequences,
             const std::vector<RouteTable::TrainFacts>& facts, size_t stations)
      : trains_(trains),
        facts_(facts),
        ways_(sequences, stations),
        placed_(ways_.group_count(), false),
        group_up_(ways_.group_count(), false) {}

  Status find(std::vector<bool>* up);

 private:
  struct RouteWay {
    int8_t direction;
    bool up;
  };

  // Places group `g` where its trains' directions or stops tell; false
  // where they do not.
  bool place(uint32_t g);
  // Marks group `g` placed, reading up or not, and notes the way of each
  // route of its trains with a direction not noted yet.
  void set(uint32_t g, bool up);
  bool train_up(size_t t) const {
    return group_up_[ways_.group_of(t)] != ways_.reversed(t);
  }
  int8_t direction(size_t t) const {
    return facts_.empty() ? int8_t{-1} : facts_[t].direction;
  }

  const std::vector<const TrainSchedule*>& trains_;
  const std::vector<RouteTable::TrainFacts>& facts_;
  TrainWays ways_;
  std::vector<bool> placed_;    // per group
  std::vector<bool> group_up_;  // per group: its first train reads up
  std::map<uint32_t, RouteWay> route_ways_;
};

void Directions::set(uint32_t g, bool up) {
  placed_[g] = true;
  group_up_[g] = up;
  for (const uint32_t t : ways_.trains_of(g)) {
    if (direction(t) >= 0) {
      route_ways_.try_emplace(facts_[t].route,
                              RouteWay{direction(t), train_up(t)});
    }
  }
}

bool Directions::place(uint32_t g) {
  for (const uint32_t t : ways_.trains_of(g)) {
    if (direction(t) < 0) continue;
    const auto way = route_ways_.find(facts_[t].route);
    if (way == route_ways_.end()) continue;
    const bool up = way->second.up != (direction(t) != way->second.direction);
    set(g, up != ways_.reversed(t));
    return true;
  }
  const size_t first = ways_.trains_of(g)[0];
  int way = ways_.way_against(first, 0);
  size_t against = 0;
  if (way == 0) {
    const uint32_t h = ways_.first_sharing(g, placed_);
    if (h == TrainWays::kNone) return false;
    against = ways_.trains_of(h)[0];
    way = ways_.way_against(first, against);
  }
  set(g, (way < 0) != train_up(against));
  return true;
}

Status Directions::find(std::vector<bool>* up) {
  const size_t groups = ways_.group_count();
  set(ways_.group_of(0), ways_.reversed(0));
  std::vector<uint32_t> waiting;
  for (uint32_t g = 0; g < groups; ++g) {
    if (!placed_[g] && !place(g)) waiting.push_back(g);
  }
  while (!waiting.empty()) {
    const size_t before = waiting.size();
    std::erase_if(waiting, [this](uint32_t g) { return place(g); });
    if (waiting.size() < before) continue;
    // None is placed: the first that shares two stations with another train
    // reads as given, and the others are found from it.
    const std::vector<bool> all(groups, true);
    const auto start =
        std::find_if(waiting.begin(), waiting.end(), [this, &all](uint32_t g) {
          return ways_.trains_of(g).size() > 1 ||
                 ways_.first_sharing(g, all) != TrainWays::kNone;
        });
    if (start == waiting.end()) {
      return Status::failure(
          "Can't tell which way train " +
          shown_escaped(trains_[ways_.trains_of(waiting[0])[0]]->number) +
          " runs: it shares fewer than two stations with the trains before "
          "it.\n");
    }
    set(*start, false);
    waiting.erase(start);
  }
  up->resize(trains_.size());
  for (size_t t = 0; t < trains_.size(); ++t) (*up)[t] = train_up(t);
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
  cell.kind = sides.kind;
  if (cell.time_count == 2 && cell.times[0].clock() == cell.times[1].clock() &&
      days[0] == days[1]) {
    cell.time_count = 1;
  }
  if (cell.time_count == 1) cell.times[0].mark = RouteTable::Mark::kNone;
  return cell;
}

}  // namespace

namespace {

// The text of a count in a message.
std::string count_text(size_t count) { return std::to_string(count); }

// The refusal of a table whose cells would pass kMaxRouteCells: its trains'
// name, their count, and its rows (`at_least` when only the least number
// of rows it can have is known).
Status too_many_cells(const std::vector<const TrainSchedule*>& trains,
                      size_t rows, bool at_least) {
  std::string message = "Too many cells for one route table: the " +
                        count_text(trains.size()) + " trains";
  if (!trains[0]->name.empty()) {
    message += " of " + quoted_escaped(trains[0]->name);
  }
  message += at_least ? " and their " + count_text(rows) + " rows or more"
                      : " and their " + count_text(rows) + " rows";
  message += at_least
                 ? " make more than "
                 : " make " + count_text(trains.size() * rows) + ", more than ";
  return Status::failure(message + count_text(kMaxRouteCells) + ".\n");
}

}  // namespace

Status RouteTable::make(const std::vector<const TrainSchedule*>& trains,
                        RouteTable* table,
                        const std::vector<TrainFacts>& facts) {
  return make(trains, table, facts, About());
}

Status RouteTable::make(const std::vector<const TrainSchedule*>& trains,
                        RouteTable* table, const std::vector<TrainFacts>& facts,
                        About about) {
  *table = RouteTable();
  std::vector<Sequence> sequences = station_sequences(trains);
  // Each station has a row at least, and each train's stops: a table that
  // would pass the bound on that alone is refused before its rows are
  // found.
  size_t stations = 0;
  size_t longest = 0;
  for (const Sequence& sequence : sequences) {
    longest = std::max(longest, sequence.size());
    for (const StationKey station : sequence) {
      stations = std::max(stations, size_t{station} + 1);
    }
  }
  const size_t fewest_rows = std::max(stations, longest);
  if (fewest_rows > kMaxRouteCells / trains.size()) {
    return too_many_cells(trains, fewest_rows, true);
  }
  std::vector<bool> up;
  RAILGRID_RETURN_IF_ERROR(
      Directions(trains, sequences, facts, stations).find(&up));
  for (size_t t = 0; t < trains.size(); ++t) {
    if (up[t]) std::reverse(sequences[t].begin(), sequences[t].end());
  }
  table->order_ = order_route(sequences);
  if (table->order_.rows.size() > kMaxRouteCells / trains.size()) {
    const size_t rows = table->order_.rows.size();
    *table = RouteTable();
    return too_many_cells(trains, rows, false);
  }
  table->place_columns(trains, up, facts);
  table->find_station_texts();
  table->about_ = std::move(about);
  table->find_labels(facts);
  return {};
}

void RouteTable::place_columns(const std::vector<const TrainSchedule*>& trains,
                               const std::vector<bool>& up,
                               const std::vector<TrainFacts>& facts) {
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
    const int32_t later = facts.empty() ? 0 : facts[t].service_minutes;
    placed[up[t]].push_back({leaves_at(*trains[t], shared) + later, t});
  }
  for (bool half : {false, true}) {
    std::stable_sort(
        placed[half].begin(), placed[half].end(),
        [](const Placed& a, const Placed& b) { return a.leaves < b.leaves; });
    for (const Placed& p : placed[half]) {
      Column& column = columns_.emplace_back();
      column.train = trains[p.train];
      column.read_up = half;
      column.pattern = order.pattern_of[p.train];
      column.given = static_cast<uint32_t>(p.train);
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
