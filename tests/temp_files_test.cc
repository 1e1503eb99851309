// A page's temporary files as a run leaves them: none after a signal as
// the page is put in place, and those of a run killed outright removed by
// the next one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "page_file_fixture.h"
#include "test_util.h"

namespace railgrid {
namespace {

class TempFilesRunTest : public PageFileTest {};

// A signal that arrives while the new page is put in place ends nothing:
// the page is in place, so the run ends with status 0 and leaves no
// temporary file.
TEST_F(TempFilesRunTest, SignalAsThePageIsPutInPlace) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const std::string mode : {"late", "named,late"}) {
      const std::string what = std::to_string(signal_number) + " " + mode;
      TempDir dir;
      Prepare(dir);
      dir.write("21sked.html", "old page\n");
      const RunResult result = Run(dir, {"21", "22"}, -1, signal_number, mode);
      EXPECT_EQ(0, result.status) << what;
      EXPECT_EQ(0, result.signal) << what;
      EXPECT_EQ("", result.err) << what;
      EXPECT_EQ(two_page_, dir.read("21sked.html")) << what;
      EXPECT_EQ(
          (std::vector<std::string>{"21sked.html", "21sked.txt", "22sked.txt"}),
          dir.list())
          << what;
    }
  }
}

// A run killed outright as its page is put in place can leave its named
// temporary file; the next run that puts that page in place there removes
// it once it is a few seconds old and no run holds it, and leaves a
// temporary file that a live run holds, and one of another page.
TEST_F(TempFilesRunTest, DeadRunsTemporaryFilesRemoved) {
  for (const std::string mode : {"named,late", "late"}) {
    TempDir dir;
    Prepare(dir);
    dir.write("21sked.html", "old page\n");
    const RunResult killed = Run(dir, {"21", "22"}, -1, SIGKILL, mode);
    EXPECT_EQ(SIGKILL, killed.signal) << mode;
    EXPECT_EQ("old page\n", dir.read("21sked.html")) << mode;
    std::vector<std::string> stray;
    for (const std::string& name : dir.list()) {
      if (name.starts_with(".21sked.html.")) stray.push_back(name);
    }
    ASSERT_EQ(1u, stray.size()) << mode;
    // Made old, as it would be by the time a later run comes.
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file(stray[0]).c_str(), old_times, 0));
    // One that a live run holds, and one of another page, stay.
    dir.write(".21sked.html.HELDxx", "held\n");
    dir.write(".other.html.ABCDEF", "other\n");
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file(".21sked.html.HELDxx").c_str(),
                           old_times, 0));
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file(".other.html.ABCDEF").c_str(),
                           old_times, 0));
    const int held = open(dir.file(".21sked.html.HELDxx").c_str(), O_RDONLY);
    ASSERT_LE(0, held);
    ASSERT_EQ(0, flock(held, LOCK_EX));

    const RunResult next = Run(dir, {"21", "22"}, -1, 0, "named");
    close(held);
    EXPECT_EQ(0, next.status) << mode;
    EXPECT_EQ(two_page_, dir.read("21sked.html")) << mode;
    EXPECT_EQ(
        (std::vector<std::string>{".21sked.html.HELDxx", ".other.html.ABCDEF",
                                  "21sked.html", "21sked.txt", "22sked.txt"}),
        dir.list())
        << mode;
  }
}

}  // namespace
}  // namespace railgrid
