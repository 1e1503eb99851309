#include "route_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace railgrid {
namespace {

// Stations are one letter each in the tests, keyed from 0 by letter.
StationKey key_of(char station) {
  return static_cast<StationKey>(station - 'A');
}

std::vector<std::vector<StationKey>> trains_of(
    const std::vector<std::string>& trains) {
  std::vector<std::vector<StationKey>> keys;
  for (const std::string& train : trains) {
    keys.emplace_back();
    for (const char station : train) keys.back().push_back(key_of(station));
  }
  return keys;
}

std::string letters(const std::vector<StationKey>& rows) {
  std::string text;
  for (const StationKey row : rows) text += static_cast<char>('A' + row);
  return text;
}

// Row numbers below 10, as digits.
std::string digits(const std::vector<uint32_t>& rows) {
  std::string text;
  for (const uint32_t row : rows) text += static_cast<char>('0' + row);
  return text;
}

// "FIRST-LAST>END", one a branch, joined by blanks.
std::string branches_text(const std::vector<RouteOrder::Branch>& branches) {
  std::string text;
  for (const auto& branch : branches) {
    if (!text.empty()) text += ' ';
    text += std::to_string(branch.first) + '-' + std::to_string(branch.last) +
            '>' + std::to_string(branch.end);
  }
  return text;
}

// The rows passed between calls at rows a and b, from the definition in
// route_order.h: the ways of the patterns (their calls, `calls_at`) that
// call at a and b; those within a longer way dropped; the others one way
// where a pattern links rows in which they differ; the rows all ways hold.
std::set<uint32_t> expected_passed(
    const std::vector<std::set<uint32_t>>& calls_at, uint32_t a, uint32_t b) {
  std::set<std::set<uint32_t>> found;
  for (const auto& other : calls_at) {
    if (!other.count(a) || !other.count(b)) continue;
    std::set<uint32_t> way(other.upper_bound(a), other.lower_bound(b));
    if (!way.empty()) found.insert(way);
  }
  std::vector<std::set<uint32_t>> ways;
  for (const auto& way : found) {
    bool within = false;
    for (const auto& longer : found) {
      within |=
          longer.size() > way.size() &&
          std::includes(longer.begin(), longer.end(), way.begin(), way.end());
    }
    if (!within) ways.push_back(way);
  }
  // Linked ways, joined until no more join.
  std::vector<size_t> group(ways.size());
  for (size_t i = 0; i < ways.size(); ++i) group[i] = i;
  const auto links = [&](const std::set<uint32_t>& x,
                         const std::set<uint32_t>& y) {
    for (const auto& calls : calls_at) {
      bool in_x = false;
      bool in_y = false;
      for (const uint32_t row : calls) {
        in_x |= x.count(row) && !y.count(row);
        in_y |= y.count(row) && !x.count(row);
      }
      if (in_x && in_y) return true;
    }
    return false;
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < ways.size(); ++i) {
      for (size_t j = 0; j < ways.size(); ++j) {
        if (group[i] != group[j] && links(ways[i], ways[j])) {
          const size_t from = std::max(group[i], group[j]);
          for (size_t& g : group) {
            if (g == from) g = std::min(group[i], group[j]);
          }
          joined = true;
        }
      }
    }
  }
  std::map<size_t, std::set<uint32_t>> rows_of_group;
  for (size_t i = 0; i < ways.size(); ++i) {
    rows_of_group[group[i]].insert(ways[i].begin(), ways[i].end());
  }
  std::set<uint32_t> passed;
  for (uint32_t row = a + 1; row < b; ++row) {
    bool every = !rows_of_group.empty();
    for (const auto& [g, held] : rows_of_group) every &= held.count(row) > 0;
    if (every) passed.insert(row);
  }
  return passed;
}

// Whether one order of the stations fits every train: none calls at a
// station twice, and their calls, each before the next, make no cycle.
bool one_order_fits(const std::vector<std::vector<StationKey>>& trains) {
  std::map<StationKey, std::set<StationKey>> after;
  for (const auto& train : trains) {
    if (std::set<StationKey>(train.begin(), train.end()).size() !=
        train.size()) {
      return false;
    }
    for (size_t i = 1; i < train.size(); ++i) {
      after[train[i - 1]].insert(train[i]);
    }
  }
  // Depth first: 1 on the way, 2 done.
  std::map<StationKey, int> state;
  const std::function<bool(StationKey)> acyclic = [&](StationKey station) {
    if (state[station] == 1) return false;
    if (state[station] == 2) return true;
    state[station] = 1;
    for (const StationKey next : after[station]) {
      if (!acyclic(next)) return false;
    }
    state[station] = 2;
    return true;
  };
  for (const auto& train : trains) {
    for (const StationKey station : train) {
      if (!acyclic(station)) return false;
    }
  }
  return true;
}

// Checks what must hold of every order, from the definitions in
// route_order.h; `context` names the input in failures.
void check_invariants(const std::vector<std::vector<StationKey>>& trains,
                      const RouteOrder& order, const std::string& context) {
  SCOPED_TRACE(context);
  const size_t rows = order.rows.size();

  // Trains share a pattern exactly when their sequences are equal, and
  // patterns are numbered in the order of their first train.
  ASSERT_EQ(trains.size(), order.pattern_of.size());
  std::map<std::vector<StationKey>, uint32_t> pattern_of_sequence;
  for (size_t t = 0; t < trains.size(); ++t) {
    const auto [it, added] = pattern_of_sequence.try_emplace(
        trains[t], static_cast<uint32_t>(pattern_of_sequence.size()));
    EXPECT_EQ(it->second, order.pattern_of[t]) << "train " << t;
  }
  ASSERT_EQ(pattern_of_sequence.size(), order.patterns.size());

  // Each pattern's calls are its train's stations, on rows in order.
  std::vector<std::set<uint32_t>> calls_at(order.patterns.size());
  for (size_t t = 0; t < trains.size(); ++t) {
    const auto& stops = order.patterns[order.pattern_of[t]].stop_rows;
    ASSERT_EQ(trains[t].size(), stops.size()) << "train " << t;
    for (size_t i = 0; i < stops.size(); ++i) {
      ASSERT_LT(stops[i], rows);
      EXPECT_EQ(trains[t][i], order.rows[stops[i]]) << "train " << t;
      if (i > 0) {
        EXPECT_LT(stops[i - 1], stops[i]) << "train " << t;
      }
    }
    calls_at[order.pattern_of[t]].insert(stops.begin(), stops.end());
  }

  // Every row is called at.
  std::vector<bool> called(rows, false);
  for (const auto& pattern : order.patterns) {
    for (const uint32_t row : pattern.stop_rows) called[row] = true;
  }
  for (size_t row = 0; row < rows; ++row) {
    EXPECT_TRUE(called[row]) << "row " << row;
  }

  // Passed rows, worked out from their definition: between two calls at a
  // and b, the rows every way from a to b holds (see expected_passed).
  std::vector<bool> linked(rows, false);  // some path holds r and r + 1
  for (size_t p = 0; p < order.patterns.size(); ++p) {
    const auto& stops = order.patterns[p].stop_rows;
    std::vector<uint32_t> passed;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
      const std::set<uint32_t> between =
          expected_passed(calls_at, stops[i], stops[i + 1]);
      passed.insert(passed.end(), between.begin(), between.end());
    }
    EXPECT_EQ(passed, order.patterns[p].passed_rows) << "pattern " << p;
    std::set<uint32_t> path(stops.begin(), stops.end());
    path.insert(passed.begin(), passed.end());
    for (const uint32_t row : path) {
      if (path.count(row + 1)) linked[row] = true;
    }
  }

  // One row a station wherever one order fits every train.
  if (one_order_fits(trains)) {
    const std::set<StationKey> stations(order.rows.begin(), order.rows.end());
    EXPECT_EQ(stations.size(), rows) << "a station on two rows";
  }

  // Branches are in order, apart, named by one of their ends, unbroken, and
  // their far end lies at a break (or the table's edge).
  bool any_break = false;
  for (size_t row = 0; row + 1 < rows; ++row) any_break |= !linked[row];
  if (!any_break) {
    EXPECT_TRUE(order.branches.empty());
  }
  int64_t last_row = -1;
  for (const auto& branch : order.branches) {
    EXPECT_LT(last_row, int64_t{branch.first});
    EXPECT_LE(branch.first, branch.last);
    ASSERT_LT(branch.last, rows);
    EXPECT_TRUE(branch.end == branch.first || branch.end == branch.last);
    for (uint32_t row = branch.first; row < branch.last; ++row) {
      EXPECT_TRUE(linked[row]) << "break inside a branch at row " << row;
    }
    const bool break_before = branch.first == 0 || !linked[branch.first - 1];
    const bool break_after = branch.last + 1 == rows || !linked[branch.last];
    if (branch.first == branch.last) {
      EXPECT_TRUE(break_before || break_after) << "branch at " << branch.end;
    } else {
      EXPECT_TRUE(branch.end == branch.first ? break_before : break_after)
          << "branch ending at " << branch.end;
    }
    last_row = branch.last;
  }
}

TEST(OrderRouteTest, Lines) {
  // Per train: its stop rows and passed rows, as digits.
  struct Train {
    const char* stations;
    const char* stops;
    const char* passed;
  };
  static const struct {
    const char* name;
    std::vector<Train> trains;
    const char* rows;
    const char* branches;  // as branches_text writes them
  } cases[] = {
      {"single train", {{"ABC", "012", ""}}, "ABC", ""},
      {"single call", {{"A", "0", ""}}, "A", ""},
      {"identical trains share a pattern",
       {{"ABC", "012", ""}, {"ABC", "012", ""}, {"ABC", "012", ""}},
       "ABC",
       ""},
      // The locals lay the rows even though an express comes first.
      {"locals and an express",
       {{"ACE", "024", "13"},
        {"ABCDE", "01234", ""},
        {"ABCDE", "01234", ""},
        {"ACE", "024", "13"}},
       "ABCDE",
       ""},
      {"express that skips the first and last stations",
       {{"BCD", "123", ""}, {"ABCDE", "01234", ""}, {"BD", "13", "2"}},
       "ABCDE",
       ""},
      // Trains of the second direction come reversed: the up train passes
      // B, which it does not serve.
      {"both directions, one station served one way",
       {{"ABCD", "0123", ""}, {"ACD", "023", "1"}},
       "ABCD",
       ""},
      {"trunk with two branches after it",
       {{"ABCDE", "01234", ""}, {"ABCFG", "01256", ""}},
       "ABCDEFG",
       "3-4>4 5-6>6"},
      {"a shuttle on a branch",
       {{"ABCDE", "01234", ""}, {"ABCFG", "01256", ""}, {"FG", "56", ""}},
       "ABCDEFG",
       "3-4>4 5-6>6"},
      {"two branches before a trunk",
       {{"ABXY", "0145", ""}, {"CDXY", "2345", ""}},
       "ABCDXY",
       "0-1>0 2-3>2"},
      {"branches on both sides of one junction",
       {{"ATB", "023", ""}, {"CTD", "124", ""}},
       "ACTBD",
       "0-0>0 1-1>1 3-3>3 4-4>4"},
      {"two lines of their own",
       {{"ABC", "012", ""}, {"DEF", "345", ""}},
       "ABCDEF",
       ""},
      {"a loop",
       {{"ABCDBE", "012345", ""}, {"ABE", "015", "234"}},
       "ABCDBE",
       ""},
      {"a reversal", {{"ABCBA", "01234", ""}}, "ABCBA", ""},
      {"a reversal and a train to the terminal",
       {{"ABCBA", "01234", ""}, {"ABC", "012", ""}},
       "ABCBA",
       ""},
      {"two trains in conflicting order",
       {{"ABC", "023", "1"}, {"ACB", "012", ""}},
       "ACBC",
       ""},
      // The merge would put E before and after D, and C on two rows; one
      // order fits every train.
      {"one order fits: a short line's terminal",
       {{"ABCD", "0124", ""}, {"BE", "13", ""}, {"ED", "34", ""}},
       "ABCED",
       "2-2>2 3-3>3"},
      {"one order fits: two trains that each skip a station",
       {{"AFW", "023", ""},
        {"AKW", "013", ""},
        {"KF", "12", ""},
        {"AW", "03", "12"}},
       "AKFW",
       ""},
      // Two ways from A to E: an express passes neither way's stations,
      // only the trunk station both share.
      {"two ways between two stations",
       {{"ATBCE", "01235", ""}, {"ATDE", "0145", ""}, {"AE", "05", "1"}},
       "ATBCDE",
       "2-3>3 4-4>4"},
      // Stations of two ways that a train links are of one way.
      {"two ways that a train links",
       {{"ABE", "013", ""},
        {"ACE", "023", ""},
        {"BC", "12", ""},
        {"AE", "03", "12"}},
       "ABCE",
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> stations;
    for (const Train& train : c.trains) stations.push_back(train.stations);
    const auto trains = trains_of(stations);
    const RouteOrder order = order_route(trains);
    EXPECT_EQ(c.rows, letters(order.rows)) << c.name;
    for (size_t t = 0; t < c.trains.size(); ++t) {
      const auto& pattern = order.patterns.at(order.pattern_of.at(t));
      EXPECT_EQ(c.trains[t].stops, digits(pattern.stop_rows))
          << c.name << ", train " << t;
      EXPECT_EQ(c.trains[t].passed, digits(pattern.passed_rows))
          << c.name << ", train " << t;
    }
    EXPECT_EQ(c.branches, branches_text(order.branches)) << c.name;
    check_invariants(trains, order, c.name);
  }
}

// Many rows made between the same two rows, and many before the same row:
// the rows' labels run out where they are made, and are laid out again.
// Trains that then call at two of those rows next to each other must find
// them in order, and make no row of their own.
TEST(OrderRouteTest, ManyRowsInOnePlace) {
  constexpr StationKey kCount = 1000;
  constexpr StationKey kFirst = kCount;
  constexpr StationKey kLast = kCount + 1;
  for (const bool joining : {false, true}) {
    for (const bool shuttles : {false, true}) {
      std::vector<std::vector<StationKey>> trains;
      for (StationKey k = 0; k < kCount; ++k) {
        if (joining) {
          trains.push_back({k, kLast});  // branches joining one station
        } else {
          trains.push_back({kFirst, k, kLast});  // each between two stations
        }
      }
      if (shuttles) {
        for (StationKey k = 0; k + 1 < kCount; ++k) {
          trains.push_back({k, k + 1});
        }
      }
      const RouteOrder order = order_route(trains);
      const std::string context = std::string(joining ? "joining" : "between") +
                                  (shuttles ? ", with shuttles" : "");
      std::vector<StationKey> rows;
      if (!joining) rows.push_back(kFirst);
      for (StationKey k = 0; k < kCount; ++k) rows.push_back(k);
      rows.push_back(kLast);
      EXPECT_EQ(rows, order.rows) << context;
      if (shuttles) {
        // The shuttles join every row to the next: no break is left.
        EXPECT_TRUE(order.branches.empty()) << context;
      } else {
        // Each train runs a branch of one row of its own.
        ASSERT_EQ(kCount, order.branches.size()) << context;
        const uint32_t first = joining ? 0 : 1;
        for (uint32_t k = 0; k < kCount; ++k) {
          EXPECT_EQ(first + k, order.branches[k].first) << context;
          EXPECT_EQ(first + k, order.branches[k].last) << context;
        }
      }
      check_invariants(trains, order, context);
    }
  }
}

// Small alphabets, so that loops, reversals and trains in conflicting
// order are common; some trains repeat an earlier one, or run it the other
// way.
TEST(OrderRouteTest, InvariantsOfRandomLines) {
  std::mt19937 random(20261226);
  for (int line = 0; line < 400; ++line) {
    const uint32_t alphabet = 2 + random() % 6;
    const uint32_t train_count = 1 + random() % 7;
    std::vector<std::string> stations;
    for (uint32_t t = 0; t < train_count; ++t) {
      const uint32_t kind = random() % 6;
      if (!stations.empty() && kind == 0) {
        stations.push_back(stations[random() % stations.size()]);
      } else if (!stations.empty() && kind == 1) {
        const std::string& earlier = stations[random() % stations.size()];
        stations.emplace_back(earlier.rbegin(), earlier.rend());
      } else {
        std::string train;
        const uint32_t length = 1 + random() % 9;
        for (uint32_t i = 0; i < length; ++i) {
          train += static_cast<char>('A' + random() % alphabet);
        }
        stations.push_back(train);
      }
    }
    std::string context = "line " + std::to_string(line) + ":";
    for (const std::string& train : stations) context += " " + train;
    const auto trains = trains_of(stations);
    check_invariants(trains, order_route(trains), context);
  }
}

// Lines whose trains all call in the order of one line of up to 10
// stations, each at some of them: one order fits them all, however the
// merge first lays their rows.
TEST(OrderRouteTest, InvariantsOfLinesInOneOrder) {
  std::mt19937 random(20261227);
  for (int line = 0; line < 400; ++line) {
    std::string order = "ABCDEFGHIJ";
    order.resize(3 + random() % 8);
    std::shuffle(order.begin(), order.end(), random);
    const uint32_t train_count = 2 + random() % 6;
    std::vector<std::string> stations;
    for (uint32_t t = 0; t < train_count; ++t) {
      std::string train;
      for (const char station : order) {
        if (random() % 2 == 0) train += station;
      }
      if (train.empty()) train = order.substr(random() % order.size(), 1);
      stations.push_back(train);
    }
    std::string context = "line " + std::to_string(line) + ":";
    for (const std::string& train : stations) context += " " + train;
    const auto trains = trains_of(stations);
    check_invariants(trains, order_route(trains), context);
  }
}

TEST(OrderRouteTest, NoTrains) {
  const RouteOrder order = order_route({});
  EXPECT_TRUE(order.rows.empty());
  EXPECT_TRUE(order.patterns.empty());
  EXPECT_TRUE(order.branches.empty());
}

}  // namespace
}  // namespace railgrid
