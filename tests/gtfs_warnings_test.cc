// End-to-end tests of the warnings of railgrid-gtfs: every warning a run
// writes counts towards the limit of warning lines shown, whichever step
// writes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtfs/feed.h"
#include "gtfs_test_util.h"
#include "report.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

const char kNotShown[] = "Warning:  further warnings not shown\n";

// Adds `count` stations to `tables`, each named with a name too long to
// keep whole; returns the warning lines the feed then gives, in order.
std::string add_long_names(Tables& tables, int count) {
  std::string& stops = tables["stops.txt"];
  int line = 1;
  for (char c : stops) line += c == '\n' ? 1 : 0;
  const std::string name(kMaxNameBytes + 1, 'n');
  std::string warnings;
  for (int k = 0; k < count; ++k, ++line) {
    stops += 'L';
    stops += std::to_string(k);
    stops += ',';
    stops += name;
    stops += ",,,,\n";
    warnings += "Warning:  stops.txt:" + std::to_string(line) +
                ": stop_name of " + std::to_string(name.size()) +
                " bytes cut to " + std::to_string(kMaxNameBytes) + "\n";
  }
  return warnings;
}

// The warnings of the run's own steps come after those of the feed and
// count with them: past kWarningLinesShown lines, the one line that says
// so, and nothing more. A train with two trips that cannot be joined
// (--list), a train with untimed stops (the export), and a route table
// that cannot be made (--routes) each give one of them.
TEST(GtfsWarnings, EveryWarningCountsTowardsTheLimit) {
  Tables twins = sample_feed();
  twins["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,WK,T48,Train 48\nGL,WK,T49,48\nB1,WK,BUS7,7\n";
  Tables untimed = sample_feed();
  untimed["trips.txt"] += "GL,WK,T50,50\n";
  untimed["stop_times.txt"] +=
      "T50,8:00:00,8:00:00,CHI,1\nT50,,,s2,2\nT50,10:00:00,,s3,3\n";
  // Two lines, each of two trains that share no station.
  Tables lines = sample_feed();
  lines["routes.txt"] += "X1,LR,X1,Xa,2\nX2,LR,X2,Xb,2\n";
  lines["trips.txt"] +=
      "X1,WK,X1a,601\nX1,WK,X1b,602\nX2,WK,X2a,603\nX2,WK,X2b,604\n";
  for (const char* trip : {"X1", "X2"}) {
    lines["stop_times.txt"] += std::string(trip) + "a,8:00:00,8:00:00,CHI,1\n" +
                               trip + "a,9:00:00,,s2,2\n" + trip +
                               "b,8:00:00,8:00:00,s3,1\n" + trip +
                               "b,9:00:00,,s4,2\n";
  }
  const struct {
    const char* what;
    const Tables& tables;
    std::vector<std::string> args;
    int fillers;  // feed warnings before the run's own
    std::string own;
  } cases[] = {
      {"two trips of one train", twins, {"--list"}, kWarningLinesShown, ""},
      {"untimed stops",
       untimed,
       {"-d", "out"},
       kWarningLinesShown - 1,
       "Warning:  train 48: left out 1 untimed stop\n"},
      {"route tables not made",
       lines,
       {"-d", "out", "--routes"},
       kWarningLinesShown - 1,
       "Warning:  no route table of Xa on MoTuWeThFr: Can't tell which way "
       "train 602 runs: it shares fewer than two stations with the trains "
       "before it.\n"},
  };
  for (const auto& c : cases) {
    Tables tables = c.tables;
    const std::string fillers = add_long_names(tables, c.fillers);
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), tables);
    std::vector<std::string> args = {"--date", "2026-12-22"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("feed.zip");
    const RunResult result = gtfs(dir, args);
    EXPECT_EQ(0, result.status) << c.what;
    EXPECT_TRUE(result.err.starts_with(fillers)) << c.what;
    EXPECT_EQ(c.own + kNotShown,
              result.err.substr(std::min(fillers.size(), result.err.size())))
        << c.what;
  }
}

}  // namespace
}  // namespace railgrid::gtfs
