#include "gtfs/route_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gtfs/convert.h"
#include "gtfs/feed.h"
#include "gtfs_test_util.h"
#include "test_feed.h"

namespace railgrid::gtfs {
namespace {

TEST(MaskDays, Cases) {
  const struct {
    uint8_t mask;
    const char* days;
  } cases[] = {
      {0x3e, "MoTuWeThFr"}, {0x41, "SuSa"}, {0x7f, "SuMoTuWeThFrSa"},
      {0x02, "Mo"},         {0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.days, mask_days(c.mask)) << int{c.mask};
  }
}

TEST(RouteTableFileName, Cases) {
  const struct {
    const char* short_name;
    const char* long_name;
    const char* id;
    const char* days;
    const char* file;
  } cases[] = {
      {"ML", "Marrow Lake Line", "r1", "MoTuWeThFr",
       "route-ML-MoTuWeThFr.html"},
      {"", "Marrow Lake Line", "r1", "SuSa",
       "route-Marrow-Lake-Line-SuSa.html"},
      {"", "  Z\xC3\xBCrich \xE2\x80\x93 Bern (IC) ", "r1", "Sa",
       "route-Z-rich-Bern-IC-Sa.html"},
      // A short name without a letter or digit: the id's.
      {"--", "Long", "R 7", "Sa", "route-R-7-Sa.html"},
      {"", "", "!!", "Sa", "route-Sa.html"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "", "r1", "Mo",
       "route-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-Mo.html"},
      // Cut at 40 bytes, then its "-" at the end dropped.
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklm-x", "", "r1", "Mo",
       "route-abcdefghijklmnopqrstuvwxyzabcdefghijklm-Mo.html"},
  };
  for (const auto& c : cases) {
    const Route route = {c.id, 0, 2, c.long_name, c.short_name};
    std::set<std::string> taken;
    EXPECT_EQ(c.file, route_table_file_name(route, c.days, &taken))
        << c.short_name << "|" << c.long_name << "|" << c.id;
  }
  // A second table of one name, and a third.
  const Route route = {"r1", 0, 2, "", "ML"};
  std::set<std::string> taken;
  const std::vector<std::string> files = {
      route_table_file_name(route, "Sa", &taken),
      route_table_file_name(route, "Sa", &taken),
      route_table_file_name(route, "Su", &taken),
      route_table_file_name(route, "Sa", &taken)};
  EXPECT_EQ(
      (std::vector<std::string>{"route-ML-Sa.html", "route-ML-Sa-2.html",
                                "route-ML-Su.html", "route-ML-Sa-3.html"}),
      files);
}

// The week's trains and the tables they make, on a line of two routes
// (AO and OA, the same ends reversed) and a route of its own (XY): 5 runs
// other trips on Saturdays, 11 on Mondays only.
TEST(TableTrains, ByLineFirstDayAndWeekdays) {
  Tables tables = sample_feed();
  tables["stops.txt"] =
      "stop_id,stop_name,stop_code\n"
      "CHI,Chicago,CHI\nTOL,Toledo,TOL\nCLE,Cleveland,CLE\n";
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "AO,LR,AO,Alpha - Omega,2\nOA,LR,OA,Omega-Alpha,2\n"
      "XY,LR,XY,Xylo,2\n";
  tables["calendar.txt"] =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
      "sunday,start_date,end_date\n"
      "WK,1,1,1,1,1,0,0,20261201,20270131\n"
      "SA,0,0,0,0,0,1,0,20261201,20270131\n"
      "MO,1,0,0,0,0,0,0,20261201,20270131\n";
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "XY,WK,T7,7\nAO,MO,T11,11\nAO,WK,T1,1\nOA,WK,T2,2\nAO,SA,T3,3\n"
      "AO,WK,T5W,5\nAO,SA,T5S,5\n";
  std::string times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  for (const char* trip : {"T7", "T11", "T1", "T2", "T3", "T5W", "T5S"}) {
    times += std::string(trip) + ",8:00:00,8:00:00,CHI,1\n";
    times += std::string(trip) + ",9:00:00,9:00:00,TOL,2\n";
  }
  tables["stop_times.txt"] = times;
  Feed feed;
  const Status read = feed_of(tables, &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  const std::unique_ptr<Conversion> conversion = open_conversion(feed);
  const Day date = day_of("2026-12-22");  // a Tuesday
  const std::vector<Train> trains = conversion->trains(date);
  const std::vector<WeekTrain> week = week_trains(*conversion, date, trains);
  std::vector<std::string> listed;
  listed.reserve(week.size());
  for (const WeekTrain& train : week) {
    listed.push_back(train.train.number + " " + mask_days(train.weekdays) +
                     " " + feed.trips[train.train.trip].id);
  }
  EXPECT_EQ((std::vector<std::string>{"1 MoTuWeThFr T1", "2 MoTuWeThFr T2",
                                      "3 Sa T3", "5 MoTuWeThFr T5W", "5 Sa T5S",
                                      "7 MoTuWeThFr T7", "11 Mo T11"}),
            listed);
  // One table a day class of a line: Monday's train 11 goes with Monday to
  // Friday, and 5 is in both of its classes.
  std::vector<std::string> made;
  for (const TableTrains& table : table_trains(*conversion, week, date)) {
    std::string text =
        feed.routes[table.line].id + " " + mask_days(table.weekdays) + ":";
    for (size_t i : table.trains) {
      text += ' ';
      text += week[i].train.number;
    }
    made.push_back(text);
  }
  EXPECT_EQ((std::vector<std::string>{"AO MoTuWeThFr: 1 2 5 11", "AO Sa: 3 5",
                                      "XY MoTuWeThFr: 7"}),
            made);
  // Only the numbers asked for.
  const std::vector<Train> some = {trains[3]};
  ASSERT_EQ("5", some[0].number);
  EXPECT_EQ(2u, week_trains(*conversion, date, some).size());
}

}  // namespace
}  // namespace railgrid::gtfs
