// The index page of an export, checked by HTML Tidy and in headless
// Chromium.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The sample feed with a second train, 51, whose route's name holds markup
// and UTF-8, exported into "out" in `dir`; fails the test when the export
// does.
void ExportIndexFeed(const TempDir& dir) {
  Tables tables = sample_feed();
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "GL,LR,GL,\"Z\xC3\xBCrich & <Lakes> \"\"Express\"\"\",2\n"
      "B1,LR,1,,3\n";
  tables["trips.txt"] += "GL,WK,T51,51\n";
  tables["stop_times.txt"] +=
      "T51,8:00:00,8:00:00,CHI,1\nT51,9:00:00,9:00:00,s3,2\n";
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", "feed.zip"});
  ASSERT_EQ(0, run.status) << run.err;
}

// The index page passes tidy without a warning, and a browser finds a link
// to every page in it.
TEST(GtfsIndex, TidyAndBrowser) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(ExportIndexFeed(dir));
  if (std::system("command -v tidy >/dev/null 2>&1") == 0) {
    // The index, and the modern pages it links.
    for (const char* page : {"index.html", "48sked.html", "51sked.html"}) {
      const RunResult tidy = run_process(
          dir, {"/bin/sh", "-c", std::string("tidy -q -e out/") + page});
      EXPECT_EQ(0, tidy.status) << page;
      EXPECT_EQ("", tidy.out + tidy.err) << page;
    }
  } else {
    ADD_FAILURE() << "tidy is not installed";
  }
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    if (std::getenv("RAILGRID_REQUIRE_BROWSER") != nullptr) {
      FAIL() << "no Chromium, and RAILGRID_REQUIRE_BROWSER is set";
    }
    GTEST_SKIP() << "no Chromium";
  }
  const std::string script =
      "chromium --headless --disable-gpu --no-first-run "
      "--disable-background-networking --disable-component-update "
      "--disable-sync " +
      std::string(geteuid() == 0 ? "--no-sandbox " : "") +
      "--user-data-dir=profile --dump-dom file://" + dir.path() +
      "/out/index.html 2>/dev/null";
  const RunResult dom = run_process(dir, {"/bin/sh", "-c", script});
  ASSERT_EQ(0, dom.status);
  for (const char* link : {"<a href=\"48sked.html\">48 and 49</a>",
                           "<a href=\"51sked.html\">51</a>"}) {
    EXPECT_NE(std::string::npos, dom.out.find(link)) << link;
  }
  EXPECT_NE(
      std::string::npos,
      dom.out.find("<td>Z\xC3\xBCrich &amp; &lt;Lakes&gt; \"Express\"</td>"));
  EXPECT_NE(std::string::npos, dom.out.find("<caption>"));
}

// The index names, for the filter, every station each row's page's or
// table's trains call at, each once, escaped, in a hidden list; no cell
// shows them.
TEST(GtfsIndex, EveryStationATrainCallsAt) {
  TempDir dir;
  Tables tables = sample_feed();
  tables["stops.txt"] += "s5,\"Erie & \"\"Lake\"\"\",ERI,,America/New_York,\n";
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T48,21:30:00,21:30:00,chi-1,1\nT48,,,s2,2\n"
      "T48,26:05:00,26:10:00,s3,3\nT48,27:05:00,27:10:00,s5,4\n"
      "T48,29:02:00,29:12:00,s4,5\nT48,33:00:00,,NYP,6\n"
      "T49,8:00:00,8:00:00,NYP,1\nT49,11:50:00,12:00:00,s4,2\n"
      "T49,13:00:00,13:05:00,s5,3\nT49,15:00:00,15:05:00,s3,4\n"
      "T49,19:00:00,19:00:00,CHI,5\n"
      "BUS7,8:00:00,8:00:00,CHI,1\nBUS7,9:00:00,9:00:00,BS1,2\n";
  write_feed_directory(dir.file("feed"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "--routes", "feed"});
  ASSERT_EQ(0, run.status) << run.err;
  const std::string index = dir.read("out/index.html");
  // The hidden lists: which list each row has (the table's row first,
  // then the page's), then the lists.
  const std::string stations =
      "<p>Chicago Union Station\nCleveland\nErie &amp; &quot;Lake&quot;\n"
      "Buffalo Depew\nNew York Penn\n</p>\n";
  EXPECT_NE(std::string::npos,
            index.find("<h1>Timetables</h1>\n<div id=\"stations\" hidden>\n"
                       "<p>0 1</p>\n" +
                       stations + stations + "</div>\n<table id=\"trains\">"))
      << index;
  const size_t table = index.find("<a href=\"route-");
  ASSERT_NE(std::string::npos, table);
  EXPECT_LT(table, index.find("<a href=\"48sked.html\">"));
  EXPECT_EQ(std::string::npos, index.find("<td>Cleveland</td>"));
}

// In headless Chromium (tests/browser/run_browser_test.sh): the index page
// fits a phone 320 CSS px wide, its filter box narrows the list to the rows
// that hold what is typed, and axe-core finds no WCAG 2.1 A or AA violation
// on it or on the pages it links. Skipped without Chromium or axe-core,
// unless RAILGRID_REQUIRE_BROWSER is set.
TEST(GtfsIndex, PhoneFilterAndAccessibility) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(ExportIndexFeed(dir));
  const std::string source = RAILGRID_SOURCE_DIR;
  const RunResult run =
      run_process(dir, {source + "/tests/browser/run_browser_test.sh",
                        RAILGRID_BINARY, source, "index", dir.file("out")});
  if (run.status == 77) GTEST_SKIP() << run.out;
  EXPECT_EQ(0, run.status) << run.out << run.err;
  for (const char* page : {"index.html", "48sked.html", "51sked.html"}) {
    EXPECT_NE(std::string::npos,
              run.out.find(std::string(page) + ": axe-core finds no WCAG"))
        << page << "\n"
        << run.out;
  }
}

}  // namespace
}  // namespace railgrid::gtfs
