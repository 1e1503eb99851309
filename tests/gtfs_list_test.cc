// End-to-end tests of railgrid-gtfs --list: a feed's trains, each with its
// partner.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The same tables, read from a directory and from a zip, must give the same list. A line holds
// seven fields with tabs between them: number, route name, weekdays, first station, last station,
// count of stops and, last, the partner's number. The feed's bus trip gets no line.
TEST(GtfsList, SampleFeed) {
  TempDir dir;
  write_feed_directory(dir.file("feed"), sample_feed());
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  const std::string expected =
      "48\tGreat Lakes Express\tMoTuWeThFr\tCHI Chicago Union Station\t"
      "NYP New York Penn\t4 stops\t49\n"
      "49\tGreat Lakes Express\tMoTuWeThFr\tNYP New York Penn\t"
      "CHI Chicago Union Station\t4 stops\t48\n";
  for (const char* feed : {"feed", "feed.zip"}) {
    const RunResult result =
        gtfs(dir, {"--list", "--date", "2026-12-22", feed});
    EXPECT_EQ(0, result.status) << feed;
    EXPECT_EQ("", result.err) << feed;
    EXPECT_EQ(expected, result.out) << feed;
  }
  // A list writes no schedule or page, so the directory still holds just the two inputs.
  EXPECT_EQ((std::vector<std::string>{"feed", "feed.zip"}), dir.list());
}

// Trains of opposite directions pair only when they share a weekday: 49
// runs at weekends, and pairs with the weekend's 51, not with 48.
TEST(GtfsList, PartnersShareADay) {
  TempDir dir;
  Tables tables = sample_feed();
  // Service WE runs on Saturday and Sunday only, so it shares no day with WK, which runs Monday to
  // Friday.
  tables["calendar.txt"] += "WE,0,0,0,0,0,1,1,20261201,20270131\n";
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,WK,T48,Train 48\nGL,WE,T49,49\nB1,WK,BUS7,7\nGL,WE,T51,51\n";
  // 51 runs from CHI to NYP as 48 does, so both are opposite to 49; the shared weekdays decide
  // that 49 pairs with 51 and that 48 is left with "-".
  tables["stop_times.txt"] +=
      "T51,8:00:00,8:00:00,CHI,1\nT51,12:00:00,12:05:00,s3,2\n"
      "T51,15:00:00,15:10:00,s4,3\nT51,20:00:00,,NYP,4\n";
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult result =
      gtfs(dir, {"--list", "--date", "2026-12-22", "feed.zip"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(
      "48\tGreat Lakes Express\tMoTuWeThFr\tCHI Chicago Union Station\t"
      "NYP New York Penn\t4 stops\t-\n"
      "49\tGreat Lakes Express\tSuSa\tNYP New York Penn\t"
      "CHI Chicago Union Station\t4 stops\t51\n"
      "51\tGreat Lakes Express\tSuSa\tCHI Chicago Union Station\t"
      "NYP New York Penn\t4 stops\t49\n",
      result.out);
}

}  // namespace
}  // namespace railgrid::gtfs
