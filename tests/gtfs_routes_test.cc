// End-to-end tests of railgrid-gtfs --routes: the route tables of a feed's
// lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs_test_util.h"
#include "page_parts.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The cells of a page's table body, a row a line: each cell's text with
// its tags left out, ";" after each, "<br>" read as " / ".
std::string body_cells(const std::string& page) {
  std::string text;
  for (const BodyRow& row : table_body(page)) {
    for (const BodyCell& cell : row.cells) {
      text += cell.text;
      text += ';';
    }
    text += '\n';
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

// With --routes a train of a page is converted and read once, for its
// route table and its page; the schedule files and pages are those of a
// run without --routes, and so are the messages: where a table's days are
// the page's own, where they are not (a holiday), where the two trains of a
// page stand in two tables, and where one of them runs in no table.
TEST(GtfsRoutes, PagesAsWithoutRouteTables) {
  Tables holiday = sample_feed();
  holiday["calendar_dates.txt"] =
      "service_id,date,exception_type\nWK,20261224,2\n";
  Tables two_tables = sample_feed();
  two_tables["calendar.txt"] += "DA,1,1,1,1,1,1,1,20261201,20270131\n";
  two_tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,WK,T48,Train 48\nGL,DA,T49,49\nB1,WK,BUS7,7\n";
  Tables later = sample_feed();
  later["calendar.txt"] += "LA,1,1,1,1,1,0,0,20270104,20270131\n";
  later["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,WK,T48,Train 48\nGL,LA,T49,49\nB1,WK,BUS7,7\n";
  const struct {
    const char* what;
    const Tables& tables;
    const char* table;  // a route table the run writes, without ".html"
  } cases[] = {
      {"the page's days", sample_feed(), "route-GL-MoTuWeThFr"},
      {"a holiday", holiday, "route-GL-MoTuWeFr"},
      {"two tables", two_tables, "route-GL-SuMoTuWeThFrSa"},
      {"a train in no table", later, "route-GL-MoTuWeThFr"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), c.tables);
    const RunResult plain =
        gtfs(dir, {"--date", "2026-12-22", "-d", "plain", "feed.zip"});
    const RunResult routes = gtfs(
        dir, {"--date", "2026-12-22", "-d", "routes", "--routes", "feed.zip"});
    ASSERT_EQ(0, plain.status) << c.what << plain.err;
    EXPECT_EQ(0, routes.status) << c.what;
    EXPECT_EQ(plain.err, routes.err) << c.what;
    Files pages = tree(dir.file("routes"));
    // Each column of the table shows the table's days.
    const std::string days = std::string(c.table).substr(9);
    const std::string& table = pages[c.table + std::string(".html")];
    size_t cells = 0;
    size_t shown = 0;
    for (size_t at = table.find("class=\"days "); at != std::string::npos;
         at = table.find("class=\"days ", at + 1)) {
      ++cells;
      const size_t end = table.find("</td>", at);
      shown += table.compare(end - days.size() - 8, days.size() + 8,
                             ">" + days + "</abbr>") == 0;
    }
    EXPECT_LT(0u, cells) << c.what;
    EXPECT_EQ(cells, shown) << c.what;
    std::erase_if(pages, [](const auto& file) {
      return file.first.starts_with("route-") || file.first == "index.html";
    });
    Files expected = tree(dir.file("plain"));
    expected.erase("index.html");
    EXPECT_EQ(expected, pages) << c.what;
    EXPECT_EQ(1u, pages.count("48sked.html")) << c.what;
  }
}

// A train of a route table that cannot be converted ends the run there,
// as the route tables come before the pages: before the warning of a page
// whose train was read for a table before it (48's untimed stop).
TEST(GtfsRoutes, AFailedTableTrainComesBeforeThePages) {
  Tables tables = sample_feed();
  tables["stop_times.txt"] += "T49,250:00:00,,s2,9\n";
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", "feed.zip"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      "stop_times.txt:13: train 49 calls here on day 11 of its run; a "
      "schedule shows days 1 to 9\n",
      run.err);
  EXPECT_EQ((std::vector<std::string>{"feed.zip"}), dir.list());
}

// The files go in place in the order of the index: the station file, the
// route tables, each page's schedule files and page, and the index page,
// though a page is written as soon as its trains are read for a table. A
// write that fails at the file of each place names that file.
TEST(GtfsRoutes, TheFilesGoInPlaceInTheirOrder) {
  const std::vector<std::string> files = {
      "stations.txt",       "route-ML-MoTuWeThFr.html",
      "route-ML-SuSa.html", "11sked.txt",
      "12sked.txt",         "11sked.html",
      "13sked.txt",         "14sked.txt",
      "13sked.html",        "15sked.txt",
      "16sked.txt",         "15sked.html",
      "17sked.txt",         "18sked.txt",
      "17sked.html",        "index.html"};
  const std::string feed = std::string(RAILGRID_SOURCE_DIR) + "/examples/gtfs";
  TempDir whole;
  ASSERT_EQ(0,
            gtfs(whole, {"--date", "2026-12-22", "-d", "out", "--routes", feed})
                .status);
  EXPECT_EQ(files.size(), whole.list("out").size());
  for (size_t k = 0; k < files.size(); ++k) {
    TempDir dir;
    const RunResult run =
        gtfs_tool(dir, static_cast<int>(k + 1), 0, "fail:write",
                  {"--date", "2026-12-22", "-d", "out", "--routes", feed});
    EXPECT_EQ(1, run.status) << files[k];
    EXPECT_EQ("Error writing out/" + files[k] + "\n", run.err) << files[k];
  }
}

}  // namespace
}  // namespace railgrid::gtfs
