// The page file where a careless or hostile setting meets it: links in
// shared directories, names of open descriptors, ACLs and extended
// attributes, read-only and set-ID pages, paths near the system's limit,
// signals as the page is put in place; and the two bounds on what a
// schedule can make a run do: its warning lines and its default page name.
// Cases that need another user run as root, which starts the tool as
// nobody; they are skipped, saying so, when the tests do not run as root.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "report.h"
#include "run_case.h"
#include "test_util.h"

namespace railgrid {
namespace {

namespace fs = std::filesystem;

constexpr long long kRoot = 0;
constexpr long long kNobody = 65534;
constexpr long long kStranger = 12345;  // owns files, never runs

bool IsRoot() { return geteuid() == 0; }

bool HaveSetfacl() {
  return std::system("setfacl --version >/dev/null 2>&1") == 0;
}

// Every extended attribute of `path` (a link's own), by name.
std::map<std::string, std::string> Attributes(const std::string& path) {
  std::map<std::string, std::string> attributes;
  std::string names(65536, '\0');
  const ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
  if (length < 0) return attributes;
  names.resize(static_cast<size_t>(length));
  for (size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    std::string value(65536, '\0');
    const ssize_t size =
        lgetxattr(path.c_str(), &names[at], value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<size_t>(size));
    attributes[&names[at]] = value;
  }
  return attributes;
}

ino_t Inode(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

uid_t Owner(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_uid : uid_t(-1);
}

void Own(const std::string& path, long long user) {
  ASSERT_EQ(0, lchown(path.c_str(), static_cast<uid_t>(user),
                      static_cast<gid_t>(user)))
      << path;
}

class PageFileTest : public testing::Test {
 protected:
  // The tool, or the test tool with `mode` ("named", "late", ...) and
  // `signal_number`, run in `dir` as `user` (-1: the test's own user).
  // Another user runs a copy of the tool that it can reach.
  RunResult Run(const TempDir& dir, const std::vector<std::string>& args,
                long long user = -1, int signal_number = 0,
                const std::string& mode = "") {
    std::vector<std::string> argv;
    const bool test_tool = signal_number != 0 || !mode.empty();
    std::string binary = test_tool ? RAILGRID_TEST_TOOL : RAILGRID_BINARY;
    ProcessOptions options;
    if (user >= 0 && static_cast<uid_t>(user) != geteuid()) {
      const std::string copy = bin_.file(fs::path(binary).filename());
      if (!fs::exists(copy)) fs::copy_file(binary, copy);
      chmod(bin_.path().c_str(), 0755);
      binary = copy;
      options.user = user;
    }
    argv.push_back(binary);
    if (test_tool) {
      argv.push_back(std::to_string(signal_number));
      argv.push_back(mode.empty() ? "any" : mode);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(dir, argv, options);
  }

  // Gives `dir` the two schedules, readable by everyone, and lets `user`
  // create files in it.
  void Prepare(const TempDir& dir, long long user = -1) {
    dir.write("21sked.txt", left_);
    dir.write("22sked.txt", right_);
    chmod(dir.file("21sked.txt").c_str(), 0644);
    chmod(dir.file("22sked.txt").c_str(), 0644);
    chmod(dir.path().c_str(), 0755);
    if (user >= 0) Own(dir.path(), user);
  }

  // True when a case run by `caller` cannot run here: another user needs
  // root. Such cases are counted, and the test says so at its end.
  bool CannotRunAs(long long caller) {
    if (caller < 0 || IsRoot()) return false;
    ++skipped_;
    return true;
  }

  const std::string left_ = golden_file("21sked.txt");
  const std::string right_ = golden_file("22sked.txt");
  const std::string two_page_ = golden_file("21-22.html");
  TempDir bin_;  // where another user reaches a copy of the tool
  int skipped_ = 0;
};

// In a directory that is sticky and writable by others, a symbolic link is
// followed only when it belongs to the caller or to the directory's owner,
// whether or not the system enforces that rule; a link refused leaves the
// file it names as it was.
TEST_F(PageFileTest, LinksInSharedStickyDirectories) {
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
TEST_F(PageFileTest, OpenDescriptorsAreWrittenThrough) {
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

// A replaced page keeps its ACL, so that the owning group gets no wider
// access and the named users keep theirs, and its other extended
// attributes. An attribute that cannot be copied keeps the page in place.
TEST_F(PageFileTest, AclAndAttributesAreKept) {
  if (!HaveSetfacl()) GTEST_SKIP() << "setfacl is not installed (package acl)";
  static const struct {
    const char* what;
    long long caller;
    unsigned mode;    // set after the ACL, so its group bits are the mask
    const char* acl;  // for setfacl -m, or "" for none
    const char* default_acl;  // the directory's, or ""
    bool replaced;
  } cases[] = {
      {"an ACL and an attribute", -1, 0640, "u:nobody:rw", "", true},
      {"no ACL in a directory with a default ACL", -1, 0640, "", "u:nobody:rw",
       true},
      {"an attribute nobody may not read", kNobody, 0602, "", "", false},
  };
  for (const auto& c : cases) {
    if (CannotRunAs(c.caller)) continue;
    TempDir dir;
    Prepare(dir);
    if (c.caller >= 0) {
      ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    }
    const std::string page = dir.file("page.html");
    if (*c.default_acl != '\0') {
      ASSERT_EQ(0, std::system(("setfacl -d -m " + std::string(c.default_acl) +
                                " " + dir.path())
                                   .c_str()));
    }
    dir.write("page.html", "old page\n");
    ASSERT_EQ(0, std::system(("setfacl -b " + page).c_str()));
    if (*c.acl != '\0') {
      ASSERT_EQ(0,
                std::system(
                    ("setfacl -m " + std::string(c.acl) + " " + page).c_str()));
    }
    ASSERT_EQ(0, setxattr(page.c_str(), "user.note", "kept", 4, 0));
    ASSERT_EQ(0, chmod(page.c_str(), c.mode));
    const auto before = Attributes(page);
    ASSERT_EQ(*c.acl != '\0', before.count("system.posix_acl_access") == 1);
    const ino_t inode = Inode(page);

    const RunResult result =
        Run(dir, {"21", "22", "-o", "page.html"}, c.caller);
    EXPECT_EQ(0, result.status) << c.what;
    EXPECT_EQ("", result.err) << c.what;
    EXPECT_EQ(two_page_, dir.read("page.html")) << c.what;
    EXPECT_EQ(before, Attributes(page)) << c.what;
    EXPECT_EQ(static_cast<int>(c.mode), file_mode(page)) << c.what;
    EXPECT_EQ(c.replaced, inode != Inode(page)) << c.what;
    EXPECT_EQ(
        (std::vector<std::string>{"21sked.txt", "22sked.txt", "page.html"}),
        dir.list())
        << c.what;
  }
  if (skipped_ > 0) GTEST_SKIP() << skipped_ << " of the cases need root";
}

// A page the caller may not write is not replaced; root may write it, as
// with a shell's >.
TEST_F(PageFileTest, ReadOnlyPagesAreNotReplaced) {
  if (!IsRoot()) GTEST_SKIP() << "runs as root and as nobody";
  static const struct {
    const char* what;
    long long caller;
    unsigned mode;
    bool replaced;
  } cases[] = {
      {"nobody's read-only page", kNobody, 0444, false},
      {"nobody's writable page", kNobody, 0644, true},
      {"root's read-only page", kRoot, 0444, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Prepare(dir, c.caller);
    dir.write("ro.html", "old page\n");
    Own(dir.file("ro.html"), c.caller);
    ASSERT_EQ(0, chmod(dir.file("ro.html").c_str(), c.mode));
    const ino_t inode = Inode(dir.file("ro.html"));

    const RunResult result = Run(dir, {"21", "22", "-o", "ro.html"}, c.caller);
    EXPECT_EQ(c.replaced ? 0 : 1, result.status) << c.what;
    EXPECT_EQ(c.replaced ? "" : "Can't create ro.html\n", result.err) << c.what;
    EXPECT_EQ(c.replaced ? two_page_ : "old page\n", dir.read("ro.html"))
        << c.what;
    EXPECT_EQ(static_cast<int>(c.mode), file_mode(dir.file("ro.html")))
        << c.what;
    EXPECT_EQ(c.replaced, inode != Inode(dir.file("ro.html"))) << c.what;
    EXPECT_EQ(static_cast<uid_t>(c.caller), Owner(dir.file("ro.html")))
        << c.what;
    EXPECT_EQ((std::vector<std::string>{"21sked.txt", "22sked.txt", "ro.html"}),
              dir.list())
        << c.what;
  }
}

// The new content of a replaced page does not carry the set-user-ID and
// set-group-ID bits, as writing a file drops them; the other bits stay.
TEST_F(PageFileTest, SetIdBitsAreDropped) {
  static const struct {
    long long caller;
    unsigned mode;
    unsigned kept;
  } cases[] = {
      {-1, 06755, 0755}, {-1, 04755, 0755},  {-1, 02755, 0755},
      {-1, 02644, 0644}, {-1, 01644, 01644}, {kNobody, 06755, 0755},
  };
  for (const auto& c : cases) {
    if (CannotRunAs(c.caller)) continue;
    TempDir dir;
    Prepare(dir, c.caller);
    dir.write("page.html", "old page\n");
    if (c.caller >= 0) Own(dir.file("page.html"), c.caller);
    ASSERT_EQ(0, chmod(dir.file("page.html").c_str(), c.mode));
    const RunResult result =
        Run(dir, {"21", "22", "-o", "page.html"}, c.caller);
    EXPECT_EQ(0, result.status) << std::oct << c.mode;
    EXPECT_EQ("", result.err) << std::oct << c.mode;
    EXPECT_EQ(two_page_, dir.read("page.html")) << std::oct << c.mode;
    EXPECT_EQ(static_cast<int>(c.kept), file_mode(dir.file("page.html")))
        << std::oct << c.mode;
  }
  if (skipped_ > 0) GTEST_SKIP() << skipped_ << " of the cases need root";
}

// A page that another user owns in a sticky directory that is not the
// caller's either cannot be replaced, for the system refuses the move: the
// run says so, and leaves the page as it was and no temporary file. Where
// the caller owns the page or the directory, or the directory is not
// sticky, or root runs, the page is replaced.
TEST_F(PageFileTest, OtherUsersPagesInStickyDirectories) {
  if (!IsRoot()) GTEST_SKIP() << "pages of another user need root";
  static const struct {
    const char* what;
    long long caller;
    unsigned directory_mode;
    long long directory_owner;
    bool replaced;
  } cases[] = {
      {"a stranger's page", kNobody, 01777, kRoot, false},
      {"a stranger's page in the caller's directory", kNobody, 01777, kNobody,
       true},
      {"a stranger's page, not sticky", kNobody, 0777, kRoot, true},
      {"a stranger's page, run by root", kRoot, 01777, kRoot, true},
  };
  for (const auto& c : cases) {
    for (const std::string mode : {"", "named"}) {
      const std::string what = std::string(c.what) + " " + mode;
      TempDir dir;
      Prepare(dir);
      fs::create_directory(dir.file("shared"));
      Own(dir.file("shared"), c.directory_owner);
      ASSERT_EQ(0, chmod(dir.file("shared").c_str(), c.directory_mode));
      dir.write("shared/x.html", "old page\n");
      Own(dir.file("shared/x.html"), kStranger);
      ASSERT_EQ(0, chmod(dir.file("shared/x.html").c_str(), 0666));

      const RunResult result =
          Run(dir, {"21", "22", "-o", "shared/x.html"}, c.caller, 0, mode);
      EXPECT_EQ(c.replaced ? 0 : 1, result.status) << what;
      EXPECT_EQ(c.replaced ? ""
                           : "Can't create shared/x.html: it belongs to "
                             "another user in a shared sticky directory\n",
                result.err)
          << what;
      EXPECT_EQ(c.replaced ? two_page_ : "old page\n",
                dir.read("shared/x.html"))
          << what;
      EXPECT_EQ((std::vector<std::string>{"x.html"}), dir.list("shared"))
          << what;
    }
  }
}

// A three-letter code that the directory lacks (its codes are capitals):
// the `i`th of them.
std::string UnknownCode(int i) {
  std::string code = "aaa";
  for (int place = 2; place >= 0; --place, i /= 26) {
    code[place] = static_cast<char>('a' + i % 26);
  }
  return code;
}

// A train of `stops` stops whose codes are UnknownCode(0, 1, ...), in the
// opposite order when `reversed`.
std::string UnknownStops(const std::string& number, int stops, bool reversed) {
  std::vector<std::string> lines;
  for (int i = 0; i < stops; ++i) {
    const std::string code = UnknownCode(reversed ? stops - 1 - i : i);
    lines.push_back(stop_line(code, "1", "100A", "1", "101A", "ET"));
  }
  return schedule_text(number, "Test", lines);
}

// Every warning line as it is up to kWarningLinesShown lines in a run, then
// one line that says the rest are not shown, and nothing more; the run and
// its page are as they would be.
TEST_F(PageFileTest, WarningLinesAreBounded) {
  const std::string kCut = "Warning:  further warnings not shown\n";
  const auto warnings = [](int count, int stops_left) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      const int code = i < stops_left ? i : stops_left - 1 - (i - stops_left);
      append_warning(text, "station code", UnknownCode(code));
    }
    return text;
  };
  static const struct {
    int left_stops;
    bool two_trains;
  } cases[] = {
      {999, false}, {1000, false}, {1001, false}, {3000, false}, {600, true},
  };
  for (const auto& c : cases) {
    const int lines = c.two_trains ? 2 * c.left_stops : c.left_stops;
    Files files = {{"in", UnknownStops("7", c.left_stops, false)}};
    std::vector<std::string> args = {"in"};
    if (c.two_trains) {
      files["right"] = UnknownStops("8", c.left_stops, true);
      args.push_back("right");
    }
    std::string err =
        warnings(std::min(lines, kWarningLinesShown), c.left_stops);
    if (lines > kWarningLinesShown) err += kCut;
    const int stops = c.left_stops;
    Case run = {"warnings", files, args, 0, err, "", files};
    run.page_name = "7sked.html";
    run.page_ok = [stops](const std::string& page) {
      return page.find("<td>" + UnknownCode(0) + "</td>") !=
                 std::string::npos &&
             page.find("<td>" + UnknownCode(stops - 1) + "</td>") !=
                 std::string::npos;
    };
    SCOPED_TRACE(std::to_string(lines) + " warning lines");
    Check(run);
  }
  // A service-day word that is not made of day abbreviations is warned of
  // at every stop that shifts it, each word on a line. With two words and
  // one station warning first, the last line shown is the first of a pair.
  static const struct {
    const char* days;
    const char* first_code;
    std::vector<std::string> first;  // the warnings of the first stop
    std::vector<std::string> words;  // the words warned of at each shift
  } day_cases[] = {
      {"Xy", "CHI", {}, {"Xy"}},
      {"XyQq", "qqq", {"station code"}, {"Xy", "Qq"}},
  };
  for (const auto& c : day_cases) {
    // The first stop departs on day 1: its days are not shifted.
    std::vector<std::string> stops = {
        stop_line(c.first_code, "*", "*", "1", "100A", "ET", c.days)};
    for (int i = 0; i < 1500; ++i) {
      stops.push_back(
          stop_line(i % 2 ? "CHI" : "NYP", "2", "200A", "2", "201A", "ET"));
    }
    stops.push_back(stop_line("NYP", "2", "300A", "*", "*", "ET"));
    std::string err;
    int lines = 0;
    for (const std::string& what : c.first) {
      append_warning(err, what, c.first_code);
      ++lines;
    }
    for (; lines < kWarningLinesShown; ++lines) {
      const size_t word = (lines - c.first.size()) % c.words.size();
      append_warning(err, "frequency day", c.words[word]);
    }
    const Files files = {{"in", schedule_text("7", "Test", stops)}};
    Case run = {c.days, files, {"in", "--lenient"}, 0, err + kCut, "", files};
    run.page_name = "7sked.html";
    run.page_ok = [](const std::string& page) {
      return page.find("<td>NYP</td>") != std::string::npos;
    };
    Check(run);
  }
}

// Every entry under `path` (relative names): a symbolic link as "-> " and
// what it says, a file as its contents, a directory as "/".
std::map<std::string, std::string> Entries(const std::string& path) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    const std::string name = fs::relative(entry.path(), path).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "/";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

// A page never replaces a file the run reads: not the station file nor a
// schedule, by its own name, a hard or a symbolic link, a linked directory
// or the default page name. The run ends with "Can't create NAME" and
// leaves every file as it was; a copy of the station file is no input.
TEST_F(PageFileTest, InputsAreNeverReplaced) {
  static const struct {
    const char* what;
    std::vector<std::string> args;
    const char* refused;  // the name in the message, or "" for none
  } cases[] = {
      {"the station file",
       {"--stations", "mine.tsv", "-o", "mine.tsv"},
       "mine.tsv"},
      {"a symbolic link to the station file",
       {"--stations", "mine.tsv", "-o", "link.tsv"},
       "link.tsv"},
      {"a hard link to the station file",
       {"--stations", "mine.tsv", "-o", "hard.tsv"},
       "hard.tsv"},
      {"the station file through a linked directory",
       {"--stations", "mine.tsv", "-o", "here/mine.tsv"},
       "here/mine.tsv"},
      {"the station file reached through a link",
       {"--stations", "link.tsv", "-o", "mine.tsv"},
       "mine.tsv"},
      {"the station file as the default page name",
       {"--stations", "21sked.html"},
       "21sked.html"},
      {"the station file as an open descriptor",
       {"--stations", "/dev/stdout", "-o", "/dev/stdout"},
       "/dev/stdout"},
      {"a schedule through a symbolic link", {"-o", "sked.txt"}, "sked.txt"},
      {"a copy of the station file",
       {"--stations", "mine.tsv", "-o", "copy.tsv"},
       ""},
  };
  const std::string kStations = "CHI\tChicago Harbor\n";
  for (const auto& c : cases) {
    TempDir dir;
    Prepare(dir);
    for (const char* name : {"mine.tsv", "copy.tsv", "21sked.html"}) {
      dir.write(name, kStations);
    }
    fs::create_symlink("mine.tsv", dir.file("link.tsv"));
    fs::create_hard_link(dir.file("mine.tsv"), dir.file("hard.tsv"));
    fs::create_symlink(".", dir.file("here"));
    fs::create_symlink("22sked.txt", dir.file("sked.txt"));
    auto expected = Entries(dir.path());
    std::vector<std::string> args = {"21", "22"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Standard output is the station file in the descriptor's case,
    // opened so that the shell does not empty it.
    const RunResult result = run_railgrid(
        dir, args, c.args[1] == "/dev/stdout" ? ">> 21sked.html" : "");
    const bool refused = *c.refused != '\0';
    EXPECT_EQ(refused ? 1 : 0, result.status) << c.what;
    EXPECT_EQ(refused ? "Can't create " + std::string(c.refused) + "\n" : "",
              result.err)
        << c.what;
    EXPECT_EQ("", result.out) << c.what;
    if (!refused) {
      expected["copy.tsv"] =
          run_railgrid(dir, {"21", "22", "--stations", "mine.tsv", "-s"}).out;
      EXPECT_NE(std::string::npos, expected["copy.tsv"].find("Chicago Harbor"));
    }
    EXPECT_EQ(expected, Entries(dir.path())) << c.what;
  }
}

// A default page name that holds a NUL byte names another file where the
// system reads it: it is refused, and nothing is touched.
TEST_F(PageFileTest, NulInTheDefaultNameIsRefused) {
  for (const std::string& number :
       {std::string("7\0x", 3), std::string("\0", 1), std::string("7\0", 2)}) {
    const Files files = {{"in", TwoStops(number)},
                         {"7", "unrelated\n"},
                         {"7sked.html", "unrelated page\n"}};
    Check({"NUL in the number",
           files,
           {"in", "--lenient"},
           1,
           "Can't create " + number + "\n",
           "",
           files});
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
TEST_F(PageFileTest, LongOutputPaths) {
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

// A signal that arrives while the new page is put in place ends nothing:
// the page is in place, so the run ends with status 0 and leaves no
// temporary file.
TEST_F(PageFileTest, SignalAsThePageIsPutInPlace) {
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

// A page written over in place keeps the old file's inode, owner, group
// and mode, and is written only once whole: where reserving its new size
// fails, as on a full disk, the run says so and the old page is as it was.
// A page of another user that the caller may write is so written over,
// keeping its owner, where the caller cannot give a new file that owner.
TEST_F(PageFileTest, PagesWrittenOverInPlace) {
  static const struct {
    const char* what;
    long long caller;
    long long owner;
    bool hard_link;
    bool full_disk;
    bool in_place;
  } cases[] = {
      {"another user's writable page", kNobody, kStranger, false, false, true},
      {"another user's page, full disk", kNobody, kStranger, false, true, true},
      {"a hard-linked page", -1, -1, true, false, true},
      {"a hard-linked page, full disk", -1, -1, true, true, true},
      {"root replaces another user's page", kRoot, kStranger, false, false,
       false},
  };
  for (const auto& c : cases) {
    if (CannotRunAs(c.caller) || (c.owner >= 0 && !IsRoot())) continue;
    TempDir dir;
    Prepare(dir);
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    const std::string page = dir.file("page.html");
    dir.write("page.html", "old page\n");
    if (c.owner >= 0) Own(page, c.owner);
    ASSERT_EQ(0, chmod(page.c_str(), 0666));
    if (c.hard_link) fs::create_hard_link(page, dir.file("other.html"));
    struct stat before {};
    ASSERT_EQ(0, lstat(page.c_str(), &before));

    const RunResult result = Run(dir, {"21", "22", "-o", "page.html"}, c.caller,
                                 0, c.full_disk ? "fail-reserve" : "");
    EXPECT_EQ(c.full_disk ? 1 : 0, result.status) << c.what;
    EXPECT_EQ(c.full_disk ? "Error writing page.html\n" : "", result.err)
        << c.what;
    EXPECT_EQ(c.full_disk ? "old page\n" : two_page_, dir.read("page.html"))
        << c.what;
    struct stat after {};
    ASSERT_EQ(0, lstat(page.c_str(), &after));
    EXPECT_EQ(c.in_place, before.st_ino == after.st_ino) << c.what;
    EXPECT_EQ(before.st_uid, after.st_uid) << c.what;
    EXPECT_EQ(before.st_gid, after.st_gid) << c.what;
    EXPECT_EQ(before.st_mode, after.st_mode) << c.what;
    std::vector<std::string> listing = {"21sked.txt", "22sked.txt"};
    if (c.hard_link) {
      listing.push_back("other.html");
      EXPECT_EQ(dir.read("page.html"), dir.read("other.html")) << c.what;
    }
    listing.push_back("page.html");
    EXPECT_EQ(listing, dir.list()) << c.what;
  }
  if (skipped_ > 0) GTEST_SKIP() << skipped_ << " of the cases need root";
}

// A run killed outright as its page is put in place can leave its named
// temporary file; the next run that puts that page in place there removes
// it once it is a few seconds old and no run holds it, and leaves a
// temporary file that a live run holds, and one of another page.
TEST_F(PageFileTest, DeadRunsTemporaryFilesRemoved) {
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
