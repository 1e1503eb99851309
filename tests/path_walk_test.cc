// The walk along a page's path where a careless or hostile setting meets
// it: links in shared sticky directories, names of open descriptors, and
// paths up to the system's limit.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "page_file_fixture.h"
#include "run_case.h"
#include "test_util.h"

namespace railgrid {
namespace {

namespace fs = std::filesystem;

class PathWalkRunTest : public PageFileTest {};

// In a directory that is sticky and writable by others, a symbolic link is
// followed only when it belongs to the caller or to the directory's owner,
// whether or not the system enforces that rule; a link refused leaves the
// file it names as it was.
TEST_F(PathWalkRunTest, LinksInSharedStickyDirectories) {
  if (!IsRoot()) GTEST_SKIP() << "links of another user need root";
  static const struct {
    const char* what;
    long long caller;
    unsigned directory_mode;
    long long directory_owner;
    long long link_owner;
    const char* link;    // in shared/
    const char* target;  // what the link says, from shared/
    const char* name;    // the -o name
    bool followed;
  } cases[] = {
      {"another user's link", kRoot, 01777, kRoot, kNobody, "x.html",
       "../real/x.html", "shared/x.html", false},
      {"another user's link to the page's directory", kRoot, 01777, kRoot,
       kNobody, "d", "../real", "shared/d/x.html", false},
      {"another user's link to no file yet", kRoot, 01777, kRoot, kNobody,
       "x.html", "../real/new.html", "shared/x.html", false},
      {"the caller's link", kRoot, 01777, kRoot, kRoot, "x.html",
       "../real/x.html", "shared/x.html", true},
      {"the caller's link to no file yet", kRoot, 01777, kRoot, kRoot, "x.html",
       "../real/new.html", "shared/x.html", true},
      {"the directory owner's link", kRoot, 01777, kNobody, kNobody, "x.html",
       "../real/x.html", "shared/x.html", true},
      {"sticky, not writable by others", kRoot, 01775, kRoot, kNobody, "x.html",
       "../real/x.html", "shared/x.html", true},
      {"writable by others, not sticky", kRoot, 0777, kRoot, kNobody, "x.html",
       "../real/x.html", "shared/x.html", true},
      {"a stranger's link, run by nobody", kNobody, 01777, kRoot, kStranger,
       "x.html", "../real/x.html", "shared/x.html", false},
      {"the directory owner's link, run by nobody", kNobody, 01777, kRoot,
       kRoot, "x.html", "../real/x.html", "shared/x.html", true},
      {"nobody's own link", kNobody, 01777, kRoot, kNobody, "x.html",
       "../real/x.html", "shared/x.html", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Prepare(dir);
    fs::create_directory(dir.file("real"));
    dir.write("real/x.html", "old page\n");
    Own(dir.file("real"), c.caller);
    Own(dir.file("real/x.html"), c.caller);
    fs::create_directory(dir.file("shared"));
    ASSERT_EQ(0, chmod(dir.file("shared").c_str(), c.directory_mode));
    Own(dir.file("shared"), c.directory_owner);
    const std::string link = dir.file("shared/" + std::string(c.link));
    fs::create_symlink(c.target, link);
    Own(link, c.link_owner);
    const bool creates = std::string(c.target).ends_with("new.html");

    const RunResult result = Run(dir, {"21", "22", "-o", c.name}, c.caller);
    EXPECT_EQ(c.followed ? 0 : 1, result.status) << c.what;
    EXPECT_EQ(c.followed ? "" : "Can't create " + std::string(c.name) + "\n",
              result.err)
        << c.what;
    EXPECT_EQ(c.followed && !creates ? two_page_ : "old page\n",
              dir.read("real/x.html"))
        << c.what;
    std::vector<std::string> listing = {"x.html"};
    if (c.followed && creates) {
      listing = {"new.html", "x.html"};
      EXPECT_EQ(two_page_, dir.read("real/new.html")) << c.what;
    }
    EXPECT_EQ(listing, dir.list("real")) << c.what;
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    EXPECT_EQ((std::vector<std::string>{c.link}), dir.list("shared")) << c.what;
  }
}

// A child's standard output as a pipe: what came through it, and how the
// child ended.
RunResult RunIntoPipe(const std::string& cwd,
                      const std::vector<std::string>& argv) {
  RunResult result;
  int ends[2];
  if (pipe(ends) != 0) return result;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  close(ends[1]);
  char buffer[65536];
  ssize_t length;
  while ((length = read(ends[0], buffer, sizeof buffer)) > 0) {
    result.out.append(buffer, static_cast<size_t>(length));
  }
  close(ends[0]);
  int raw = 0;
  if (child > 0 && waitpid(child, &raw, 0) == child && WIFEXITED(raw)) {
    result.status = WEXITSTATUS(raw);
  }
  return result;
}

// A name that stands for an open descriptor is written through it as the
// shell set it up: into a pipe, after what a file opened with >> holds, and
// into a file the shell emptied; the file behind it is never replaced.
TEST_F(PathWalkRunTest, OpenDescriptorsAreWrittenThrough) {
  const std::string kEarlier = "earlier line\n";
  for (const std::string name :
       {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "out.html"}) {
    TempDir dir;
    Prepare(dir);
    fs::create_symlink("/dev/stdout", dir.file("out.html"));
    dir.write("log.txt", kEarlier);
    const std::vector<std::string> args = {"21", "22", "-o", name};
    const ino_t log = Inode(dir.file("log.txt"));

    const RunResult appended = run_railgrid(dir, args, ">> log.txt");
    EXPECT_EQ(0, appended.status) << name;
    EXPECT_EQ("", appended.err) << name;
    EXPECT_EQ(kEarlier + two_page_, dir.read("log.txt")) << name;
    EXPECT_EQ(log, Inode(dir.file("log.txt"))) << name;

    const RunResult captured = run_railgrid(dir, args);
    EXPECT_EQ(0, captured.status) << name;
    EXPECT_EQ(two_page_, captured.out) << name;

    std::vector<std::string> argv = {RAILGRID_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult piped = RunIntoPipe(dir.path(), argv);
    EXPECT_EQ(0, piped.status) << name;
    EXPECT_EQ(two_page_, piped.out) << name;

    EXPECT_TRUE(fs::is_symlink(dir.file("out.html"))) << name;
    EXPECT_EQ((std::vector<std::string>{"21sked.txt", "22sked.txt", "log.txt",
                                        "out.html"}),
              dir.list())
        << name;
  }
  // The error stream is an open descriptor too.
  TempDir dir;
  Prepare(dir);
  const RunResult result = run_railgrid(dir, {"21", "22", "-o", "/dev/stderr"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(two_page_, result.err);
  EXPECT_EQ("", result.out);

  // A descriptor not open for writing (standard input comes from
  // /dev/null), or not open at all (the shell closes 9), takes no page.
  const Files inputs = {{"21sked.txt", left_}};
  for (const std::string name :
       {"/dev/stdin", "/dev/fd/9", "/proc/self/fd/9"}) {
    Check({"descriptor",
           inputs,
           {"21", "-o", name},
           1,
           "Can't create " + name + "\n",
           "",
           inputs,
           "> /dev/null 9>&-"});
  }
}

// Reads the file at `path`, relative to `directory`, one name at a time, so
// that a path longer than the system takes at once can be read.
std::string ReadAt(const std::string& directory, const std::string& path,
                   std::vector<std::string>* listing) {
  int at = open(directory.c_str(), O_PATH | O_DIRECTORY);
  const fs::path whole(path);
  for (auto part = whole.begin(); at >= 0 && std::next(part) != whole.end();
       ++part) {
    const int inner = openat(at, part->c_str(), O_PATH | O_DIRECTORY);
    close(at);
    at = inner;
  }
  std::string contents;
  if (at < 0) return contents;
  const int list = openat(at, ".", O_RDONLY | O_DIRECTORY);
  if (DIR* entries = list >= 0 ? fdopendir(list) : nullptr) {
    while (const dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") listing->push_back(name);
    }
    closedir(entries);
  }
  const int fd = openat(at, whole.filename().c_str(), O_RDONLY);
  close(at);
  char buffer[65536];
  ssize_t length;
  while (fd >= 0 && (length = read(fd, buffer, sizeof buffer)) > 0) {
    contents.append(buffer, static_cast<size_t>(length));
  }
  if (fd >= 0) close(fd);
  return contents;
}

// Every output path the system accepts works, up to the longest, also where
// the temporary file's name in full would be longer than that.
TEST_F(PathWalkRunTest, LongOutputPaths) {
  for (size_t length = 4091; length <= 4095; ++length) {
    for (const std::string mode : {"", "named"}) {
      TempDir dir;
      Prepare(dir);
      std::string path;
      const std::string part(200, 'd');
      while (length - path.size() > part.size()) {
        path += part;
        ASSERT_EQ(0, mkdirat(AT_FDCWD, dir.file(path).c_str(), 0755))
            << path.size();
        path += '/';
      }
      path += std::string(length - path.size() - 5, 'p') + ".html";
      ASSERT_EQ(length, path.size());
      for (bool replace : {false, true}) {
        const std::string what = std::to_string(length) + " bytes" +
                                 (mode.empty() ? "" : ", " + mode) +
                                 (replace ? ", replaced" : ", new");
        const RunResult result =
            Run(dir, {"21", "22", "-o", path}, -1, 0, mode);
        EXPECT_EQ(0, result.status) << what;
        EXPECT_EQ("", result.err) << what;
        std::vector<std::string> listing;
        EXPECT_EQ(two_page_, ReadAt(dir.path(), path, &listing)) << what;
        EXPECT_EQ((std::vector<std::string>{fs::path(path).filename()}),
                  listing)
            << what;
      }
    }
  }
}

}  // namespace
}  // namespace railgrid
