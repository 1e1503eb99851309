// The page file where a careless or hostile setting meets it: ACLs and
// extended attributes, read-only and set-ID pages, other users' pages in
// shared sticky directories, the files a run reads, and pages written over
// in place.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "page_file_fixture.h"
#include "test_util.h"

namespace railgrid {
namespace {

namespace fs = std::filesystem;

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

uid_t Owner(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_uid : uid_t(-1);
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

// Standard output that is a file the run reads, written over or appended
// to, takes no page and no check's lines: the run ends with "Can't create
// standard output" before it writes anything, and every file is as it was.
// Standard output into any other file takes them.
TEST_F(PageFileTest, StandardOutputIsNeverAnInput) {
  static const struct {
    const char* what;
    std::vector<std::string> args;
    const char* redirect;
    bool refused;
  } cases[] = {
      {"appended to the left schedule",
       {"21", "22", "-s"},
       ">> 21sked.txt",
       true},
      {"written over the right schedule",
       {"21", "22", "-s"},
       "1<> 22sked.txt",
       true},
      {"a hard link to a schedule", {"21", "-s"}, ">> hard", true},
      {"the station file",
       {"21", "22", "--stations", "mine.tsv", "-s"},
       ">> mine.tsv",
       true},
      {"a route table", {"--route", "22", "21", "-s"}, ">> 21sked.txt", true},
      {"the check's lines", {"--check", "21", "22"}, ">> 22sked.txt", true},
      {"another file", {"21", "22", "-s"}, ">> other.html", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Prepare(dir);
    dir.write("mine.tsv", "CHI\tChicago Harbor\n");
    dir.write("other.html", "");
    fs::create_hard_link(dir.file("21sked.txt"), dir.file("hard"));
    auto expected = Entries(dir.path());
    const RunResult result = run_railgrid(dir, c.args, c.redirect);
    EXPECT_EQ(c.refused ? 1 : 0, result.status) << c.what;
    EXPECT_EQ(c.refused ? "Can't create standard output\n" : "", result.err)
        << c.what;
    if (!c.refused) expected["other.html"] = two_page_;
    EXPECT_EQ(expected, Entries(dir.path())) << c.what;
  }
}

// A FIFO that another user put at the page's name, in a directory others
// write into, never holds the run: without a reader the page is refused at
// once and the FIFO left as it was; with one, the page goes into it. The
// caller's own FIFO takes the page as the shell would write it.
TEST_F(PageFileTest, OtherUsersFifosNeverHoldTheRun) {
  if (!IsRoot()) GTEST_SKIP() << "another user's FIFO needs root";
  static const struct {
    const char* what;
    long long owner;
    std::vector<std::string> args;
    bool reader;
  } cases[] = {
      {"a stranger's FIFO at the default name", kStranger, {"21", "22"}, false},
      {"a stranger's FIFO named with -o",
       kStranger,
       {"21", "22", "-o", "21sked.html"},
       false},
      {"a stranger's FIFO with a reader", kStranger, {"21", "22"}, true},
      {"the caller's own FIFO with a reader", kRoot, {"21", "22"}, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Prepare(dir);
    ASSERT_EQ(0, chmod(dir.path().c_str(), 01777));
    const std::string fifo = dir.file("21sked.html");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    Own(fifo, c.owner);
    // A reader that never waits: the page fits in the FIFO's buffer.
    const int reader = c.reader ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    std::vector<std::string> argv = {"/usr/bin/timeout", "20", RAILGRID_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult result = run_process(dir, argv);
    std::string page;
    char buffer[4096];
    for (ssize_t got = 0;
         reader >= 0 && (got = read(reader, buffer, sizeof buffer)) > 0;) {
      page.append(buffer, static_cast<size_t>(got));
    }
    if (reader >= 0) close(reader);
    EXPECT_EQ(c.reader ? 0 : 1, result.status) << c.what;
    EXPECT_EQ(c.reader ? "" : "Can't create 21sked.html\n", result.err)
        << c.what;
    EXPECT_EQ(c.reader ? two_page_ : "", page) << c.what;
    struct stat after {};
    ASSERT_EQ(0, lstat(fifo.c_str(), &after)) << c.what;
    EXPECT_TRUE(S_ISFIFO(after.st_mode)) << c.what;
    EXPECT_EQ(static_cast<uid_t>(c.owner), after.st_uid) << c.what;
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

}  // namespace
}  // namespace railgrid
