// End-to-end tests of railgrid-gtfs --routes: the route tables of a feed's
// lines.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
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

// A route table of railgrid-gtfs without what only a feed tells: the
// caption's line of the agency and the dates, and the notes of dates.
std::string without_feed_words(std::string page) {
  for (const auto& [open, close] :
       {std::pair<std::string, std::string>{"<br><span class=\"about\">",
                                            "</span>"},
        {"<div class=\"notes", "</div>\n"}}) {
    for (size_t at = page.find(open); at != std::string::npos;
         at = page.find(open, at)) {
      page.erase(at, page.find(close, at) + close.size() - at);
    }
  }
  return page;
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
  // The line once, with its agency, its tables and their days and dates
  // line for line.
  EXPECT_NE(std::string::npos,
            index.find("<tr><td>" + weekdays + "<br>" + weekend +
                       "</td><td>Marrow Lake Line<br><a "
                       "href=\"https://example.com/\">Fenwick Valley "
                       "Railway</a></td><td>Monday to Friday, valid from 22 "
                       "Dec 2026 to 30 Nov 2027<br>Saturdays and Sundays, "
                       "valid from 22 Dec 2026 to 28 Nov 2027</td>"))
      << index;
  // The heading names the agency and the day the tables are valid from;
  // they end on two dates, which their rows give.
  EXPECT_NE(std::string::npos,
            index.find("<caption>Timetable pages from gtfs<br><span "
                       "class=\"about\"><a href=\"https://example.com/\">"
                       "Fenwick Valley Railway</a>: valid from 22 Dec "
                       "2026</span></caption>"))
      << index;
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
    EXPECT_EQ(route.out,
              without_feed_words(dir.read(std::string("out/") + table.page)))
        << table.page;
  }
  // Train 17 runs past midnight: its times there carry the day's mark.
  EXPECT_NE(
      std::string::npos,
      dir.read("out/route-ML-MoTuWeThFr.html").find("00:15<sup>+1</sup>"));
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
    const char* days;   // what each of its columns' days cells holds
  } cases[] = {
      {"the page's days", sample_feed(), "route-GL-MoTuWeThFr", ""},
      {"a holiday", holiday, "route-GL-MoTuWeThFr", ""},
      {"two tables", two_tables, "route-GL-SuSa", ""},
      {"a train in no table", later, "route-GL-MoTuWeThFr", ""},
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
    // Each column's days cell: empty where its days are the table's.
    const std::string& table = pages[c.table + std::string(".html")];
    size_t cells = 0;
    size_t shown = 0;
    for (size_t at = table.find("class=\"days "); at != std::string::npos;
         at = table.find("class=\"days ", at + 1)) {
      ++cells;
      const size_t start = table.find('>', at) + 1;
      shown += table.substr(start, table.find("</td>", at) - start) == c.days;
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

// A feed of one agency in New York's time, with a weekday service (WK) and
// a Saturday one (SA) from 2026-12-01 to 2027-01-31: its stops ("id,name"
// rows, the id the stop_code), routes ("id,short,long" rows), trips
// ("route,service,trip,number[,direction]" rows) and stop times
// ("trip,arrival,departure,stop" rows, in order); `more` adds tables or
// rows of calendar.txt.
Tables line_feed(const std::string& stops, const std::string& routes,
                 const std::string& trips, const std::string& stop_times,
                 const Tables& more = {}) {
  Tables tables = {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\n"
       "LR,Lakes Rail,https://example.com,America/New_York\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
       "sunday,start_date,end_date\n"
       "WK,1,1,1,1,1,0,0,20261201,20270131\n"
       "SA,0,0,0,0,0,1,0,20261201,20270131\n"},
  };
  tables["stops.txt"] = "stop_id,stop_name,stop_code\n";
  std::istringstream stop_rows(stops);
  for (std::string row; std::getline(stop_rows, row);) {
    tables["stops.txt"] += row + "," + row.substr(0, row.find(',')) + "\n";
  }
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n";
  std::istringstream route_rows(routes);
  for (std::string row; std::getline(route_rows, row);) {
    const size_t comma = row.find(',');
    tables["routes.txt"] +=
        row.substr(0, comma) + ",LR" + row.substr(comma) + ",2\n";
  }
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name,direction_id\n" + trips;
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  std::istringstream time_rows(stop_times);
  std::map<std::string, int> sequence;
  for (std::string row; std::getline(time_rows, row);) {
    const std::string trip = row.substr(0, row.find(','));
    tables["stop_times.txt"] +=
        row + "," + std::to_string(++sequence[trip]) + "\n";
  }
  for (const auto& [name, text] : more) tables[name] += text;
  return tables;
}

// The train numbers of a route table's columns, left to right.
std::vector<std::string> table_numbers(const std::string& page) {
  std::vector<std::string> numbers;
  for (size_t at = page.find("class=\"number "); at != std::string::npos;
       at = page.find("class=\"number ", at + 1)) {
    const size_t start = page.find(">Train ", at) + 7;
    numbers.push_back(page.substr(start, page.find('<', start) - start));
  }
  return numbers;
}

// Each route table in `out` of the date's weekday (Tuesday) is the page
// railgrid --route makes of the schedules written for its trains, with
// the station file written beside them, but for what only the feed tells
// (without_feed_words).
void expect_tables_as_railgrid_makes_them(const TempDir& dir,
                                          const std::string& what) {
  for (const std::string& name : dir.list("out")) {
    if (!name.starts_with("route-")) continue;
    const std::string days = name.substr(name.rfind('-') + 1);
    if (days.find("Tu") == std::string::npos) continue;
    const std::string table = dir.read("out/" + name);
    std::vector<std::string> args = {"--route"};
    for (const std::string& number : table_numbers(table)) {
      args.push_back("out/" + number + "sked.txt");
    }
    args.insert(args.end(), {"--stations", "out/stations.txt", "-s"});
    const RunResult route = railgrid_in(dir, args);
    EXPECT_EQ(0, route.status) << what << ", " << name << ": " << route.err;
    EXPECT_EQ(route.out, without_feed_words(table)) << what << ", " << name;
  }
}

// Small feeds, each of a fault that route tables of real networks showed:
// each table's rows and cells, the texts its files must hold, every
// schedule passing the check, and the tables of the date's days made as
// railgrid --route makes them where the two agree.
TEST(GtfsRoutes, TablesOfRealNetworks) {
  static const struct {
    const char* what;
    Tables tables;
    // Each table's file and its body_cells.
    std::vector<std::pair<std::string, std::string>> cells;
    // A file and a text it holds.
    std::vector<std::pair<std::string, std::string>> holds;
    bool as_railgrid;  // the date's tables are railgrid --route's
  } cases[] = {
      // 146 leaves at 24:05 on its weekday service: it runs Tuesday to
      // Saturday, after the 23:59 train and with no day mark of its own.
      {"a train after midnight of its service day",
       line_feed("SFC,San Fermin\nMTV,Montvale\nSJD,San Jordi\n",
                 "CB,CB,Coast Line\n",
                 "CB,WK,T101,101,\nCB,WK,T103,103,\nCB,WK,T146,146,\n"
                 "CB,WK,T102,102,\n",
                 "T101,04:51:00,04:51:00,SFC\nT101,05:30:00,05:31:00,MTV\n"
                 "T101,06:10:00,06:10:00,SJD\n"
                 "T103,23:59:00,23:59:00,SFC\nT103,24:38:00,24:39:00,MTV\n"
                 "T103,25:18:00,25:18:00,SJD\n"
                 "T146,24:05:00,24:05:00,SFC\nT146,24:44:00,24:45:00,MTV\n"
                 "T146,25:25:00,25:25:00,SJD\n"
                 "T102,07:00:00,07:00:00,SJD\nT102,07:40:00,07:41:00,MTV\n"
                 "T102,08:20:00,08:20:00,SFC\n"),
       {{"route-CB-MoTuWeThFr.html",
         "04:51;23:59;00:05;SFC;San Fermin;ET;08:20;\n"
         "Ar 05:30 / Dp 05:31;Ar 00:38+1 / Dp 00:39+1;Ar 00:44 / Dp 00:45;"
         "MTV;Montvale;ET;Dp 07:41 / Ar 07:40;\n"
         "06:10;01:18+1;01:25;SJD;San Jordi;ET;07:00;\n"}},
       {{"146sked.txt", "ET  TuWeThFrSa\n"},
        {"route-CB-MoTuWeThFr.html",
         "<th scope=\"col\" class=\"number left\">Train 146</th>"},
        {"route-CB-MoTuWeThFr.html",
         "<tr><td class=\"days left\"></td><td class=\"days left\"></td>"
         "<td class=\"days left\"></td><th scope=\"col\" class=\"code\">"}},
       false},
      // Both routes give direction_id 1: the second route's trains read up.
      {"a line of two routes, one a direction",
       line_feed("PUC,Puchov\nZIL,Zilina\nOLO,Olomouc\nPRG,Praha\n",
                 "PP,R1,Puchov-Praha\nQQ,R2,Praha-Puchov\n",
                 "PP,WK,A1,1,1\nQQ,WK,B2,2,1\nPP,WK,A3,3,1\nQQ,WK,B4,4,1\n",
                 "A1,06:00:00,06:00:00,PUC\nA1,06:40:00,06:42:00,ZIL\n"
                 "A1,08:00:00,08:02:00,OLO\nA1,10:00:00,10:00:00,PRG\n"
                 "B2,07:00:00,07:00:00,PRG\nB2,09:00:00,09:02:00,OLO\n"
                 "B2,10:20:00,10:22:00,ZIL\nB2,11:00:00,11:00:00,PUC\n"
                 "A3,12:00:00,12:00:00,ZIL\nA3,13:20:00,13:20:00,OLO\n"
                 "A3,15:20:00,15:20:00,PRG\n"
                 "B4,14:00:00,14:00:00,PRG\nB4,18:00:00,18:00:00,PUC\n"),
       {{"route-R1-MoTuWeThFr.html",
         "06:00;;PUC;Puchov;ET;11:00;18:00;\n"
         "Ar 06:40 / Dp 06:42;12:00;ZIL;Zilina;ET;Dp 10:22 / Ar 10:20;|;\n"
         "Ar 08:00 / Dp 08:02;13:20;OLO;Olomouc;ET;Dp 09:02 / Ar 09:00;|;\n"
         "10:00;15:20;PRG;Praha;ET;07:00;14:00;\n"}},
       {},
       true},
      // Two ways from Jamaica to Babylon: the express passes Jamaica, which
      // both take, and neither way's stations.
      {"two ways between two stations, and an express",
       line_feed("PEN,Penn Station\nJAM,Jamaica\nMIN,Mineola\n"
                 "HIC,Hicksville\nFRE,Freeport\nBAB,Babylon\n",
                 "BL,BL,Babylon Line\n",
                 "BL,WK,T201,201,\nBL,WK,T203,203,\nBL,WK,T205,205,\n",
                 "T201,06:00:00,06:00:00,PEN\nT201,06:20:00,06:20:00,JAM\n"
                 "T201,06:40:00,06:40:00,MIN\nT201,06:50:00,06:50:00,HIC\n"
                 "T201,07:30:00,07:30:00,BAB\n"
                 "T203,07:00:00,07:00:00,PEN\nT203,07:20:00,07:20:00,JAM\n"
                 "T203,07:50:00,07:50:00,FRE\nT203,08:20:00,08:20:00,BAB\n"
                 "T205,08:00:00,08:00:00,PEN\nT205,09:00:00,09:00:00,BAB\n"),
       {{"route-BL-MoTuWeThFr.html",
         "06:00;07:00;08:00;PEN;Penn Station;ET;\n"
         "06:20;07:20;|;JAM;Jamaica;ET;\n"
         ";Hicksville branch;\n"
         "06:40;;;MIN;Mineola;ET;\n"
         "06:50;;;HIC;Hicksville;ET;\n"
         ";Freeport branch;\n"
         ";07:50;;FRE;Freeport;ET;\n"
         "07:30;08:20;09:00;BAB;Babylon;ET;\n"}},
       {{"route-BL-MoTuWeThFr.html",
         "an empty cell: not served, or the train's way is not known."}},
       true},
      // No train calls at all four, yet one order fits every train: one
      // row a station, and the express passes both it skips.
      {"one order fits every train",
       line_feed("JAM,Jamaica\nKGN,Kew Gardens\nFHL,Forest Hills\n"
                 "WDD,Woodside\n",
                 "CL,CL,City Line\n",
                 "CL,WK,T301,301,\nCL,WK,T303,303,\nCL,WK,T305,305,\n"
                 "CL,WK,T307,307,\n",
                 "T301,06:00:00,06:00:00,JAM\nT301,06:10:00,06:10:00,FHL\n"
                 "T301,06:20:00,06:20:00,WDD\n"
                 "T303,07:00:00,07:00:00,JAM\nT303,07:05:00,07:05:00,KGN\n"
                 "T303,07:20:00,07:20:00,WDD\n"
                 "T305,08:00:00,08:00:00,KGN\nT305,08:05:00,08:05:00,FHL\n"
                 "T305,08:15:00,08:15:00,WDD\n"
                 "T307,09:00:00,09:00:00,JAM\nT307,09:15:00,09:15:00,WDD\n"),
       {{"route-CL-MoTuWeThFr.html",
         "06:00;07:00;;09:00;JAM;Jamaica;ET;\n"
         ";07:05;08:00;|;KGN;Kew Gardens;ET;\n"
         "06:10;|;08:05;|;FHL;Forest Hills;ET;\n"
         "06:20;07:20;08:15;09:15;WDD;Woodside;ET;\n"}},
       {},
       true},
      // Train 3 runs on to Rotherby on Saturdays only; its schedule file is
      // the weekday's. Train 5's service runs on added dates alone, on a
      // Tuesday and a Thursday: a column of Monday to Friday with its days.
      {"a station of another weekday, a service of added dates",
       line_feed("AAB,Ashby\nBRK,Brookfield\nCLV,Clover\nROT,Rotherby\n",
                 "VL,VL,Vale Line\n",
                 "VL,WK,W1,1,\nVL,WK,W3,3,\nVL,SA,S3,3,\nVL,AD,D5,5,\n",
                 "W1,08:00:00,08:00:00,AAB\nW1,08:30:00,08:31:00,BRK\n"
                 "W1,09:00:00,09:00:00,CLV\n"
                 "W3,14:00:00,14:00:00,AAB\nW3,14:30:00,14:31:00,BRK\n"
                 "W3,15:00:00,15:00:00,CLV\n"
                 "S3,10:00:00,10:00:00,AAB\nS3,10:30:00,10:31:00,BRK\n"
                 "S3,11:00:00,11:01:00,CLV\nS3,11:30:00,11:30:00,ROT\n"
                 "D5,12:00:00,12:00:00,AAB\nD5,12:30:00,12:31:00,BRK\n"
                 "D5,13:00:00,13:00:00,CLV\n",
                 {{"calendar.txt", "AD,0,0,0,0,0,0,0,20261201,20270131\n"},
                  {"calendar_dates.txt",
                   "service_id,date,exception_type\nAD,20261222,1\n"
                   "AD,20261224,1\n"}}),
       {{"route-VL-Sa.html",
         "10:00;AAB;Ashby;ET;\n"
         "Ar 10:30 / Dp 10:31;BRK;Brookfield;ET;\n"
         "Ar 11:00 / Dp 11:01;CLV;Clover;ET;\n"
         "11:30;ROT;Rotherby;ET;\n"},
        {"route-VL-MoTuWeThFr.html",
         "08:00;12:00;14:00;AAB;Ashby;ET;\n"
         "Ar 08:30 / Dp 08:31;Ar 12:30 / Dp 12:31;Ar 14:30 / Dp 14:31;BRK;"
         "Brookfield;ET;\n"
         "09:00;13:00;15:00;CLV;Clover;ET;\n"}},
       {{"stations.txt", "ROT\tRotherby\n"},
        {"5sked.txt", "ET  TuTh\n"},
        {"route-VL-MoTuWeThFr.html",
         "<td class=\"note left\">Tuesdays and Thursdays only</td>"},
        {"5sked.html", ">TuTh</abbr></td>"}},
       true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_feed_directory(dir.file("feed"), c.tables);
    const RunResult run =
        gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", "feed"});
    ASSERT_EQ(0, run.status) << c.what << ": " << run.err;
    EXPECT_EQ("", run.err) << c.what;
    for (const auto& [file, cells] : c.cells) {
      EXPECT_EQ(cells, body_cells(dir.read("out/" + file)))
          << c.what << ", " << file;
    }
    for (const auto& [file, text] : c.holds) {
      EXPECT_NE(std::string::npos, dir.read("out/" + file).find(text))
          << c.what << ", " << file << ": " << text;
    }
    expect_schedules_pass_the_check(dir, "out", c.what);
    if (c.as_railgrid) expect_tables_as_railgrid_makes_them(dir, c.what);
  }
}

// A line of trains that each share two stations with the one before would
// make a table of some 400,000 cells: it is left out with a warning, and
// the other line's table is written.
TEST(GtfsRoutes, ATableOfTooManyCells) {
  constexpr int kTrains = 40;
  constexpr int kStops = 250;
  std::string stops;
  const auto code = [](int k) {
    return std::string{static_cast<char>('A' + k / 676 % 26),
                       static_cast<char>('A' + k / 26 % 26),
                       static_cast<char>('A' + k % 26)};
  };
  const int stations = (kStops - 2) * kTrains + 2;
  for (int k = 0; k < stations; ++k) stops += code(k) + ",Station\n";
  std::string trips = "SL,WK,T1,1,\nSL,WK,T2,2,\n";
  std::string times =
      "T1,08:00:00,08:00:00,AAA\nT1,09:00:00,09:00:00,AAB\n"
      "T2,10:00:00,10:00:00,AAB\nT2,11:00:00,11:00:00,AAA\n";
  for (int t = 0; t < kTrains; ++t) {
    std::string trip = "C";
    trip += std::to_string(t);
    trips += "CL,WK," + trip + "," + std::to_string(100 + t) + ",\n";
    for (int i = 0; i < kStops; ++i) {
      times += trip + ",10:00:00,10:00:00," + code(t * (kStops - 2) + i) + "\n";
    }
  }
  TempDir dir;
  write_feed_directory(
      dir.file("feed"),
      line_feed(stops, "SL,SL,Short Line\nCL,CL,Chain Line\n", trips, times));
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", "feed"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(
      "Warning:  no route table of Chain Line on MoTuWeThFr: Too many cells "
      "for one route table: the 40 trains of \"Chain Line\" and their 9922 "
      "rows or more make more than 90000.\n",
      run.err);
  EXPECT_TRUE(dir.exists("out/route-SL-MoTuWeThFr.html"));
  EXPECT_FALSE(dir.exists("out/route-CL-MoTuWeThFr.html"));
}
// A stop's pickup_type and drop_off_type give its mark: D sets down only,
// U picks up only, R on request; a stop where riders may neither get on
// nor off is passed (the table's "|"), and the ends keep no mark of the
// way they cannot be used (no pickup at the last stop, no drop-off at the
// first). The schedules carry the marks, pass the check, and give the
// same table through railgrid --route.
TEST(GtfsRoutes, StopKindsFromPickupAndDropOff) {
  TempDir dir;
  Tables tables = sample_feed();
  tables["stops.txt"] =
      "stop_id,stop_name,stop_code\n"
      "CHI,Chicago,CHI\nTOL,Toledo,TOL\nCLE,Cleveland,CLE\n"
      "ELY,Elyria,ELY\nBUF,Buffalo,BUF\nERI,Erie,ERI\n";
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "AO,LR,AO,Alpha - Omega,2\n";
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "AO,WK,T1,1\nAO,WK,T3,3\n";
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence,"
      "pickup_type,drop_off_type\n"
      "T1,8:00:00,8:00:00,CHI,1,0,1\n"
      "T1,9:00:00,9:00:00,TOL,2,1,0\n"
      "T1,10:00:00,10:00:00,CLE,3,0,1\n"
      "T1,10:30:00,10:30:00,ELY,4,3,0\n"
      "T1,11:00:00,11:00:00,ERI,5,1,1\n"
      "T1,12:00:00,12:00:00,BUF,6,1,0\n"
      "T3,13:00:00,13:00:00,CHI,1,,\n"
      "T3,14:00:00,14:00:00,TOL,2,,\n"
      "T3,15:00:00,15:00:00,CLE,3,,2\n"
      "T3,15:30:00,15:30:00,ELY,4,x,\n"
      "T3,16:00:00,16:00:00,ERI,5,0,0\n"
      "T3,17:00:00,17:00:00,BUF,6,0,0\n";
  write_feed_directory(dir.file("feed"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", "feed"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  const std::string schedule = dir.read("out/1sked.txt");
  static const struct {
    const char* line;
  } lines[] = {
      {"  CHI  *  *     1  800A              CT  MoTuWeThFr\n"},
      {"  TOL  1  900A  1  900A D            CT\n"},
      {"  CLE  1  1000A 1  1000AU            CT\n"},
      {"  ELY  1  1030A 1  1030AR            CT\n"},
      {"  BUF  1  1200P *  *                 CT\n"},
  };
  for (const auto& expected : lines) {
    EXPECT_NE(std::string::npos, schedule.find(expected.line))
        << expected.line << schedule;
  }
  EXPECT_EQ(std::string::npos, schedule.find("ERI")) << schedule;
  expect_schedules_pass_the_check(dir, "out", "stop kinds");
  const std::string table = dir.read("out/route-AO-MoTuWeThFr.html");
  EXPECT_EQ(
      "08:00;13:00;CHI;Chicago;CT;\n"
      "09:00 D;14:00;TOL;Toledo;CT;\n"
      "10:00 U;15:00 R;CLE;Cleveland;CT;\n"
      "10:30 R;15:30;ELY;Elyria;CT;\n"
      "|;16:00;ERI;Erie;CT;\n"
      "12:00;17:00;BUF;Buffalo;CT;\n",
      body_cells(table));
  EXPECT_NE(
      std::string::npos,
      table.find("<abbr class=\"kind\" title=\"sets down only\">D</abbr>"))
      << table;
  EXPECT_NE(std::string::npos,
            table.find("; <span class=\"kind\">D</span> sets down only; "
                       "<span class=\"kind\">U</span> picks up only; "
                       "<span class=\"kind\">R</span> stops on request.</p>"))
      << table;
  const RunResult route =
      railgrid_in(dir, {"--route", "out/1sked.txt", "out/3sked.txt",
                        "--stations", "out/stations.txt", "-s"});
  ASSERT_EQ(0, route.status) << route.err;
  EXPECT_EQ(route.out, without_feed_words(table));
  // The CSV's cells carry the marks as the page's do.
  const RunResult csv = railgrid_in(
      dir, {"--route", "out/1sked.txt", "out/3sked.txt", "--stations",
            "out/stations.txt", "--format", "csv", "-s"});
  ASSERT_EQ(0, csv.status) << csv.err;
  EXPECT_NE(std::string::npos, csv.out.find("09:00 D,14:00,TOL,Toledo,CT"))
      << csv.out;
  EXPECT_NE(std::string::npos, csv.out.find("10:00 U,15:00 R,CLE,Cleveland"))
      << csv.out;
}

}  // namespace
}  // namespace railgrid::gtfs
