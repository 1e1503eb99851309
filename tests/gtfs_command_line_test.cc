// End-to-end tests of railgrid-gtfs's command line: the usage lines, the
// options and their forms, --help and --version, and a file-size limit on
// what it writes to standard output.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

const char kUsage[] =
    "Usage:  railgrid-gtfs [--date YYYY-MM-DD] [-d DIR] FEED [TRAIN...]\n"
    "        railgrid-gtfs --list [--date YYYY-MM-DD] FEED\n"
    "        railgrid-gtfs --help | --version\n";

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

}  // namespace
}  // namespace railgrid::gtfs
