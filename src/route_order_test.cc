#include "route_order.h"

#include <gtest/gtest.h>

#include <cstdint>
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
  // and b, the rows at which some pattern calls that calls at a and b.
  std::vector<bool> linked(rows, false);  // some path holds r and r + 1
  for (size_t p = 0; p < order.patterns.size(); ++p) {
    const auto& stops = order.patterns[p].stop_rows;
    std::vector<uint32_t> passed;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
      std::set<uint32_t> between;
      for (const auto& other : calls_at) {
        if (other.count(stops[i]) && other.count(stops[i + 1])) {
          between.insert(other.upper_bound(stops[i]),
                         other.lower_bound(stops[i + 1]));
        }
      }
      passed.insert(passed.end(), between.begin(), between.end());
    }
    EXPECT_EQ(passed, order.patterns[p].passed_rows) << "pattern " << p;
    std::set<uint32_t> path(stops.begin(), stops.end());
    path.insert(passed.begin(), passed.end());
    for (const uint32_t row : path) {
      if (path.count(row + 1)) linked[row] = true;
    }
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

TEST(OrderRouteTest, NoTrains) {
  const RouteOrder order = order_route({});
  EXPECT_TRUE(order.rows.empty());
  EXPECT_TRUE(order.patterns.empty());
  EXPECT_TRUE(order.branches.empty());
}

}  // namespace
}  // namespace railgrid
