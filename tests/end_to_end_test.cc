// Runs the built binary in a fresh directory per case and checks the exit
// status, the whole of both output streams, and every file left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "run_case.h"
#include "station_table.h"
#include "test_util.h"

namespace railgrid {
namespace {

class EndToEndTest : public testing::Test {
 protected:
  const std::string left_ = golden_file("21sked.txt");
  const std::string right_ = golden_file("22sked.txt");
  const std::string two_page_ = golden_file("21-22.html");
  const std::string one_page_ = golden_file("21.html");
};

TEST_F(EndToEndTest, WorkedExamplePages) {
  const Files inputs = {{"21sked.txt", left_}, {"22sked.txt", right_}};
  Files two = inputs;
  two["21sked.html"] = two_page_;
  Files one = inputs;
  one["21sked.html"] = one_page_;
  Files named = inputs;
  named["66"] = two_page_;
  Files by_path = inputs;
  by_path["21sked.html"] = two_page_;
  const Case cases[] = {
      {"two trains", inputs, {"21", "22"}, 0, "", "", two},
      {"one train", inputs, {"21"}, 0, "", "", one},
      {"standard output", inputs, {"-s", "21"}, 0, "", one_page_, inputs},
      {"-o then -s: the name is never opened",
       inputs,
       {"-o", "-s", "x.html", "21", "22"},
       0,
       "",
       two_page_,
       inputs},
      {"-o 66 names the page",
       inputs,
       {"21", "-o", "66", "22"},
       0,
       "",
       "",
       named},
      {"-o last: default name", inputs, {"21", "22", "-o"}, 0, "", "", two},
      {"the default name comes from inside the file",
       inputs,
       {"./21sked.txt", "22sked.txt"},
       0,
       "",
       "",
       by_path},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(EndToEndTest, LineEndsDoNotChangeThePage) {
  std::string crlf;
  for (char c : left_) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  std::string unterminated = right_.substr(0, right_.size() - 1);
  Check({"CR LF and no final newline",
         {{"21sked.txt", crlf}, {"22sked.txt", unterminated}},
         {"-s", "21", "22"},
         0,
         "",
         two_page_,
         {{"21sked.txt", crlf}, {"22sked.txt", unterminated}}});
}

// Counts the body rows of a page.
size_t Rows(const std::string& page) {
  size_t rows = 0;
  for (size_t pos = page.find("<tr align=center>"); pos != std::string::npos;
       pos = page.find("<tr align=center>", pos + 1)) {
    ++rows;
  }
  return rows;
}

// A run on the one schedule "in" that succeeds silently and writes `page`,
// a page too large to spell out, so `page_ok` checks it.
Case Large(const char* what, const std::string& text, const char* page,
           std::function<bool(const std::string&)> page_ok) {
  const Files files = {{"in", text}};
  return {what, files, {"in", "--lenient"}, 0, "", "", files,
          "",   page,  std::move(page_ok)};
}

// Every way a run can meet bad input or a failing output, each in a fresh
// directory: the status, the exact messages, and every file left afterwards.
TEST_F(EndToEndTest, FaultTable) {
  const std::string old_page = "old page, kept\n";
  const Files inputs = {
      {"21sked.txt", left_}, {"22sked.txt", right_}, {"21sked.html", old_page}};
  auto with = [&](const std::string& name, const std::string& contents) {
    Files files = inputs;
    files[name] = contents;
    return files;
  };
  const Files empty_left = with("21sked.txt", "");
  const Files nul_left = with("21sked.txt", std::string(4096, '\0'));
  const Files one_stop =
      with("22sked.txt", right_.substr(0, right_.rfind("  MKA")));
  const Files slash = with("21sked.txt", TwoStops("sub/21"));
  const Files left_only = {{"21sked.txt", left_}};

  // A stop line of 10 MB, and files of every station code and of 200,000
  // stops: long, but ordinary.
  const std::string long_line =
      schedule_text("3", "Long",
                    {stop_line("ABE", "*", "*", "1", "1A", "ET"),
                     "  BAL  1  1A  1  1A" + std::string(10 << 20, 'x')});
  std::vector<std::string> every_code;
  every_code.reserve(station_count);
  for (int i = 0; i < station_count; ++i) {
    every_code.push_back(stop_line(std::string(station_table[i].code), "1",
                                   "100A", "1", "101A", "ET"));
  }
  std::vector<std::string> many_stops;
  many_stops.reserve(200000);
  for (int i = 0; i < 200000; ++i) {
    many_stops.push_back(stop_line(i % 2 ? "CHI" : "NYP", "1", "1159P", "2",
                                   "1201A", i < 100000 ? "ET" : "CT"));
  }
  const std::string every_code_text = schedule_text("4", "All", every_code);
  const std::string many_stops_text = schedule_text("5", "Many", many_stops);

  const Case cases[] = {
      {"no arguments", inputs, {}, 1, kRailgridUsage, "", inputs},
      {"options only", inputs, {"-s"}, 1, kRailgridUsage, "", inputs},
      {"three trains",
       inputs,
       {"21", "22", "23"},
       1,
       kRailgridUsage,
       "",
       inputs},
      {"-o twice",
       inputs,
       {"21", "-o", "a", "-o", "b"},
       1,
       kRailgridUsage,
       "",
       inputs},
      {"missing schedule",
       inputs,
       {"21", "66"},
       1,
       "Can't open 66sked.txt\n",
       "",
       inputs},
      {"schedule is a directory",
       inputs,
       {".", "22"},
       1,
       "Error reading .\n",
       "",
       inputs},
      {"empty schedule",
       empty_left,
       {"21", "22", "--lenient"},
       1,
       "Error reading 21sked.txt\n",
       "",
       empty_left},
      {"schedule of NUL bytes",
       nul_left,
       {"21", "22", "--lenient"},
       1,
       "Error reading 21sked.txt\n",
       "",
       nul_left},
      {"right train with one stop",
       one_stop,
       {"21", "22", "--lenient"},
       1,
       "Error reading 22sked.txt\n",
       "",
       one_stop},
      {"same direction twice",
       inputs,
       {"21", "21", "--lenient"},
       1,
       "The two trains have different stops.\n",
       "",
       inputs},
      {"default name with a slash",
       slash,
       {"21", "--lenient"},
       1,
       "Can't create sub/21\n",
       "",
       slash},
      {"full disk",
       left_only,
       {"21", "-o", "/dev/full"},
       1,
       "Error writing /dev/full\n",
       "",
       left_only},
      {"full standard output",
       left_only,
       {"21", "-s"},
       1,
       "Error writing standard output\n",
       "",
       left_only,
       "> /dev/full"},
      {"missing directory",
       left_only,
       {"21", "-o", "nodir/x.html"},
       1,
       "Can't create nodir/x.html\n",
       "",
       left_only},
      Large("a 10 MB stop line", long_line, "3sked.html",
            [](const std::string& page) { return Rows(page) == 2; }),
      Large("every station code", every_code_text, "4sked.html",
            [](const std::string& page) {
              return Rows(page) == 557 &&
                     page.find("<td>YUM</td><td>Yuma, AZ</td>") !=
                         std::string::npos;
            }),
      Large("200,000 stops", many_stops_text, "5sked.html",
            [](const std::string& page) {
              return Rows(page) == 200000 &&
                     page.find("<td rowspan=200000>") != std::string::npos &&
                     page.find("<td rowspan=100000>CT</td>") !=
                         std::string::npos;
            }),
  };
  for (const Case& c : cases) Check(c);
}

// Stop lines of every length from 1 to 45: under 20 characters a line is
// refused by number, from 20 on it is a stop.
TEST_F(EndToEndTest, StopLineLengths) {
  const std::string full =
      stop_line("BAL", "1", "1159P", "2", "1201A", "ET", "MoTuWe");
  ASSERT_GE(full.size(), 45u);
  for (size_t length = 1; length <= 45; ++length) {
    std::string text =
        schedule_text("8", "N",
                      {stop_line("ABE", "*", "*", "1", "100A", "ET"),
                       full.substr(0, length)});
    Files files = {{"8sked.txt", text}};
    std::string what = "length " + std::to_string(length);
    if (length < 20) {
      Check({what.c_str(),
             files,
             {"8", "--lenient"},
             1,
             "Error reading 8sked.txt: line 4: stop line shorter than 20 "
             "characters\n",
             "",
             files});
    } else {
      Check({what.c_str(),
             files,
             {"8", "--lenient"},
             0,
             "",
             "",
             files,
             "",
             "8sked.html",
             [](const std::string& page) { return Rows(page) == 2; }});
    }
  }
}

// The default output name is formed from text inside the left schedule: it
// may not lead out of the current directory, nor replace a schedule.
TEST_F(EndToEndTest, DefaultOutputNameFromFileContents) {
  static const struct {
    std::string number;
    std::string err;
  } refused[] = {
      {"", "Can't create \n"},
      {"a/b", "Can't create a/b\n"},
      {"/tmp/x", "Can't create /tmp/x\n"},
      {"a\\b", "Can't create a\\b\n"},
      {"in", "Can't create in\n"},  // the schedule's own name
  };
  for (const auto& c : refused) {
    Files files = {{"in", TwoStops(c.number)}};
    Check({c.number.c_str(), files, {"in", "--lenient"}, 1, c.err, "", files});
  }
  // The same file by another spelling, as the right train.
  Files reversed;
  reversed["r"] = TwoStops("7", "BAL", "ABE");
  reversed["7sked.txt"] = TwoStops("r");
  Check({"right schedule",
         reversed,
         {"7", "./r", "--lenient"},
         1,
         "Can't create r\n",
         "",
         reversed});

  // An odd number text that names no schedule is used as the file name.
  RunResult result;
  TempDir dir;
  dir.write("in", TwoStops("66A"));
  result = run_railgrid(dir, {"in", "--lenient"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ((std::vector<std::string>{"66A", "in"}), dir.list());
  // "-o" is used as given, also for a name with a slash.
  result = run_railgrid(dir, {"in", "-o", "./page", "--lenient"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(dir.read("66A"), dir.read("page"));
}

TEST_F(EndToEndTest, WarningsKeepStatusZero) {
  std::string text =
      schedule_text("5", "Test",
                    {stop_line("QQQ", "*", "*", "1", "100A", "ET", "MoXy"),
                     stop_line("BAL", "2", "200A", "*", "*", "ET")});
  TempDir dir;
  dir.write("5sked.txt", text);
  RunResult result = run_railgrid(dir, {"5", "--lenient"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "Warning:  unrecognized station code \"QQQ\"\n"
      "Warning:  unrecognized frequency day \"Xy\"\n",
      result.err);
  EXPECT_NE(std::string::npos,
            dir.read("5sked.html").find("<td>QQQ</td><td></td>"));
  EXPECT_NE(std::string::npos, dir.read("5sked.html").find("<td>Tu?\?</td>"));
}

// Markup in a schedule file reaches the page only as text.
TEST_F(EndToEndTest, ScheduleTextIsEscaped) {
  std::string text =
      schedule_text("<i>", "<script>alert(1)</script>",
                    {stop_line("A<B", "*", "*", "1", "<b>", "E&", "Mo"),
                     stop_line("BAL", "1", "200A", "*", "*", "\"")});
  TempDir dir;
  dir.write("in", text);
  RunResult result = run_railgrid(dir, {"in", "-s", "--lenient"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("Warning:  unrecognized station code \"A<B\"\n", result.err);
  EXPECT_NE(std::string::npos,
            result.out.find("Train &lt;i&gt;,<br>the &lt;script&gt;alert(1)"
                            "&lt;/script&gt;</h2>"));
  EXPECT_NE(
      std::string::npos,
      result.out.find("<td rowspan=2>Mo</td><td>12:&lt;b</td><td>A&lt;B</td>"
                      "<td></td><td>E&amp;</td>"));
  EXPECT_NE(std::string::npos, result.out.find("<td>&quot;</td>"));
}

// How a run is started: the built binary, or the test tool, which raises
// `signal_number` (0: none) after the first write of a page and writes page
// files through named temporary files where `named` says so.
using Tool = std::vector<std::string>;
const Tool kBinary = {RAILGRID_BINARY};
Tool TestTool(int signal_number, bool named) {
  return {RAILGRID_TEST_TOOL, std::to_string(signal_number),
          named ? "named" : "any"};
}

RunResult RunTool(const TempDir& dir, const Tool& tool,
                  const std::vector<std::string>& args,
                  const ProcessOptions& options = {}) {
  Tool argv = tool;
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(dir, argv, options);
}

// Train 21 with 20,000 stops: a page of several large writes.
std::string LongTrain() {
  std::vector<std::string> stops;
  stops.reserve(20000);
  for (int i = 0; i < 20000; ++i) {
    stops.push_back(
        stop_line(i % 2 ? "CHI" : "NYP", "1", "1159P", "2", "1201A", "ET"));
  }
  return schedule_text("21", "Long", stops);
}

// Memory that runs out ends the run with a message and status 1, never an
// abort, and no page: here the schedule's text fits in the memory allowed,
// but its stop records do not.
TEST_F(EndToEndTest, OutOfMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit the limit";
#else
  const TempDir dir;
  // Some 64 MiB of text, whose stop records take some 48 MiB more.
  const std::vector<std::string> stops(
      1200000, stop_line("CHI", "1", "1159P", "2", "1201A", "ET"));
  dir.write("21sked.txt", schedule_text("21", "Long", stops));
  ProcessOptions options;
  options.address_space_limit = 100LL << 20;
  const RunResult result = RunTool(dir, kBinary, {"21", "--lenient"}, options);
  EXPECT_EQ(1, result.status) << result.err.substr(0, 200);
  EXPECT_EQ("Out of memory\n", result.err);
  EXPECT_EQ((std::vector<std::string>{"21sked.txt"}), dir.list());
#endif
}

// A run that cannot finish its page, by a file-size limit or by a signal in
// the middle of it, leaves the page it would replace as it was, bytes and
// mode, and no temporary file: for -o and for the default name, through
// unnamed and named temporary files.
TEST_F(EndToEndTest, FailedRunKeepsTheOldPage) {
  const std::string schedule = LongTrain();
  const std::string old_page = "old page, kept\n";
  struct Run {
    std::string what;
    Tool tool;
    ProcessOptions options;
    int status;         // -1: ended by the signal
    int signal_number;  // the signal that ends it, or 0
  };
  std::vector<Run> runs;
  for (bool named : {false, true}) {
    const std::string how = named ? ", named temporary file" : "";
    runs.push_back({"file-size limit" + how,
                    named ? TestTool(0, true) : kBinary,
                    {022, 100000},
                    1,
                    0});
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      runs.push_back({"signal " + std::to_string(signal_number) + how,
                      TestTool(signal_number, named),
                      {},
                      -1,
                      signal_number});
    }
  }
  for (const std::string name : {"page.html", "21sked.html"}) {
    std::vector<std::string> args = {"21", "--lenient"};
    if (name == "page.html") args = {"21", "-o", name, "--lenient"};
    const std::vector<std::string> listing =
        name == "page.html"
            ? std::vector<std::string>{"21sked.txt", "page.html"}
            : std::vector<std::string>{"21sked.html", "21sked.txt"};
    for (const Run& run : runs) {
      const std::string what = run.what + ", " + name;
      TempDir dir;
      dir.write("21sked.txt", schedule);
      dir.write(name, old_page);
      ASSERT_EQ(0, chmod(dir.file(name).c_str(), 0640));
      const RunResult result = RunTool(dir, run.tool, args, run.options);
      EXPECT_EQ(run.status, result.status) << what;
      EXPECT_EQ(run.signal_number, result.signal) << what;
      EXPECT_EQ(run.status == 1 ? "Error writing " + name + "\n" : "",
                result.err)
          << what;
      EXPECT_EQ("", result.out) << what;
      EXPECT_EQ(old_page, dir.read(name)) << what;
      EXPECT_EQ(0640, file_mode(dir.file(name))) << what;
      EXPECT_EQ(listing, dir.list()) << what;
    }
  }
  // The same runs with nothing in the way write the whole page, in more
  // than one write, and keep the mode of the page they replace.
  for (bool named : {false, true}) {
    TempDir dir;
    dir.write("21sked.txt", schedule);
    dir.write("21sked.html", old_page);
    ASSERT_EQ(0, chmod(dir.file("21sked.html").c_str(), 0640));
    const RunResult result =
        RunTool(dir, TestTool(0, named), {"21", "--lenient"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(20000u, Rows(dir.read("21sked.html")));
    EXPECT_GT(dir.read("21sked.html").size(), size_t{1} << 20);
    EXPECT_EQ(0640, file_mode(dir.file("21sked.html")));
    EXPECT_EQ((std::vector<std::string>{"21sked.html", "21sked.txt"}),
              dir.list());
  }
}

// A new page gets the mode of a new file under the umask; a replaced page
// keeps its own.
TEST_F(EndToEndTest, PageFileModes) {
  static const struct {
    const char* what;
    int old_mode;  // -1: no page before the run
    unsigned umask;
    int mode;
  } cases[] = {
      {"new page, umask 027", -1, 027, 0640},
      {"new page, umask 022", -1, 022, 0644},
      {"replaced 0604 page, umask 022", 0604, 022, 0604},
      {"replaced 0604 page, umask 077", 0604, 077, 0604},
      {"replaced 0755 page", 0755, 022, 0755},
  };
  for (const auto& c : cases) {
    for (bool named : {false, true}) {
      TempDir dir;
      dir.write("21sked.txt", left_);
      dir.write("22sked.txt", right_);
      if (c.old_mode >= 0) {
        dir.write("21sked.html", "old page\n");
        ASSERT_EQ(0, chmod(dir.file("21sked.html").c_str(),
                           static_cast<mode_t>(c.old_mode)));
      }
      const RunResult result = RunTool(dir, named ? TestTool(0, true) : kBinary,
                                       {"21", "22"}, {c.umask, -1});
      EXPECT_EQ(0, result.status) << c.what;
      EXPECT_EQ(two_page_, dir.read("21sked.html")) << c.what;
      EXPECT_EQ(c.mode, file_mode(dir.file("21sked.html")))
          << c.what << (named ? ", named temporary file" : "");
      EXPECT_EQ(
          (std::vector<std::string>{"21sked.html", "21sked.txt", "22sked.txt"}),
          dir.list())
          << c.what;
    }
  }
}

// A symbolic link stays a link and its file gets the page; every hard link
// of a page shows the new one; a device is written in place.
TEST_F(EndToEndTest, PageThroughLinksAndDevices) {
  namespace fs = std::filesystem;
  TempDir dir;
  dir.write("21sked.txt", left_);
  dir.write("22sked.txt", right_);
  fs::create_directory(dir.file("sub"));
  dir.write("sub/real.html", "old page\n");
  fs::create_symlink("sub/real.html", dir.file("link.html"));
  fs::create_symlink("new.html", dir.file("dangling.html"));
  dir.write("a.html", "old page\n");
  fs::create_hard_link(dir.file("a.html"), dir.file("b.html"));

  // A run that fails through the link leaves the linked page as it was.
  const RunResult failed =
      RunTool(dir, kBinary, {"21", "22", "-o", "link.html"}, {022, 100});
  EXPECT_EQ(1, failed.status);
  EXPECT_EQ("Error writing link.html\n", failed.err);
  EXPECT_EQ("old page\n", dir.read("sub/real.html"));

  for (const char* name : {"link.html", "dangling.html", "a.html"}) {
    const RunResult result = RunTool(dir, kBinary, {"21", "22", "-o", name});
    EXPECT_EQ(0, result.status) << name;
    EXPECT_EQ("", result.err) << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("link.html")));
  EXPECT_EQ("sub/real.html", fs::read_symlink(dir.file("link.html")));
  EXPECT_EQ(two_page_, dir.read("sub/real.html"));
  EXPECT_EQ((std::vector<std::string>{"real.html"}), dir.list("sub"));
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling.html")));
  EXPECT_EQ(two_page_, dir.read("new.html"));
  EXPECT_EQ(two_page_, dir.read("a.html"));
  EXPECT_EQ(two_page_, dir.read("b.html"));
  EXPECT_TRUE(fs::equivalent(dir.file("a.html"), dir.file("b.html")));
  EXPECT_EQ((std::vector<std::string>{"21sked.txt", "22sked.txt", "a.html",
                                      "b.html", "dangling.html", "link.html",
                                      "new.html", "sub"}),
            dir.list());

  const Files inputs = {{"21sked.txt", left_}};
  Check({"-o /dev/null", inputs, {"21", "-o", "/dev/null"}, 0, "", "", inputs});
}

// A directory that takes no new file, beside a page file that may be
// written: the page is written in place. Run as a user other than root,
// who could create the file regardless.
TEST_F(EndToEndTest, ReadOnlyDirectoryWritesInPlace) {
  TempDir dir;
  dir.write("21sked.txt", left_);
  dir.write("21sked.html", "old page\n");
  ASSERT_EQ(0, chmod(dir.file("21sked.txt").c_str(), 0644));
  ASSERT_EQ(0, chmod(dir.file("21sked.html").c_str(), 0666));
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0555));
  ProcessOptions options;
  Tool tool = kBinary;
  TempDir bin;  // where that user reaches a copy of the tool
  if (geteuid() == 0) {
    options.user = 65534;  // nobody
    std::filesystem::copy_file(RAILGRID_BINARY, bin.file("railgrid"));
    ASSERT_EQ(0, chmod(bin.path().c_str(), 0755));
    tool = {bin.file("railgrid")};
  }
  const RunResult result = RunTool(dir, tool, {"21"}, options);
  const RunResult refused =
      RunTool(dir, tool, {"21", "-o", "new.html"}, options);
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(one_page_, dir.read("21sked.html"));
  EXPECT_EQ(0666, file_mode(dir.file("21sked.html")));
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ("Can't create new.html\n", refused.err);
  EXPECT_EQ((std::vector<std::string>{"21sked.html", "21sked.txt"}),
            dir.list());
}

// --help and --version answer on standard output, ahead of every other
// argument, and read and write nothing else; ./--help is a file name.
TEST_F(EndToEndTest, HelpAndVersion) {
  const Files inputs = {{"21sked.txt", left_}, {"22sked.txt", right_}};
  const std::string version = "railgrid " RAILGRID_VERSION "\n";
  TempDir dir;
  dir.write("21sked.txt", left_);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"},
        std::vector<std::string>{"21", "-x", "--help", "--version"}}) {
    const RunResult result = run_railgrid(dir, args);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(0u, result.out.find(kRailgridUsage));
    for (const char* option :
         {" -s ", " -o output-filename ", " --help ", " --version "}) {
      EXPECT_NE(std::string::npos, result.out.find(option)) << option;
    }
    EXPECT_EQ((std::vector<std::string>{"21sked.txt"}), dir.list());
  }

  Files dashed = {{"--help", left_}};
  const Case cases[] = {
      {"--version", inputs, {"--version"}, 0, "", version, inputs},
      {"--version first",
       inputs,
       {"21", "--version", "--help"},
       0,
       "",
       version,
       inputs},
      {"--help to a full output",
       inputs,
       {"--help"},
       1,
       "Error writing standard output\n",
       "",
       inputs,
       "> /dev/full"},
      {"./--help is a file",
       dashed,
       {"./--help", "-s"},
       0,
       "",
       one_page_,
       dashed},
      {"--help- is an unknown option, not a file name",
       inputs,
       {"--help-"},
       1,
       "unrecognized option '--help-'; did you mean '--help'?\n" +
           std::string(kRailgridUsage) +
           "Try 'railgrid --help' for more information.\n",
       "",
       inputs},
  };
  for (const Case& c : cases) Check(c);
}

// Every file of `dir` with its contents.
Files Contents(const TempDir& dir) {
  Files files;
  for (const std::string& name : dir.list()) files[name] = dir.read(name);
  return files;
}

// An option's value after "=" in the same argument, and -h, give what the
// option's form of old gives: the same status, output, messages and files.
TEST_F(EndToEndTest, OptionFormsGiveTheSameRun) {
  const Files inputs = {{"21sked.txt", left_},
                        {"22sked.txt", right_},
                        {"names.tsv", "CHI\tChicago Union\n"}};
  using Args = std::vector<std::string>;
  const struct {
    Args old_form;
    Args new_form;
    int status;
  } cases[] = {
      {{"21", "22", "--format", "modern"}, {"21", "22", "--format=modern"}, 0},
      {{"21", "--format", "classic", "-s"},
       {"21", "--format=classic", "-s"},
       0},
      {{"21", "--format", "modern", "--stylesheet", "site.css", "-s"},
       {"21", "--stylesheet=site.css", "--format=modern", "-s"},
       0},
      {{"21", "--stylesheet", "a=b", "--format", "modern", "-s"},
       {"21", "--stylesheet=a=b", "--format=modern", "-s"},
       0},
      {{"--stations", "names.tsv", "21", "-s"},
       {"--stations=names.tsv", "21", "-s"},
       0},
      {{"21", "-o", "--stations", "names.tsv", "page.html"},
       {"21", "-o", "--stations=names.tsv", "page.html"},
       0},
      {{"--check", "--stations", "names.tsv", "21", "22"},
       {"--check", "--stations=names.tsv", "21", "22"},
       0},
      {{"--help"}, {"-h"}, 0},
      {{"21", "--help"}, {"21", "-h"}, 0},
      // The values refused as they were.
      {{"21", "--format", "fancy"}, {"21", "--format=fancy"}, 1},
      {{"21", "--format", ""}, {"21", "--format="}, 1},
      {{"21", "--stylesheet", "", "--format", "modern"},
       {"21", "--stylesheet=", "--format=modern"},
       1},
      {{"21", "--stylesheet", "site.css"}, {"21", "--stylesheet=site.css"}, 1},
      {{"21", "--format", "modern", "--format", "classic"},
       {"21", "--format=modern", "--format", "classic"},
       1},
      {{"--stations", "a", "21", "--stations", "b"},
       {"--stations=a", "21", "--stations=b"},
       1},
      {{"--stations", "none.tsv", "21"}, {"--stations=none.tsv", "21"}, 1},
      {{"--check", "21", "--format", "modern"},
       {"--check", "21", "--format=modern"},
       1},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& arg : c.new_form) what += "[" + arg + "]";
    TempDir old_dir;
    TempDir new_dir;
    for (const auto& [name, contents] : inputs) {
      old_dir.write(name, contents);
      new_dir.write(name, contents);
    }
    const RunResult old_run = run_railgrid(old_dir, c.old_form);
    const RunResult new_run = run_railgrid(new_dir, c.new_form);
    EXPECT_EQ(c.status, old_run.status) << what << old_run.err;
    EXPECT_EQ(old_run.status, new_run.status) << what;
    EXPECT_EQ(old_run.err, new_run.err) << what;
    EXPECT_EQ(old_run.out, new_run.out) << what;
    EXPECT_EQ(Contents(old_dir), Contents(new_dir)) << what;
  }
}

// An argument that begins with "--" and is no option is refused wherever it
// stands, named with the option meant when one is close; so is a value
// given to an option that takes none. Nothing is read or written. A file of
// such a name is reached as ./--name.
TEST_F(EndToEndTest, UnknownOptions) {
  const Files inputs = {{"21sked.txt", left_}, {"22sked.txt", right_}};
  const std::string refusal =
      kRailgridUsage +
      std::string("Try 'railgrid --help' for more information.\n");
  auto unknown = [&](const std::string& name, const std::string& meant) {
    return "unrecognized option '--" + name + "'" +
           (meant.empty() ? "" : "; did you mean '--" + meant + "'?") + "\n" +
           refusal;
  };
  auto no_value = [&](const std::string& name) {
    return "option '--" + name + "' doesn't allow an argument\n" + refusal;
  };
  const Files dashed = {{"--fromat", left_}};
  Files dashed_page = dashed;
  dashed_page["21sked.html"] = one_page_;
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    std::string err;
  } cases[] = {
      {{"21", "--fromat", "modern"}, unknown("fromat", "format")},
      {{"21", "--fromat=modern"}, unknown("fromat", "format")},
      {{"--formats=modern", "21"}, unknown("formats", "format")},
      {{"21", "--stylesheets", "s.css"}, unknown("stylesheets", "stylesheet")},
      {{"21", "--stations-file", "a"}, unknown("stations-file", "stations")},
      {{"21", "--Lenient"}, unknown("Lenient", "lenient")},
      {{"--list"}, unknown("list", "list-stations")},
      {{"21", "--vresion"}, unknown("vresion", "version")},
      {{"21", "---check"}, unknown("-check", "check")},
      {{"21", "--verbose"}, unknown("verbose", "")},
      {{"21", "--output=x.html"}, unknown("output", "")},
      // After -o, which waits for a name; in a check.
      {{"21", "-o", "--fromat"}, unknown("fromat", "format")},
      {{"--check", "21", "--lenint"}, unknown("lenint", "lenient")},
      // A value given to an option that takes none.
      {{"21", "--lenient=yes"}, no_value("lenient")},
      {{"21", "--lenient="}, no_value("lenient")},
      {{"--check=21"}, no_value("check")},
      {{"21", "--help=all"}, no_value("help")},
      // Refused before: the usage line alone.
      {{"21", "22", "23", "--fromat"}, kRailgridUsage},
      {{"21", "--format"}, kRailgridUsage},
      {{"21", "--stations"}, kRailgridUsage},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& arg : c.args) what += "[" + arg + "]";
    Check({what.c_str(), inputs, c.args, 1, c.err, "", inputs});
  }
  Check(
      {"./--fromat is a file", dashed, {"./--fromat"}, 0, "", "", dashed_page});
}

// A command line that names no train and whose options do not go
// together, or whose value is refused, says why in a line before the usage
// line; with a train named, the usage line alone, as it always was.
TEST_F(EndToEndTest, RefusalsSayWhyWhereNoTrainIsNamed) {
  const Files inputs = {{"21sked.txt", left_}};
  const auto why = [](const std::string& reason) {
    return reason + "\n" + kRailgridUsage;
  };
  static const struct {
    std::vector<std::string> args;
    std::string reason;  // empty: the usage line alone
  } cases[] = {
      {{"--check", "--format", "modern"},
       "--check writes no page: --format does not go with it"},
      {{"--check", "-s"}, "--check writes no page: -s does not go with it"},
      {{"--lenient", "--check"},
       "--check writes no page: --lenient does not go with it"},
      {{"--route", "--format", "classic"},
       "--route writes a modern page: --format classic does not go with it"},
      {{"--format=Modern"}, "--format is classic or modern, not \"Modern\""},
      {{"--format", "Modern"}, "--format is classic or modern, not \"Modern\""},
      {{"--stylesheet", "a.css"},
       "--stylesheet goes with --format modern only"},
      {{"--format", "modern", "--stylesheet="},
       "--stylesheet needs the address of a style sheet, not an empty one"},
      // No train, and nothing else wrong; a train number for the format, a
      // format left out.
      {{"--format", "modern"}, ""},
      {{"--format", "21"}, ""},
      // A train named: the usage line alone.
      {{"21", "--format=Modern"}, ""},
      {{"--check", "21", "-s"}, ""},
      {{"--route", "21", "--format", "classic"}, ""},
      {{"21", "--stylesheet", "a.css"}, ""},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& arg : c.args) what += "[" + arg + "]";
    Check({what.c_str(), inputs, c.args, 1,
           c.reason.empty() ? std::string(kRailgridUsage) : why(c.reason), "",
           inputs});
  }
}

// A train number of letters, digits, "-" and "_" reads NUMBERsked.txt, as
// railgrid-gtfs names its files, unless a file of its own name exists.
TEST_F(EndToEndTest, TrainNumbersReadTheirFiles) {
  const Files exported = {{"20300sked.txt", left_}, {"P3-1_bsked.txt", left_}};
  for (const char* train : {"20300", "P3-1_b"}) {
    Check({train, exported, {train, "-s"}, 0, "", one_page_, exported});
  }
  // A file of the argument's own name is read as it stands.
  const Files both = {{"20300sked.txt", "not read\n"}, {"20300", left_}};
  Check({"a file of that name", both, {"20300", "-s"}, 0, "", one_page_, both});
  // Neither: the file the number names is missing.
  Check({"missing", {}, {"20301"}, 1, "Can't open 20301sked.txt\n", "", {}});
  Check({"no digit: a file name", {}, {"abc"}, 1, "Can't open abc\n", "", {}});
  Check({"--check too", exported, {"--check", "20300"}, 0, "", "", exported});
}

// Past a file-size limit every run ends as a failed write does, with its
// message and status 1, never by the limit's signal: a check, the answers
// and a page on standard output. Standard output holds what fitted.
TEST_F(EndToEndTest, FileSizeLimitEndsEveryRunWithAMessage) {
  constexpr long long kLimit = 64;
  const std::vector<std::string> bad_stops(
      200, stop_line("ABE", "1", "930a", "1", "935a", "ET"));
  const TempDir dir;
  dir.write("21sked.txt", left_);
  dir.write("7sked.txt", schedule_text("7", "N", bad_stops));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "7"},
        std::vector<std::string>{"--list-stations"},
        std::vector<std::string>{"--help"},
        std::vector<std::string>{"21", "-s"}}) {
    std::vector<std::string> argv = {RAILGRID_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string what = args[0];
    const RunResult full = run_process(dir, argv);
    ASSERT_GT(full.out.size(), static_cast<size_t>(kLimit)) << what;
    ProcessOptions options;
    options.file_size_limit = kLimit;
    const RunResult result = run_process(dir, argv, options);
    EXPECT_EQ(0, result.signal) << what;
    EXPECT_EQ(1, result.status) << what;
    EXPECT_EQ("Error writing standard output\n", result.err) << what;
    EXPECT_EQ(full.out.substr(0, kLimit), result.out) << what;
    EXPECT_EQ((std::vector<std::string>{"21sked.txt", "7sked.txt"}), dir.list())
        << what;
  }
}

}  // namespace
}  // namespace railgrid
