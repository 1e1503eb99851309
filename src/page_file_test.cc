#include "page_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

// Removes what the temporary file of a page in `directory` is reached by:
// a named temporary file's name, or, for one without a name, the (then
// empty) directory it is to be named in.
void TakeAwayTheTemporaryFile(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
  }
  for (const std::string& name : names) {
    std::string path = directory;
    path += '/';
    path += name;
    ASSERT_EQ(0, unlink(path.c_str())) << name;
  }
  if (names.empty()) {
    ASSERT_EQ(0, rmdir(directory.c_str()));
  }
}

// A page is in place only when every write succeeded and the close and
// the move did too; otherwise "Error writing NAME", and no page.
TEST(PageFileCommitTest, FailedWritesAndCloses) {
  static const struct {
    bool write_failed, close_fails;
  } cases[] = {
      {false, false},
      {true, false},
      {false, true},  // the close alone failed
      {true, true},
  };
  for (const PageFileOptions options :
       {PageFileOptions{}, PageFileOptions{true, nullptr}}) {
    for (const auto& c : cases) {
      const TempDir dir;
      const std::string pages = dir.file("pages");
      ASSERT_EQ(0, mkdir(pages.c_str(), 0755));
      const std::string name = pages + "/page.html";
      std::unique_ptr<PageFile> file;
      ASSERT_TRUE(PageFile::open(name, options, &file).ok());
      ASSERT_EQ(5, write(file->fd(), "page\n", 5));
      if (c.close_fails) {
        ASSERT_NO_FATAL_FAILURE(TakeAwayTheTemporaryFile(pages));
      }
      const Status status = file->commit(!c.write_failed);
      const bool reported = c.write_failed || c.close_fails;
      EXPECT_EQ(reported, !status.ok()) << c.write_failed << c.close_fails;
      EXPECT_EQ(reported ? "Error writing " + name + "\n" : "",
                status.message());
      EXPECT_EQ(reported ? 1 : 0, status.exit_status());
      EXPECT_EQ(!reported, dir.exists("pages/page.html"));
      if (!reported) {
        EXPECT_EQ("page\n", dir.read("pages/page.html"));
      }
    }
  }
}

// The one step that fails_chosen_step() makes fail: the `count`th time
// `step` comes (from 1); none when count is 0.
PageFileStep chosen_step = PageFileStep::kWrite;
int chosen_count = 0;
int steps_seen = 0;

bool fails_chosen_step(PageFileStep step, const std::string&) {
  return step == chosen_step && ++steps_seen == chosen_count;
}

// A file of a set that has a second hard link is written over in place: a
// step that fails as on a full disk, the copy of its old contents among
// them, leaves it whole and as it was, under both names; put in place, it
// holds the new page until restore() puts the old contents back.
TEST(PageFileSetTest, WrittenOverInPlace) {
  static const struct {
    const char* what;
    PageFileStep step;
    int count;  // 0: nothing fails
  } cases[] = {
      {"nothing fails", PageFileStep::kWrite, 0},
      {"the copy of the old contents", PageFileStep::kWrite, 1},
      {"reserving the new size", PageFileStep::kReserve, 1},
      {"writing the new page", PageFileStep::kWrite, 2},
      {"syncing it", PageFileStep::kSync, 1},
  };
  const std::string kOld = "old page\n";
  const std::string kNew = "new page, longer than the old one\n";
  for (const auto& c : cases) {
    const TempDir dir;
    dir.write("page.html", kOld);
    ASSERT_EQ(
        0, link(dir.file("page.html").c_str(), dir.file("other.html").c_str()));
    struct stat before {};
    ASSERT_EQ(0, stat(dir.file("page.html").c_str(), &before));
    chosen_step = c.step;
    chosen_count = c.count;
    steps_seen = 0;
    PageFileOptions options;
    options.fail_step = fails_chosen_step;
    const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_LE(0, directory);
    {
      std::unique_ptr<PageFile> file;
      ASSERT_TRUE(PageFile::open_at(directory, "page.html", "out/page.html", -1,
                                    options, &file)
                      .ok())
          << c.what;
      EXPECT_FALSE(file->moves()) << c.what;
      EXPECT_TRUE(file->restorable()) << c.what;
      ASSERT_EQ(static_cast<ssize_t>(kNew.size()),
                write(file->fd(), kNew.data(), kNew.size()));
      ASSERT_TRUE(file->finish(true).ok()) << c.what;
      const Status placed = file->put_in_place();
      EXPECT_EQ(c.count == 0 ? "" : "Error writing out/page.html\n",
                placed.message())
          << c.what;
      EXPECT_EQ(c.count == 0 ? kNew : kOld, dir.read("page.html")) << c.what;
      EXPECT_TRUE(file->restore()) << c.what;
      EXPECT_EQ(kOld, dir.read("page.html")) << c.what;
    }
    close(directory);
    EXPECT_EQ(kOld, dir.read("other.html")) << c.what;
    struct stat after {};
    ASSERT_EQ(0, stat(dir.file("page.html").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << c.what;
    EXPECT_EQ(2u, after.st_nlink) << c.what;
    EXPECT_EQ((std::vector<std::string>{"other.html", "page.html"}), dir.list())
        << c.what;
  }
}

}  // namespace
}  // namespace railgrid
