// railgrid --check run as a user runs it: what it prints for broken
// schedules, its status, that it leaves every file as it was; and the two
// mends of a page run's input: a byte-order mark, and -o naming a schedule.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_case.h"
#include "test_util.h"

namespace railgrid {
namespace {

// A check of the one file 7sked.txt holding `text`: it prints `out`, ends
// with `status`, and changes no file.
Case CheckOne(const char* what, const std::string& text, int status,
              const std::string& out) {
  const Files files = {{"7sked.txt", text}};
  return {what, files, {"--check", "7"}, status, "", out, files};
}

// What a run makes of a file's problems, one case each: a clean file says
// nothing and ends with 0, an error ends it with 1, a warning alone with 0;
// the lines go to standard output. The lines themselves are the check's
// unit cases.
TEST(CheckRunTest, StatusFollowsTheProblems) {
  const Case cases[] = {
      CheckOne("a clean file", three_stop_train(), 0, ""),
      CheckOne("an empty file", "", 1, "7sked.txt: error: the file is empty\n"),
      CheckOne("an unknown station: a warning",
               three_stop_train(kFirstStop, stop_line("chi", "1", "1015A", "1",
                                                      "1020A", "ET")),
               0,
               "7sked.txt:4:3: warning: station code \"chi\" is not in the "
               "station directory; did you mean CHI?\n"),
  };
  for (const Case& c : cases) Check(c);
}

TEST(CheckRunTest, FilesThatCannotBeRead) {
  const Files files = {{"7sked.txt", three_stop_train()}};
  Check({"a train without a file",
         files,
         {"--check", "8"},
         1,
         "",
         "8sked.txt: error: cannot open: No such file or directory\n",
         files});
  Check({"a directory",
         files,
         {"--check", "."},
         1,
         "",
         ".: error: cannot read: Is a directory\n",
         files});

  // Root reads any file: a user who may not read it runs a copy of the
  // tool it can reach.
  TempDir dir;
  dir.write("7sked.txt", three_stop_train());
  ASSERT_EQ(0, chmod(dir.file("7sked.txt").c_str(), 0));
  ProcessOptions options;
  std::string tool = RAILGRID_BINARY;
  TempDir bin;
  if (geteuid() == 0) {
    options.user = 65534;  // nobody
    std::filesystem::copy_file(RAILGRID_BINARY, bin.file("railgrid"));
    ASSERT_EQ(0, chmod(bin.path().c_str(), 0755));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    tool = bin.file("railgrid");
  }
  const RunResult result = run_process(dir, {tool, "--check", "7"}, options);
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("7sked.txt: error: cannot open: Permission denied\n", result.out);
  EXPECT_EQ("", result.err);
}

// Problems of one file in line order, files in argument order, each under
// the name the train resolves to; a clean file says nothing.
TEST(CheckRunTest, EveryProblemOfEveryFile) {
  const Files files = {
      {"7sked.txt",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "930a", "ET", "MoXy"),
                      stop_line("QQQ", "1", "2145", "1", "1020A", "ET"),
                      "* note", kLastStop})},
      {"8sked.txt", three_stop_train()},
      {"b.txt", "\n\n"}};
  Check({"three files",
         files,
         {"b.txt", "--check", "7", "", "8"},
         1,
         "",
         "b.txt: error: the file is empty\n"
         "7sked.txt:3:20: error: departure time \"930a\": the half-day letter "
         "must be a capital A or P\n"
         "7sked.txt:3:44: error: service days \"MoXy\": \"Xy\" is not one of "
         "the day abbreviations Su Mo Tu We Th Fr Sa\n"
         "7sked.txt:4:3: warning: station code \"QQQ\" is not in the station "
         "directory\n"
         "7sked.txt:4:11: error: arrival time \"2145\" is not a 12-hour time "
         "like 930P or 1215A\n"
         "7sked.txt:5: error: note line (\"*\") among the stop lines: notes "
         "come only right after the name line\n",
         files});
}

// Two trains are also checked as a page run pairs them.
TEST(CheckRunTest, Pairs) {
  const std::string left = golden_file("21sked.txt");
  const std::string right = golden_file("22sked.txt");
  // A right train that lists the left train's stops in its order: the left
  // train itself, its times in order.
  const std::string& same_order_right = left;
  std::string other_stop = right;
  other_stop.replace(other_stop.find("MKA"), 3, "BAL");
  // MKA an hour east, its times an hour on: still in order.
  std::string other_zone = right;
  const size_t mka = other_zone.find("  MKA");
  other_zone.replace(mka, other_zone.find('\n', mka) - mka,
                     stop_line("MKA", "1", "929P", "1", "931P", "ET"));
  const Files good = {{"21sked.txt", left}, {"22sked.txt", right}};
  const Files same_order = {{"21sked.txt", left},
                            {"22sked.txt", same_order_right}};
  // A first stop more, which takes the service days.
  std::string extra_stop = right;
  extra_stop.erase(extra_stop.find("  MoWeFr"), 8);
  extra_stop.insert(
      extra_stop.find("  MKE"),
      stop_line("WAS", "*", "*", "1", "700P", "CT", "MoWeFr") + "\n");
  const Files extra = {{"21sked.txt", left}, {"22sked.txt", extra_stop}};
  const Files different = {{"21sked.txt", left}, {"22sked.txt", other_stop}};
  const Files zones = {{"21sked.txt", left}, {"22sked.txt", other_zone}};
  const Files three = {{"21sked.txt", left},
                       {"22sked.txt", same_order_right},
                       {"23sked.txt", left}};
  const Files unreadable = {{"21sked.txt", left}, {"22sked.txt", "  short\n"}};
  const Case cases[] = {
      {"a good pair", good, {"--check", "21", "22"}, 0, "", "", good},
      {"the same order",
       same_order,
       {"--check", "21", "22"},
       1,
       "",
       "22sked.txt: error: lists the stops in the same order as 21sked.txt: "
       "the right train must list them in the opposite order\n",
       same_order},
      {"the same train twice",
       good,
       {"--check", "22", "22"},
       1,
       "",
       "22sked.txt: error: lists the stops in the same order as 22sked.txt: "
       "the right train must list them in the opposite order\n",
       good},
      {"different stops",
       different,
       {"--check", "21", "22"},
       1,
       "",
       "21sked.txt:5:3: error: stop 2 is \"MKA\" here but \"BAL\" in "
       "22sked.txt:4, counted from the right train's last stop: the two "
       "trains have different stops\n",
       different},
      {"the other way round, by file names",
       good,
       {"--check", "22sked.txt", "./21sked.txt"},
       0,
       "",
       "",
       good},
      {"one stop more",
       extra,
       {"--check", "21", "22"},
       1,
       "",
       "22sked.txt:3:3: error: stop \"WAS\" has no counterpart in "
       "21sked.txt, which has 3 stops\n",
       extra},
      {"a zone that differs",
       zones,
       {"--check", "21", "22"},
       0,
       "",
       "22sked.txt:4:38: warning: time zone \"ET\" of \"MKA\" differs from "
       "\"CT\" in 21sked.txt:5: the page shows \"CT\"\n",
       zones},
      {"three trains are not paired",
       three,
       {"--check", "21", "22", "23"},
       0,
       "",
       "",
       three},
      {"no pairing when a file is unreadable",
       unreadable,
       {"--check", "21", "22"},
       1,
       "",
       "22sked.txt:1: error: heading line of 7 characters: the train number "
       "starts in column 21\n"
       "22sked.txt: error: no stop lines: a schedule needs at least two\n",
       unreadable},
  };
  for (const Case& c : cases) Check(c);
}

// A pair whose every station's zone differs between the trains: the
// warnings of the pairing are bounded as a file's problems are.
TEST(CheckRunTest, PairWarningsAreBounded) {
  std::vector<std::string> left, right;
  const int stops = 1500;
  for (int i = 0; i < stops; ++i) {
    const std::string code = i % 2 ? "CHI" : "NYP";
    const std::string reversed = (stops - 1 - i) % 2 ? "CHI" : "NYP";
    left.push_back(stop_line(code, i == 0 ? "*" : "1", i == 0 ? "*" : "100A",
                             i + 1 == stops ? "*" : "1",
                             i + 1 == stops ? "*" : "100A", "ET"));
    right.push_back(stop_line(reversed, i == 0 ? "*" : "1",
                              i == 0 ? "*" : "100A", i + 1 == stops ? "*" : "1",
                              i + 1 == stops ? "*" : "100A", "CT"));
  }
  TempDir dir;
  dir.write("l", schedule_text("7", "L", left));
  dir.write("r", schedule_text("8", "R", right));
  const RunResult result = run_railgrid(dir, {"--check", "l", "r"});
  EXPECT_EQ(0, result.status);
  size_t lines = 0;
  for (char c : result.out) lines += c == '\n';
  EXPECT_EQ(1001u, lines);
  EXPECT_EQ(0u, result.out.find("r:"));
  EXPECT_TRUE(result.out.ends_with("r: note: 500 more problems not shown\n"))
      << result.out.substr(result.out.size() - 200);
}

TEST(CheckRunTest, CommandLines) {
  const Files files = {{"7sked.txt", three_stop_train()}, {"--check", "\n"}};
  const Case cases[] = {
      {"--check alone", files, {"--check"}, 1, kRailgridUsage, "", files},
      {"--check and an empty argument",
       files,
       {"", "--check"},
       1,
       kRailgridUsage,
       "",
       files},
      {"--check with -s",
       files,
       {"--check", "7", "-s"},
       1,
       kRailgridUsage,
       "",
       files},
      {"--check with -o",
       files,
       {"-o", "x.html", "7", "--check"},
       1,
       kRailgridUsage,
       "",
       files},
      {"--check with --format",
       files,
       {"--check", "--format", "modern", "7"},
       1,
       kRailgridUsage,
       "",
       files},
      {"--check with --stylesheet",
       files,
       {"--check", "7", "--stylesheet", "s.css"},
       1,
       kRailgridUsage,
       "",
       files},
      {"--help comes first",
       files,
       {"--check", "--version"},
       0,
       "",
       "railgrid " RAILGRID_VERSION "\n",
       files},
      {"a file named --check",
       files,
       {"--check", "./--check", "7"},
       1,
       "",
       "./--check: error: the file is empty\n",
       files},
      {"--check twice", files, {"--check", "7", "--check"}, 0, "", "", files},
      {"lines that cannot be written",
       files,
       {"--check", "./--check"},
       1,
       "Error writing standard output\n",
       "",
       files,
       "> /dev/full"},
  };
  for (const Case& c : cases) Check(c);
}

// A page run skips a byte-order mark: the page is the one without it.
TEST(CheckRunTest, PageRunSkipsAByteOrderMark) {
  const std::string left = "\xEF\xBB\xBF" + golden_file("21sked.txt");
  const std::string right = "\xEF\xBB\xBF" + golden_file("22sked.txt");
  const Files files = {{"21sked.txt", left}, {"22sked.txt", right}};
  Files after = files;
  after["21sked.html"] = golden_file("21-22.html");
  Check({"byte-order marks", files, {"21", "22"}, 0, "", "", after});
}

// -o never names a schedule being read, also through a link; every file
// stays as it was.
TEST(CheckRunTest, PageNeverReplacesASchedule) {
  namespace fs = std::filesystem;
  const std::string left = golden_file("21sked.txt");
  const std::string right = golden_file("22sked.txt");
  for (const char* name :
       {"21sked.txt", "22sked.txt", "./21sked.txt", "hard", "soft"}) {
    TempDir dir;
    dir.write("21sked.txt", left);
    dir.write("22sked.txt", right);
    fs::create_hard_link(dir.file("22sked.txt"), dir.file("hard"));
    fs::create_symlink("21sked.txt", dir.file("soft"));
    const RunResult result = run_railgrid(dir, {"21", "22", "-o", name});
    EXPECT_EQ(1, result.status) << name;
    EXPECT_EQ("Can't create " + std::string(name) + "\n", result.err) << name;
    EXPECT_EQ("", result.out) << name;
    EXPECT_EQ(left, dir.read("21sked.txt")) << name;
    EXPECT_EQ(right, dir.read("22sked.txt")) << name;
    EXPECT_TRUE(fs::is_symlink(dir.file("soft"))) << name;
    EXPECT_EQ(
        (std::vector<std::string>{"21sked.txt", "22sked.txt", "hard", "soft"}),
        dir.list())
        << name;
  }
}

}  // namespace
}  // namespace railgrid

namespace railgrid {
namespace {

// --check takes station names from --stations as a page run does: a code
// of the station file is known, and "did you mean" looks there too.
TEST(CheckRunTest, StationFile) {
  const std::string text =
      schedule_text("7", "N",
                    {stop_line("QQQ", "*", "*", "1", "930A", "ET"),
                     stop_line("qqq", "1", "1015A", "1", "1020A", "ET"),
                     stop_line("ZZZ", "1", "1130A", "*", "*", "ET")});
  const Files files = {{"7sked.txt", text},
                       {"st.txt", "QQQ\tQueens Quay, ON\n"}};
  const std::string unknown_zzz =
      "7sked.txt:5:3: warning: station code \"ZZZ\" is not in the station "
      "directory\n";
  const Case cases[] = {
      {"the built-in directory",
       files,
       {"--check", "7"},
       0,
       "",
       "7sked.txt:3:3: warning: station code \"QQQ\" is not in the station "
       "directory\n"
       "7sked.txt:4:3: warning: station code \"qqq\" is not in the station "
       "directory\n" +
           unknown_zzz,
       files},
      {"a station file",
       files,
       {"--check", "--stations", "st.txt", "7"},
       0,
       "",
       "7sked.txt:4:3: warning: station code \"qqq\" is not in the station "
       "directory; did you mean QQQ?\n" +
           unknown_zzz,
       files},
      {"a station file after the train",
       files,
       {"7", "--stations", "st.txt", "--check"},
       0,
       "",
       "7sked.txt:4:3: warning: station code \"qqq\" is not in the station "
       "directory; did you mean QQQ?\n" +
           unknown_zzz,
       files},
      {"a station file that does not open",
       files,
       {"--check", "7", "--stations", "none.txt"},
       1,
       "Can't open none.txt: No such file or directory\n",
       "",
       files},
      {"--check is no station file's name",
       files,
       {"--stations", "--check", "7"},
       1,
       kRailgridUsage,
       "",
       files},
      {"--stations twice",
       files,
       {"--check", "--stations", "st.txt", "--stations", "st.txt", "7"},
       1,
       kRailgridUsage,
       "",
       files},
  };
  for (const Case& c : cases) Check(c);
  // A code of the station file that "did you mean" names is shown as the
  // schedule's code is, its control characters escaped.
  const Files escapes = {
      {"7sked.txt",
       schedule_text("7", "N",
                     {stop_line("QQQ", "*", "*", "1", "930A", "ET"),
                      stop_line("q\x1Bq", "1", "1130A", "*", "*", "ET")})},
      {"st.txt", "QQQ\tQueens Quay, ON\nQ\x1BQ\tEscape\n"}};
  Check({"a code with a control character",
         escapes,
         {"--check", "--stations", "st.txt", "7"},
         0,
         "",
         "7sked.txt:4:3: warning: station code \"q\\x1Bq\" is not in the "
         "station directory; did you mean Q\\x1BQ?\n",
         escapes});
}

}  // namespace
}  // namespace railgrid
