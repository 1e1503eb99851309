// End-to-end tests of railgrid-gtfs: the built program on small feeds
// written by the tests, as directories and as zip files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "gtfs/output_files.h"
#include "page_output.h"
#include "page_parts.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

RunResult gtfs(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), RAILGRID_GTFS_BINARY);
  return run_process(dir, args);
}

RunResult railgrid_in(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), RAILGRID_BINARY);
  return run_process(dir, args);
}

// Every file under `path` (relative names, hidden ones too) with its
// contents; directories as a name ending in "/".
Files tree(const std::string& path) {
  Files files;
  if (!fs::exists(path)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    const std::string name = fs::relative(entry.path(), path).string();
    if (entry.is_directory()) {
      files[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

const char kUsage[] =
    "Usage:  railgrid-gtfs [--date YYYY-MM-DD] [-d DIR] FEED [TRAIN...]\n"
    "        railgrid-gtfs --list [--date YYYY-MM-DD] FEED\n"
    "        railgrid-gtfs --help | --version\n";

const char kUntimed[] = "Warning:  train 48: left out 1 untimed stop\n";

TEST(GtfsCommandLine, Usage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--list"},
      {"--date", "2026-12-22"},
      {"feed", "-d"},
      {"feed", "--date"},
      {"--list", "-d", "out", "feed"},
      {"--list", "feed", "48"},
      {"--list", "--list", "feed"},
      {"-d", "a", "-d", "b", "feed"},
      {"--date", "2026-12-22", "--date", "2026-12-23", "feed"},
      {"feed", "48/A"},
      {"feed", "4 8"},
      {"feed", "123456789012345678901234567890123"},
      {"feed", ""},
      {"--number-from", "trip_id", "--number-from", "trip_id", "feed"},
      {"feed", "--number-pattern"},
      {"-x", "feed"},
      {"feed", "-s"},
      {"", "48"},
      {"-d", "", "feed"},
  };
  TempDir dir;
  for (const auto& args : cases) {
    const RunResult result = gtfs(dir, args);
    std::string shown;
    for (const std::string& arg : args) shown += "[" + arg + "]";
    EXPECT_EQ(1, result.status) << shown;
    EXPECT_EQ(kUsage, result.err) << shown;
    EXPECT_EQ("", result.out) << shown;
    EXPECT_TRUE(dir.list().empty()) << shown;
  }
}

// A number option's value that cannot be used is named before the usage.
TEST(GtfsCommandLine, NumberOptionErrors) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--number-from", "route_id", "feed"},
       "--number-from \"route_id\": not trip_short_name, trip_id, block_id "
       "or trip_headsign"},
      {{"--number-pattern", "[0-9]+", "feed"},
       "--number-pattern \"[0-9]+\": no group ( ) to take the number from"},
      {{"--list", "--number-pattern", "([0-9]+", "feed"},
       "--number-pattern \"([0-9]+\": not a regular expression ("},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const RunResult result = gtfs(dir, c.args);
    EXPECT_EQ(1, result.status) << c.line;
    // One line, then the usage; the library's word on a pattern varies.
    const size_t usage = result.err.size() - std::strlen(kUsage);
    EXPECT_EQ(0u, result.err.find(c.line)) << result.err;
    EXPECT_EQ(usage, result.err.find(kUsage)) << result.err;
    EXPECT_EQ(usage - 1, result.err.find('\n')) << result.err;
    EXPECT_EQ("", result.out);
  }
}

TEST(GtfsCommandLine, HelpAndVersion) {
  TempDir dir;
  const RunResult help = gtfs(dir, {"feed", "--help", "--version"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find(kUsage));
  EXPECT_NE(std::string::npos, help.out.find("--list"));
  EXPECT_EQ("", help.err);
  const RunResult version = gtfs(dir, {"-x", "--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("railgrid-gtfs " RAILGRID_VERSION "\n", version.out);
}

// An option's value after "=" in the same argument, --dir beside -d, and -h,
// give what the option's form of old gives: the same status, output,
// messages and files.
TEST(GtfsCommandLine, OptionFormsGiveTheSameRun) {
  using Args = std::vector<std::string>;
  const struct {
    Args old_form;
    Args new_form;
    int status;
  } cases[] = {
      {{"--list", "--date", "2026-12-22", "feed"},
       {"--list", "--date=2026-12-22", "feed"},
       0},
      {{"--date", "2026-12-22", "-d", "out", "feed"},
       {"--date=2026-12-22", "--dir=out", "feed"},
       0},
      {{"--date", "2026-12-22", "-d", "out", "feed", "49"},
       {"--dir", "out", "--date", "2026-12-22", "feed", "49"},
       0},
      {{"--list", "--date", "2026-12-22", "--number-from", "trip_id", "feed"},
       {"--list", "--date=2026-12-22", "--number-from=trip_id", "feed"},
       0},
      {{"--list", "--date", "2026-12-22", "--number-from", "trip_id",
        "--number-pattern", "T([0-9]+)", "feed"},
       {"--list", "--date=2026-12-22", "--number-from=trip_id",
        "--number-pattern=T([0-9]+)", "feed"},
       0},
      {{"--help"}, {"-h"}, 0},
      {{"feed", "--help", "-x"}, {"feed", "-h", "-x"}, 0},
      // The values refused as they were.
      {{"--date", "2026-02-30", "feed"}, {"--date=2026-02-30", "feed"}, 1},
      {{"-d", "", "feed"}, {"--dir=", "feed"}, 1},
      {{"-d", "a", "-d", "b", "feed"}, {"--dir=a", "-d", "b", "feed"}, 1},
      {{"-d", "a", "-d", "b", "feed"}, {"--dir", "a", "--dir=b", "feed"}, 1},
      {{"--list", "-d", "out", "feed"}, {"--list", "--dir=out", "feed"}, 1},
      {{"--number-from", "route_id", "feed"},
       {"--number-from=route_id", "feed"},
       1},
      {{"--number-pattern", "[0-9]+", "feed"},
       {"--number-pattern=[0-9]+", "feed"},
       1},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& arg : c.new_form) what += "[" + arg + "]";
    TempDir old_dir;
    TempDir new_dir;
    write_feed_directory(old_dir.file("feed"), sample_feed());
    write_feed_directory(new_dir.file("feed"), sample_feed());
    const RunResult old_run = gtfs(old_dir, c.old_form);
    const RunResult new_run = gtfs(new_dir, c.new_form);
    EXPECT_EQ(c.status, old_run.status) << what << old_run.err;
    EXPECT_EQ(old_run.status, new_run.status) << what;
    EXPECT_EQ(old_run.err, new_run.err) << what;
    EXPECT_EQ(old_run.out, new_run.out) << what;
    EXPECT_EQ(tree(old_dir.path()), tree(new_dir.path())) << what;
  }
}

// An argument that begins with "--" and is no option is refused wherever it
// stands, named with the option meant when one is close; so is a value
// given to an option that takes none. A feed of such a name is reached as
// ./--name.
TEST(GtfsCommandLine, UnknownOptions) {
  const std::string refusal =
      kUsage +
      std::string("Try 'railgrid-gtfs --help' for more information.\n");
  auto unknown = [&](const std::string& name, const std::string& meant) {
    return "unrecognized option '--" + name + "'" +
           (meant.empty() ? "" : "; did you mean '--" + meant + "'?") + "\n" +
           refusal;
  };
  auto no_value = [&](const std::string& name) {
    return "option '--" + name + "' doesn't allow an argument\n" + refusal;
  };
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--dat=2026-12-22", "feed"}, unknown("dat", "date")},
      {{"feed", "--Date", "2026-12-22"}, unknown("Date", "date")},
      {{"--lsit", "feed"}, unknown("lsit", "list")},
      {{"--number", "trip_id", "feed"}, unknown("number", "number-from")},
      {{"--number-patern=x", "feed"},
       unknown("number-patern", "number-pattern")},
      {{"--directory", "out", "feed"}, unknown("directory", "dir")},
      {{"-d", "out", "feed", "--vresion"}, unknown("vresion", "version")},
      {{"--verbose", "feed"}, unknown("verbose", "")},
      {{"--format=modern", "feed"}, unknown("format", "")},
      {{"--list=yes", "feed"}, no_value("list")},
      {{"--version=2", "feed"}, no_value("version")},
      // Refused as before: the usage lines alone.
      {{"feed", "--dir"}, kUsage},
      {{"-d", "a", "feed", "48", "--date"}, kUsage},
      {{"-x", "--fromat", "feed"}, kUsage},
  };
  TempDir dir;
  write_feed_directory(dir.file("feed"), sample_feed());
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    const RunResult result = gtfs(dir, c.args);
    EXPECT_EQ(1, result.status) << shown;
    EXPECT_EQ(c.err, result.err) << shown;
    EXPECT_EQ("", result.out) << shown;
    EXPECT_EQ((std::vector<std::string>{"feed"}), dir.list()) << shown;
  }
  write_feed_directory(dir.file("--feed"), sample_feed());
  const RunResult plain = gtfs(dir, {"--list", "--date", "2026-12-22", "feed"});
  const RunResult dashed =
      gtfs(dir, {"--list", "--date", "2026-12-22", "./--feed"});
  EXPECT_EQ(0, dashed.status) << dashed.err;
  EXPECT_EQ("", dashed.err);
  EXPECT_EQ(plain.out, dashed.out);
  EXPECT_FALSE(dashed.out.empty());
}

// Past a file-size limit the answers and the list end as a failed write
// does, with its message and status 1, never by the limit's signal;
// standard output holds what fitted.
TEST(GtfsCommandLine, FileSizeLimitEndsTheRunWithAMessage) {
  constexpr long long kLimit = 64;
  TempDir dir;
  write_feed_directory(dir.file("feed"), sample_feed());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"},
        std::vector<std::string>{"--list", "--date", "2026-12-22", "feed"}}) {
    std::vector<std::string> argv = {RAILGRID_GTFS_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult full = run_process(dir, argv);
    ASSERT_GT(full.out.size(), static_cast<size_t>(kLimit)) << args[0];
    ProcessOptions options;
    options.file_size_limit = kLimit;
    const RunResult result = run_process(dir, argv, options);
    EXPECT_EQ(0, result.signal) << args[0];
    EXPECT_EQ(1, result.status) << args[0];
    EXPECT_EQ("Error writing standard output\n", result.err) << args[0];
    EXPECT_EQ(full.out.substr(0, kLimit), result.out) << args[0];
    EXPECT_EQ((std::vector<std::string>{"feed"}), dir.list()) << args[0];
  }
}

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
  EXPECT_EQ((std::vector<std::string>{"feed", "feed.zip"}), dir.list());
}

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

TEST(GtfsExport, IntoTheCurrentAndANewDirectory) {
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  dir.write("48sked.txt", "old\n");
  ASSERT_EQ(0, gtfs(dir, {"--date", "2026-12-22", "feed.zip"}).status);
  ASSERT_EQ(0,
            gtfs(dir, {"--date", "2026-12-22", "-d", "new/deeper", "feed.zip"})
                .status);
  Files here = tree(dir.path());
  const Files deeper = tree(dir.file("new/deeper"));
  ASSERT_EQ(5u, deeper.size());
  for (const auto& [name, contents] : deeper) {
    EXPECT_EQ(contents, here[name]) << name;
  }
  EXPECT_NE("old\n", here["48sked.txt"]);
}

// Files that are there already are replaced as railgrid replaces a page:
// a symbolic link stays a link and the file it names gets the new text, a
// file keeps its mode.
TEST(GtfsExport, ExistingFilesReplacedAsPagesAre) {
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  ASSERT_EQ(
      0, gtfs(dir, {"--date", "2026-12-22", "-d", "fresh", "feed.zip"}).status);
  fs::create_directory(dir.file("out"));
  dir.write("elsewhere.html", "old page\n");
  fs::create_symlink("../elsewhere.html", dir.file("out/48sked.html"));
  dir.write("out/stations.txt", "old stations\n");
  fs::permissions(dir.file("out/stations.txt"), fs::perms(0640));

  ASSERT_EQ(
      0, gtfs(dir, {"--date", "2026-12-22", "-d", "out", "feed.zip"}).status);
  EXPECT_TRUE(fs::is_symlink(dir.file("out/48sked.html")));
  const Files fresh = tree(dir.file("fresh"));
  EXPECT_EQ(fresh.at("48sked.html"), tree(dir.path()).at("elsewhere.html"));
  EXPECT_EQ(fresh.at("stations.txt"), tree(dir.file("out")).at("stations.txt"));
  EXPECT_EQ(
      fs::perms(0640),
      fs::status(dir.file("out/stations.txt")).permissions() & fs::perms::all);
}

// No file of a run replaces a file the run reads: the feed's zip, or a
// table of a directory feed, by its name, a symbolic or a hard link. The
// run ends with "Can't create DIR/NAME" before any file is put in place,
// also where the refused file comes last, and the tree is as it was.
TEST(GtfsExport, InputsAreNeverReplaced) {
  static const struct {
    const char* what;
    const char* feed;  // a zip file when it ends in ".zip" or ".html"
    const char* out;   // -d
    const char* link;  // a link to make: its path
    const char* to;    // what it names ("" for none)
    bool hard;
    const char* refused;
  } cases[] = {
      {"the zip as index.html", "index.html", ".", "", "", false,
       "./index.html"},
      {"a link to the zip as a page", "feed.zip", "out", "out/48sked.html",
       "../feed.zip", false, "out/48sked.html"},
      {"a link to a table in the feed's directory", "feed", "feed",
       "feed/index.html", "stops.txt", false, "feed/index.html"},
      {"a hard link to a table", "feed", "out", "out/stations.txt",
       "feed/stop_times.txt", true, "out/stations.txt"},
      {"a link to the optional table", "feed", "out", "out/49sked.txt",
       "../feed/calendar.txt", false, "out/49sked.txt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string feed = c.feed;
    if (feed.ends_with(".zip") || feed.ends_with(".html")) {
      write_feed_zip(dir.file(feed), sample_feed());
    } else {
      write_feed_directory(dir.file(feed), sample_feed());
    }
    if (*c.link != '\0') {
      fs::create_directories(fs::path(dir.file(c.link)).parent_path());
      if (c.hard) {
        fs::create_hard_link(dir.file(c.to), dir.file(c.link));
      } else {
        fs::create_symlink(c.to, dir.file(c.link));
      }
    }
    const Files before = tree(dir.path());
    const RunResult result =
        gtfs(dir, {"--date", "2026-12-22", "-d", c.out, c.feed});
    EXPECT_EQ(1, result.status) << c.what;
    EXPECT_EQ(std::string(kUntimed) + "Can't create " + c.refused + "\n",
              result.err)
        << c.what;
    EXPECT_EQ("", result.out) << c.what;
    EXPECT_EQ(before, tree(dir.path())) << c.what;
    if (*c.link != '\0') {
      EXPECT_EQ(!c.hard, fs::is_symlink(dir.file(c.link))) << c.what;
    }
  }
}

// The test tool, which at the `file`th file put in place (1 for the first)
// raises `signal_number` (0: none) and makes `block` ("": none) a directory
// that holds a file, so that the move onto it fails.
RunResult gtfs_tool(const TempDir& dir, int file, int signal_number,
                    const std::string& block, std::vector<std::string> args) {
  args.insert(args.begin(),
              {RAILGRID_GTFS_TEST_TOOL, std::to_string(file),
               std::to_string(signal_number), block.empty() ? "-" : block});
  return run_process(dir, args);
}

// The files of a run on the sample feed, in the order they are put in
// place, and what a whole run writes into them.
const std::vector<std::string> kFilesInOrder = {
    "stations.txt", "48sked.txt", "49sked.txt", "48sked.html", "index.html"};

Files WholeRun(const TempDir& dir) {
  EXPECT_EQ(
      0, gtfs(dir, {"--date", "2026-12-22", "-d", "whole", "feed.zip"}).status);
  Files whole = tree(dir.file("whole"));
  fs::remove_all(dir.file("whole"));
  return whole;
}

// In an existing directory, old versions of every file and one of its own.
void OldFiles(const TempDir& dir) {
  fs::create_directory(dir.file("out"));
  for (const std::string& name : kFilesInOrder) {
    dir.write("out/" + name, "old " + name + "\n");
  }
  dir.write("out/keep.txt", "mine\n");
}

// The tree of `dir` that a run into `out` leaves when it put the first
// `placed` files in place: the files that were there before, with those
// replaced by what a whole run writes; the directories leading to `out`
// when any file was placed.
Files Expected(const Files& before, const Files& whole, const std::string& out,
               size_t placed) {
  Files expected = before;
  if (placed == 0) return expected;
  std::string path;
  for (const auto& part : fs::path(out)) {
    path += part.string() + "/";
    expected[path] = "";
  }
  for (size_t i = 0; i < placed; ++i) {
    expected[path + kFilesInOrder[i]] = whole.at(kFilesInOrder[i]);
  }
  return expected;
}

// A signal that stops the run while its files are put in place ends it
// with every old file back: the set goes in whole or not at all. The run
// says so and ends with 128 and the signal's number; no staging directory
// or temporary file is left, and a directory the run made is gone.
TEST(GtfsExport, StoppedWhileFilesArePutInPlace) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (size_t file : {1, 3, 5}) {
      for (const std::string out : {"out", "new/deeper"}) {
        const std::string what = std::to_string(signal_number) + " at file " +
                                 std::to_string(file) + " into " + out;
        TempDir run;
        write_feed_zip(run.file("feed.zip"), sample_feed());
        if (out == "out") OldFiles(run);
        const Files before = tree(run.path());
        const RunResult result =
            gtfs_tool(run, static_cast<int>(file), signal_number, "",
                      {"--date", "2026-12-22", "-d", out, "feed.zip"});
        EXPECT_EQ(128 + signal_number, result.status) << what;
        EXPECT_EQ(0, result.signal) << what;
        EXPECT_EQ(std::string(kUntimed) + "Stopped: 0 of 5 files replaced; " +
                      out + " is as it was\n",
                  result.err)
            << what;
        EXPECT_EQ("", result.out) << what;
        EXPECT_EQ(before, tree(run.path())) << what;
      }
    }
  }
  // SIGINT ends it with 130, as a shell reads it.
  TempDir run;
  write_feed_zip(run.file("feed.zip"), sample_feed());
  EXPECT_EQ(130, gtfs_tool(run, 2, SIGINT, "",
                           {"--date", "2026-12-22", "-d", "out", "feed.zip"})
                     .status);
}

// A file that cannot be put in place ends the run with every file that
// was replaced before it put back: the directory is as it was, but for
// what stood in the way; a directory the run made stays only where that
// is in it.
TEST(GtfsExport, FailedWhileFilesArePutInPlace) {
  for (size_t file : {1, 2, 5}) {
    for (const std::string out : {"out", "new/deeper"}) {
      const std::string what =
          "at file " + std::to_string(file) + " into " + out;
      TempDir run;
      write_feed_zip(run.file("feed.zip"), sample_feed());
      if (out == "out") OldFiles(run);
      const Files before = tree(run.path());
      const std::string blocked = out + "/" + kFilesInOrder[file - 1];
      const RunResult result =
          gtfs_tool(run, static_cast<int>(file), 0, blocked,
                    {"--date", "2026-12-22", "-d", out, "feed.zip"});
      EXPECT_EQ(1, result.status) << what;
      std::string err = kUntimed;
      err += "Error writing " + blocked + "\n";
      err += out;
      err += ": 0 of 5 files replaced; the directory is as it was\n";
      EXPECT_EQ(err, result.err) << what;
      Files expected = before;
      if (out != "out") {
        expected["new/"] = "";
        expected["new/deeper/"] = "";
      }
      expected.erase(blocked);
      expected[blocked + "/"] = "";
      expected[blocked + "/in the way"] = "x\n";
      EXPECT_EQ(expected, tree(run.path())) << what;
    }
  }
}

// A write, a sync or a move that fails, as on a full disk, at any file of
// the set leaves every file as it was, with its inode, owner and mode, and
// a directory the run made gone: nothing of the run is left.
TEST(GtfsExport, FailuresLeaveTheSetAsItWas) {
  for (const std::string step : {"write", "sync", "rename"}) {
    for (size_t file : {1, 3, 5}) {
      for (const std::string out : {"out", "new/deeper"}) {
        std::string what = step;
        what += " at file " + std::to_string(file);
        what += " into " + out;
        TempDir run;
        write_feed_zip(run.file("feed.zip"), sample_feed());
        if (out == "out") {
          OldFiles(run);
          fs::permissions(run.file("out/48sked.txt"), fs::perms(0640));
        }
        const Files before = tree(run.path());
        std::map<std::string, std::pair<ino_t, mode_t>> status;
        for (const auto& [name, contents] : before) {
          struct stat st {};
          ASSERT_EQ(0, lstat(run.file(name).c_str(), &st)) << name;
          status[name] = {st.st_ino, st.st_mode};
        }
        const RunResult result =
            gtfs_tool(run, static_cast<int>(file), 0, "fail:" + step,
                      {"--date", "2026-12-22", "-d", out, "feed.zip"});
        EXPECT_EQ(1, result.status) << what;
        std::string err = std::string(kUntimed) + "Error writing " + out + "/" +
                          kFilesInOrder[file - 1] + "\n";
        // A file not yet put in place when it fails: the set never started
        // to go in.
        if (step == "rename") {
          err += out;
          err += ": 0 of 5 files replaced; the directory is as it was\n";
        }
        EXPECT_EQ(err, result.err) << what;
        EXPECT_EQ(before, tree(run.path())) << what;
        for (const auto& [name, kept] : status) {
          struct stat st {};
          ASSERT_EQ(0, lstat(run.file(name).c_str(), &st)) << what << name;
          EXPECT_EQ(kept.first, st.st_ino) << what << name;
          EXPECT_EQ(kept.second, st.st_mode) << what << name;
        }
      }
    }
  }
}

// A set of many files goes in under a small limit on open files: they are
// staged one at a time, and twice over the same directory.
TEST(GtfsExport, ManyFilesUnderAnOpenFilesLimit) {
  Tables tables = sample_feed();
  for (int train = 100; train < 400; ++train) {
    const std::string number = std::to_string(train);
    std::string& trips = tables["trips.txt"];
    trips += "GL,WK,M";
    trips += number;
    trips += ',';
    trips += number;
    trips += '\n';
    std::string& times = tables["stop_times.txt"];
    times += "M" + number + ",8:00:00,8:00:00,CHI,1\n";
    times += "M" + number + ",9:00:00,,s2,2\n";
  }
  TempDir run;
  write_feed_zip(run.file("feed.zip"), tables);
  ProcessOptions options;
  options.open_files_limit = 64;
  for (int pass = 0; pass < 2; ++pass) {
    const RunResult result = run_process(
        run,
        {RAILGRID_GTFS_BINARY, "--date", "2026-12-22", "-d", "out", "feed.zip"},
        options);
    EXPECT_EQ(0, result.status) << pass << result.err;
    // 300 trains and the pair of the sample feed: 302 schedules and 301
    // pages, the station file and the index.
    EXPECT_EQ(605u, run.list("out").size()) << pass;
  }
}

// The output directory is reached name by name through descriptors: a link
// on its path that another user put in a shared sticky directory is not
// followed ("Can't create DIR"), and nothing is made through it; a link of
// the caller's is. A run killed outright as it puts its files in place
// leaves a staging directory that the next run into that directory removes.
TEST(GtfsExport, OutputDirectoryPathsAndDeadRuns) {
  if (geteuid() == 0) {
    static const struct {
      const char* what;
      uid_t link_owner;
      bool followed;
    } cases[] = {
        {"another user's link", 65534, false},
        {"the caller's link", 0, true},
    };
    for (const auto& c : cases) {
      TempDir run;
      write_feed_zip(run.file("feed.zip"), sample_feed());
      fs::create_directory(run.file("real"));
      fs::create_directory(run.file("shared"));
      ASSERT_EQ(0, chmod(run.file("shared").c_str(), 01777));
      fs::create_symlink("../real", run.file("shared/link"));
      ASSERT_EQ(0, lchown(run.file("shared/link").c_str(), c.link_owner,
                          c.link_owner));
      const Files before = tree(run.path());
      const RunResult result = gtfs(
          run, {"--date", "2026-12-22", "-d", "shared/link/new", "feed.zip"});
      EXPECT_EQ(c.followed ? 0 : 1, result.status) << c.what;
      EXPECT_EQ(std::string(kUntimed) +
                    (c.followed ? "" : "Can't create shared/link/new\n"),
                result.err)
          << c.what;
      if (c.followed) {
        EXPECT_EQ(5u, tree(run.file("real/new")).size()) << c.what;
      } else {
        EXPECT_EQ(before, tree(run.path())) << c.what;
      }
    }
  } else {
    std::cout << "links of another user need root: those cases skipped\n";
  }
  for (const std::string out : {"out", "new/deeper"}) {
    TempDir run;
    write_feed_zip(run.file("feed.zip"), sample_feed());
    if (out == "out") OldFiles(run);
    const RunResult killed = gtfs_tool(
        run, 3, SIGKILL, "", {"--date", "2026-12-22", "-d", out, "feed.zip"});
    EXPECT_EQ(SIGKILL, killed.signal) << out;
    bool left = false;
    for (const auto& [name, contents] : tree(run.file(out))) {
      left = left || name.starts_with(".railgrid-gtfs-staging.");
    }
    EXPECT_TRUE(left) << out;
    const RunResult next =
        gtfs(run, {"--date", "2026-12-22", "-d", out, "feed.zip"});
    EXPECT_EQ(0, next.status) << out;
    Files names;
    for (const auto& [name, contents] : tree(run.file(out))) {
      names[name] = "";
    }
    Files expected = {{"48sked.html", ""},
                      {"48sked.txt", ""},
                      {"49sked.txt", ""},
                      {"index.html", ""},
                      {"stations.txt", ""}};
    if (out == "out") expected["keep.txt"] = "";
    EXPECT_EQ(expected, names) << out;
  }
}

// A second export into a directory that a run is writing (the first held
// as its `held`th file is put in place) ends at once with its message and
// status 1, also when it names the directory another way, and changes
// nothing there or where it runs; the first run then ends whole, as if alone.
TEST(GtfsExport, OneRunAtATimeInADirectory) {
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  const Files whole = WholeRun(dir);
  for (size_t held : {1, 4}) {
    for (const std::string out : {"out", "new/deeper"}) {
      const std::string what =
          "held at file " + std::to_string(held) + " into " + out;
      TempDir run;
      write_feed_zip(run.file("feed.zip"), sample_feed());
      if (out == "out") OldFiles(run);
      const Files before = tree(run.path());
      TempDir hold;
      const std::string ready = hold.file("ready");
      ASSERT_EQ(0, mkfifo(ready.c_str(), 0600));
      ASSERT_EQ(0, mkfifo(hold.file("go").c_str(), 0600));
      RunResult first;
      std::thread first_run([&] {
        first = gtfs_tool(run, static_cast<int>(held), 0, "hold:" + hold.path(),
                          {"--date", "2026-12-22", "-d", out, "feed.zip"});
        // A run that never reached the hold lets the wait below end.
        const int fd = open(ready.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      });
      const int fd = open(ready.c_str(), O_RDONLY);
      char byte = 0;
      const ssize_t got = fd >= 0 ? read(fd, &byte, 1) : -1;
      if (fd >= 0) close(fd);
      EXPECT_EQ(1, got) << what;
      if (got == 1) {
        const Files during = tree(run.path());
        // The second run starts elsewhere, so that its output is captured
        // apart from the first one's.
        TempDir elsewhere;
        for (const std::string& name : {run.file(out), run.file("./" + out)}) {
          const RunResult second =
              gtfs(elsewhere,
                   {"--date", "2026-12-22", "-d", name, run.file("feed.zip")});
          EXPECT_EQ(1, second.status) << what;
          EXPECT_EQ(name + ": another railgrid-gtfs run is writing here\n",
                    second.err)
              << what;
          EXPECT_EQ("", second.out) << what;
          EXPECT_EQ(during, tree(run.path())) << what;
          EXPECT_TRUE(elsewhere.list().empty()) << what;
        }
        const int go = open(hold.file("go").c_str(), O_WRONLY);
        if (go >= 0) close(go);
      }
      first_run.join();
      EXPECT_EQ(0, first.status) << what;
      EXPECT_EQ(kUntimed, first.err) << what;
      EXPECT_EQ(Expected(before, whole, out, kFilesInOrder.size()),
                tree(run.path()))
          << what;
    }
  }
}

// A run stopped by a signal while its files are written into the scratch
// file, before any is put in place, leaves nothing: the signal's default
// action ends it there, no directory is made, and an existing one is as it
// was. The files are written as the run writes them, in a child process
// that the signal ends.
TEST(GtfsExport, StoppedBeforeFilesArePutInPlace) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (size_t written : {0, 1, 4}) {
      for (const std::string out : {"out", "new/deeper"}) {
        const std::string what = std::to_string(signal_number) + " after " +
                                 std::to_string(written) + " files into " + out;
        TempDir dir;
        if (out == "out") OldFiles(dir);
        const Files before = tree(dir.path());
        const std::string directory = dir.file(out);
        const pid_t child = fork();
        if (child == 0) {
          for (int stop : {SIGINT, SIGTERM, SIGHUP}) std::signal(stop, SIG_DFL);
          std::unique_ptr<OutputFiles> files;
          if (!OutputFiles::open(directory, PageFileOptions(), &files).ok()) {
            _exit(2);
          }
          for (size_t i = 0; i < kFilesInOrder.size(); ++i) {
            if (i == written) std::raise(signal_number);
            const std::string text = "new " + kFilesInOrder[i] + "\n";
            if (!files
                     ->add(kFilesInOrder[i],
                           [&](PageOutput& page) { page.append(text); })
                     .ok()) {
              _exit(3);
            }
          }
          _exit(4);
        }
        int raw = 0;
        ASSERT_EQ(child, waitpid(child, &raw, 0)) << what;
        EXPECT_TRUE(WIFSIGNALED(raw)) << what;
        EXPECT_EQ(signal_number, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0) << what;
        EXPECT_EQ(before, tree(dir.path())) << what;
      }
    }
  }
}

// The first two columns of each line of a --list: number and partner.
std::vector<std::string> numbers_listed(const std::string& list) {
  std::vector<std::string> numbers;
  for (size_t start = 0; start < list.size();) {
    const size_t end = list.find('\n', start);
    const std::string line = list.substr(start, end - start);
    numbers.push_back(line.substr(0, line.find('\t')) + ">" +
                      line.substr(line.rfind('\t') + 1));
    start = end == std::string::npos ? list.size() : end + 1;
  }
  return numbers;
}

// Checks each schedule in `out` of `dir` with its station file: no error.
void expect_schedules_pass_the_check(const TempDir& dir, const char* out,
                                     const std::string& what) {
  TempDir checked;
  checked.write("stations.txt", dir.read(std::string(out) + "/stations.txt"));
  for (const std::string& name : dir.list(out)) {
    if (!name.ends_with("sked.txt")) continue;
    checked.write(name, dir.read(std::string(out) + "/" + name));
    const RunResult check =
        railgrid_in(checked, {"--check", "--stations", "stations.txt", name});
    EXPECT_EQ(0, check.status) << what << ": " << name << "\n" << check.out;
    EXPECT_EQ(std::string::npos, check.out.find(": error: "))
        << what << ": " << check.out;
  }
}

// Numbers as operators write them, and from the field or pattern asked for:
// each is a train, listed, paired, written and read back without an error.
TEST(GtfsNumbers, AsOperatorsWriteThem) {
  const struct {
    // The trips.txt rows of the sample's two trains, after "GL,WK,":
    // trip_id,trip_short_name,block_id,trip_headsign.
    std::string first;
    std::string second;
    std::vector<std::string> args;
    std::vector<std::string> listed;
  } cases[] = {
      {"T48,P301,,", "T49,P302,,", {}, {"P301>P302", "P302>P301"}},
      {"T48,10300,,", "T49,9,,", {}, {"9>10300", "10300>9"}},
      {"T48,EC 120 Valašský expres,,",
       "T49,Os 1301,,",
       {},
       {"120>1301", "1301>120"}},
      {"ACE04,ACE,,",
       "ACE05,ACE,,",
       {"--number-from", "trip_id"},
       {"ACE04>ACE05", "ACE05>ACE04"}},
      {"T48,R,11,",
       "T49,R,B12,",
       {"--number-from", "block_id"},
       {"11>B12", "B12>11"}},
      {"T48,R,,Train 400 to New York",
       "T49,R,,Train 401",
       {"--number-from", "trip_headsign"},
       {"400>401", "401>400"}},
      {"20250627-MI-2722,R,,",
       "20250627-MI-2723,R,,",
       {"--number-from", "trip_id", "--number-pattern", "-([0-9]+)$"},
       {"2722>2723", "2723>2722"}},
  };
  for (const auto& c : cases) {
    Tables tables = sample_feed();
    tables["trips.txt"] =
        "route_id,service_id,trip_id,trip_short_name,block_id,trip_headsign\n"
        "GL,WK," +
        c.first + "\nGL,WK," + c.second + "\nB1,WK,BUS7,7,,\n";
    // The two trips keep the stop times of T48 and T49.
    std::string& times = tables["stop_times.txt"];
    for (const auto& [from, row] :
         {std::pair{"\nT48,", c.first}, std::pair{"\nT49,", c.second}}) {
      const std::string id = "\n" + row.substr(0, row.find(',') + 1);
      for (size_t at = times.find(from); at != std::string::npos;
           at = times.find(from, at + id.size())) {
        times.replace(at, std::strlen(from), id);
      }
    }
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), tables);
    std::vector<std::string> list = {"--list", "--date", "2026-12-22"};
    list.insert(list.end(), c.args.begin(), c.args.end());
    list.push_back("feed.zip");
    const RunResult listed = gtfs(dir, list);
    EXPECT_EQ(0, listed.status) << c.first << listed.err;
    EXPECT_EQ(c.listed, numbers_listed(listed.out)) << c.first;
    std::vector<std::string> run = {"--date", "2026-12-22", "-d", "out"};
    run.insert(run.end(), c.args.begin(), c.args.end());
    run.push_back("feed.zip");
    const RunResult written = gtfs(dir, run);
    EXPECT_EQ(0, written.status) << c.first << written.err;
    const std::string left = c.listed[0].substr(0, c.listed[0].find('>'));
    const std::string right = c.listed[1].substr(0, c.listed[1].find('>'));
    std::vector<std::string> files = {left + "sked.html", left + "sked.txt",
                                      right + "sked.txt", "index.html",
                                      "stations.txt"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, dir.list("out")) << c.first;
    EXPECT_EQ(0u, dir.read("out/" + left + "sked.txt")
                      .find("PASSENGER TRAIN NO.  " + left + ". Service of "))
        << c.first;
    expect_schedules_pass_the_check(dir, "out", c.first);
  }
}

// A feed that gives no train says which step lost them, with counts, and
// advises --date only when trains run on another date.
TEST(GtfsNumbers, WhyNoTrain) {
  const std::string trips_header =
      "route_id,service_id,trip_id,trip_short_name,block_id\n";
  Tables buses = sample_feed();
  buses["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "GL,LR,GL,Great Lakes Express,3\nB1,LR,1,,700\n";
  Tables mixed = buses;
  mixed["routes.txt"] += "TR,LR,T,,0\n";
  Tables no_rail_trips = sample_feed();
  no_rail_trips["trips.txt"] = trips_header + "B1,WK,BUS7,7,\n";
  no_rail_trips["stop_times.txt"].resize(
      no_rail_trips["stop_times.txt"].find("T48,"));
  no_rail_trips["stop_times.txt"] +=
      "BUS7,8:00:00,8:00:00,CHI,1\nBUS7,9:00:00,9:00:00,BS1,2\n";
  Tables categories = sample_feed();
  categories["trips.txt"] =
      trips_header + "GL,WK,T48,R,B11\nGL,WK,T49,R,\nB1,WK,BUS7,7,\n";
  Tables no_digits = sample_feed();
  no_digits["trips.txt"] =
      "route_id,service_id,trip_id\nGL,WK,T48\nGL,WK,T49\nB1,WK,BUS7\n";
  for (const char* trip : {"T48", "T49"}) {
    std::string& times = no_digits["stop_times.txt"];
    for (size_t at = times.find(trip); at != std::string::npos;
         at = times.find(trip, at)) {
      times.replace(at, 3, trip[2] == '8' ? "Tx" : "Ty");
    }
  }
  no_digits["trips.txt"] =
      "route_id,service_id,trip_id\nGL,WK,Tx\nGL,WK,Ty\nB1,WK,BUS7\n";
  Tables one_stop = sample_feed();
  one_stop["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T48,21:30:00,21:30:00,chi-1,1\nT49,8:00:00,8:00:00,NYP,1\n"
      "BUS7,8:00:00,8:00:00,CHI,1\n";
  Tables ended = sample_feed();
  ended["calendar.txt"] += "OLD,1,1,1,1,1,1,1,20261101,20261115\n";
  ended["trips.txt"] = trips_header +
                       "GL,OLD,T48,R,\nGL,OLD,T49,R,\n"
                       "B1,WK,BUS7,7,\n";
  const struct {
    const char* what;
    const Tables& tables;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"buses only", buses, {}, "no rail route: 2 routes, all buses"},
      {"buses and a tram",
       mixed,
       {},
       "no rail route: 3 routes: 2 buses and 1 tram"},
      {"rail routes without trips",
       no_rail_trips,
       {},
       "the 1 rail route has no trips"},
      {"a category, the number elsewhere",
       categories,
       {},
       "2 rail trips run on or after 2026-12-22; none has a digit in "
       "trip_short_name; trip_id holds digits, for example T48, and block_id "
       "holds digits, for example B11: try --number-from trip_id"},
      {"a pattern that finds nothing",
       sample_feed(),
       {"--number-pattern", "^X([0-9]+)"},
       "2 rail trips run on or after 2026-12-22; no trip_short_name matches "
       "--number-pattern \"^X([0-9]+)\" with a number; trip_short_name holds "
       "digits, for example Train 48, and trip_id holds digits, for example "
       "T48: try --number-from trip_id"},
      {"no digits anywhere",
       no_digits,
       {},
       "2 rail trips run on or after 2026-12-22; none has a digit in "
       "trip_short_name; no other field of trips.txt holds digits"},
      {"one stop each",
       one_stop,
       {},
       "2 rail trips run on or after 2026-12-22; none with a number has two "
       "timed stops"},
      {"no rail trip runs any more",
       ended,
       {},
       "no rail trip runs on or after 2026-12-22; the feed covers "
       "2026-11-01 to 2027-01-31"},
      {"trains ran before the date",
       sample_feed(),
       {"--date", "2027-02-01"},
       "no train runs on or after 2027-02-01; the feed covers 2026-12-01 to "
       "2027-01-31; --date chooses another date"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), c.tables);
    std::vector<std::string> args = c.args;
    if (args.empty() || args[0] != "--date") {
      args.insert(args.begin(), {"--date", "2026-12-22"});
    }
    args.push_back("feed.zip");
    for (bool list : {true, false}) {
      std::vector<std::string> run = args;
      if (list) run.insert(run.begin(), "--list");
      const RunResult result = gtfs(dir, run);
      EXPECT_EQ(1, result.status) << c.what;
      EXPECT_EQ("feed.zip: " + c.err + "\n", result.err) << c.what;
      EXPECT_EQ("", result.out) << c.what;
      EXPECT_EQ((std::vector<std::string>{"feed.zip"}), dir.list()) << c.what;
    }
  }
}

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

// Trains of opposite directions pair only when they share a weekday: 49
// runs at weekends, and pairs with the weekend's 51, not with 48.
TEST(GtfsList, PartnersShareADay) {
  TempDir dir;
  Tables tables = sample_feed();
  tables["calendar.txt"] += "WE,0,0,0,0,0,1,1,20261201,20270131\n";
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\n"
      "GL,WK,T48,Train 48\nGL,WE,T49,49\nB1,WK,BUS7,7\nGL,WE,T51,51\n";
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

// The README's example runs on the sample feed in examples/gtfs: the list
// is the one the README shows, the export writes the files of the README's
// listing, one schedule per listed train and one page per pair or single
// train, and every schedule passes railgrid's check with the station file.
TEST(GtfsExamples, TheReadmeSampleFeed) {
  std::ifstream in(std::string(RAILGRID_SOURCE_DIR) + "/README.md");
  const std::string readme(std::istreambuf_iterator<char>(in), {});
  // The words of the README's example command that begins with `start`,
  // examples/ made a path into the source tree, and the lines shown after
  // it, up to the next command or the end of the example.
  const auto example = [&readme](const std::string& start,
                                 std::vector<std::string>* args,
                                 std::string* shown) {
    const size_t at = readme.find("\n    $ " + start);
    if (at == std::string::npos) return false;
    const size_t end = readme.find('\n', at + 1);
    std::istringstream command(readme.substr(at + 7, end - at - 7));
    for (std::string word; command >> word;) {
      if (word.starts_with("examples/")) {
        word.insert(0, RAILGRID_SOURCE_DIR "/");
      }
      args->push_back(word);
    }
    for (size_t line = end + 1; line < readme.size() &&
                                readme.compare(line, 4, "    ") == 0 &&
                                readme.compare(line, 6, "    $ ") != 0;) {
      const size_t next = readme.find('\n', line);
      if (next == std::string::npos) break;
      *shown += readme.substr(line + 4, next + 1 - line - 4);
      line = next + 1;
    }
    return true;
  };
  std::vector<std::string> list_args, export_args, ls_args;
  std::string listed, export_shown, ls_shown;
  ASSERT_TRUE(example("railgrid-gtfs --list ", &list_args, &listed));
  ASSERT_TRUE(example("railgrid-gtfs --date ", &export_args, &export_shown));
  ASSERT_TRUE(example("ls ", &ls_args, &ls_shown));
  ASSERT_EQ("railgrid-gtfs", list_args[0]);
  ASSERT_EQ("railgrid-gtfs", export_args[0]);
  EXPECT_EQ("", export_shown);

  TempDir dir;
  list_args.erase(list_args.begin());
  const RunResult list = gtfs(dir, list_args);
  EXPECT_EQ(0, list.status);
  EXPECT_EQ("", list.err);
  EXPECT_EQ(listed, list.out);

  export_args.erase(export_args.begin());
  const RunResult run = gtfs(dir, export_args);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  ASSERT_EQ(2u, ls_args.size());
  const std::string out = ls_args[1];
  const std::string in_out = out + "/";
  std::vector<std::string> shown_names;
  std::istringstream ls_words(ls_shown);
  for (std::string name; ls_words >> name;) shown_names.push_back(name);
  // ls shows its names down the columns.
  std::sort(shown_names.begin(), shown_names.end());
  EXPECT_EQ(shown_names, dir.list(out));

  // From the list: each train's schedule, and a page for each train that
  // is the left one of its pair (the lower number) or has none.
  std::vector<std::string> schedules, pages;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string number = line.substr(0, line.find('\t'));
    const std::string partner = line.substr(line.rfind('\t') + 1);
    schedules.push_back(number + "sked.txt");
    if (partner == "-" || std::stoi(partner) > std::stoi(number)) {
      pages.push_back(number + "sked.html");
    }
  }
  ASSERT_FALSE(schedules.empty());
  const std::string index = dir.read(in_out + "index.html");
  for (const std::string& page : pages) {
    EXPECT_TRUE(dir.exists(in_out + page)) << page;
    EXPECT_NE(std::string::npos, index.find("href=\"" + page + "\"")) << page;
  }
  for (const std::string& name : schedules) {
    const RunResult check = railgrid_in(
        dir, {"--check", "--stations", in_out + "stations.txt", in_out + name});
    EXPECT_EQ(0, check.status) << name << "\n" << check.out;
    EXPECT_EQ(std::string::npos, check.out.find(": error: ")) << check.out;
  }
}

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
      gtfs(dir, {"--date", "2026-12-22", "-d", "out", "feed.zip"});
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

// The manual lists the options that --help lists, no more and no fewer.
TEST(GtfsManual, ListsTheOptionsOfHelp) {
  TempDir dir;
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "groff is not installed";
  }
  const RunResult help = gtfs(dir, {"--help"});
  ASSERT_EQ(0, help.status);
  const std::set<std::string> options = help_options(help.out);
  for (const char* option :
       {"-d", "--dir", "-h", "--help", "--version", "--list", "--date",
        "--number-from", "--number-pattern"}) {
    EXPECT_EQ(1u, options.count(option)) << option << " in " << help.out;
  }
  EXPECT_EQ(options,
            manual_options(RAILGRID_SOURCE_DIR "/man/railgrid-gtfs.1"));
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

TEST(GtfsManual, RendersWithoutWarnings) {
  TempDir dir;
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "groff is not installed";
  }
  const RunResult result =
      run_process(dir, {"/bin/sh", "-c",
                        "groff -man -Tascii -ww -z " RAILGRID_SOURCE_DIR
                        "/man/railgrid-gtfs.1"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out + result.err);
}

}  // namespace
}  // namespace railgrid::gtfs
