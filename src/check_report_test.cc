/*
 * Holds the report's wording to exact strings: the prefix problem_line puts before a problem, and
 * the lines check_pair adds for two trains. Each pairing case builds two small schedules with
 * Stops, has Pair check and compare them, and matches the whole report, so a line too many fails
 * like a missing one. What check_schedule finds in a single train never enters that report. Stop
 * i, counted from 0, is on line i + 3 of its text.
 */
#include "check_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check.h"
#include "test_util.h"

namespace railgrid {
namespace {

TEST(ProblemLineTest, Forms) {
  static const struct {
    Problem problem;
    const char* line;
  } cases[] = {
      {{4, 9, true, "w"}, "f:4:10: error: w\n"},
      {{4, 0, false, "w"}, "f:4:1: warning: w\n"},
      {{4, kWholeLine, true, "w"}, "f:4: error: w\n"},
      {{0, kWholeLine, false, "w"}, "f: warning: w\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, problem_line("f", c.problem)) << c.line;
  }
}

// The pairing of two trains, each read from its own text.
std::string Pair(const std::string& left, const std::string& right) {
  CheckReport report;
  // check_pair asks that both trains are pairs(), and nothing here tests it, so both texts of a
  // new row must meet that.
  check_pair("l", check_schedule(left, built_in_stations()), "r",
             check_schedule(right, built_in_stations()), report);
  EXPECT_EQ(report.error(),
            report.lines.find(": error: ") != std::string::npos);
  return report.lines;
}

std::string Stops(const std::vector<std::string>& codes,
                  const std::vector<std::string>& zones = {}) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The zones are indexed like the codes, so the list is either empty or at least as long; an
    // empty text leaves a stop's zone to be carried from the stop before.
    const std::string zone = zones.empty() ? "ET" : zones[i];
    lines.push_back(
        i == 0 ? stop_line(codes[i], "*", "*", "1", "930A", zone)
               : stop_line(codes[i], "1", "1030A", "1", "1031A", zone));
  }
  return schedule_text("7", "N", lines);
}

TEST(CheckPairTest, Cases) {
  const struct {
    const char* what;
    std::string left;
    std::string right;
    std::string expected;
  } cases[] = {
      {"opposite order", Stops({"ABE", "BAL", "WAS"}),
       Stops({"WAS", "BAL", "ABE"}), ""},
      {"the same order", Stops({"ABE", "BAL", "WAS"}),
       Stops({"ABE", "BAL", "WAS"}),
       "r: error: lists the stops in the same order as l: the right train "
       "must list them in the opposite order\n"},
      {"the same order, reading the same both ways",
       Stops({"ABE", "BAL", "ABE"}), Stops({"ABE", "BAL", "ABE"}), ""},
      {"one code differs", Stops({"ABE", "BAL", "WAS"}),
       Stops({"WAS", "BWI", "ABE"}),
       "l:4:3: error: stop 2 is \"BAL\" here but \"BWI\" in r:4, counted from "
       "the right train's last stop: the two trains have different stops\n"},
      {"a code differs in case", Stops({"ABE", "BAL"}), Stops({"BAL", "aBE"}),
       "l:3:3: error: stop 1 is \"ABE\" here but \"aBE\" in r:4, counted from "
       "the right train's last stop: the two trains have different stops\n"},
      {"the left train has one more", Stops({"ABE", "BAL", "WAS"}),
       Stops({"BAL", "ABE"}),
       "l:5:3: error: stop 3 \"WAS\" has no counterpart in r, which has 2 "
       "stops\n"},
      {"the right train has one more", Stops({"ABE", "BAL"}),
       Stops({"WAS", "BAL", "ABE"}),
       "r:3:3: error: stop \"WAS\" has no counterpart in l, which has 2 "
       "stops\n"},
      {"a zone differs", Stops({"ABE", "BAL", "WAS"}, {"ET", "ET", "CT"}),
       Stops({"WAS", "BAL", "ABE"}, {"ET", "ET", "ET"}),
       "r:3:38: warning: time zone \"ET\" of \"WAS\" differs from \"CT\" in "
       "l:5: the page shows \"CT\"\n"},
      {"a carried zone differs", Stops({"ABE", "BAL"}, {"ET", "CT"}),
       Stops({"BAL", "ABE"}, {"CT", ""}),
       "r:4: warning: time zone \"CT\" of \"ABE\" differs from \"ET\" in l:3: "
       "the page shows \"ET\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, Pair(c.left, c.right)) << c.what;
  }
}

}  // namespace
}  // namespace railgrid
