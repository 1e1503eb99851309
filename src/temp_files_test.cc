/*
 * Tests the sweep of dead runs' files and the scratch files against real temporary directories.
 * The first test fills a directory from a table of cases, sweeps it once for each of two page
 * names and compares what is left with the names expected to stay. The second writes and reads
 * back through a scratch descriptor, then checks that neither directory lists a file.
 */
#include "temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

namespace fs = std::filesystem;

// Gives `path` (a link itself) a time long past.
void MakeOld(const std::string& path) {
  // Access and modification time, in that order; the sweep looks at the second.
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0,
            utimensat(AT_FDCWD, path.c_str(), old_times, AT_SYMLINK_NOFOLLOW))
      << path;
}

// Only a dead run's temporary files of the page go: regular files named as
// its temporary files are named, old enough, whose lock no live run holds.
TEST(DeadRunsFilesTest, OnlyTheirsAreRemoved) {
  const std::string kBase = "page.html";
  const std::string kLong(250, 'p');  // cut to 200 bytes in the names
  const std::string prefix = temporary_prefix(kBase);
  enum Kind { kFile, kHeld, kDirectory, kLink };
  // Apart from the first three, each case fails the sweep's conditions in one way, so a condition
  // that is dropped shows up as a missing file.
  const struct {
    const char* what;
    std::string name;
    Kind kind;
    bool old;
    bool removed;
  } cases[] = {
      {"a dead run's", fresh_name(prefix, 1), kFile, true, true},
      {"another dead run's", fresh_name(prefix, 2), kFile, true, true},
      {"a long page name's", fresh_name(temporary_prefix(kLong), 3), kFile,
       true, true},
      {"a file written lately", fresh_name(prefix, 4), kFile, false, false},
      {"a file a live run holds", fresh_name(prefix, 5), kHeld, true, false},
      {"a directory", fresh_name(prefix, 6), kDirectory, true, false},
      {"a link", fresh_name(prefix, 7), kLink, true, false},
      {"five letters", prefix + "ABCde", kFile, true, false},
      {"seven letters", prefix + "ABCdefg", kFile, true, false},
      {"a letter of no name", prefix + "ABCde-", kFile, true, false},
      {"another page's", fresh_name(temporary_prefix("other.html"), 8), kFile,
       true, false},
      {"the page itself", kBase, kFile, true, false},
  };
  const TempDir dir;
  std::vector<int> held;
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    // The 250-byte page name would not fit with its additions, were it not cut: 1 + 200 + 1 + 6
    // makes 208.
    ASSERT_LE(c.name.size(), size_t{NAME_MAX}) << c.what;
    const std::string path = dir.file(c.name);
    if (c.kind == kDirectory) {
      fs::create_directory(path);
    } else if (c.kind == kLink) {
      // The target is the page itself, a regular and old file by the time of the sweep, so a check
      // that followed links would take this one for stale.
      fs::create_symlink(kBase, path);
    } else {
      dir.write(c.name, "x\n");
    }
    if (c.kind == kHeld) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_LE(0, fd);
      held.push_back(fd);
      const int lock = lock_temporary(fd);
      ASSERT_LE(0, lock) << c.what;
      // Both descriptors stay open past the sweep; with both closed the lock would be gone and the
      // old file removed.
      held.push_back(lock);
    }
    if (c.old) {
      // Comes after the write, which would set a new time. The macro is needed because a failed
      // ASSERT in MakeOld() returns from that helper alone.
      ASSERT_NO_FATAL_FAILURE(MakeOld(path));
    }
    if (!c.removed) kept.push_back(c.name);
  }
  // O_PATH serves for calls relative to the directory but not for listing it, so this also tests
  // that the sweep opens its own descriptor.
  const int directory = open(dir.path().c_str(), O_PATH | O_DIRECTORY);
  ASSERT_LE(0, directory);
  remove_dead_runs_files(directory, kBase);
  // The long page name has another prefix, which the first sweep passes over.
  remove_dead_runs_files(directory, kLong);
  close(directory);
  // The vectors are compared position by position, and the cases are not in name order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, dir.list());
  for (int fd : held) close(fd);
}

// A scratch file can be had in the directory asked for, else in $TMPDIR,
// and has no name in either.
TEST(ScratchFileTest, LeavesNoName) {
  const TempDir dir;
  const TempDir temporary;
  const char* const old_tmpdir = std::getenv("TMPDIR");
  // Copied, since setenv() may invalidate the text that getenv() pointed to.
  const std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
  ASSERT_EQ(0, setenv("TMPDIR", temporary.path().c_str(), 1));
  // "missing" is never created, so the second round has to fall back to $TMPDIR.
  for (const std::string& where : {dir.path(), dir.file("missing")}) {
    const int fd = open_scratch(where);
    ASSERT_LE(0, fd) << where;
    EXPECT_EQ(4, write(fd, "page", 4)) << where;
    char back[4] = {};
    // Reads from offset 0 whatever the file position, which the write left at 4.
    EXPECT_EQ(4, pread(fd, back, 4, 0)) << where;
    EXPECT_EQ("page", std::string(back, 4)) << where;
    close(fd);
    EXPECT_TRUE(dir.list().empty()) << where;
    EXPECT_TRUE(temporary.list().empty()) << where;
  }
  // A variable that was unset is removed again rather than left empty.
  if (old_tmpdir != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace railgrid
