// The bounds on what a feed can make railgrid-gtfs do: the fields of a
// table's header, the stop rows of a trip, and the work of the number
// pattern on one field; each bomb small, growing only where a bound fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs/csv_table.h"
#include "gtfs/feed.h"
#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// A table whose header has more than 1000 fields is damaged: the run ends
// with its line, also for a zip of a few kilobytes whose header is of ten
// million fields, in memory far below what such a header would take.
TEST(GtfsBounds, HeaderOfMoreThan1000Fields) {
  const std::string kTrips = sample_feed()["trips.txt"];
  const std::string rows = kTrips.substr(kTrips.find('\n'));
  const auto header = [](size_t fields) {
    std::string text = "route_id,service_id,trip_id,trip_short_name";
    text.append(fields - 4, ',');
    return text;
  };
  static const struct {
    size_t fields;
    bool zip;
    bool refused;
  } cases[] = {
      {kMaxHeaderFields, false, false},
      {kMaxHeaderFields + 1, false, true},
      {10000000, true, true},
  };
  for (const auto& c : cases) {
    Tables tables = sample_feed();
    tables["trips.txt"] = header(c.fields) + rows;
    TempDir dir;
    const std::string feed = c.zip ? "feed.zip" : "feed";
    if (c.zip) {
      const std::string bytes = zip_of(tables);
      ASSERT_LT(bytes.size(), size_t{64} << 10);
      dir.write(feed, bytes);
    } else {
      write_feed_directory(dir.file(feed), tables);
    }
    ProcessOptions options;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    options.address_space_limit = 200LL << 20;
#endif
    const RunResult run = run_process(
        dir, {RAILGRID_GTFS_BINARY, "--list", "--date", "2026-12-22", feed},
        options);
    EXPECT_EQ(c.refused ? 1 : 0, run.status) << c.fields;
    EXPECT_EQ(
        c.refused ? "trips.txt:1: a header of more than 1000 fields\n" : "",
        run.err)
        << c.fields;
  }
}

// A trip of more stop rows than any train calls at is left out with a
// warning, its rows never kept; a trip of as many as the bound is a train.
TEST(GtfsBounds, TripOfMoreThan10000StopRows) {
  Tables tables = sample_feed();
  tables["trips.txt"] += "GL,WK,T98,98\nGL,WK,T99,99\n";
  std::string& stop_times = tables["stop_times.txt"];
  size_t line = 1;
  for (char c : stop_times) line += c == '\n' ? 1 : 0;
  for (const char* trip : {"T98", "T99"}) {
    const size_t rows = kMaxTripStopRows + (std::string(trip) == "T99" ? 2 : 0);
    for (size_t i = 1; i <= rows; ++i) {
      stop_times += trip;
      stop_times += i % 2 ? ",8:00:00,8:00:00,s2," : ",8:00:00,8:00:00,s3,";
      stop_times += std::to_string(i);
      stop_times += '\n';
    }
    if (std::string(trip) == "T98") line += rows;
  }
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--list", "--date", "2026-12-22", "feed.zip"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("Warning:  stop_times.txt:" + std::to_string(line + 10000) +
                ": more than 10000 stop rows in a trip; trip \"T99\" left "
                "out\n",
            run.err);
  EXPECT_NE(std::string::npos, run.out.find("\n98\t"));
  EXPECT_NE(std::string::npos, run.out.find("\t10000 stops\t"));
  EXPECT_EQ(std::string::npos, run.out.find("\n99\t"));
}

// A number pattern that can match the same text in many ways stops on a
// short field that would keep it at work for minutes: the run ends at
// once with the row, the field and what to do.
TEST(GtfsBounds, NumberPatternStopsOnAField) {
  Tables tables = sample_feed();
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,WK,T48,48\nGL,WK,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!,49\n";
  TempDir dir;
  write_feed_directory(dir.file("feed"), tables);
  const RunResult run =
      run_process(dir, {"/usr/bin/timeout", "60", RAILGRID_GTFS_BINARY,
                        "--list", "--date", "2026-12-22", "--number-from",
                        "trip_id", "--number-pattern", "(a+)+$", "feed"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      "trips.txt:3: --number-pattern \"(a+)+$\" stopped after 1000000 steps "
      "on trip_id \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!\": its repeats can match "
      "the same text in too many ways; write a pattern that tries fewer\n",
      run.err);
  EXPECT_EQ("", run.out);
}

}  // namespace
}  // namespace railgrid::gtfs
