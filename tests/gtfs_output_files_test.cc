// End-to-end tests of how railgrid-gtfs puts its files in place: files
// there already replaced as pages are, the files it reads never replaced,
// the set put in place whole or not at all through signals and failures,
// the output directory reached through descriptors, and one run at a time
// in a directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtfs/output_files.h"
#include "gtfs_test_util.h"
#include "page_output.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

namespace fs = std::filesystem;

const char kUntimed[] = "Warning:  train 48: left out 1 untimed stop\n";

TEST(GtfsExport, IntoTheCurrentAndANewDirectory) {
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  dir.write("48sked.txt", "old\n");
  ASSERT_EQ(0, gtfs(dir, {"--date", "2026-12-22", "feed.zip"}).status);
  ASSERT_EQ(0,
            gtfs(dir, {"--date", "2026-12-22", "-d", "new/deeper", "feed.zip"})
                .status);
  Files here = tree(dir.path());
  const Files deeper = tree(dir.file("new/deeper"));
  ASSERT_EQ(5u, deeper.size());
  for (const auto& [name, contents] : deeper) {
    EXPECT_EQ(contents, here[name]) << name;
  }
  EXPECT_NE("old\n", here["48sked.txt"]);
}

// Files that are there already are replaced as railgrid replaces a page:
// a symbolic link stays a link and the file it names gets the new text, a
// file keeps its mode.
TEST(GtfsExport, ExistingFilesReplacedAsPagesAre) {
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  ASSERT_EQ(
      0, gtfs(dir, {"--date", "2026-12-22", "-d", "fresh", "feed.zip"}).status);
  fs::create_directory(dir.file("out"));
  dir.write("elsewhere.html", "old page\n");
  fs::create_symlink("../elsewhere.html", dir.file("out/48sked.html"));
  dir.write("out/stations.txt", "old stations\n");
  fs::permissions(dir.file("out/stations.txt"), fs::perms(0640));

  ASSERT_EQ(
      0, gtfs(dir, {"--date", "2026-12-22", "-d", "out", "feed.zip"}).status);
  EXPECT_TRUE(fs::is_symlink(dir.file("out/48sked.html")));
  const Files fresh = tree(dir.file("fresh"));
  EXPECT_EQ(fresh.at("48sked.html"), tree(dir.path()).at("elsewhere.html"));
  EXPECT_EQ(fresh.at("stations.txt"), tree(dir.file("out")).at("stations.txt"));
  EXPECT_EQ(
      fs::perms(0640),
      fs::status(dir.file("out/stations.txt")).permissions() & fs::perms::all);
}

// No file of a run replaces a file the run reads: the feed's zip, or a
// table of a directory feed, by its name, a symbolic or a hard link. The
// run ends with "Can't create DIR/NAME" before any file is put in place,
// also where the refused file comes last, and the tree is as it was.
TEST(GtfsExport, InputsAreNeverReplaced) {
  static const struct {
    const char* what;
    const char* feed;  // a zip file when it ends in ".zip" or ".html"
    const char* out;   // -d
    const char* link;  // a link to make: its path
    const char* to;    // what it names ("" for none)
    bool hard;
    const char* refused;
  } cases[] = {
      {"the zip as index.html", "index.html", ".", "", "", false,
       "./index.html"},
      {"a link to the zip as a page", "feed.zip", "out", "out/48sked.html",
       "../feed.zip", false, "out/48sked.html"},
      {"a link to a table in the feed's directory", "feed", "feed",
       "feed/index.html", "stops.txt", false, "feed/index.html"},
      {"a hard link to a table", "feed", "out", "out/stations.txt",
       "feed/stop_times.txt", true, "out/stations.txt"},
      {"a link to the optional table", "feed", "out", "out/49sked.txt",
       "../feed/calendar.txt", false, "out/49sked.txt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string feed = c.feed;
    if (feed.ends_with(".zip") || feed.ends_with(".html")) {
      write_feed_zip(dir.file(feed), sample_feed());
    } else {
      write_feed_directory(dir.file(feed), sample_feed());
    }
    if (*c.link != '\0') {
      fs::create_directories(fs::path(dir.file(c.link)).parent_path());
      if (c.hard) {
        fs::create_hard_link(dir.file(c.to), dir.file(c.link));
      } else {
        fs::create_symlink(c.to, dir.file(c.link));
      }
    }
    const Files before = tree(dir.path());
    const RunResult result =
        gtfs(dir, {"--date", "2026-12-22", "-d", c.out, c.feed});
    EXPECT_EQ(1, result.status) << c.what;
    EXPECT_EQ(std::string(kUntimed) + "Can't create " + c.refused + "\n",
              result.err)
        << c.what;
    EXPECT_EQ("", result.out) << c.what;
    EXPECT_EQ(before, tree(dir.path())) << c.what;
    if (*c.link != '\0') {
      EXPECT_EQ(!c.hard, fs::is_symlink(dir.file(c.link))) << c.what;
    }
  }
}

// The list of --list never goes into the feed it is read from: standard
// output appended to the zip or to a table of a directory feed ends the
// run with "Can't create standard output", and the feed is as it was.
TEST(GtfsExport, TheListNeverGoesIntoTheFeed) {
  for (const std::string into : {"feed.zip", "feed/trips.txt"}) {
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), sample_feed());
    write_feed_directory(dir.file("feed"), sample_feed());
    const Files before = tree(dir.path());
    const std::string feed = into == "feed.zip" ? "feed.zip" : "feed";
    std::string command = "cd " + dir.path() + " && ";
    command += RAILGRID_GTFS_BINARY;
    command += " --list --date 2026-12-22 ";
    command += feed;
    command += " 2>&1 >>";
    command += into;
    command += "; echo \"status $?\"";
    int status = 0;
    const std::string said = run_shell(command, &status);
    EXPECT_EQ("Can't create standard output\nstatus 1\n", said) << into;
    EXPECT_EQ(before, tree(dir.path())) << into;
  }
}

// A FIFO that another user put among the files' names, in a directory
// others write into, never holds the run: it ends with "Can't create
// DIR/NAME" before any file is put in place.
TEST(GtfsExport, AnotherUsersFifoNeverHoldsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's FIFO needs root";
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  fs::create_directory(dir.file("out"));
  ASSERT_EQ(0, chmod(dir.file("out").c_str(), 01777));
  const std::string fifo = dir.file("out/48sked.html");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  ASSERT_EQ(0, lchown(fifo.c_str(), 12345, 12345));
  std::vector<std::string> argv = {"/usr/bin/timeout",
                                   "20",
                                   RAILGRID_GTFS_BINARY,
                                   "--date",
                                   "2026-12-22",
                                   "-d",
                                   "out",
                                   "feed.zip"};
  const RunResult result = run_process(dir, argv);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(std::string(kUntimed) + "Can't create out/48sked.html\n",
            result.err);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"48sked.html"}, left);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// The files of a run on the sample feed, in the order they are put in
// place, and what a whole run writes into them.
const std::vector<std::string> kFilesInOrder = {
    "stations.txt", "48sked.txt", "49sked.txt", "48sked.html", "index.html"};

Files WholeRun(const TempDir& dir) {
  EXPECT_EQ(
      0, gtfs(dir, {"--date", "2026-12-22", "-d", "whole", "feed.zip"}).status);
  Files whole = tree(dir.file("whole"));
  fs::remove_all(dir.file("whole"));
  return whole;
}

// In an existing directory, old versions of every file and one of its own.
void OldFiles(const TempDir& dir) {
  fs::create_directory(dir.file("out"));
  for (const std::string& name : kFilesInOrder) {
    dir.write("out/" + name, "old " + name + "\n");
  }
  dir.write("out/keep.txt", "mine\n");
}

// The tree of `dir` that a run into `out` leaves when it put the first
// `placed` files in place: the files that were there before, with those
// replaced by what a whole run writes; the directories leading to `out`
// when any file was placed.
Files Expected(const Files& before, const Files& whole, const std::string& out,
               size_t placed) {
  Files expected = before;
  if (placed == 0) return expected;
  std::string path;
  for (const auto& part : fs::path(out)) {
    path += part.string() + "/";
    expected[path] = "";
  }
  for (size_t i = 0; i < placed; ++i) {
    expected[path + kFilesInOrder[i]] = whole.at(kFilesInOrder[i]);
  }
  return expected;
}

// A signal that stops the run while its files are put in place ends it
// with every old file back: the set goes in whole or not at all. The run
// says so and ends with 128 and the signal's number; no staging directory
// or temporary file is left, and a directory the run made is gone.
TEST(GtfsExport, StoppedWhileFilesArePutInPlace) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (size_t file : {1, 3, 5}) {
      for (const std::string out : {"out", "new/deeper"}) {
        const std::string what = std::to_string(signal_number) + " at file " +
                                 std::to_string(file) + " into " + out;
        TempDir run;
        write_feed_zip(run.file("feed.zip"), sample_feed());
        if (out == "out") OldFiles(run);
        const Files before = tree(run.path());
        const RunResult result =
            gtfs_tool(run, static_cast<int>(file), signal_number, "",
                      {"--date", "2026-12-22", "-d", out, "feed.zip"});
        EXPECT_EQ(128 + signal_number, result.status) << what;
        EXPECT_EQ(0, result.signal) << what;
        EXPECT_EQ(std::string(kUntimed) + "Stopped: 0 of 5 files replaced; " +
                      out + " is as it was\n",
                  result.err)
            << what;
        EXPECT_EQ("", result.out) << what;
        EXPECT_EQ(before, tree(run.path())) << what;
      }
    }
  }
  // SIGINT ends it with 130, as a shell reads it.
  TempDir run;
  write_feed_zip(run.file("feed.zip"), sample_feed());
  EXPECT_EQ(130, gtfs_tool(run, 2, SIGINT, "",
                           {"--date", "2026-12-22", "-d", "out", "feed.zip"})
                     .status);
}

// A file that cannot be put in place ends the run with every file that
// was replaced before it put back: the directory is as it was, but for
// what stood in the way; a directory the run made stays only where that
// is in it.
TEST(GtfsExport, FailedWhileFilesArePutInPlace) {
  for (size_t file : {1, 2, 5}) {
    for (const std::string out : {"out", "new/deeper"}) {
      const std::string what =
          "at file " + std::to_string(file) + " into " + out;
      TempDir run;
      write_feed_zip(run.file("feed.zip"), sample_feed());
      if (out == "out") OldFiles(run);
      const Files before = tree(run.path());
      const std::string blocked = out + "/" + kFilesInOrder[file - 1];
      const RunResult result =
          gtfs_tool(run, static_cast<int>(file), 0, blocked,
                    {"--date", "2026-12-22", "-d", out, "feed.zip"});
      EXPECT_EQ(1, result.status) << what;
      std::string err = kUntimed;
      err += "Error writing " + blocked + "\n";
      err += out;
      err += ": 0 of 5 files replaced; the directory is as it was\n";
      EXPECT_EQ(err, result.err) << what;
      Files expected = before;
      if (out != "out") {
        expected["new/"] = "";
        expected["new/deeper/"] = "";
      }
      expected.erase(blocked);
      expected[blocked + "/"] = "";
      expected[blocked + "/in the way"] = "x\n";
      EXPECT_EQ(expected, tree(run.path())) << what;
    }
  }
}

// A write, a sync or a move that fails, as on a full disk, at any file of
// the set leaves every file as it was, with its inode, owner and mode, and
// a directory the run made gone: nothing of the run is left.
TEST(GtfsExport, FailuresLeaveTheSetAsItWas) {
  for (const std::string step : {"write", "sync", "rename"}) {
    for (size_t file : {1, 3, 5}) {
      for (const std::string out : {"out", "new/deeper"}) {
        std::string what = step;
        what += " at file " + std::to_string(file);
        what += " into " + out;
        TempDir run;
        write_feed_zip(run.file("feed.zip"), sample_feed());
        if (out == "out") {
          OldFiles(run);
          fs::permissions(run.file("out/48sked.txt"), fs::perms(0640));
        }
        const Files before = tree(run.path());
        std::map<std::string, std::pair<ino_t, mode_t>> status;
        for (const auto& [name, contents] : before) {
          struct stat st {};
          ASSERT_EQ(0, lstat(run.file(name).c_str(), &st)) << name;
          status[name] = {st.st_ino, st.st_mode};
        }
        const RunResult result =
            gtfs_tool(run, static_cast<int>(file), 0, "fail:" + step,
                      {"--date", "2026-12-22", "-d", out, "feed.zip"});
        EXPECT_EQ(1, result.status) << what;
        std::string err = std::string(kUntimed) + "Error writing " + out + "/" +
                          kFilesInOrder[file - 1] + "\n";
        // A file not yet put in place when it fails: the set never started
        // to go in.
        if (step == "rename") {
          err += out;
          err += ": 0 of 5 files replaced; the directory is as it was\n";
        }
        EXPECT_EQ(err, result.err) << what;
        EXPECT_EQ(before, tree(run.path())) << what;
        for (const auto& [name, kept] : status) {
          struct stat st {};
          ASSERT_EQ(0, lstat(run.file(name).c_str(), &st)) << what << name;
          EXPECT_EQ(kept.first, st.st_ino) << what << name;
          EXPECT_EQ(kept.second, st.st_mode) << what << name;
        }
      }
    }
  }
}

// A set of many files goes in under a small limit on open files: they are
// staged one at a time, and twice over the same directory.
TEST(GtfsExport, ManyFilesUnderAnOpenFilesLimit) {
  Tables tables = sample_feed();
  for (int train = 100; train < 400; ++train) {
    const std::string number = std::to_string(train);
    std::string& trips = tables["trips.txt"];
    trips += "GL,WK,M";
    trips += number;
    trips += ',';
    trips += number;
    trips += '\n';
    std::string& times = tables["stop_times.txt"];
    times += "M" + number + ",8:00:00,8:00:00,CHI,1\n";
    times += "M" + number + ",9:00:00,,s2,2\n";
  }
  TempDir run;
  write_feed_zip(run.file("feed.zip"), tables);
  ProcessOptions options;
  options.open_files_limit = 64;
  for (int pass = 0; pass < 2; ++pass) {
    const RunResult result = run_process(
        run,
        {RAILGRID_GTFS_BINARY, "--date", "2026-12-22", "-d", "out", "feed.zip"},
        options);
    EXPECT_EQ(0, result.status) << pass << result.err;
    // 300 trains and the pair of the sample feed: 302 schedules and 301
    // pages, the station file and the index.
    EXPECT_EQ(605u, run.list("out").size()) << pass;
  }
}

// The output directory is reached name by name through descriptors: a link
// on its path that another user put in a shared sticky directory is not
// followed ("Can't create DIR"), and nothing is made through it; a link of
// the caller's is. A run killed outright as it puts its files in place
// leaves a staging directory that the next run into that directory removes.
TEST(GtfsExport, OutputDirectoryPathsAndDeadRuns) {
  if (geteuid() == 0) {
    static const struct {
      const char* what;
      uid_t link_owner;
      bool followed;
    } cases[] = {
        {"another user's link", 65534, false},
        {"the caller's link", 0, true},
    };
    for (const auto& c : cases) {
      TempDir run;
      write_feed_zip(run.file("feed.zip"), sample_feed());
      fs::create_directory(run.file("real"));
      fs::create_directory(run.file("shared"));
      ASSERT_EQ(0, chmod(run.file("shared").c_str(), 01777));
      fs::create_symlink("../real", run.file("shared/link"));
      ASSERT_EQ(0, lchown(run.file("shared/link").c_str(), c.link_owner,
                          c.link_owner));
      const Files before = tree(run.path());
      const RunResult result = gtfs(
          run, {"--date", "2026-12-22", "-d", "shared/link/new", "feed.zip"});
      EXPECT_EQ(c.followed ? 0 : 1, result.status) << c.what;
      EXPECT_EQ(std::string(kUntimed) +
                    (c.followed ? "" : "Can't create shared/link/new\n"),
                result.err)
          << c.what;
      if (c.followed) {
        EXPECT_EQ(5u, tree(run.file("real/new")).size()) << c.what;
      } else {
        EXPECT_EQ(before, tree(run.path())) << c.what;
      }
    }
  } else {
    std::cout << "links of another user need root: those cases skipped\n";
  }
  for (const std::string out : {"out", "new/deeper"}) {
    TempDir run;
    write_feed_zip(run.file("feed.zip"), sample_feed());
    if (out == "out") OldFiles(run);
    const RunResult killed = gtfs_tool(
        run, 3, SIGKILL, "", {"--date", "2026-12-22", "-d", out, "feed.zip"});
    EXPECT_EQ(SIGKILL, killed.signal) << out;
    bool left = false;
    for (const auto& [name, contents] : tree(run.file(out))) {
      left = left || name.starts_with(".railgrid-gtfs-staging.");
    }
    EXPECT_TRUE(left) << out;
    const RunResult next =
        gtfs(run, {"--date", "2026-12-22", "-d", out, "feed.zip"});
    EXPECT_EQ(0, next.status) << out;
    Files names;
    for (const auto& [name, contents] : tree(run.file(out))) {
      names[name] = "";
    }
    Files expected = {{"48sked.html", ""},
                      {"48sked.txt", ""},
                      {"49sked.txt", ""},
                      {"index.html", ""},
                      {"stations.txt", ""}};
    if (out == "out") expected["keep.txt"] = "";
    EXPECT_EQ(expected, names) << out;
  }
}

// A second export into a directory that a run is writing (the first held
// as its `held`th file is put in place) ends at once with its message and
// status 1, also when it names the directory another way, and changes
// nothing there or where it runs; the first run then ends whole, as if alone.
TEST(GtfsExport, OneRunAtATimeInADirectory) {
  TempDir dir;
  write_feed_zip(dir.file("feed.zip"), sample_feed());
  const Files whole = WholeRun(dir);
  for (size_t held : {1, 4}) {
    for (const std::string out : {"out", "new/deeper"}) {
      const std::string what =
          "held at file " + std::to_string(held) + " into " + out;
      TempDir run;
      write_feed_zip(run.file("feed.zip"), sample_feed());
      if (out == "out") OldFiles(run);
      const Files before = tree(run.path());
      TempDir hold;
      const std::string ready = hold.file("ready");
      ASSERT_EQ(0, mkfifo(ready.c_str(), 0600));
      ASSERT_EQ(0, mkfifo(hold.file("go").c_str(), 0600));
      RunResult first;
      std::thread first_run([&] {
        first = gtfs_tool(run, static_cast<int>(held), 0, "hold:" + hold.path(),
                          {"--date", "2026-12-22", "-d", out, "feed.zip"});
        // A run that never reached the hold lets the wait below end.
        const int fd = open(ready.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      });
      const int fd = open(ready.c_str(), O_RDONLY);
      char byte = 0;
      const ssize_t got = fd >= 0 ? read(fd, &byte, 1) : -1;
      if (fd >= 0) close(fd);
      EXPECT_EQ(1, got) << what;
      if (got == 1) {
        const Files during = tree(run.path());
        // The second run starts elsewhere, so that its output is captured
        // apart from the first one's.
        TempDir elsewhere;
        for (const std::string& name : {run.file(out), run.file("./" + out)}) {
          const RunResult second =
              gtfs(elsewhere,
                   {"--date", "2026-12-22", "-d", name, run.file("feed.zip")});
          EXPECT_EQ(1, second.status) << what;
          EXPECT_EQ(name + ": another railgrid-gtfs run is writing here\n",
                    second.err)
              << what;
          EXPECT_EQ("", second.out) << what;
          EXPECT_EQ(during, tree(run.path())) << what;
          EXPECT_TRUE(elsewhere.list().empty()) << what;
        }
        const int go = open(hold.file("go").c_str(), O_WRONLY);
        if (go >= 0) close(go);
      }
      first_run.join();
      EXPECT_EQ(0, first.status) << what;
      EXPECT_EQ(kUntimed, first.err) << what;
      EXPECT_EQ(Expected(before, whole, out, kFilesInOrder.size()),
                tree(run.path()))
          << what;
    }
  }
}

// A run stopped by a signal while its files are written into the scratch
// file, before any is put in place, leaves nothing: the signal's default
// action ends it there, no directory is made, and an existing one is as it
// was. The files are written as the run writes them, in a child process
// that the signal ends.
TEST(GtfsExport, StoppedBeforeFilesArePutInPlace) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (size_t written : {0, 1, 4}) {
      for (const std::string out : {"out", "new/deeper"}) {
        const std::string what = std::to_string(signal_number) + " after " +
                                 std::to_string(written) + " files into " + out;
        TempDir dir;
        if (out == "out") OldFiles(dir);
        const Files before = tree(dir.path());
        const std::string directory = dir.file(out);
        const pid_t child = fork();
        if (child == 0) {
          for (int stop : {SIGINT, SIGTERM, SIGHUP}) std::signal(stop, SIG_DFL);
          std::unique_ptr<OutputFiles> files;
          if (!OutputFiles::open(directory, PageFileOptions(), &files).ok()) {
            _exit(2);
          }
          for (size_t i = 0; i < kFilesInOrder.size(); ++i) {
            if (i == written) std::raise(signal_number);
            const std::string text = "new " + kFilesInOrder[i] + "\n";
            if (!files
                     ->add(kFilesInOrder[i],
                           [&](PageOutput& page) { page.append(text); })
                     .ok()) {
              _exit(3);
            }
          }
          _exit(4);
        }
        int raw = 0;
        ASSERT_EQ(child, waitpid(child, &raw, 0)) << what;
        EXPECT_TRUE(WIFSIGNALED(raw)) << what;
        EXPECT_EQ(signal_number, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0) << what;
        EXPECT_EQ(before, tree(dir.path())) << what;
      }
    }
  }
}

}  // namespace
}  // namespace railgrid::gtfs
