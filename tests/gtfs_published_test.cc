// Route tables as a railway publishes them, end to end: a line with a
// train of each kind of days, its tables by day class with their notes,
// dates, captions and directions, read back in a browser and held to
// their CSV.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The Shore Line from Penn Station to Babylon: 101 daily, 103 on
// weekdays, 105 at one time Mondays to Thursdays and at another on
// Fridays, 107 on Fridays only, 109 Mondays to Thursdays, 111 on weekdays
// but not on Christmas Day and on the day after besides; 102 daily and 104
// on weekdays the other way, 104 passing Freeport.
Tables shore_line() {
  Tables tables;
  tables["agency.txt"] =
      "agency_id,agency_name,agency_url,agency_timezone\n"
      "SR,Shore Rail,https://shore.example/,America/New_York\n";
  tables["stops.txt"] =
      "stop_id,stop_name,stop_code\n"
      "PEN,Penn Station,PEN\nJAM,Jamaica,JAM\nFRE,Freeport,FRE\n"
      "BAB,Babylon,BAB\n";
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "SL,SR,SL,Shore Line,2\n";
  tables["calendar.txt"] =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
      "sunday,start_date,end_date\n"
      "DA,1,1,1,1,1,1,1,20261201,20270131\n"
      "WK,1,1,1,1,1,0,0,20261201,20270131\n"
      "MT,1,1,1,1,0,0,0,20261201,20270131\n"
      "FR,0,0,0,0,1,0,0,20261201,20270131\n"
      "WX,1,1,1,1,1,0,0,20261201,20270131\n";
  tables["calendar_dates.txt"] =
      "service_id,date,exception_type\nWX,20261225,2\nWX,20261226,1\n";
  tables["feed_info.txt"] =
      "feed_publisher_name,feed_publisher_url,feed_lang,feed_end_date\n"
      "Shore Rail,https://shore.example/,en,20270115\n";
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "SL,DA,T101,101\nSL,WK,T103,103\nSL,MT,T105,105\nSL,FR,T105F,105\n"
      "SL,FR,T107,107\nSL,MT,T109,109\nSL,WX,T111,111\nSL,DA,T102,102\n"
      "SL,WK,T104,104\n";
  std::string times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  const struct {
    const char* trip;
    int hour;
    int minute;
    bool up;
  } trips[] = {
      {"T101", 6, 0, false},   {"T103", 7, 0, false}, {"T105", 8, 0, false},
      {"T105F", 8, 30, false}, {"T107", 9, 0, false}, {"T109", 10, 0, false},
      {"T111", 11, 0, false},  {"T102", 7, 0, true},  {"T104", 8, 0, true}};
  for (const auto& t : trips) {
    const std::vector<std::string> stops =
        t.up ? std::vector<std::string>{"BAB", "FRE", "JAM", "PEN"}
             : std::vector<std::string>{"PEN", "JAM", "FRE", "BAB"};
    for (size_t s = 0; s < stops.size(); ++s) {
      if (std::string(t.trip) == "T104" && stops[s] == "FRE") continue;
      const int minutes = t.hour * 60 + t.minute + static_cast<int>(s) * 20;
      char time[32];
      std::snprintf(time, sizeof time, "%02d:%02d:00", minutes / 60,
                    minutes % 60);
      times += std::string(t.trip) + "," + time + "," + time + "," + stops[s] +
               "," + std::to_string(s + 1) + "\n";
    }
  }
  tables["stop_times.txt"] = times;
  return tables;
}

TEST(GtfsPublished, TheShoreLinesTables) {
  TempDir dir;
  write_feed_directory(dir.file("feed"), shore_line());
  const RunResult run = gtfs(
      dir, {"--date", "2026-12-21", "-d", "out", "--routes", "--csv", "feed"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  // Monday to Friday, and the weekend's one table: nothing else.
  std::vector<std::string> tables;
  for (const std::string& name : dir.list("out")) {
    if (name.starts_with("route-")) tables.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{
                "route-SL-MoTuWeThFr.csv", "route-SL-MoTuWeThFr.html",
                "route-SL-SuSa.csv", "route-SL-SuSa.html"}),
            tables);
  const std::string weekdays = dir.read("out/route-SL-MoTuWeThFr.html");
  for (const char* part : {
           "<title>Shore Line \u00b7 Monday to Friday</title>",
           "<a href=\"https://shore.example/\">Shore Rail</a> \u00b7 Valid "
           "from 21 Dec 2026 to 15 Jan 2027",
           "To Babylon: read down, on the left; To Penn Station: read up, on "
           "the right",
           "<a href=\"#note-1\" class=\"note-label\" aria-label=\"Note 1: Not "
           "on 25 Dec 2026; also on 26 Dec 2026\">1</a>",
           "<p id=\"note-1\"><span class=\"label\">1</span> Not on 25 Dec "
           "2026; also on 26 Dec 2026</p>",
       }) {
    EXPECT_NE(std::string::npos, weekdays.find(part)) << part;
  }
  const std::string index = dir.read("out/index.html");
  EXPECT_NE(std::string::npos,
            index.find("Monday to Friday, valid from 21 Dec 2026 to 15 Jan "
                       "2027<br>Saturdays and Sundays, valid from 21 Dec 2026 "
                       "to 15 Jan 2027"))
      << index;
  // What a browser shows of each table, and its CSV cell for cell.
  const std::string source = RAILGRID_SOURCE_DIR;
  const RunResult browser =
      run_process(dir, {source + "/tests/browser/run_browser_test.sh",
                        RAILGRID_BINARY, source, "tables", dir.file("out")});
  if (browser.status == 77) GTEST_SKIP() << browser.out;
  EXPECT_EQ(0, browser.status) << browser.out << browser.err;
  if (browser.out.find("axe-core not found") != std::string::npos) return;
  for (const char* page : {"route-SL-MoTuWeThFr.html", "route-SL-SuSa.html"}) {
    EXPECT_NE(std::string::npos,
              browser.out.find(std::string(page) + ": axe-core finds no WCAG"))
        << page << "\n"
        << browser.out;
  }
}

}  // namespace
}  // namespace railgrid::gtfs
