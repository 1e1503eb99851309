// The bounds on what a schedule can make a run do: the warning lines it
// writes, the bytes of a text each message shows and how, what is read of
// a file without an end, and a default page name that would name another
// file.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report.h"
#include "run_case.h"
#include "schedule.h"
#include "test_util.h"

namespace railgrid {
namespace {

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
    lines.push_back(stop_line(code, "1", "100A", "1", "100A", "ET"));
  }
  return schedule_text(number, "Test", lines);
}

// Every warning line as it is up to kWarningLinesShown lines in a run, then
// one line that says the rest are not shown, and nothing more; the run and
// its page are as they would be.
TEST(ScheduleBoundsTest, WarningLinesAreBounded) {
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

// A message shows a few bytes of a text it quotes, however long the text:
// a check of lines that each hold kilobytes of wrong text writes a short
// line for each, so that its output stays a small part of the file. A
// page run lists the errors as short.
TEST(ScheduleBoundsTest, MessagesQuoteAFewBytes) {
  // A number no page can be named after, so that it is warned of.
  const std::string number = std::string(3999, '7') + "#";
  std::vector<std::string> stops = {kFirstStop};
  for (int i = 0; i < 200; ++i) {
    stops.push_back(
        stop_line(i % 2 == 0 ? "BAL" : "WIL", "*", "*", "*", "*", "ET") + "  " +
        std::string(3000, 'x'));
  }
  stops.push_back(kLastStop);
  const std::string text = schedule_text(number, "N", stops);
  const std::string x_shown =
      "\"" + std::string(60, 'x') + "...\" (3000 bytes)";
  const std::string first_error =
      "7sked.txt:4:42: error: text after the time zone, " + x_shown +
      ": service days are read from the first stop line only\n";
  const Files files = {{"7sked.txt", text}};

  TempDir dir;
  dir.write("7sked.txt", text);
  const RunResult check = run_railgrid(dir, {"--check", "7"});
  EXPECT_EQ(1, check.status);
  EXPECT_EQ("", check.err);
  EXPECT_TRUE(check.out.starts_with(
      "7sked.txt:1:22: warning: train number \"" + std::string(60, '7') +
      "...\" (4000 bytes) holds a character other than ASCII letters, "
      "digits, \"-\" and \"_\": no page is named after it; name the page "
      "with -o\n" +
      first_error))
      << check.out.substr(0, 600);
  EXPECT_EQ(201, std::count(check.out.begin(), check.out.end(), '\n'));
  EXPECT_LT(check.out.size(), text.size() / 10);

  const RunResult page = run_railgrid(dir, {"7"});
  EXPECT_EQ(1, page.status);
  EXPECT_TRUE(page.err.starts_with(first_error)) << page.err.substr(0, 600);
  EXPECT_LT(page.err.size(), text.size() / 10);
  EXPECT_EQ((std::vector<std::string>{"7sked.txt"}), dir.list());
}

// The texts of a schedule reach the terminal escaped in every message of
// a page run, as the check shows them: a station code's warning, the
// default page name refused, a route table's train that cannot be placed.
TEST(ScheduleBoundsTest, TerminalEscapesAreShownEscaped) {
  const std::string text = schedule_text(
      "7\x1B[2J", "N",
      {kFirstStop, stop_line("\x1B[3", "1", "1015A", "1", "1020A", "ET"),
       kLastStop});
  const Files files = {{"in", text}};
  Check({"page run",
         files,
         {"in"},
         1,
         "Warning:  unrecognized station code \"\\x1B[3\"\n"
         "Can't create 7\\x1B[2Jsked.html\n",
         "",
         files});
  const Files apart = {
      {"in", text},
      {"other",
       schedule_text("8", "N",
                     {stop_line("NYP", "*", "*", "1", "930A", "ET"),
                      stop_line("CHI", "1", "1130A", "*", "*", "ET")})}};
  Check({"route table",
         apart,
         {"--route", "other", "in", "-s"},
         1,
         "Warning:  unrecognized station code \"\\x1B[3\"\n"
         "Can't tell which way train 7\\x1B[2J runs: it shares fewer than "
         "two stations with the trains before it.\n",
         "",
         apart});
  Check({"check",
         files,
         {"--check", "in"},
         0,
         "",
         "in:1:22: warning: train number \"7\\x1B[2J\" holds a character "
         "other than ASCII letters, digits, \"-\" and \"_\": no page is "
         "named after it; name the page with -o\n"
         "in:4:3: warning: station code \"\\x1B[3\" is not in the station "
         "directory\n",
         files});
}

// A file without an end is read no further than the byte that refuses it:
// /dev/zero, or a pipe of NUL bytes, ends a checked read at once with the
// check's one error, also where the run may take far less memory than the
// largest schedule it reads.
TEST(ScheduleBoundsTest, AFileWithoutAnEndEndsAtItsFirstNul) {
  // A sanitizer's shadow memory does not fit the limit: there the runs go
  // without it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit = "true";
  const long long bytes = -1;
#else
  const std::string limit = "ulimit -v 102400";
  const long long bytes = 100LL << 20;
#endif
  const std::string kNul =
      ": error: the file holds NUL bytes, as UTF-16 text does: save it as "
      "UTF-8 text\n";
  const auto refusal = [&](const std::string& name) {
    return name + kNul + "No page written: 1 error in " + name +
           ". Run railgrid --check to list every problem, or add --lenient to "
           "write the page anyway\n";
  };
  const TempDir dir;
  ProcessOptions options;
  options.address_space_limit = bytes;
  RunResult result =
      run_process(dir, {RAILGRID_BINARY, "/dev/zero", "-s"}, options);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(refusal("/dev/zero"), result.err);
  EXPECT_EQ("", result.out);
  result = run_process(dir, {RAILGRID_BINARY, "--check", "/dev/zero"}, options);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_EQ("/dev/zero" + kNul, result.out);
  // A pipe that never ends, into a page run and a check.
  for (const std::string args : {"/dev/stdin", "--check /dev/stdin"}) {
    std::string command = "cd " + dir.path();
    command += " && cat /dev/zero | (";
    command += limit;
    command += " && exec ";
    command += RAILGRID_BINARY;
    command += ' ';
    command += args;
    command += " 2>&1); echo \"status $?\"";
    int status = 0;
    const std::string said = run_shell(command, &status);
    EXPECT_EQ(
        (args == "/dev/stdin" ? refusal("/dev/stdin") : "/dev/stdin" + kNul) +
            "status 1\n",
        said)
        << args;
  }
  EXPECT_EQ(std::vector<std::string>{}, dir.list());
}

// A default page name that holds a NUL byte names another file where the
// system reads it: it is refused, and nothing is touched.
TEST(ScheduleBoundsTest, NulInTheDefaultNameIsRefused) {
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

}  // namespace
}  // namespace railgrid
