// The tool run where a careless or hostile setting meets the page it
// writes: in a fresh directory with the golden pair of schedules, as the
// test's own user or, from root, as another user. Cases that need another
// user run as root, which starts the tool as nobody; they are skipped,
// saying so, when the tests do not run as root.

#ifndef RAILGRID_TESTS_PAGE_FILE_FIXTURE_H_
#define RAILGRID_TESTS_PAGE_FILE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace railgrid {

constexpr long long kRoot = 0;
constexpr long long kNobody = 65534;
constexpr long long kStranger = 12345;  // owns files, never runs

bool IsRoot();

/// The inode of `path` (a link's own), or 0 when it does not exist.
ino_t Inode(const std::string& path);

/// Gives `path` (a link itself) to `user` and the group of that number.
void Own(const std::string& path, long long user);

class PageFileTest : public testing::Test {
 protected:
  /// The tool, or the test tool with `mode` ("named", "late", ...) and
  /// `signal_number`, run in `dir` as `user` (-1: the test's own user).
  /// Another user runs a copy of the tool that it can reach.
  RunResult Run(const TempDir& dir, const std::vector<std::string>& args,
                long long user = -1, int signal_number = 0,
                const std::string& mode = "");

  /// Gives `dir` the two schedules, readable by everyone, and lets `user`
  /// create files in it.
  void Prepare(const TempDir& dir, long long user = -1);

  /// True when a case run by `caller` cannot run here: another user needs
  /// root. Such cases are counted, and the test says so at its end.
  bool CannotRunAs(long long caller);

  const std::string left_ = golden_file("21sked.txt");
  const std::string right_ = golden_file("22sked.txt");
  const std::string two_page_ = golden_file("21-22.html");
  TempDir bin_;  // where another user reaches a copy of the tool
  int skipped_ = 0;
};

}  // namespace railgrid

#endif  // RAILGRID_TESTS_PAGE_FILE_FIXTURE_H_
