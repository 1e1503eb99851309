// End-to-end tests of railgrid-gtfs --routes: the route tables of a feed's
// lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The cells of a page's table body, a row a line: each cell's text with
// its tags left out, ";" after each, "<br>" read as " / ".
std::string body_cells(const std::string& page) {
  const size_t start = page.find("<tbody>\n");
  const size_t end = page.find("</tbody>");
  if (start == std::string::npos || end == std::string::npos) return "";
  std::string text;
  for (size_t i = start + 8; i < end; ++i) {
    if (page.compare(i, 4, "<br>") == 0) {
      text += " / ";
      i += 3;
    } else if (page.compare(i, 5, "</td>") == 0 ||
               page.compare(i, 5, "</th>") == 0) {
      text += ';';
      i += 4;
    } else if (page[i] == '<') {
      i = page.find('>', i);
    } else {
      text += page[i];
    }
  }
  return text;
}

// The sample feed's line as route tables: one for the weekdays, the date's,
// first in the index, one for the weekend; each the very page railgrid
// --route writes from the exported schedules and station file, so that
// every time in them is the time of the train's schedule file.
TEST(GtfsRoutes, TheSampleFeedsLine) {
  TempDir dir;
  const std::string feed = std::string(RAILGRID_SOURCE_DIR) + "/examples/gtfs";
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", feed});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  const std::string index = dir.read("out/index.html");
  const std::string weekdays =
      "<a href=\"route-ML-MoTuWeThFr.html\">11, 13, 17, 14, 12, 18</a>";
  const std::string weekend = "<a href=\"route-ML-SuSa.html\">15, 16</a>";
  const std::string first_train = "<a href=\"11sked.html\">11 and 12</a>";
  ASSERT_NE(std::string::npos, index.find(weekdays)) << index;
  EXPECT_LT(index.find(weekdays), index.find(weekend));
  EXPECT_LT(index.find(weekend), index.find(first_train));
  const struct {
    const char* page;
    std::vector<std::string> trains;
  } tables[] = {
      {"route-ML-MoTuWeThFr.html", {"11", "13", "17", "14", "12", "18"}},
      {"route-ML-SuSa.html", {"15", "16"}},
  };
  for (const auto& table : tables) {
    std::vector<std::string> args = {"--route"};
    for (const std::string& number : table.trains) {
      args.push_back("out/" + number + "sked.txt");
    }
    args.insert(args.end(), {"--stations", "out/stations.txt", "-s"});
    const RunResult route = railgrid_in(dir, args);
    ASSERT_EQ(0, route.status) << route.err;
    EXPECT_EQ(route.out, dir.read(std::string("out/") + table.page))
        << table.page;
  }
  // Train 17 runs past midnight: its times there carry the day's mark.
  EXPECT_NE(std::string::npos,
            dir.read("out/route-ML-MoTuWeThFr.html")
                .find("00:15<sup><abbr title=\"the next day\">+1</abbr>"));
}

// Two routes of one line, one for each direction, make one table a set of
// weekdays; a number whose trips run other times on Saturdays stands in
// each table with that day's times; a table's train that shares too few
// stations to be placed leaves its table out with a warning.
TEST(GtfsRoutes, OneLineOfTwoRoutes) {
  TempDir dir;
  Tables tables = sample_feed();
  tables["stops.txt"] =
      "stop_id,stop_name,stop_code\n"
      "CHI,Chicago,CHI\nTOL,Toledo,TOL\nCLE,Cleveland,CLE\n"
      "ELY,Elyria,ELY\nBUF,Buffalo,BUF\n";
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "AO,LR,AO,Alpha - Omega,2\nOA,LR,OA,Omega-Alpha,2\n"
      "XY,LR,XY,Xylo,2\n";
  tables["calendar.txt"] =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
      "sunday,start_date,end_date\n"
      "WK,1,1,1,1,1,0,0,20261201,20270131\n"
      "SA,0,0,0,0,0,1,0,20261201,20270131\n";
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "AO,WK,T1,1\nOA,WK,T2,2\nAO,SA,T3,3\nAO,WK,T5W,5\nAO,SA,T5S,5\n"
      "XY,WK,T7,7\nXY,WK,T9,9\n";
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T1,8:00:00,8:00:00,CHI,1\nT1,9:00:00,9:00:00,TOL,2\n"
      "T1,10:00:00,10:00:00,CLE,3\n"
      "T2,12:00:00,12:00:00,CLE,1\nT2,13:00:00,13:05:00,TOL,2\n"
      "T2,14:00:00,14:00:00,CHI,3\n"
      "T3,9:00:00,9:00:00,CHI,1\nT3,10:00:00,10:00:00,TOL,2\n"
      "T3,11:00:00,11:00:00,CLE,3\n"
      "T5W,16:00:00,16:00:00,CHI,1\nT5W,18:00:00,18:00:00,CLE,2\n"
      "T5S,17:00:00,17:00:00,CHI,1\nT5S,19:00:00,19:00:00,CLE,2\n"
      "T7,8:00:00,8:00:00,CHI,1\nT7,9:00:00,9:00:00,TOL,2\n"
      "T9,8:00:00,8:00:00,ELY,1\nT9,9:00:00,9:00:00,BUF,2\n";
  write_feed_directory(dir.file("feed"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", "feed"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(
      "Warning:  no route table of Xylo on MoTuWeThFr: Can't tell which way "
      "train 9 runs: it shares fewer than two stations with the trains "
      "before it.\n",
      run.err);
  EXPECT_FALSE(dir.exists("out/route-XY-MoTuWeThFr.html"));
  EXPECT_EQ(
      "08:00;16:00;CHI;Chicago;CT;14:00;\n"
      "09:00;|;TOL;Toledo;CT;Dp 13:05 / Ar 13:00;\n"
      "10:00;18:00;CLE;Cleveland;CT;12:00;\n",
      body_cells(dir.read("out/route-AO-MoTuWeThFr.html")));
  EXPECT_EQ(
      "09:00;17:00;CHI;Chicago;CT;\n"
      "10:00;|;TOL;Toledo;CT;\n"
      "11:00;19:00;CLE;Cleveland;CT;\n",
      body_cells(dir.read("out/route-AO-Sa.html")));
  // Train 5's schedule file is the date's: its weekday trip.
  EXPECT_NE(std::string::npos, dir.read("out/5sked.txt").find(" 400P "));
}

}  // namespace
}  // namespace railgrid::gtfs
