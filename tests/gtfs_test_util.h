// What the tests of railgrid-gtfs share: dates and conversions that must
// succeed, runs of the built programs, the files a run leaves, and the check
// of the schedules an export wrote.

#ifndef RAILGRID_GTFS_TEST_UTIL_H_
#define RAILGRID_GTFS_TEST_UTIL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtfs/convert.h"
#include "gtfs/feed.h"
#include "test_util.h"

namespace railgrid::gtfs {

/// The date `text` (YYYY-MM-DD); a failure of the test when it is none.
Day day_of(const char* text);

/// The conversion of `feed`; a failure of the test when it does not open.
std::unique_ptr<Conversion> open_conversion(const Feed& feed);

/// Files by their names, relative to a directory, with their contents.
using Files = std::map<std::string, std::string>;

/// Runs the built railgrid-gtfs with `args` in `dir`.
RunResult gtfs(const TempDir& dir, std::vector<std::string> args);

/// Runs the test tool (railgrid-gtfs with test hooks) with `args` in
/// `dir`: at the `file`th file put in place (1 for the first) it raises
/// `signal_number` (0: none) and makes `block` ("": none) a directory that
/// holds a file, so that the move onto it fails; `block` may also be
/// "hold:DIR" or "fail:STEP" (see tests/gtfs_test_tool_main.cc).
RunResult gtfs_tool(const TempDir& dir, int file, int signal_number,
                    const std::string& block, std::vector<std::string> args);

/// Runs the built railgrid with `args` in `dir`.
RunResult railgrid_in(const TempDir& dir, std::vector<std::string> args);

/// Every file under `path` (relative names, hidden ones too) with its
/// contents; directories as a name ending in "/". Empty when `path` does
/// not exist.
Files tree(const std::string& path);

/// Checks each schedule in `out` of `dir` with its station file: no error.
/// `what` names the case in a failure.
void expect_schedules_pass_the_check(const TempDir& dir, const char* out,
                                     const std::string& what);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_TEST_UTIL_H_
