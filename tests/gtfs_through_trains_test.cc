// End-to-end tests of through trains: the trips of one number on one date
// joined into one train, and the one warning for those that cannot be.

#include <gtest/gtest.h>

#include <string>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// Two trips of one number on one date, on two routes, are one through train
// where the second goes on from the first; block_ids may confirm it, and
// different ones keep them apart.
TEST(GtfsThroughTrains, Joined) {
  // The schedule of the joined train, departing from CLE at `departs`.
  auto joined_schedule = [](const std::string& departs) {
    return "PASSENGER TRAIN NO.  207. Service of 2026-12-22\n"
           "  Great Lakes Express\n"
           "  CHI  *  *     1  800A              CT  MoTuWeThFr\n"
           "  CLE  1  300P  1  " +
           departs +
           "              ET\n"
           "  NYP  1  900P  *  *                 ET\n";
  };
  const struct {
    const char* what;
    const char* blocks[2];
    const char* second_departs;
    bool joined;
    const char* shown;  // the departure from CLE, when joined
  } cases[] = {
      {"one block", {"K1", "K1"}, "14:30:00", true, "330P"},
      {"no block", {"", ""}, "14:30:00", true, "330P"},
      {"one block given, departs as it arrives",
       {"K1", ""},
       "14:00:00",
       true,
       "300P"},
      {"different blocks", {"K1", "K2"}, "14:30:00", false, ""},
      {"departs before the arrival", {"", ""}, "13:59:00", false, ""},
  };
  for (const auto& c : cases) {
    Tables tables = sample_feed();
    tables["routes.txt"] += "KS,LR,KS,Keystone,2\n";
    tables["trips.txt"] =
        std::string("route_id,service_id,trip_id,trip_short_name,block_id\n") +
        "KS,WK,B207,207," + c.blocks[1] + "\nGL,WK,T48,48,\nGL,WK,T49,49,\n" +
        "B1,WK,BUS7,7,\nGL,WK,A207,207," + c.blocks[0] + "\n";
    tables["stop_times.txt"] +=
        "A207,8:00:00,8:00:00,chi-1,1\nA207,14:00:00,14:00:00,s3,2\n"
        "B207," +
        std::string(c.second_departs) + "," + c.second_departs +
        ",s3,1\nB207,20:00:00,20:00:00,NYP,2\n";
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), tables);
    const RunResult listed =
        gtfs(dir, {"--list", "--date", "2026-12-22", "feed.zip"});
    EXPECT_EQ(0, listed.status) << c.what;
    const size_t line = listed.out.find("207\t");
    ASSERT_NE(std::string::npos, line) << c.what;
    const std::string row =
        listed.out.substr(line, listed.out.find('\n', line) - line);
    const RunResult written =
        gtfs(dir, {"--date", "2026-12-22", "-d", "out", "feed.zip", "207"});
    EXPECT_EQ(0, written.status) << c.what << written.err;
    if (c.joined) {
      EXPECT_EQ("", listed.err) << c.what;
      EXPECT_EQ(
          "207\tGreat Lakes Express\tMoTuWeThFr\tCHI Chicago Union "
          "Station\tNYP New York Penn\t3 stops\t-",
          row)
          << c.what;
      EXPECT_EQ(joined_schedule(c.shown), dir.read("out/207sked.txt"))
          << c.what;
    } else {
      // The first in trips.txt is taken, as it stands.
      EXPECT_EQ(
          "Warning:  two trips of train 207 run on 2026-12-22; taking "
          "\"B207\", not \"A207\"\n",
          listed.err)
          << c.what;
      EXPECT_EQ(0u, row.find("207\tKeystone\tMoTuWeThFr\tCLE Cleveland\tNYP "))
          << c.what;
    }
    expect_schedules_pass_the_check(dir, "out", c.what);
  }
}

// Trains whose trips cannot be joined are named in one warning line.
TEST(GtfsThroughTrains, OneLineForAllThatCannotBeJoined) {
  const struct {
    int trains;
    const char* warning;
  } cases[] = {
      {3,
       "Warning:  3 trains have two trips on one date that cannot be joined; "
       "taking the first in trips.txt: 301, 302, 303\n"},
      {7,
       "Warning:  7 trains have two trips on one date that cannot be joined; "
       "taking the first in trips.txt: 301, 302, 303, 304, 305 and 2 more\n"},
  };
  for (const auto& c : cases) {
    Tables tables = sample_feed();
    for (int n = 301; n < 301 + c.trains; ++n) {
      for (const char* trip : {"a", "b"}) {
        const std::string id = std::to_string(n) + trip;
        tables["trips.txt"] += "GL,WK," + id + "," + std::to_string(n) + "\n";
        std::string& times = tables["stop_times.txt"];
        times += id + ",8:00:00,8:00:00,CHI,1\n";
        times += id + ",9:00:00,9:00:00,s3,2\n";
      }
    }
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), tables);
    const RunResult result =
        gtfs(dir, {"--list", "--date", "2026-12-22", "feed.zip"});
    EXPECT_EQ(0, result.status) << c.trains;
    EXPECT_EQ(c.warning, result.err) << c.trains;
  }
}

}  // namespace
}  // namespace railgrid::gtfs
