// A page run applies the check's rules as it reads: a schedule with an
// error gets no page, its errors in the check's form and one closing line;
// --lenient writes the page a run has always written; the default page
// name is made only of letters, digits, "-" and "_".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "html.h"
#include "page_run.h"
#include "run_case.h"
#include "schedule.h"
#include "test_util.h"

namespace railgrid {
namespace {

// The same stations the other way, as the right train of a pair, its
// second stop arriving at `arrival`.
std::string Reversed(const std::string& arrival = "1015A") {
  return schedule_text("8", "S",
                       {stop_line("WAS", "*", "*", "1", "930A", "ET", "MoWeFr"),
                        stop_line("BAL", "1", arrival, "1", "1020A", "ET"),
                        stop_line("ABE", "1", "1130A", "*", "*", "ET")});
}

std::string Closing(const std::string& count, const std::string& files) {
  return "No page written: " + count + " in " + files +
         ". Run railgrid --check to list every problem, or add --lenient to "
         "write the page anyway\n";
}

// The page of the files' texts `left` and `right` as the page writer makes
// it from what the reader cut from their columns: what a lenient run
// writes.
std::string PageOf(const std::string& left, const std::string& right) {
  const LenientPage lenient = lenient_page(left, right);
  EXPECT_FALSE(lenient.read.exited) << lenient.read.err;
  return lenient.page;
}

const std::string kTwentyFour =
    "7sked.txt:4:11: error: arrival time \"2145\" is not a 12-hour time like "
    "930P or 1215A\n";

// A schedule with an error: no page (the old one kept, nothing else
// made), the error as --check words it, and the closing line; the same
// run made lenient writes the page the reader and page writer make of it.
TEST(PageTrustTest, AnErrorRefusesThePage) {
  const std::string bad =
      three_stop_train(kFirstStop, replaced(kSecondStop, 10, "2145 "));
  const Files files = {{"7sked.txt", bad}, {"7sked.html", "old page\n"}};
  Check({"one error",
         files,
         {"7"},
         1,
         kTwentyFour + Closing("1 error", "7sked.txt"),
         "",
         files});
  Check({"one error, to standard output",
         files,
         {"7", "-s"},
         1,
         kTwentyFour + Closing("1 error", "7sked.txt"),
         "",
         files});
  Files written = files;
  written["7sked.html"] = PageOf(bad, "");
  Check({"lenient", files, {"7", "--lenient"}, 0, "", "", written});
  Check({"lenient, after -o",
         files,
         {"7", "-o", "--lenient", "p.html"},
         0,
         "",
         "",
         [&] {
           Files after = files;
           after["p.html"] = PageOf(bad, "");
           return after;
         }()});
}

// A rule of the check refuses the page: the check's line for it first on
// standard error (and the closing line last), the old page and every file
// kept, and --check lists the same line first; --lenient writes what the
// reader and page writer make of it, as railgrid always has (here to
// standard output). One row for each way a lenient run takes the file: a
// page, a page with warnings, no page. That a page run refuses each rule
// with the check's own lines is held by the check's unit table.
TEST(PageTrustTest, EachRuleRefusesThePage) {
  std::string cr_alone = three_stop_train();
  std::replace(cr_alone.begin(), cr_alone.end(), '\n', '\r');
  std::string with_nul = three_stop_train();
  with_nul[with_nul.find("WAS")] = '\0';
  const struct {
    const char* what;
    std::string text;
    const char* first_line;
  } cases[] = {
      {"24-hour time",
       three_stop_train(kFirstStop, replaced(kSecondStop, 10, "2145 ")),
       "7sked.txt:4:11: error: arrival time \"2145\" is not a 12-hour time"},
      {"a NUL byte", with_nul, "7sked.txt: error: the file holds NUL bytes"},
      {"CR alone", cr_alone, "7sked.txt: error: lines end in CR alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Files files = {{"7sked.txt", c.text}, {"7sked.html", "old page\n"}};
    TempDir dir;
    for (const auto& [name, contents] : files) dir.write(name, contents);
    const RunResult run = run_railgrid(dir, {"7"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0u, run.err.find(c.first_line)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(". Run railgrid --check to list "
                                              "every problem, or add "
                                              "--lenient to write the page "
                                              "anyway\n"));
    EXPECT_EQ("old page\n", dir.read("7sked.html"));
    EXPECT_EQ((std::vector<std::string>{"7sked.html", "7sked.txt"}),
              dir.list());
    // --check lists the same line first.
    const RunResult check = run_railgrid(dir, {"--check", "7"});
    EXPECT_EQ(1, check.status);
    EXPECT_EQ(0u, check.out.find(c.first_line)) << check.out;

    const LenientPage expected = lenient_page(c.text, "", {}, "7sked.txt");
    const RunResult lenient = run_railgrid(dir, {"7", "--lenient", "-s"});
    EXPECT_EQ(expected.read.exited ? expected.read.status : 0, lenient.status);
    EXPECT_EQ(expected.read.err, lenient.err);
    EXPECT_EQ(expected.page, lenient.out);
  }
}

// Errors of both files in file order, then those of the pairing; the
// closing line names every file with an error. The check's warnings are
// not a page run's: a clean pair writes its page and today's warnings.
TEST(PageTrustTest, ErrorsOfBothFilesInOrder) {
  const std::string bad_left =
      three_stop_train(kFirstStop, replaced(kSecondStop, 10, "2145 "));
  const std::string bad_right = Reversed("1015p");
  const Files both = {{"7sked.txt", bad_left}, {"8sked.txt", bad_right}};
  Check({"both files",
         both,
         {"7", "8"},
         1,
         kTwentyFour +
             "8sked.txt:4:11: error: arrival time \"1015p\": the half-day "
             "letter must be a capital A or P\n" +
             Closing("2 errors", "7sked.txt and 8sked.txt"),
         "",
         both});

  const Files same_way = {
      {"7sked.txt", three_stop_train()},
      {"8sked.txt", three_stop_train(kFirstStop, kSecondStop, kLastStop, "8")}};
  Check({"the pairing",
         same_way,
         {"7", "8"},
         1,
         "8sked.txt: error: lists the stops in the same order as 7sked.txt: "
         "the right train must list them in the opposite order\n" +
             Closing("1 error", "8sked.txt"),
         "",
         same_way});

  // An unknown station is a warning of the check, and a warning line of a
  // page run as it always was.
  const std::string unknown = schedule_text(
      "7", "N", {kFirstStop, replaced(kSecondStop, 2, "QQQ"), kLastStop});
  const Files warned = {{"7sked.txt", unknown}};
  Files written = warned;
  written["7sked.html"] = PageOf(unknown, "");
  Check({"a warning only",
         warned,
         {"7"},
         0,
         "Warning:  unrecognized station code \"QQQ\"\n",
         "",
         written});

  // A file that cannot be opened ends the run as it always did, after the
  // errors of the file before it.
  const Files left_only = {{"7sked.txt", bad_left}};
  Check({"right file missing",
         left_only,
         {"7", "8"},
         1,
         kTwentyFour + "Can't open 8sked.txt\n",
         "",
         left_only});
  const Files clean_left = {{"7sked.txt", unknown}};
  Check({"right file missing after a clean left file",
         clean_left,
         {"7", "8"},
         1,
         "Warning:  unrecognized station code \"QQQ\"\n"
         "Can't open 8sked.txt\n",
         "",
         clean_left});
}

// A large right file is read on a thread while the left one is read: its
// errors still come after the left file's.
TEST(PageTrustTest, LargeFilesInFileOrder) {
  auto large = [](bool reversed) {
    std::vector<std::string> stops;
    for (int i = 0; i < 30000; ++i) {
      const bool bad = i == 29998;
      stops.push_back(stop_line(i % 2 == (reversed ? 1 : 0) ? "CHI" : "NYP",
                                "1", bad ? "2145" : "100A", "1", "100A", "ET"));
    }
    return schedule_text(reversed ? "8" : "7", "Large", stops);
  };
  const Files files = {{"l.txt", large(false)}, {"r.txt", large(true)}};
  ASSERT_GE(files.at("r.txt").size(), ScheduleReadAhead::kMinSize);
  const std::string what =
      ":30001:11: error: arrival time \"2145\" is not a 12-hour time like 930P "
      "or 1215A\n";
  Check(
      {"two large files",
       files,
       {"l.txt", "r.txt"},
       1,
       "l.txt" + what + "r.txt" + what + Closing("2 errors", "l.txt and r.txt"),
       "",
       files});
}

// At most 1000 errors of a file are listed, then how many more there are;
// the closing line counts them all.
TEST(PageTrustTest, ErrorsAreBounded) {
  std::vector<std::string> stops = {kFirstStop};
  for (int i = 0; i < 1500; ++i) {
    // Two stations in turn: one on two lines in a row is an error too.
    stops.push_back(
        replaced(replaced(kSecondStop, 2, i % 2 ? "BAL" : "NYP"), 10, "2145 "));
  }
  stops.push_back(kLastStop);
  const Files files = {{"7sked.txt", schedule_text("7", "N", stops)}};
  const RunResult result = [&] {
    TempDir dir;
    dir.write("7sked.txt", files.at("7sked.txt"));
    RunResult run = run_railgrid(dir, {"7"});
    EXPECT_EQ(std::vector<std::string>{"7sked.txt"}, dir.list());
    return run;
  }();
  EXPECT_EQ(1, result.status);
  size_t lines = 0;
  for (char c : result.err) lines += c == '\n';
  EXPECT_EQ(1002u, lines);
  EXPECT_NE(std::string::npos,
            result.err.find("7sked.txt:1003:11: error: arrival time"));
  EXPECT_EQ(std::string::npos, result.err.find("7sked.txt:1004:"));
  EXPECT_NE(std::string::npos,
            result.err.find("7sked.txt: note: 500 more problems not shown\n" +
                            Closing("1500 errors", "7sked.txt")));
}

// The default page name: the number text and "sked.html" when the text is
// made of ASCII letters, digits, "-" and "_"; any other text gives no page.
// --lenient names it as it always did; -o and -s are as given.
TEST(PageTrustTest, DefaultPageName) {
  static const struct {
    std::string number;
    std::string page;  // empty: refused
  } cases[] = {
      {"66", "66sked.html"},
      {"P301", "P301sked.html"},
      {"66A", "66Asked.html"},
      {"victim", "victimsked.html"},
      {"a-b_c", "a-b_csked.html"},
      {"66 A", ""},
      {"a/b", ""},
      {"a+b", ""},
      {"caf\xC3\xA9", ""},
      {"a\\b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string text =
        schedule_text(c.number, "N", {kFirstStop, kSecondStop, kLastStop});
    const Files files = {{"in", text}};
    Files after = files;
    if (!c.page.empty()) after[c.page] = PageOf(text, "");
    Check({"default name",
           files,
           {"in"},
           c.page.empty() ? 1 : 0,
           c.page.empty() ? "Can't create " + c.number + "sked.html\n" : "",
           "",
           after});
    // -s needs no name.
    Check({"standard output",
           files,
           {"in", "-s"},
           0,
           "",
           PageOf(text, ""),
           files});
  }
}

// A name that is not UTF-8 is an error for the modern page, which declares
// UTF-8, and none for the classic one, which passes its bytes as they are.
TEST(PageTrustTest, NamesNotUtf8RefuseOnlyTheModernPage) {
  const std::string text = schedule_text("7", "Caf\xE9 Express",
                                         {kFirstStop, kSecondStop, kLastStop});
  const Files files = {{"7sked.txt", text}};
  Files written = files;
  written["7sked.html"] = PageOf(text, "");
  Check({"classic", files, {"7"}, 0, "", "", written});
  TempDir dir;
  dir.write("7sked.txt", text);
  const RunResult modern = run_railgrid(dir, {"7", "--format", "modern"});
  EXPECT_EQ(1, modern.status);
  EXPECT_EQ(0u, modern.err.find("7sked.txt:2:6: error: the train's name is "
                                "not valid UTF-8 (byte 0xE9 in column 5)"))
      << modern.err;
  EXPECT_EQ(std::vector<std::string>{"7sked.txt"}, dir.list());
}

// --lenient is an option like the others: once, anywhere, never the name
// -o waits for, and not with --check.
TEST(PageTrustTest, LenientOnTheCommandLine) {
  const Files files = {{"7sked.txt", three_stop_train()}};
  Check({"twice",
         files,
         {"7", "--lenient", "--lenient"},
         1,
         kRailgridUsage,
         "",
         files});
  Check({"with --check",
         files,
         {"--check", "7", "--lenient"},
         1,
         kRailgridUsage,
         "",
         files});
  Files written = files;
  written["7sked.html"] = PageOf(three_stop_train(), "");
  Check({"first", files, {"--lenient", "7"}, 0, "", "", written});
}

}  // namespace
}  // namespace railgrid

namespace railgrid {
namespace {

// Mistakes that give a page today if no rule refuses them, made one at a
// time in the tests' right pair (7 down, 8 up): each refused with its first
// message at its cause (line, column and the start of the text), no page
// written and nothing changed. Right schedules get their page, the one a
// lenient run writes, and their warnings after the run's own; a clean pair
// says nothing.
TEST(PageTrustTest, MistakesAtTheirCausesAndRightSchedules) {
  const std::string heading = heading_line("7");
  const std::string name = "  N (PDF 1 page)";
  const std::string right = Reversed();
  auto train = [](const std::vector<std::string>& stops) {
    return schedule_text("7", "N", stops);
  };
  const struct {
    const char* what;
    std::string left;
    const char* first;  // the first line of the refusal
  } mistakes[] = {
      {"a zone text in small letters",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020A", "mt")),
       "7sked.txt:4:38: error: time zone \"mt\" holds small letters"},
      {"a station on two lines in a row",
       train({kFirstStop, kSecondStop, kSecondStop, kLastStop}),
       "7sked.txt:5:3: error: station \"BAL\" on two stop lines in a row"},
      {"a day number one too high from a stop on",
       train({stop_line("ABE", "*", "*", "1", "1000P", "ET", "MoWeFr"),
              stop_line("BAL", "1", "1142P", "3", "1250A", "ET"),
              stop_line("WAS", "3", "130A", "*", "*", "ET")}),
       "7sked.txt:4:17: error: departure time \"1250A\" day 3 is more than a "
       "day after"},
      {"P typed for A",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020P", "ET")),
       "7sked.txt:4:20: error: departure time \"1020P\" is later than "
       "\"1130A\" after it (line 5): 1020P is after noon"},
      {"a line one column right",
       three_stop_train(kFirstStop, " " + kSecondStop),
       "7sked.txt:4: error: every field of the line stands one column to the "
       "right"},
      {"an empty line after the heading line",
       heading + "\n\n" + name + "\n" + kFirstStop + "\n" + kSecondStop + "\n" +
           kLastStop + "\n",
       "7sked.txt:2: error: empty line after the heading line"},
      {"a note before the heading line", "* Note.\n" + three_stop_train(),
       "7sked.txt:1: error: note line (\"*\") before the heading line"},
      {"an empty line before the first stop line",
       heading + "\n" + name + "\n* note\n\n" + kFirstStop + "\n" +
           kSecondStop + "\n" + kLastStop + "\n",
       "7sked.txt:4: error: empty line before the first stop line: it ends "
       "the notes"},
      {"a trailing Ctrl-Z", three_stop_train() + "\x1A",
       "7sked.txt:6:1: error: control byte 0x1A in column 0"},
      {"steps back at night of more than an hour in all",
       train({stop_line("ABE", "*", "*", "1", "400A", "CT", "MoWeFr"),
              stop_line("BAL", "1", "301A", "1", "301A", "CT"),
              stop_line("WAS", "1", "202A", "*", "*", "CT")}),
       "7sked.txt:5:11: error: arrival time \"202A\" is earlier than \"301A\" "
       "before it (line 4): with the steps back before it"},
  };
  for (const auto& c : mistakes) {
    SCOPED_TRACE(c.what);
    const Files files = {{"7sked.txt", c.left}, {"8sked.txt", right}};
    TempDir dir;
    for (const auto& [file, contents] : files) dir.write(file, contents);
    const RunResult run = run_railgrid(dir, {"7", "8"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0u, run.err.find(c.first)) << run.err;
    EXPECT_TRUE(run.err.ends_with(
        "Run railgrid --check to list every problem, or add --lenient to "
        "write the page anyway\n"))
        << run.err;
    EXPECT_EQ((std::vector<std::string>{"7sked.txt", "8sked.txt"}), dir.list());
  }

  const struct {
    const char* what;
    std::string text;
    std::string err;  // the check's warnings the run prints
  } right_ones[] = {
      {"the night the clocks go back in Europe",
       train({stop_line("ABE", "*", "*", "1", "230A", "CET", "MoWeFr"),
              stop_line("BAL", "1", "256A", "1", "258A", "CET"),
              stop_line("WAS", "1", "201A", "*", "*", "CET")}),
       "7sked.txt:5:11: warning: arrival time \"201A\" is earlier than "
       "\"258A\" before it (line 4): right if the clocks went back an hour "
       "between them\n"},
      {"PT into Arizona in summer",
       train({stop_line("ABE", "*", "*", "1", "1000A", "PT", "MoWeFr"),
              stop_line("BAL", "1", "1030A", "1", "1032A", "PT"),
              stop_line("WAS", "1", "1115A", "*", "*", "MT")}),
       "7sked.txt:5:11: warning: arrival time \"1115A\" MT is earlier than "
       "\"1032A\" PT before it (line 4): right in summer if the stop is where "
       "MT keeps standard time all year (Arizona); to say so, write the "
       "zones as PDT, then MST\n"},
      {"Alberta into Saskatchewan in summer",
       train({stop_line("ABE", "*", "*", "1", "1000A", "MT", "MoWeFr"),
              stop_line("BAL", "1", "1030A", "1", "1032A", "MT"),
              stop_line("WAS", "1", "1050A", "*", "*", "CT")}),
       "7sked.txt:5:11: warning: arrival time \"1050A\" CT is earlier than "
       "\"1032A\" MT before it (line 4): right in summer if the stop is where "
       "CT keeps standard time all year (Saskatchewan); to say so, write the "
       "zones as MDT, then CST\n"},
      {"a distance in columns 26-30",
       train({replaced(kFirstStop, 26, "0.0"),
              replaced(kSecondStop, 26, "38.5"),
              replaced(kLastStop, 26, "93.1")}),
       ""},
      {"a train number of letters and digits",
       schedule_text("4400B", "N", {kFirstStop, kSecondStop, kLastStop}), ""},
  };
  for (const auto& c : right_ones) {
    SCOPED_TRACE(c.what);
    const Files files = {{"7sked.txt", c.text}};
    const RunResult lenient = [&] {
      TempDir dir;
      dir.write("7sked.txt", c.text);
      return run_railgrid(dir, {"7", "--lenient", "-s"});
    }();
    ASSERT_EQ(0, lenient.status) << lenient.err;
    Check({c.what, files, {"7", "-s"}, 0, c.err, lenient.out, files});
  }

  // Mistakes that may be right, and so give their page: the check's
  // warning now comes with it.
  const struct {
    const char* what;
    std::string left;
    std::string right;
    std::string err;
  } warned_of[] = {
      {"a zone typo",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020A", "TC")),
       "",
       "7sked.txt:4:38: warning: time zone \"TC\" is not one of the known "
       "ones (NT AT ET CT MT PT AKT HT MSK EET CET WET GMT, or a clock's own: "
       "NST NDT AST ADT EST EDT CST CDT MST MDT PST PDT HST): its times are "
       "compared only with those of stops in the same zone text\n"},
      {"a time 10 minutes back on a summer night",
       train({stop_line("ABE", "*", "*", "1", "100A", "CT", "MoWeFr"),
              stop_line("BAL", "1", "130A", "1", "132A", "CT"),
              stop_line("WAS", "1", "122A", "*", "*", "CT")}),
       "",
       "7sked.txt:5:11: warning: arrival time \"122A\" is earlier than "
       "\"132A\" before it (line 4): right if the clocks went back an hour "
       "between them; to say so, write the zones as CDT, then CST\n"},
      {"a departure 25 minutes before its arrival at night",
       train({stop_line("ABE", "*", "*", "1", "100A", "CT", "MoWeFr"),
              stop_line("BAL", "1", "150A", "1", "125A", "CT"),
              stop_line("WAS", "1", "200A", "*", "*", "CT")}),
       "",
       "7sked.txt:4:20: warning: departure time \"125A\" is earlier than the "
       "arrival \"150A\" on its line: right if the clocks went back an hour "
       "between them; to say so, write the zones as CDT, then CST\n"},
      {"a zone change left out on one side", three_stop_train(),
       Reversed().replace(Reversed().find("ET\n  ABE"), 2, "CT"),
       "8sked.txt:4:38: warning: time zone \"CT\" of \"BAL\" differs from "
       "\"ET\" in 7sked.txt:4: the page shows \"ET\"\n"},
  };
  for (const auto& c : warned_of) {
    SCOPED_TRACE(c.what);
    Files files = {{"7sked.txt", c.left}};
    std::vector<std::string> args = {"7", "-s"};
    if (!c.right.empty()) {
      files["8sked.txt"] = c.right;
      args.insert(args.begin() + 1, "8");
    }
    Check({c.what, files, args, 0, c.err, PageOf(c.left, c.right), files});
  }

  // A clean pair: the page and not a word, as ever.
  const Files clean = {{"7sked.txt", three_stop_train()}, {"8sked.txt", right}};
  Files written = clean;
  written["7sked.html"] = PageOf(three_stop_train(), right);
  Check({"a clean pair", clean, {"7", "8"}, 0, "", "", written});
}

// The check's warnings of a page run, after its own: at most 1000 a file,
// then a line that counts the rest; the pairing's after the files'.
TEST(PageTrustTest, WarningsOfAPageRunAreBounded) {
  std::vector<std::string> stops = {kFirstStop};
  for (int i = 0; i < 1001; ++i) {
    // Each a zone text of its own kind, warned of where it begins.
    stops.push_back(stop_line(i % 2 ? "BAL" : "NYP", "1", "1015A", "1", "1015A",
                              i % 2 ? "XT" : "YT"));
  }
  stops.push_back(kLastStop);
  const Files files = {{"7sked.txt", schedule_text("7", "N", stops)}};
  TempDir dir;
  dir.write("7sked.txt", files.at("7sked.txt"));
  const RunResult run = run_railgrid(dir, {"7", "-s"});
  EXPECT_EQ(0, run.status);
  size_t lines = 0;
  for (char c : run.err) lines += c == '\n';
  EXPECT_EQ(1001u, lines);
  EXPECT_EQ(0u, run.err.find("7sked.txt:4:38: warning: time zone \"YT\""));
  EXPECT_TRUE(run.err.ends_with("7sked.txt: note: 1 more problem not shown\n"))
      << run.err.substr(run.err.size() - 200);
  EXPECT_NE(std::string::npos, run.out.find("</html>"));

  // A pair whose one zone differs: the pairing's warning after the files'
  // own, as --check words it.
  const std::string left = schedule_text(
      "7", "N",
      {kFirstStop, stop_line("BAL", "1", "1015A", "1", "1020A", "ET"),
       stop_line("WAS", "1", "1130A", "*", "*", "XT")});
  const std::string right = Reversed();
  TempDir pair;
  pair.write("7sked.txt", left);
  pair.write("8sked.txt", right);
  const RunResult paired = run_railgrid(pair, {"7", "8", "-s"});
  EXPECT_EQ(0, paired.status);
  EXPECT_EQ(
      "7sked.txt:5:38: warning: time zone \"XT\" is not one of the known "
      "ones (NT AT ET CT MT PT AKT HT MSK EET CET WET GMT, or a clock's own: "
      "NST NDT AST ADT EST EDT CST CDT MST MDT PST PDT HST): its times are "
      "compared only with those of stops in the same zone text\n"
      "8sked.txt:3:38: warning: time zone \"ET\" of \"WAS\" differs from "
      "\"XT\" in 7sked.txt:5: the page shows \"XT\"\n",
      paired.err);
}

}  // namespace
}  // namespace railgrid
