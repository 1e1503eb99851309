// The manual page of railgrid-gtfs: the options it lists, and that groff
// renders it without a warning.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "gtfs_test_util.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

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
