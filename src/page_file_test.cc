#include "page_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace railgrid
