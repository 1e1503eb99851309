// End-to-end tests of railgrid-gtfs's export: the schedule files, station
// file, pages and index page it writes, read back by railgrid, and the runs
// that fail before a file is put in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

namespace fs = std::filesystem;

TEST(GtfsExport, DirectoryAndZipGiveTheSameFiles) {
  TempDir dir;
  write_feed_directory(dir.file("feed"), sample_feed());
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  const RunResult from_directory =
      gtfs(dir, {"--date", "2026-12-22", "-d", "a", "feed"});
  const RunResult from_zip =
      gtfs(dir, {"feed.zip", "-d", "b", "--date", "2026-12-22"});
  for (const RunResult* result : {&from_directory, &from_zip}) {
    EXPECT_EQ(0, result->status) << result->err;
    EXPECT_EQ("Warning:  train 48: left out 1 untimed stop\n", result->err);
    EXPECT_EQ("", result->out);
  }
  const Files a = tree(dir.file("a"));
  Files b = tree(dir.file("b"));
  std::vector<std::string> names;
  for (const auto& [name, contents] : a) names.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"48sked.html", "48sked.txt", "49sked.txt",
                                      "index.html", "stations.txt"}),
            names);
  // The index names its feed; everything else is byte for byte the same.
  const std::string index_b = b["index.html"];
  b["index.html"] = a.at("index.html");
  EXPECT_EQ(a, b);
  EXPECT_NE(std::string::npos, index_b.find("Timetable pages from feed.zip"));

  EXPECT_EQ(
      "PASSENGER TRAIN NO.  48. Service of 2026-12-22\n"
      "  Great Lakes Express\n"
      "  CHI  *  *     1  930P              CT  MoTuWeThFr\n"
      "  CLE  2  305A  2  310A              ET\n"
      "  BUF  2  602A  2  612A              ET\n"
      "  NYP  2  1000A *  *                 ET\n",
      a.at("48sked.txt"));
  EXPECT_EQ(
      "PASSENGER TRAIN NO.  49. Service of 2026-12-22\n"
      "  Great Lakes Express\n"
      "  NYP  *  *     1  900A              ET  MoTuWeThFr\n"
      "  BUF  1  1250P 1  100P              ET\n"
      "  CLE  1  400P  1  405P              ET\n"
      "  CHI  1  700P  *  *                 CT\n",
      a.at("49sked.txt"));
  EXPECT_EQ(
      "BUF\tBuffalo Depew\nCHI\tChicago Union Station\nCLE\tCleveland\n"
      "NYP\tNew York Penn\n",
      a.at("stations.txt"));
  EXPECT_NE(
      std::string::npos,
      a.at("index.html")
          .find(
              "<tr><td><a href=\"48sked.html\">48 and 49</a></td>"
              "<td>Great Lakes Express</td><td><abbr title=\"Monday, Tuesday, "
              "Wednesday, Thursday, Friday\">MoTuWeThFr</abbr></td>"
              "<td>Chicago Union Station</td><td>New York Penn</td>"
              "</tr>\n"));
}

// The exported schedules are railgrid's own input: read with the station
// file without a warning, they give the very pages that were written. The
// feed's stations include codes that the built-in directory lacks and names
// that escape on the page.
TEST(GtfsExport, RoundTripThroughRailgrid) {
  Tables tables = sample_feed();
  tables["stops.txt"] +=
      "q1,\"Quincy & <Sons>\",,,,\nq2,\"Z\xC3\xBCrich "
      "\"\"HB\"\"\",ZUE,,Europe/Zurich,\n";
  tables["trips.txt"] += "GL,WK,T7,7\nGL,WK,T8,8\nGL,WK,T9,9\n";
  tables["stop_times.txt"] +=
      "T7,8:00:00,8:00:00,q1,1\nT7,9:00:00,9:10:00,CHI,2\n"
      "T7,10:00:00,,q2,3\n"
      "T8,8:00:00,8:00:00,q2,1\nT8,9:00:00,9:10:00,CHI,2\n"
      "T8,10:00:00,,q1,3\n"
      "T9,8:00:00,8:00:00,q1,1\nT9,9:00:00,,CHI,2\n";
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "feed.zip"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(
      "BUF\tBuffalo Depew\nCHI\tChicago Union Station\nCLE\tCleveland\n"
      "NYP\tNew York Penn\nQUI\tQuincy & <Sons>\nZUE\tZ\xC3\xBCrich \"HB\"\n",
      dir.read("out/stations.txt"));
  const struct {
    std::vector<std::string> trains;
    const char* page;
  } pages[] = {
      {{"7", "8"}, "7sked.html"},
      {{"9"}, "9sked.html"},
      {{"48", "49"}, "48sked.html"},
  };
  std::vector<std::string> schedules;
  for (const std::string& name : dir.list("out")) {
    if (name.ends_with("sked.txt")) schedules.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{"48sked.txt", "49sked.txt", "7sked.txt",
                                      "8sked.txt", "9sked.txt"}),
            schedules);
  // Every schedule written is right: the check finds no error in it.
  TempDir checked;
  checked.write("stations.txt", dir.read("out/stations.txt"));
  for (const std::string& name : schedules) {
    checked.write(name, dir.read("out/" + name));
    const RunResult check =
        railgrid_in(checked, {"--check", "--stations", "stations.txt", name});
    EXPECT_EQ(0, check.status) << name << "\n" << check.out;
    EXPECT_EQ(std::string::npos, check.out.find(": error: ")) << check.out;
  }
  for (const auto& page : pages) {
    TempDir out;
    out.write("stations.txt", dir.read("out/stations.txt"));
    for (const std::string& name : schedules) {
      out.write(name, dir.read("out/" + name));
    }
    std::vector<std::string> args = {"--format", "modern", "--stations",
                                     "stations.txt"};
    args.insert(args.end(), page.trains.begin(), page.trains.end());
    args.insert(args.end(), {"-o", "page.html"});
    const RunResult result = railgrid_in(out, args);
    EXPECT_EQ(0, result.status) << page.page;
    EXPECT_EQ("", result.err) << page.page;
    EXPECT_EQ(dir.read(std::string("out/") + page.page), out.read("page.html"))
        << page.page;
    for (const std::string& train : page.trains) {
      const RunResult alone = railgrid_in(
          out,
          {"--format", "modern", "--stations", "stations.txt", train, "-s"});
      EXPECT_EQ(0, alone.status) << train;
      EXPECT_EQ("", alone.err) << train;
    }
  }
  const std::string seven = dir.read("out/7sked.html");
  EXPECT_NE(std::string::npos, seven.find("Quincy &amp; &lt;Sons&gt;"));
  EXPECT_NE(std::string::npos, seven.find("Z\xC3\xBCrich &quot;HB&quot;"));
}

// Trains whose clocks differ within one zone get the exact zone texts, and
// their schedules pass the check: one into a region without daylight time
// in summer, and the same route back.
TEST(GtfsExport, ExactZonesPassTheCheck) {
  const Tables tables = {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\n"
       "PR,Prairie Rail,https://example.com,America/Winnipeg\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_code,parent_station,stop_timezone\n"
       "WIN,Winnipeg,,,\nBRA,Brandon,,,\nMOO,Moosomin,,,America/Regina\n"
       "REG,Regina,,,America/Regina\n"},
      {"routes.txt",
       "route_id,agency_id,route_short_name,route_long_name,route_type\n"
       "P,PR,P,Prairie,2\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
       "sunday,start_date,end_date\n"
       "S,1,1,1,1,1,1,1,20260601,20260831\n"},
      {"trips.txt",
       "route_id,service_id,trip_id,trip_short_name\nP,S,W,1\nP,S,E,2\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "W,8:00:00,8:00:00,WIN,1\nW,10:30:00,10:35:00,BRA,2\n"
       "W,11:20:00,11:22:00,MOO,3\nW,15:00:00,,REG,4\n"
       "E,8:00:00,8:00:00,REG,1\nE,11:30:00,11:32:00,MOO,2\n"
       "E,12:20:00,12:25:00,BRA,3\nE,15:00:00,,WIN,4\n"},
  };
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-07-01", "-d", "out", "feed.zip"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, dir.read("out/1sked.txt").find(" CDT"));
  EXPECT_NE(std::string::npos, dir.read("out/1sked.txt").find(" CST"));
  for (const char* name : {"1sked.txt", "2sked.txt"}) {
    const RunResult check =
        railgrid_in(dir, {"--check", "--stations", "out/stations.txt",
                          std::string("out/") + name});
    EXPECT_EQ(0, check.status) << name << "\n" << check.out;
    EXPECT_EQ(std::string::npos, check.out.find(": error: ")) << check.out;
  }
  // And the page run, which applies the same rules, writes their page.
  const RunResult page = railgrid_in(
      dir, {"--stations", "out/stations.txt", "out/1sked.txt", "out/2sked.txt",
            "--format", "modern", "-o", "page.html"});
  EXPECT_EQ(0, page.status) << page.err;
  EXPECT_EQ(dir.read("out/1sked.html"), dir.read("page.html"));
}

// The night the clocks go back in Europe: a train from Vienna at 02:30
// CEST, 02:56 CEST at its second stop and 02:01 CET at its third, all
// written as CET. Its schedule passes the check (the step back a warning)
// and railgrid writes the very page from it, the warning on its way.
TEST(GtfsExport, TheEuropeanNightPassesTheCheck) {
  const Tables tables = {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\n"
       "DB,Donau Bahn,https://example.com,Europe/Vienna\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_code\nVIE,Wien Hbf,VIE\nMAR,Marchegg,MAR\n"
       "BRA,Bratislava hl.st.,BRA\n"},
      {"routes.txt",
       "route_id,agency_id,route_short_name,route_long_name,route_type\n"
       "R,DB,R,Donau Nacht,2\n"},
      {"calendar_dates.txt", "service_id,date,exception_type\nN,20261025,1\n"},
      {"trips.txt", "route_id,service_id,trip_id,trip_short_name\nR,N,T,40\n"},
      // Times count from 23:00 UTC of the day before, noon less 12 hours.
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "T,1:30:00,1:30:00,VIE,1\nT,1:56:00,1:56:00,MAR,2\n"
       "T,2:01:00,,BRA,3\n"},
  };
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-10-25", "-d", "out", "feed.zip"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(
      "PASSENGER TRAIN NO.  40. Service of 2026-10-25\n"
      "  Donau Nacht\n"
      "  VIE  *  *     1  230A              CET Su\n"
      "  MAR  1  256A  1  256A              CET\n"
      "  BRA  1  201A  *  *                 CET\n",
      dir.read("out/40sked.txt"));
  const std::string warning =
      "out/40sked.txt:5:11: warning: arrival time \"201A\" is earlier than "
      "\"256A\" before it (line 4): right if the clocks went back an hour "
      "between them\n";
  const RunResult check = railgrid_in(
      dir, {"--check", "--stations", "out/stations.txt", "out/40sked.txt"});
  EXPECT_EQ(0, check.status);
  EXPECT_EQ(warning, check.out);
  const RunResult page =
      railgrid_in(dir, {"--format", "modern", "--stations", "out/stations.txt",
                        "out/40sked.txt", "-o", "page.html"});
  EXPECT_EQ(0, page.status);
  EXPECT_EQ(warning, page.err);
  EXPECT_EQ(dir.read("out/40sked.html"), dir.read("page.html"));
}

// A train whose schedule railgrid's check refuses is left out with a
// warning that gives the check's line: no schedule file, no page; the
// train it pairs with gets a page of its own, the very page railgrid
// writes of it.
TEST(GtfsExport, ATrainTheCheckRefusesIsLeftOut) {
  Tables tables = sample_feed();
  // Train 48 reaches New York a day late: more than a day after Buffalo.
  std::string& stop_times = tables["stop_times.txt"];
  stop_times.replace(stop_times.find("T48,33:00:00"), 12, "T48,57:00:00");
  // Train 50 calls at Chicago twice in a row, on its platform and again.
  tables["trips.txt"] += "GL,WK,T50,50\n";
  stop_times +=
      "T50,8:00:00,8:00:00,chi-1,1\nT50,8:10:00,8:15:00,CHI,2\n"
      "T50,12:00:00,,s3,3\n";
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "feed.zip"});
  ASSERT_EQ(0, run.status) << run.err;
  const std::string left_48 =
      "train 48 left out: its schedule fails railgrid's check: 48sked.txt:6:8: "
      "error: arrival time \"1000A\" day 3 is more than a day after \"612A\" "
      "day 2 before it (line 5): a day number may be one too high\n";
  const std::string left_50 =
      "train 50 left out: its schedule fails railgrid's check: 50sked.txt:4:3: "
      "error: station \"CHI\" on two stop lines in a row (lines 3 and 4): the "
      "page would list it twice; one line holds a stop's arrival and "
      "departure\n";
  EXPECT_EQ("Warning:  train 48: left out 1 untimed stop\nWarning:  " +
                left_48 + "Warning:  " + left_50,
            run.err);
  const std::vector<std::string> files = dir.list("out");
  for (const char* gone :
       {"48sked.txt", "48sked.html", "50sked.txt", "50sked.html"}) {
    EXPECT_EQ(files.end(), std::find(files.begin(), files.end(), gone)) << gone;
  }
  ASSERT_TRUE(dir.exists("out/49sked.html"));
  expect_schedules_pass_the_check(dir, "out", "left out");
  const RunResult page =
      railgrid_in(dir, {"--format", "modern", "--stations", "out/stations.txt",
                        "out/49sked.txt", "-o", "page.html"});
  EXPECT_EQ(0, page.status) << page.err;
  EXPECT_EQ(dir.read("out/49sked.html"), dir.read("page.html"));
  const std::string index = dir.read("out/index.html");
  EXPECT_NE(std::string::npos, index.find("<a href=\"49sked.html\">49</a>"));
  EXPECT_EQ(std::string::npos, index.find("48sked.html"));
}

// A small feed whose station and route have very long names, called at by
// many trains, writes files of a size in proportion to the trains: the
// names are cut to 200 bytes, each cut a warning before the run's others.
TEST(GtfsExport, LongNamesCut) {
  Tables tables = sample_feed();
  const std::string long_name(60000, 'U');
  std::string& stops = tables["stops.txt"];
  stops.replace(stops.find("Chicago Union Station"), 21, long_name);
  std::string& routes = tables["routes.txt"];
  routes.replace(routes.find("Great Lakes Express"), 19,
                 long_name + "\xC3\xA9");
  for (int t = 1000; t < 1100; ++t) {
    std::string id = "X";
    id += std::to_string(t);
    tables["trips.txt"] += "GL,WK," + id + "," + std::to_string(t) + "\n";
    for (const char* row :
         {",8:00:00,8:00:00,chi-1,1\n", ",9:00:00,9:00:00,s3,2\n"}) {
      tables["stop_times.txt"] += id;
      tables["stop_times.txt"] += row;
    }
  }
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "feed.zip"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(
      "Warning:  stops.txt:2: stop_name of 60000 bytes cut to 200\n"
      "Warning:  routes.txt:2: route_long_name of 60002 bytes cut to 200\n"
      "Warning:  train 48: left out 1 untimed stop\n",
      run.err);
  const std::string stations = dir.read("out/stations.txt");
  EXPECT_NE(std::string::npos,
            stations.find("\nCHI\t" + std::string(200, 'U') + "\n"));
  size_t total = 0;
  for (const auto& [name, contents] : tree(dir.file("out"))) {
    total += contents.size();
  }
  EXPECT_LT(total, size_t{2} << 20);
}

// Names of a feed that are not UTF-8 reach every page as valid UTF-8, each
// byte that belongs to no character shown as U+FFFD, with one warning for
// each table and column; the pages are what railgrid's modern format makes
// of the files written.
TEST(GtfsExport, NamesNotUtf8) {
  Tables tables = sample_feed();
  std::string& stops = tables["stops.txt"];
  stops.replace(stops.find("Cleveland"), 9, "Cleveland \xE9\xC3");
  std::string& routes = tables["routes.txt"];
  routes.replace(routes.find("Great Lakes"), 11, "Great \xFFLakes");
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult run =
      gtfs(dir, {"--routes", "--date", "2026-12-22", "-d", "out", "feed.zip"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(
      "Warning:  stops.txt: 1 stop_name value is not UTF-8; its bad bytes "
      "are shown as U+FFFD\n"
      "Warning:  routes.txt: 1 route_long_name value is not UTF-8; its bad "
      "bytes are shown as U+FFFD\n"
      "Warning:  train 48: left out 1 untimed stop\n",
      run.err);
  EXPECT_NE(std::string::npos,
            dir.read("out/stations.txt")
                .find("\tCleveland \xEF\xBF\xBD\xEF\xBF\xBD\n"));
  for (const auto& [name, contents] : tree(dir.file("out"))) {
    if (name.ends_with(".html")) {
      EXPECT_EQ(std::string::npos, contents.find('\xFF')) << name;
      EXPECT_NE(std::string::npos, contents.find("Great \xEF\xBF\xBDLakes"))
          << name;
    }
  }
  const RunResult again =
      railgrid_in(dir, {"--format", "modern", "--stations", "out/stations.txt",
                        "out/48sked.txt", "out/49sked.txt", "-s"});
  EXPECT_EQ(0, again.status);
  EXPECT_EQ("", again.err);
  EXPECT_EQ(dir.read("out/48sked.html"), again.out);
}

TEST(GtfsExport, ChosenTrainsOnly) {
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  const RunResult result =
      gtfs(dir, {"--date", "2026-12-22", "feed.zip", "49", "49"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("", result.err);
  EXPECT_EQ((std::vector<std::string>{"49sked.html", "49sked.txt", "feed.zip",
                                      "index.html", "stations.txt"}),
            dir.list());
  const std::string page = dir.read("49sked.html");
  EXPECT_NE(std::string::npos, page.find("Timetable for Train 49,"));
  EXPECT_NE(std::string::npos,
            dir.read("index.html").find("<a href=\"49sked.html\">49</a>"));
}

TEST(GtfsExport, TwoTripsOnOneDate) {
  Tables tables = sample_feed();
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,WK,T48,Train 48\nGL,WK,T49,48\nB1,WK,BUS7,7\n";
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult result =
      gtfs(dir, {"--list", "--date", "2026-12-22", "feed.zip"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "Warning:  two trips of train 48 run on 2026-12-22; taking "
      "\"T48\", not \"T49\"\n",
      result.err);
  EXPECT_EQ(0u, result.out.find("48\tGreat Lakes Express\tMoTuWeThFr\tCHI "));
}

// A run that fails before its files are put in place leaves the output
// directory as it was: no file new, changed or removed, no directory made.
TEST(GtfsExport, FailedRunsLeaveTheDirectoryAsItWas) {
  const Tables feed = sample_feed();
  Tables ended = feed;
  ended["calendar.txt"] += "OLD,1,1,1,1,1,1,1,20261101,20261115\n";
  ended["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,OLD,T48,Train 48\nGL,WK,T49,49\nB1,WK,BUS7,7\n";
  Tables too_long = feed;
  too_long["stop_times.txt"] += "T49,250:00:00,,s2,9\n";
  const struct {
    const char* what;
    Tables tables;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"a train the feed lacks",
       feed,
       {"feed.zip", "48", "99"},
       "feed.zip: no train 99 in the feed\n"},
      {"a bus is no train",
       feed,
       {"feed.zip", "7"},
       "feed.zip: no train 7 in the feed\n"},
      {"a train that no longer runs",
       ended,
       {"feed.zip", "49", "48"},
       "feed.zip: train 48 does not run on or after 2026-12-22\n"},
      {"no train on or after the date",
       feed,
       {"feed.zip", "--date", "2027-02-01"},
       "feed.zip: no train runs on or after 2027-02-01; the feed covers "
       "2026-12-01 to 2027-01-31; --date chooses another date\n"},
      {"a schedule too long, met after the first files",
       too_long,
       {"feed.zip"},
       "Warning:  train 48: left out 1 untimed stop\n"
       "stop_times.txt:13: train 49 calls here on day 11 of its run; a "
       "schedule shows days 1 to 9\n"},
      {"not a date",
       feed,
       {"feed.zip", "--date", "2026-02-30"},
       "--date 2026-02-30: not a date (YYYY-MM-DD)\n"},
  };
  for (const auto& c : cases) {
    for (bool existing : {false, true}) {
      TempDir dir;
      write_feed_zip(dir.file("feed.zip"), c.tables);
      if (existing) {
        dir.write("keep.txt", "mine\n");
        dir.write("48sked.txt", "old schedule\n");
        fs::create_directory(dir.file("out"));
        dir.write("out/index.html", "old index\n");
      }
      const Files before = tree(dir.path());
      std::vector<std::string> args = c.args;
      if (c.args.size() < 2 || c.args[1] != "--date") {
        args.insert(args.end(), {"--date", "2026-12-22"});
      }
      for (const char* out : {".", "out", "new/deeper"}) {
        std::vector<std::string> with_dir = args;
        with_dir.insert(with_dir.end(), {"-d", out});
        const RunResult result = gtfs(dir, with_dir);
        EXPECT_EQ(1, result.status) << c.what << " in " << out;
        EXPECT_EQ(c.err, result.err) << c.what << " in " << out;
        EXPECT_EQ("", result.out) << c.what;
        EXPECT_EQ(before, tree(dir.path())) << c.what << " in " << out;
      }
    }
  }
}

// A damaged row leaves out its train, with a warning, and the other
// trains' files are written.
TEST(GtfsExport, DamagedRowAmongGoodTrains) {
  Tables tables = sample_feed();
  tables["stop_times.txt"] += "T49,25:00,,s2,9\n";
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), tables);
  const RunResult result = gtfs(dir, {"--date", "2026-12-22", "feed.zip"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ(
      "Warning:  stop_times.txt:13: arrival_time \"25:00\" is not H:MM:SS; "
      "trip \"T49\" left out\n"
      "Warning:  train 48: left out 1 untimed stop\n",
      result.err);
  EXPECT_EQ((std::vector<std::string>{"48sked.html", "48sked.txt", "feed.zip",
                                      "index.html", "stations.txt"}),
            dir.list());
  EXPECT_NE(std::string::npos,
            dir.read("48sked.html").find("Timetable for Train 48,"));
  EXPECT_EQ(std::string::npos, dir.read("index.html").find("49sked"));
  // A train named and left out, or no train left: status 1, nothing written.
  tables["stop_times.txt"] += "T48,26:00,,s2,9\n";
  write_feed_zip(dir.file("all.zip"), tables);
  const Files before = tree(dir.path());
  const struct {
    std::vector<std::string> args;
    const char* err;
  } failures[] = {
      {{"feed.zip", "49"},
       "Warning:  stop_times.txt:13: arrival_time \"25:00\" is not H:MM:SS; "
       "trip \"T49\" left out\n"
       "feed.zip: train 49 is left out: a row of its trip is damaged\n"},
      {{"all.zip"},
       "Warning:  stop_times.txt:13: arrival_time \"25:00\" is not H:MM:SS; "
       "trip \"T49\" left out\n"
       "Warning:  stop_times.txt:14: arrival_time \"26:00\" is not H:MM:SS; "
       "trip \"T48\" left out\n"
       "all.zip: every trip of the 1 rail route is left out for a damaged "
       "row\n"},
  };
  for (const auto& c : failures) {
    std::vector<std::string> args = {"--date", "2026-12-22", "-d", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult failed = gtfs(dir, args);
    EXPECT_EQ(1, failed.status) << c.args[0];
    EXPECT_EQ(c.err, failed.err) << c.args[0];
    EXPECT_EQ(before, tree(dir.path())) << c.args[0];
  }
}

}  // namespace
}  // namespace railgrid::gtfs
