#include "path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

namespace fs = std::filesystem;

ino_t InodeOf(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

int OpenPath(const std::string& path) {
  return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A walk ends at the directory that holds the path's last name, however
// links, slashes and absolute paths lead there; one that cannot go on says
// why.
TEST(WalkPathTest, Ends) {
  const TempDir dir;
  fs::create_directory(dir.file("d"));
  dir.write("d/f", "page\n");
  fs::create_symlink("d", dir.file("l"));
  fs::create_symlink(dir.file("d"), dir.file("abs"));
  fs::create_symlink("l/f", dir.file("lf"));
  fs::create_symlink("loop", dir.file("loop"));
  static const struct {
    std::string path;
    const char* directory;  // where the walk ends, "" when it fails
    const char* name;       // the last name, or the errno's name
    int error;
  } cases[] = {
      {"d/f", "d", "f", 0},
      {"l/f", "d", "f", 0},
      {"abs/f", "d", "f", 0},
      {"lf", "d", "f", 0},
      {"d//f", "d", "f", 0},
      {"./d/../d/f", "d", "f", 0},
      {"d/", "d", ".", 0},
      {"d/new.html", "d", "new.html", 0},
      {"missing/f", "", "ENOENT", ENOENT},
      {"d/f/g", "", "ENOTDIR", ENOTDIR},
      {"loop", "", "EACCES", EACCES},
      {"loop/f", "", "EACCES", EACCES},
  };
  for (const auto& c : cases) {
    for (const bool absolute : {false, true}) {
      const std::string path = absolute ? dir.file(c.path) : c.path;
      PathEnd end;
      errno = 0;
      const bool walked = walk_path(path, OpenPath(dir.path()), nullptr, &end);
      EXPECT_EQ(*c.directory != '\0', walked) << path;
      EXPECT_EQ(-1, end.descriptor) << path;
      if (!walked) {
        EXPECT_EQ(c.error, errno) << path << " " << c.name;
        EXPECT_EQ(-1, end.directory) << path;
        continue;
      }
      EXPECT_EQ(InodeOf(dir.file(c.directory)), InodeOf(end.directory)) << path;
      EXPECT_EQ(c.name, end.name) << path;
      close(end.directory);
    }
  }
}

// Where a walk may make directories, each missing one on the way is made
// and named, outermost first, with the directory it is in; a second walk
// makes none, and a walk that may not make them stops at the first.
TEST(WalkPathTest, MakesMissingDirectories) {
  const TempDir dir;
  fs::create_directory(dir.file("a"));
  std::vector<MadeDirectory> made;
  PathEnd end;
  ASSERT_TRUE(walk_path("a/b/c/page.html", OpenPath(dir.path()), &made, &end));
  EXPECT_EQ(InodeOf(dir.file("a/b/c")), InodeOf(end.directory));
  EXPECT_EQ("page.html", end.name);
  close(end.directory);
  ASSERT_EQ(2u, made.size());
  EXPECT_EQ("b", made[0].name);
  EXPECT_EQ(InodeOf(dir.file("a")), InodeOf(made[0].parent));
  EXPECT_EQ("c", made[1].name);
  EXPECT_EQ(InodeOf(dir.file("a/b")), InodeOf(made[1].parent));
  for (const MadeDirectory& one : made) close(one.parent);

  made.clear();
  ASSERT_TRUE(walk_path("a/b/c/page.html", OpenPath(dir.path()), &made, &end));
  close(end.directory);
  EXPECT_TRUE(made.empty());

  EXPECT_FALSE(
      walk_path("a/x/y/page.html", OpenPath(dir.path()), nullptr, &end));
  EXPECT_FALSE(fs::exists(dir.file("a/x")));
}

// A last name that stands for an open descriptor of the process ends the
// walk at a copy of it, when it is open for writing; one open only for
// reading ends it with nothing.
TEST(WalkPathTest, NamesOfOpenDescriptors) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const std::string read_end = std::to_string(ends[0]);
  const std::string write_end = std::to_string(ends[1]);
  static const struct {
    const char* prefix;
  } forms[] = {{"/proc/self/fd/"}, {"/dev/fd/"}};
  for (const auto& form : forms) {
    PathEnd end;
    ASSERT_TRUE(walk_path(form.prefix + write_end, -1, nullptr, &end))
        << form.prefix;
    EXPECT_EQ(-1, end.directory) << form.prefix;
    EXPECT_NE(ends[1], end.descriptor) << form.prefix;
    EXPECT_EQ(InodeOf(ends[1]), InodeOf(end.descriptor)) << form.prefix;
    close(end.descriptor);
    PathEnd none;
    EXPECT_FALSE(walk_path(form.prefix + read_end, -1, nullptr, &none))
        << form.prefix;
    EXPECT_EQ(-1, none.descriptor) << form.prefix;
  }
  close(ends[0]);
  close(ends[1]);
}

// A directory is opened for reading where it may be read, made where it
// is missing; a file on the way is no directory.
TEST(OpenDirectoryTest, OpensAndMakes) {
  const TempDir dir;
  dir.write("file", "x\n");
  const std::string path = dir.file("new/deeper");
  std::vector<MadeDirectory> made;
  int directory = -1;
  ASSERT_TRUE(open_directory(path, &made, &directory));
  EXPECT_EQ(InodeOf(path), InodeOf(directory));
  EXPECT_EQ(O_RDONLY, fcntl(directory, F_GETFL) & (O_ACCMODE | O_PATH));
  close(directory);
  EXPECT_EQ(2u, made.size());
  for (const MadeDirectory& one : made) close(one.parent);

  errno = 0;
  EXPECT_FALSE(open_directory(dir.file("file"), nullptr, &directory));
  EXPECT_EQ(ENOTDIR, errno);
  EXPECT_EQ(-1, directory);
}

}  // namespace
}  // namespace railgrid
