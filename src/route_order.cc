#include "route_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace railgrid {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// An ordered list of rows that tells, in constant time, which of two rows
// comes first, while rows are inserted anywhere: each row holds a label,
// and labels increase down the list. A row goes in halfway between its
// neighbours' labels; when they are next to each other, the smallest
// aligned block of labels around the row whose rows are few enough for its
// size is labelled again, evenly (the list labelling of order
// maintenance), which relabels O(log n) rows per insertion on average.
// Rows are numbered from 1 in the order they were made; 0 is a head
// before every row.
class RowList {
 public:
  static constexpr uint32_t kHead = 0;

  // An empty list, with room for `rows` rows.
  explicit RowList(size_t rows) {
    nodes_.reserve(rows + 1);
    nodes_.push_back({0, kNone, kNone});
  }

  // Makes a row just after `row` (or kHead) and returns its number.
  uint32_t insert_after(uint32_t row) {
    if (gap_after(row) < 2) relabel_around(row);
    const uint64_t low = nodes_[row].label;
    const uint64_t room = gap_after(row);
    const uint32_t next = nodes_[row].next;
    // At the end, rows go in a fixed step apart, so that a list laid down
    // in order is never labelled again.
    const uint64_t step =
        next == kNone ? std::min(kAppendStep, room / 2) : room / 2;
    const auto made = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({low + step, row, next});
    nodes_[row].next = made;
    if (next == kNone) {
      last_ = made;
    } else {
      nodes_[next].prev = made;
    }
    return made;
  }

  uint64_t label(uint32_t row) const { return nodes_[row].label; }
  uint32_t prev(uint32_t row) const { return nodes_[row].prev; }
  uint32_t next(uint32_t row) const { return nodes_[row].next; }
  // The last row, or kHead when there is none.
  uint32_t last() const { return last_; }
  // Rows made, with the head.
  size_t size() const { return nodes_.size(); }

 private:
  // Labels lie in [0, kLabelEnd).
  static constexpr int kLabelBits = 63;
  static constexpr uint64_t kLabelEnd = uint64_t{1} << kLabelBits;
  static constexpr uint64_t kAppendStep = uint64_t{1} << 32;
  // A block of 2^i labels is labelled again when it holds at most
  // kDensity^i rows (with the one to come); kDensity^63 is far above any
  // count of rows, so the whole list always qualifies.
  static constexpr double kDensity = 2.0 / 1.3;

  struct Node {
    uint64_t label;
    uint32_t prev;
    uint32_t next;
  };

  uint64_t gap_after(uint32_t row) const {
    const uint32_t next = nodes_[row].next;
    const uint64_t end = next == kNone ? kLabelEnd : nodes_[next].label;
    return end - nodes_[row].label;
  }

  void relabel_around(uint32_t row) {
    const uint64_t label = nodes_[row].label;
    uint32_t first = row;
    uint32_t last = row;
    uint64_t count = 1;
    double most = 1;
    for (int bits = 1; bits <= kLabelBits; ++bits) {
      most *= kDensity;
      const uint64_t size = uint64_t{1} << bits;
      const uint64_t low = label & ~(size - 1);
      const uint64_t high = low + (size - 1);
      while (nodes_[first].prev != kNone &&
             nodes_[nodes_[first].prev].label >= low) {
        first = nodes_[first].prev;
        ++count;
      }
      while (nodes_[last].next != kNone &&
             nodes_[nodes_[last].next].label <= high) {
        last = nodes_[last].next;
        ++count;
      }
      const uint64_t spacing = size / (count + 1);
      if (spacing >= 2 &&
          (static_cast<double>(count + 1) <= most || bits == kLabelBits)) {
        uint64_t next_label = low;
        for (uint32_t at = first;; at = nodes_[at].next) {
          nodes_[at].label = next_label;
          next_label += spacing;
          if (at == last) break;
        }
        return;
      }
    }
  }

  std::vector<Node> nodes_;
  uint32_t last_ = kHead;
};

// The rows laid so far and, for each station, its rows in order, for the
// calls of each new pattern to match.
class RowMerger {
 public:
  // Rows for the stations of keys below `stations`, with room for `rows`
  // rows.
  RowMerger(size_t stations, size_t rows)
      : list_(rows),
        first_of_station_(stations, kNone),
        last_of_station_(stations, kNone) {
    station_of_.reserve(rows + 1);
    next_of_station_.reserve(rows + 1);
    station_of_.push_back(kNone);
    next_of_station_.push_back(kNone);
  }

  // Merges the calls of one pattern (station keys) into the rows and sets
  // `call_rows` to the row of each call (numbers of RowList).
  void merge(std::span<const StationKey> calls,
             std::vector<uint32_t>* call_rows);

  // The first row, the row after `row` (kNone after the last), as numbers
  // of RowList, and the station of each.
  uint32_t first() const { return list_.next(RowList::kHead); }
  uint32_t next(uint32_t row) const { return list_.next(row); }
  uint32_t station_of(uint32_t row) const { return station_of_[row]; }
  // Rows made, with RowList's head.
  size_t size() const { return list_.size(); }
  // Whether a station has more than one row.
  bool any_station_twice() const { return any_station_twice_; }

 private:
  uint32_t add_row(uint32_t after, uint32_t station);

  RowList list_;
  // Per row of RowList: its station, and the next row of the same station.
  std::vector<uint32_t> station_of_;
  std::vector<uint32_t> next_of_station_;
  // Per station: its first and last row.
  std::vector<uint32_t> first_of_station_;
  std::vector<uint32_t> last_of_station_;
  bool any_station_twice_ = false;

  // One candidate match of a call to a row, in a chain of matches whose
  // rows increase along the calls.
  struct Link {
    uint32_t call;
    uint32_t row;
    uint32_t before;  // the link before in the chain, or kNone
  };
  std::vector<uint32_t> candidates_;
  std::vector<Link> links_;
  // tail_labels_[k]: the least label of a row that ends a chain of k + 1
  // matches; tail_links_[k]: that chain's last link.
  std::vector<uint64_t> tail_labels_;
  std::vector<uint32_t> tail_links_;
};

void RowMerger::merge(std::span<const StationKey> calls,
                      std::vector<uint32_t>* call_rows) {
  // The longest chain of calls matched to rows of their stations with rows
  // in order (a longest increasing subsequence): each call's candidate
  // rows, last first, through a patience sort of the rows' labels, so that
  // no two candidates of one call are in one chain.
  links_.clear();
  tail_labels_.clear();
  tail_links_.clear();
  for (uint32_t call = 0; call < calls.size(); ++call) {
    candidates_.clear();
    for (uint32_t row = first_of_station_[calls[call]]; row != kNone;
         row = next_of_station_[row]) {
      candidates_.push_back(row);
    }
    for (auto it = candidates_.rbegin(); it != candidates_.rend(); ++it) {
      const uint64_t label = list_.label(*it);
      const size_t length =
          std::lower_bound(tail_labels_.begin(), tail_labels_.end(), label) -
          tail_labels_.begin();
      const uint32_t before = length == 0 ? kNone : tail_links_[length - 1];
      const auto link = static_cast<uint32_t>(links_.size());
      links_.push_back({call, *it, before});
      if (length == tail_labels_.size()) {
        tail_labels_.push_back(label);
        tail_links_.push_back(link);
      } else {
        tail_labels_[length] = label;
        tail_links_[length] = link;
      }
    }
  }
  call_rows->assign(calls.size(), kNone);
  for (uint32_t link = tail_links_.empty() ? kNone : tail_links_.back();
       link != kNone; link = links_[link].before) {
    (*call_rows)[links_[link].call] = links_[link].row;
  }

  // Every call left over gets a row just before the row of the next
  // matched call, or at the end.
  size_t call = 0;
  while (call < calls.size()) {
    if ((*call_rows)[call] != kNone) {
      ++call;
      continue;
    }
    size_t matched = call + 1;
    while (matched < calls.size() && (*call_rows)[matched] == kNone) {
      ++matched;
    }
    const uint32_t before =
        matched == calls.size() ? kNone : (*call_rows)[matched];
    for (; call < matched; ++call) {
      const uint32_t after =
          before == kNone ? list_.last() : list_.prev(before);
      (*call_rows)[call] = add_row(after, calls[call]);
    }
  }
}

uint32_t RowMerger::add_row(uint32_t after, uint32_t station) {
  const uint32_t row = list_.insert_after(after);
  station_of_.push_back(station);
  next_of_station_.push_back(kNone);
  // Into the station's rows, in order: most often at the end.
  const uint64_t label = list_.label(row);
  const uint32_t last = last_of_station_[station];
  any_station_twice_ |= last != kNone;
  if (last == kNone) {
    first_of_station_[station] = last_of_station_[station] = row;
  } else if (list_.label(last) < label) {
    next_of_station_[last] = row;
    last_of_station_[station] = row;
  } else if (label < list_.label(first_of_station_[station])) {
    next_of_station_[row] = first_of_station_[station];
    first_of_station_[station] = row;
  } else {
    uint32_t at = first_of_station_[station];
    while (list_.label(next_of_station_[at]) < label) {
      at = next_of_station_[at];
    }
    next_of_station_[row] = next_of_station_[at];
    next_of_station_[at] = row;
  }
  return row;
}

// A train's sequence, with its hash, as a key of the patterns found.
struct SequenceKey {
  const std::vector<StationKey>* stations;
  size_t hash;
};
struct SequenceHash {
  size_t operator()(const SequenceKey& key) const { return key.hash; }
};
struct SequenceEqual {
  bool operator()(const SequenceKey& a, const SequenceKey& b) const {
    return a.hash == b.hash && *a.stations == *b.stations;
  }
};

size_t hash_sequence(const std::vector<StationKey>& stations) {
  uint64_t hash = stations.size();
  for (const StationKey station : stations) {
    hash = (hash ^ station) * 0x9e3779b97f4a7c15;
    hash ^= hash >> 29;
  }
  return static_cast<size_t>(hash);
}

// Calls `step(from, to)` for each two rows next to each other on the path
// of `pattern`: its stop rows and passed rows, merged.
template <typename Step>
void walk_path(const RouteOrder::Pattern& pattern, Step step) {
  const std::vector<uint32_t>& stops = pattern.stop_rows;
  const std::vector<uint32_t>& passed = pattern.passed_rows;
  size_t s = 1;
  size_t p = 0;
  uint32_t from = stops[0];
  while (s < stops.size()) {
    uint32_t to;
    if (p < passed.size() && passed[p] < stops[s]) {
      to = passed[p++];
    } else {
      to = stops[s++];
    }
    step(from, to);
    from = to;
  }
}

// The calls at each row, row by row: each the pattern and the index of the
// call in it.
class CallsByRow {
 public:
  struct Call {
    uint32_t pattern;
    uint32_t index;
  };

  CallsByRow(size_t row_count, const std::vector<RouteOrder::Pattern>& patterns)
      : start_(row_count + 1, 0) {
    for (const auto& pattern : patterns) {
      for (const uint32_t row : pattern.stop_rows) ++start_[row + 1];
    }
    for (size_t row = 0; row < row_count; ++row) {
      start_[row + 1] += start_[row];
    }
    calls_.resize(start_[row_count]);
    std::vector<size_t> fill(start_.begin(), start_.end() - 1);
    for (uint32_t p = 0; p < patterns.size(); ++p) {
      const auto& stops = patterns[p].stop_rows;
      for (uint32_t i = 0; i < stops.size(); ++i) {
        calls_[fill[stops[i]]++] = {p, i};
      }
    }
  }

  std::span<const Call> at(uint32_t row) const {
    return std::span<const Call>(calls_).subspan(start_[row],
                                                 start_[row + 1] - start_[row]);
  }

 private:
  std::vector<size_t> start_;
  std::vector<Call> calls_;
};

// The rows a pattern passes between two of its calls next to each other,
// at rows a and b, as RouteOrder::Pattern tells: the ways of the patterns
// that call at both, and the rows every way between them holds.
class GapWays {
 public:
  GapWays(size_t row_count, const std::vector<RouteOrder::Pattern>& patterns,
          const CallsByRow& calls)
      : patterns_(patterns),
        calls_(calls),
        row_mark_(row_count, 0),
        row_ways_(row_count, 0),
        pattern_mark_(patterns.size(), 0) {}

  // Appends to `passed`, in order, the rows passed between calls at rows a
  // and b. REQUIRES: a + 1 < b.
  void passed_between(uint32_t a, uint32_t b, std::vector<uint32_t>& passed);

 private:
  using Way = std::span<const uint32_t>;

  // Sets ways_ to the distinct ways from a to b, longest first; true, and
  // nothing set, when one of them holds every row between a and b.
  bool find_ways(uint32_t a, uint32_t b);
  // Whether some pattern calls at a row of `one` that `other` lacks and at
  // a row of `other` that `one` lacks.
  bool linked(Way one, Way other);
  uint32_t next_stamp() { return ++stamp_; }

  const std::vector<RouteOrder::Pattern>& patterns_;
  const CallsByRow& calls_;
  std::vector<uint32_t> row_mark_;      // per row: a stamp
  std::vector<uint32_t> row_ways_;      // per row: the ways through it
  std::vector<uint32_t> pattern_mark_;  // per pattern: a stamp
  uint32_t stamp_ = 0;
  std::vector<Way> ways_;
  std::vector<uint32_t> class_of_;  // per way: the first way of its way
  std::vector<uint32_t> rows_;
};

bool GapWays::find_ways(uint32_t a, uint32_t b) {
  ways_.clear();
  for (const CallsByRow::Call& call : calls_.at(a)) {
    // The other pattern's calls after its call at a, up to one at b.
    const auto after_a =
        std::span<const uint32_t>(patterns_[call.pattern].stop_rows)
            .subspan(call.index + 1);
    if (after_a.empty() || after_a[0] >= b) continue;
    const auto at_b = std::lower_bound(after_a.begin() + 1, after_a.end(), b);
    if (at_b == after_a.end() || *at_b != b) continue;
    const Way way(after_a.begin(), at_b);
    if (way.size() == b - a - 1) return true;
    ways_.push_back(way);
  }
  std::sort(ways_.begin(), ways_.end(), [](Way x, Way y) {
    if (x.size() != y.size()) return x.size() > y.size();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  });
  ways_.erase(std::unique(ways_.begin(), ways_.end(),
                          [](Way x, Way y) {
                            return std::equal(x.begin(), x.end(), y.begin(),
                                              y.end());
                          }),
              ways_.end());
  return false;
}

bool GapWays::linked(Way one, Way other) {
  const uint32_t stamp = next_stamp();
  for (const uint32_t row : other) row_mark_[row] = stamp;
  const uint32_t calling = next_stamp();
  for (const uint32_t row : one) {
    if (row_mark_[row] == stamp) continue;
    for (const CallsByRow::Call& call : calls_.at(row)) {
      pattern_mark_[call.pattern] = calling;
    }
  }
  const uint32_t own = next_stamp();
  for (const uint32_t row : one) row_mark_[row] = own;
  for (const uint32_t row : other) {
    if (row_mark_[row] == own) continue;
    for (const CallsByRow::Call& call : calls_.at(row)) {
      if (pattern_mark_[call.pattern] == calling) return true;
    }
  }
  return false;
}

void GapWays::passed_between(uint32_t a, uint32_t b,
                             std::vector<uint32_t>& passed) {
  if (find_ways(a, b)) {
    for (uint32_t row = a + 1; row < b; ++row) passed.push_back(row);
    return;
  }
  if (ways_.empty()) return;
  // A way within a longer one is taken for that way with stops left out.
  const size_t count = ways_.size();
  std::vector<bool> within(count, false);
  for (size_t i = 1; i < count; ++i) {
    for (size_t j = 0; j < i && !within[i]; ++j) {
      within[i] = !within[j] && std::includes(ways_[j].begin(), ways_[j].end(),
                                              ways_[i].begin(), ways_[i].end());
    }
  }
  // The others are one way where a pattern links their rows that differ.
  class_of_.assign(count, 0);
  const auto root = [this](uint32_t w) {
    while (class_of_[w] != w) w = class_of_[w] = class_of_[class_of_[w]];
    return w;
  };
  for (uint32_t i = 0; i < count; ++i) {
    class_of_[i] = i;
    if (within[i]) continue;
    for (uint32_t j = 0; j < i; ++j) {
      if (within[j] || root(j) == root(i) || !linked(ways_[i], ways_[j])) {
        continue;
      }
      class_of_[root(i)] = root(j);
    }
  }
  // The rows of every way: those each class of ways holds.
  rows_.clear();
  uint32_t classes = 0;
  for (uint32_t c = 0; c < count; ++c) {
    if (within[c] || root(c) != c) continue;
    ++classes;
    const uint32_t stamp = next_stamp();
    for (uint32_t w = 0; w < count; ++w) {
      if (within[w] || root(w) != c) continue;
      for (const uint32_t row : ways_[w]) {
        if (row_mark_[row] == stamp) continue;
        row_mark_[row] = stamp;
        if (row_ways_[row]++ == 0) rows_.push_back(row);
      }
    }
  }
  std::sort(rows_.begin(), rows_.end());
  for (const uint32_t row : rows_) {
    if (row_ways_[row] == classes) passed.push_back(row);
    row_ways_[row] = 0;
  }
}

// Sets each pattern's passed rows, gap by gap (see GapWays). Patterns often
// share a gap, which is worked out once.
void find_passed_rows(size_t row_count,
                      std::vector<RouteOrder::Pattern>& patterns) {
  const bool any_gap =
      std::any_of(patterns.begin(), patterns.end(), [](const auto& pattern) {
        const auto& stops = pattern.stop_rows;
        return stops.back() - stops.front() + 1 != stops.size();
      });
  if (!any_gap) return;
  const CallsByRow calls(row_count, patterns);
  GapWays ways(row_count, patterns, calls);
  // Gap (a, b) -> its passed rows, [begin, end) of `known`.
  std::unordered_map<uint64_t, std::pair<size_t, size_t>> gaps;
  std::vector<uint32_t> known;
  for (auto& pattern : patterns) {
    const std::vector<uint32_t>& stops = pattern.stop_rows;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
      const uint32_t a = stops[i];
      const uint32_t b = stops[i + 1];
      if (b == a + 1) continue;
      auto [gap, added] = gaps.try_emplace((uint64_t{a} << 32) | b);
      if (added) {
        const size_t begin = known.size();
        ways.passed_between(a, b, known);
        gap->second = {begin, known.size()};
      }
      pattern.passed_rows.insert(
          pattern.passed_rows.end(),
          known.begin() + static_cast<std::ptrdiff_t>(gap->second.first),
          known.begin() + static_cast<std::ptrdiff_t>(gap->second.second));
    }
  }
}

// A run of rows between two breaks, and how paths come into it and go on
// from it.
struct Run {
  uint32_t first;
  uint32_t last;
  uint32_t first_entry = kNone;  // the first row entered, after `first`
  uint32_t last_exit = kNone;    // the last row left, before `last`
  bool entered = false;          // some path comes into it from a run above
  bool left = false;             // some path goes on from it to a run below
};

// Notes in `runs` a path's step from row `from` to row `to` when it goes
// from one run on to another (`run_of` gives each row's run).
void note_step(uint32_t from, uint32_t to, const std::vector<uint32_t>& run_of,
               std::vector<Run>& runs) {
  if (run_of[from] == run_of[to]) return;
  Run& from_run = runs[run_of[from]];
  Run& to_run = runs[run_of[to]];
  from_run.left = true;
  if (from != from_run.last &&
      (from_run.last_exit == kNone || from > from_run.last_exit)) {
    from_run.last_exit = from;
  }
  to_run.entered = true;
  if (to != to_run.first && to < to_run.first_entry) to_run.first_entry = to;
}

// Appends the branches of `run`, as the header tells.
void add_branches(const Run& run, std::vector<RouteOrder::Branch>& branches) {
  if (!run.entered && !run.left) return;
  if (run.first_entry == kNone && run.last_exit == kNone) {
    branches.push_back(
        {run.first, run.last, run.entered ? run.last : run.first});
    return;
  }
  uint32_t trunk_first = run.first_entry == kNone ? run.first : run.first_entry;
  uint32_t trunk_last = run.last_exit == kNone ? run.last : run.last_exit;
  if (trunk_first > trunk_last) std::swap(trunk_first, trunk_last);
  if (trunk_first > run.first) {
    branches.push_back({run.first, trunk_first - 1, run.first});
  }
  if (trunk_last < run.last) {
    branches.push_back({trunk_last + 1, run.last, run.last});
  }
}

// The branches, as the header tells.
std::vector<RouteOrder::Branch> find_branches(
    size_t row_count, const std::vector<RouteOrder::Pattern>& patterns) {
  std::vector<RouteOrder::Branch> branches;
  if (row_count == 0) return branches;
  // linked[r]: some path holds rows r and r + 1.
  std::vector<bool> linked(row_count, false);
  for (const auto& pattern : patterns) {
    walk_path(pattern, [&](uint32_t from, uint32_t to) {
      if (to == from + 1) linked[from] = true;
    });
  }
  if (std::find(linked.begin(), linked.end() - 1, false) == linked.end() - 1) {
    return branches;  // no break
  }
  std::vector<Run> runs;
  std::vector<uint32_t> run_of(row_count);
  for (uint32_t row = 0; row < row_count; ++row) {
    if (row == 0 || !linked[row - 1]) runs.push_back({row, row});
    runs.back().last = row;
    run_of[row] = static_cast<uint32_t>(runs.size() - 1);
  }
  for (const auto& pattern : patterns) {
    walk_path(pattern, [&](uint32_t from, uint32_t to) {
      note_step(from, to, run_of, runs);
    });
  }
  for (const Run& run : runs) add_branches(run, branches);
  return branches;
}

// Gives each station one row where one order of the stations fits every
// pattern: no pattern calls at a station twice, and the order of the
// patterns' calls, each before the next, has no cycle. The stations then
// go in that order, of those free to go next the one whose first row is
// highest. True when each station has one row.
bool one_row_a_station(size_t stations, std::vector<StationKey>& rows,
                       std::vector<RouteOrder::Pattern>& patterns) {
  std::vector<uint32_t> first_row(stations, kNone);
  size_t distinct = 0;
  for (uint32_t row = 0; row < rows.size(); ++row) {
    if (first_row[rows[row]] == kNone) {
      first_row[rows[row]] = row;
      ++distinct;
    }
  }
  if (distinct == rows.size()) return true;
  std::vector<uint32_t> called_by(stations, kNone);
  for (uint32_t p = 0; p < patterns.size(); ++p) {
    for (const uint32_t row : patterns[p].stop_rows) {
      if (called_by[rows[row]] == p) return false;
      called_by[rows[row]] = p;
    }
  }
  // Each call's station before the next one's, as lists a station.
  std::vector<uint32_t> start(stations + 1, 0);
  for (const auto& pattern : patterns) {
    for (size_t i = 1; i < pattern.stop_rows.size(); ++i) {
      ++start[rows[pattern.stop_rows[i - 1]] + 1];
    }
  }
  for (size_t s = 0; s < stations; ++s) start[s + 1] += start[s];
  std::vector<StationKey> after(start[stations]);
  std::vector<uint32_t> before_count(stations, 0);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const auto& pattern : patterns) {
      for (size_t i = 1; i < pattern.stop_rows.size(); ++i) {
        const StationKey to = rows[pattern.stop_rows[i]];
        after[fill[rows[pattern.stop_rows[i - 1]]]++] = to;
        ++before_count[to];
      }
    }
  }
  using Ready = std::pair<uint32_t, StationKey>;  // first row, station
  std::priority_queue<Ready, std::vector<Ready>, std::greater<>> ready;
  for (StationKey s = 0; s < stations; ++s) {
    if (first_row[s] != kNone && before_count[s] == 0) {
      ready.emplace(first_row[s], s);
    }
  }
  std::vector<StationKey> ordered;
  ordered.reserve(distinct);
  std::vector<uint32_t> row_of(stations, kNone);
  while (!ready.empty()) {
    const StationKey station = ready.top().second;
    ready.pop();
    row_of[station] = static_cast<uint32_t>(ordered.size());
    ordered.push_back(station);
    for (uint32_t k = start[station]; k < start[station + 1]; ++k) {
      if (--before_count[after[k]] == 0) {
        ready.emplace(first_row[after[k]], after[k]);
      }
    }
  }
  if (ordered.size() != distinct) return false;  // a cycle
  for (auto& pattern : patterns) {
    for (uint32_t& row : pattern.stop_rows) row = row_of[rows[row]];
  }
  rows = std::move(ordered);
  return true;
}

// Where stations keep rows apart (one order does not fit every pattern),
// the calls at a station's rows move to one of them, the highest that
// keeps every such pattern's calls in order, where no pattern calls at
// the station twice; rows left without calls go. A few rounds, as a move
// can free another.
void merge_station_rows(size_t stations, std::vector<StationKey>& rows,
                        std::vector<RouteOrder::Pattern>& patterns) {
  constexpr int kRounds = 4;
  std::vector<std::vector<uint32_t>> rows_of(stations);
  for (uint32_t row = 0; row < rows.size(); ++row) {
    rows_of[rows[row]].push_back(row);
  }
  std::vector<std::vector<CallsByRow::Call>> calls_at(rows.size());
  for (uint32_t p = 0; p < patterns.size(); ++p) {
    const auto& stops = patterns[p].stop_rows;
    for (uint32_t i = 0; i < stops.size(); ++i) {
      calls_at[stops[i]].push_back({p, i});
    }
  }
  std::vector<uint32_t> seen(patterns.size(), kNone);
  // Whether the calls at the rows of `station` may all move to `target`.
  const auto fits = [&](StationKey station, uint32_t target) {
    for (const uint32_t row : rows_of[station]) {
      if (row == target) continue;
      for (const CallsByRow::Call& call : calls_at[row]) {
        const auto& stops = patterns[call.pattern].stop_rows;
        if ((call.index > 0 && stops[call.index - 1] >= target) ||
            (call.index + 1 < stops.size() &&
             stops[call.index + 1] <= target)) {
          return false;
        }
      }
    }
    return true;
  };
  bool moved = true;
  for (int round = 0; moved && round < kRounds; ++round) {
    moved = false;
    for (StationKey station = 0; station < stations; ++station) {
      std::vector<uint32_t>& own = rows_of[station];
      if (own.size() < 2) continue;
      bool twice = false;
      for (const uint32_t row : own) {
        for (const CallsByRow::Call& call : calls_at[row]) {
          twice |= seen[call.pattern] == station;
          seen[call.pattern] = station;
        }
      }
      for (const uint32_t row : own) {
        for (const CallsByRow::Call& call : calls_at[row]) {
          seen[call.pattern] = kNone;
        }
      }
      if (twice) continue;
      for (const uint32_t target : own) {
        if (!fits(station, target)) continue;
        for (const uint32_t row : own) {
          if (row == target) continue;
          for (const CallsByRow::Call& call : calls_at[row]) {
            patterns[call.pattern].stop_rows[call.index] = target;
            calls_at[target].push_back(call);
          }
          calls_at[row].clear();
        }
        own.assign(1, target);
        moved = true;
        break;
      }
    }
  }
  // The rows left, numbered again from the top.
  std::vector<uint32_t> number_of(rows.size(), kNone);
  std::vector<StationKey> kept;
  for (uint32_t row = 0; row < rows.size(); ++row) {
    if (calls_at[row].empty()) continue;
    number_of[row] = static_cast<uint32_t>(kept.size());
    kept.push_back(rows[row]);
  }
  if (kept.size() == rows.size()) return;
  for (auto& pattern : patterns) {
    for (uint32_t& row : pattern.stop_rows) row = number_of[row];
  }
  rows = std::move(kept);
}

}  // namespace

RouteOrder order_route(const std::vector<std::vector<StationKey>>& trains) {
  RouteOrder order;

  // Trains with the same sequence share a pattern.
  std::vector<const std::vector<StationKey>*> sequences;
  {
    std::unordered_map<SequenceKey, uint32_t, SequenceHash, SequenceEqual>
        pattern_of_sequence;
    pattern_of_sequence.reserve(trains.size());
    order.pattern_of.reserve(trains.size());
    for (const auto& train : trains) {
      const auto [it, added] = pattern_of_sequence.try_emplace(
          SequenceKey{&train, hash_sequence(train)},
          static_cast<uint32_t>(sequences.size()));
      if (added) sequences.push_back(&train);
      order.pattern_of.push_back(it->second);
    }
  }
  // The merger's tables hold an entry for each key up to the largest.
  size_t calls = 0;
  StationKey largest = 0;
  for (const auto* stations : sequences) {
    calls += stations->size();
    for (const StationKey station : *stations) {
      largest = std::max(largest, station);
    }
  }

  // Longest first; among equals, the first given first.
  std::vector<uint32_t> by_length(sequences.size());
  for (uint32_t p = 0; p < by_length.size(); ++p) by_length[p] = p;
  std::stable_sort(by_length.begin(), by_length.end(),
                   [&](uint32_t a, uint32_t b) {
                     return sequences[a]->size() > sequences[b]->size();
                   });

  order.patterns.resize(sequences.size());
  RowMerger merger(sequences.empty() ? 0 : size_t{largest} + 1, calls);
  for (const uint32_t p : by_length) {
    merger.merge(*sequences[p], &order.patterns[p].stop_rows);
  }

  // Rows numbered once, from the top.
  std::vector<uint32_t> number_of(merger.size());
  order.rows.reserve(merger.size() - 1);
  for (uint32_t row = merger.first(); row != kNone; row = merger.next(row)) {
    number_of[row] = static_cast<uint32_t>(order.rows.size());
    order.rows.push_back(merger.station_of(row));
  }
  for (auto& pattern : order.patterns) {
    for (uint32_t& row : pattern.stop_rows) row = number_of[row];
  }

  if (merger.any_station_twice()) {
    const size_t stations = size_t{largest} + 1;
    if (!one_row_a_station(stations, order.rows, order.patterns)) {
      merge_station_rows(stations, order.rows, order.patterns);
    }
  }
  find_passed_rows(order.rows.size(), order.patterns);
  order.branches = find_branches(order.rows.size(), order.patterns);
  return order;
}

}  // namespace railgrid
