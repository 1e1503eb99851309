/*
 * Builds a command line for one of three built programs, runs it in a test's temporary directory
 * and hands back the result for the test to judge. Other helpers turn text and feeds into values,
 * snapshot a directory, and feed exported schedules back through the railgrid checker. Failures
 * are recorded without ending the test, so callers go on with whatever value came back.
 */
#include "gtfs_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace railgrid::gtfs {

namespace fs = std::filesystem;

Day day_of(const char* text) {
  Day day = 0;
  if (!parse_iso_date(text, day)) ADD_FAILURE() << text;
  return day;
}

std::unique_ptr<Conversion> open_conversion(const Feed& feed) {
  std::unique_ptr<Conversion> conversion;
  const Status status = Conversion::open(feed, &conversion);
  EXPECT_TRUE(status.ok()) << status.message();
  return conversion;
}

RunResult gtfs(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), RAILGRID_GTFS_BINARY);
  return run_process(dir, args);
}

RunResult gtfs_tool(const TempDir& dir, int file, int signal_number,
                    const std::string& block, std::vector<std::string> args) {
  // The tool takes its own three arguments by position, so an empty block must become "-": file 2,
  // signal 15 and no block give "2 15 -" before the program's arguments.
  args.insert(args.begin(),
              {RAILGRID_GTFS_TEST_TOOL, std::to_string(file),
               std::to_string(signal_number), block.empty() ? "-" : block});
  return run_process(dir, args);
}

RunResult railgrid_in(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), RAILGRID_BINARY);
  return run_process(dir, args);
}

Files tree(const std::string& path) {
  Files files;
  // The directory iterator would throw on a missing path.
  if (!fs::exists(path)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    const std::string name = fs::relative(entry.path(), path).string();
    if (entry.is_directory()) {
      // The slash keeps even an empty directory visible when two trees are compared.
      files[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

void expect_schedules_pass_the_check(const TempDir& dir, const char* out,
                                     const std::string& what) {
  // The checks run on copies, with the exported station file beside them, so dir stays as the
  // export left it.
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

}  // namespace railgrid::gtfs
