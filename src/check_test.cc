#include "check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

// Every line the check writes for `text`, read as the file "f".
std::string Check(const std::string& text) {
  std::string lines;
  for (const Problem& problem :
       check_schedule(text, built_in_stations()).problems) {
    lines += problem_line("f", problem);
  }
  return lines;
}

// Whether a page run reading `text` ends early.
bool PageRunEnds(const std::string& text) {
  TrainSchedule train;
  return capture_status([&] {
           return parse_schedule(text, "f", built_in_stations(), &train);
         })
      .exited;
}

const std::string kFirst =
    stop_line("ABE", "*", "*", "1", "930A", "ET", "MoWeFr");
const std::string kSecond = stop_line("BAL", "1", "1015A", "1", "1020A", "ET");
const std::string kLast = stop_line("WAS", "1", "1130A", "*", "*", "ET");

// A train of three stops on lines 3 to 5 with service days.
std::string Train(const std::string& first = kFirst,
                  const std::string& second = kSecond,
                  const std::string& last = kLast) {
  return schedule_text("7", "N", {first, second, last});
}

TEST(TwelveHourFaultTest, Rules) {
  static const struct {
    const char* time;
    const char* fault;
  } cases[] = {
      {"*", ""},
      {"930A", ""},
      {"1215P", ""},
      {"100A", ""},
      {"1259P", ""},
      {"1000A", ""},
      {"105a", ": the half-day letter must be a capital A or P"},
      {"105p", ": the half-day letter must be a capital A or P"},
      {"2145", " is not a 12-hour time like 930P or 1215A"},
      {"1615", " is not a 12-hour time like 930P or 1215A"},
      {"93A", " is not a 12-hour time like 930P or 1215A"},
      {"12345P", " is not a 12-hour time like 930P or 1215A"},
      {"9:30A", " is not a 12-hour time like 930P or 1215A"},
      {"930X", " is not a 12-hour time like 930P or 1215A"},
      {"**", " is not a 12-hour time like 930P or 1215A"},
      {"", " is not a 12-hour time like 930P or 1215A"},
      {"0210A", ": the hour is written without a leading zero"},
      {"030A", ": the hour is written without a leading zero"},
      {"1375P", ": the hour must be 1 to 12"},
      {"1300A", ": the hour must be 1 to 12"},
      {"960A", ": the minutes must be 00 to 59"},
      {"1260P", ": the minutes must be 00 to 59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fault, twelve_hour_fault(c.time)) << c.time;
  }
}

TEST(ProblemLineTest, Forms) {
  static const struct {
    Problem problem;
    const char* line;
  } cases[] = {
      {{4, 9, true, "w"}, "f:4:10: error: w\n"},
      {{4, 0, false, "w"}, "f:4:1: warning: w\n"},
      {{4, kWholeLine, true, "w"}, "f:4: error: w\n"},
      {{0, kWholeLine, false, "w"}, "f: warning: w\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, problem_line("f", c.problem)) << c.line;
  }
}

TEST(CheckScheduleTest, CleanTrainsSayNothing) {
  const std::string clean[] = {
      Train(),
      // Without service days, and with carried zones and a CR LF line end.
      schedule_text("1234", "N",
                    {stop_line("ABE", "*", "*", "1", "930A", "ET"),
                     stop_line("BAL", "1", "1015A", "2", "1020A", "") + "\r",
                     stop_line("WAS", "2", "1130A", "*", "*", "CT")}),
      // A byte-order mark, empty lines before the heading, a note line.
      "\xEF\xBB\xBF\n\n" + heading_line("7") + "\n  N\n* note\n" + kFirst +
          "\n" + kLast + "\n",
      // A byte-order mark before the heading line.
      "\xEF\xBB\xBF" + Train(),
      // Every piece of the service days, day numbers up to 9.
      schedule_text(
          "7", "N",
          {stop_line("ABE", "*", "*", "1", "930A", "ET", "SuMoTuWeThFrSa"),
           stop_line("XXX", "9", "1130A", "*", "*", "ET")}),
  };
  for (const std::string& text : clean) {
    EXPECT_EQ("", Check(text)) << text;
    EXPECT_FALSE(PageRunEnds(text)) << text;
  }
}

// One fault each: the whole of what the check says, and whether a page run
// ends on the file, which the check's problem must say too.
TEST(CheckScheduleTest, OneFaultEach) {
  const std::string heading = heading_line("7");
  const std::string name = "  N (PDF 1 page)";
  auto lines = [](const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
  };
  auto replaced = [](std::string line, size_t column, std::string_view by) {
    line.replace(column, by.size(), by);
    return line;
  };
  static const std::string kBlanks(40, ' ');
  const struct {
    const char* what;
    std::string text;
    std::string expected;
    bool page_run_ends;
  } cases[] = {
      {"empty file", "", "f: error: the file is empty\n", true},
      {"only empty lines", "\n\n\r\n", "f: error: the file is empty\n", true},
      {"only a byte-order mark", "\xEF\xBB\xBF",
       "f: error: the file is empty\n", true},
      {"one stop", lines({heading, name, kFirst}),
       "f: error: only one stop line: a schedule needs at least two\n", true},
      {"no stops", lines({heading, name, "* note"}),
       "f: error: no stop lines: a schedule needs at least two\n", true},
      {"short heading", lines({"  Train 7", name, kFirst, kLast}),
       "f:1: error: heading line of 9 characters: the train number starts in "
       "column 21\n",
       true},
      {"shorter heading", "Train 7\n  N\n" + kFirst + "\n" + kLast + "\n",
       "f:1: error: heading line of 7 characters: the train number starts in "
       "column 21\n",
       true},
      {"no number", lines({std::string(21, ' ') + ".", name, kFirst, kLast}),
       "f:1:22: error: no train number in column 21 of the heading line\n",
       false},
      {"blank number", lines({std::string(24, ' '), name, kFirst, kLast}),
       "f:1:22: error: no train number in column 21 of the heading line\n",
       false},
      {"number of five digits",
       lines({heading_line("12345"), name, kFirst, kLast}),
       "f:1:22: warning: train number \"12345\" is not 1 to 4 digits: the "
       "page will be named \"12345\"\n",
       false},
      {"number with a letter", schedule_text("48A", "N", {kFirst, kLast}),
       "f:1:22: warning: train number \"48A\" is not 1 to 4 digits: the page "
       "will be named \"48A\"\n",
       false},
      // The stop line's tail is taken for the number.
      {"heading is a stop line", lines({kSecond, name, kFirst, kLast}),
       "f:1: warning: heading line looks like a stop line: is the heading "
       "line missing?\n"
       "f:1:22: warning: train number \"20A             ET\" is not 1 to 4 "
       "digits: the page will be named \"20A             ET\"\n",
       false},
      {"name line is a stop line", lines({heading, kSecond, kFirst, kLast}),
       "f:2: warning: name line looks like a stop line: is the name line "
       "missing?\n",
       false},
      {"name line missing",
       heading + "\n" + kFirst + "\n" + kSecond + "\n" + kLast + "\n",
       "f:2: warning: name line looks like a stop line: is the name line "
       "missing?\n",
       false},
      {"short stop line", Train(kFirst, "  BAL  1  1015A"),
       "f:4: error: stop line of 15 characters: a stop line reaches column "
       "19, at least 20 characters\n",
       true},
      {"line of blanks", Train(kFirst, "   "),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       true},
      {"line of four blanks", Train(kFirst, "    "),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       true},
      {"long line of blanks, with service days", Train(kFirst, kBlanks),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       true},
      {"long line of blanks, without service days",
       schedule_text(
           "7", "N",
           {stop_line("ABE", "*", "*", "1", "930A", "ET"), kBlanks, kLast}),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       false},
      {"note line among the stops", Train(kFirst, "* change here"),
       "f:4: error: note line (\"*\") among the stop lines: notes come only "
       "right after the name line\n",
       true},
      {"short note line among the stops", Train(kFirst, "* change"),
       "f:4: error: note line (\"*\") among the stop lines: notes come only "
       "right after the name line\n",
       true},
      {"tab", Train(kFirst, replaced(kSecond, 5, "\t")),
       "f:4:6: error: tab in column 5: columns are counted in characters, "
       "use spaces\n",
       false},
      {"tab that moves the columns, no zone",
       Train(kFirst, "  BAL\t 1  1015A  1  1020A"),
       "f:4:6: error: tab in column 5: columns are counted in characters, "
       "use spaces\n",
       true},
      {"tab in column 0", Train(kFirst, replaced(kSecond, 0, "\t")),
       "f:4:1: error: tab in column 0: columns are counted in characters, "
       "use spaces\n",
       false},
      {"tab that empties a day column",
       Train(kFirst, replaced(kSecond, 7, "\t")),
       "f:4:8: error: tab in column 7: columns are counted in characters, "
       "use spaces\n",
       true},
      {"letter in arrival day column", Train(kFirst, replaced(kSecond, 7, "x")),
       "f:4:8: error: day column 7 holds \"x\": a day number or \"*\" "
       "expected\n",
       true},
      {"blank in departure day column",
       Train(kFirst, replaced(kSecond, 16, " ")),
       "f:4:17: error: day column 16 holds \" \": a day number or \"*\" "
       "expected\n",
       true},
      {"letter in a day column, no service days",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "930A", "ET"),
                      stop_line("BAL", "1", "1015A", "x", "1020A", "ET")}),
       "f:4:17: error: day column 16 holds \"x\": a day number or \"*\" "
       "expected\n",
       false},
      {"letter in departure day column",
       Train(kFirst, stop_line("BAL", "1", "1015A", "x", "1020A", "ET")),
       "f:4:17: error: day column 16 holds \"x\": a day number or \"*\" "
       "expected\n",
       true},
      {"24-hour time",
       Train(kFirst, stop_line("BAL", "1", "2145", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"2145\" is not a 12-hour time like 930P "
       "or 1215A\n",
       false},
      {"lower-case letter",
       Train(kFirst, stop_line("BAL", "1", "1015A", "1", "105a", "ET")),
       "f:4:20: error: departure time \"105a\": the half-day letter must be a "
       "capital A or P\n",
       false},
      {"lower-case letter in an arrival time",
       Train(kFirst, stop_line("BAL", "1", "105a", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"105a\": the half-day letter must be a "
       "capital A or P\n",
       false},
      {"leading zero",
       Train(kFirst, stop_line("BAL", "1", "0210A", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"0210A\": the hour is written without a "
       "leading zero\n",
       false},
      {"leading zero in a departure time",
       Train(kFirst, stop_line("BAL", "1", "1015A", "1", "0210A", "ET")),
       "f:4:20: error: departure time \"0210A\": the hour is written without "
       "a leading zero\n",
       false},
      {"hour 13",
       Train(kFirst, stop_line("BAL", "1", "1015A", "1", "1375P", "ET")),
       "f:4:20: error: departure time \"1375P\": the hour must be 1 to 12\n",
       false},
      {"hour 13 in an arrival time",
       Train(kFirst, stop_line("BAL", "1", "1375P", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"1375P\": the hour must be 1 to 12\n",
       false},
      {"minutes 61",
       Train(kFirst, stop_line("BAL", "1", "161P", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"161P\": the minutes must be 00 to 59\n",
       false},
      {"missing time",
       Train(kFirst, stop_line("BAL", "1", "", "1", "1020A", "ET")),
       "f:4:11: error: no arrival time in column 10: a 12-hour time like "
       "930P or \"*\" expected\n",
       false},
      {"star day with a time",
       Train(kFirst, stop_line("BAL", "*", "1015A", "1", "1020A", "ET")),
       "f:4:8: error: arrival day \"*\" with time \"1015A\": both or neither "
       "must be \"*\"\n",
       false},
      {"star time with a day",
       Train(kFirst, stop_line("BAL", "1", "1015A", "1", "*", "ET")),
       "f:4:17: error: departure day \"1\" with time \"*\": both or neither "
       "must be \"*\"\n",
       false},
      {"day goes back on one line",
       Train(kFirst, stop_line("BAL", "2", "1015A", "1", "1020A", "ET")),
       "f:4:17: error: departure day 1 is earlier than day 2 before it (line "
       "4): day numbers never go back along the train\n",
       false},
      {"day goes back along the train",
       Train(kFirst, stop_line("BAL", "2", "1015A", "2", "1020A", "ET"),
             stop_line("WAS", "1", "1130A", "*", "*", "ET")),
       "f:5:8: error: arrival day 1 is earlier than day 2 before it (line 4): "
       "day numbers never go back along the train\n",
       false},
      {"day goes back along the train, a stop after it",
       Train(kFirst, stop_line("BAL", "2", "1015A", "2", "1020A", "ET")) +
           stop_line("WTI", "1", "1130A", "*", "*", "ET") + "\n",
       "f:5:8: error: arrival day 1 is earlier than day 2 before it (line 4): "
       "day numbers never go back along the train\n",
       false},
      {"zone one column off",
       Train(kFirst, stop_line("BAL", "1", "1015A", "1", "1020A", " ET")),
       "f:4:38: error: time zone \" ET\" begins with a blank: the zone starts "
       "in column 37\n",
       false},
      {"another zone one column off",
       Train(kFirst, stop_line("BAL", "1", "1015A", "1", "1020A", " PT")),
       "f:4:38: error: time zone \" PT\" begins with a blank: the zone starts "
       "in column 37\n",
       false},
      {"unknown service day",
       Train(stop_line("ABE", "*", "*", "1", "930A", "ET", "MoWeFx")),
       "f:3:46: error: service days \"MoWeFx\": \"Fx\" is not one of the day "
       "abbreviations Su Mo Tu We Th Fr Sa\n",
       false},
      {"service days of odd length",
       Train(stop_line("ABE", "*", "*", "1", "930A", "ET", "MoW")),
       "f:3:44: error: service days \"MoW\": \"W\" is not one of the day "
       "abbreviations Su Mo Tu We Th Fr Sa\n",
       false},
      {"service days written as a word",
       Train(stop_line("ABE", "*", "*", "1", "930A", "ET", "Weekdays")),
       "f:3:44: error: service days \"Weekdays\": \"ek\" is not one of the "
       "day abbreviations Su Mo Tu We Th Fr Sa\n",
       false},
      {"unknown station", Train(kFirst, replaced(kSecond, 2, "QQQ")),
       "f:4:3: warning: station code \"QQQ\" is not in the station "
       "directory\n",
       false},
      {"station in lower case", Train(kFirst, replaced(kSecond, 2, "bAl")),
       "f:4:3: warning: station code \"bAl\" is not in the station "
       "directory; did you mean BAL?\n",
       false},
      {"station all in lower case",
       Train(kFirst, stop_line("chi", "1", "1015A", "1", "1020A", "ET")),
       "f:4:3: warning: station code \"chi\" is not in the station "
       "directory; did you mean CHI?\n",
       false},
      {"byte outside ASCII after column 39",
       Train(kFirst, kSecond + "  \xC3\xA9"), "", false},
      {"byte outside ASCII before column 40",
       Train(kFirst, replaced(kSecond, 30, "\xC3\xA9")),
       "f:4:31: warning: byte 0xC3 in column 30 is not ASCII: columns count "
       "bytes, not characters\n",
       false},
      {"byte outside ASCII before the zone",
       Train(kFirst, kSecond.substr(0, 27) + "\xC3\xA9" + kSecond.substr(29)),
       "f:4:28: warning: byte 0xC3 in column 27 is not ASCII: columns count "
       "bytes, not characters\n",
       false},
      {"byte outside ASCII in the heading",
       lines({"Zug Nr. \xC3\xBC" + std::string(12, ' ') + "7.", name, kFirst,
              kLast}),
       "f:1:9: warning: byte 0xC3 in column 8 is not ASCII: columns count "
       "bytes, not characters\n"
       "f:1:22: warning: train number \" 7\" is not 1 to 4 digits: the page "
       "will be named \" 7\"\n",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, Check(c.text)) << c.what;
    EXPECT_EQ(c.page_run_ends, PageRunEnds(c.text)) << c.what;
    EXPECT_EQ(c.page_run_ends,
              check_schedule(c.text, built_in_stations()).ends_run)
        << c.what;
  }
}

TEST(CheckScheduleTest, EveryFaultOfAFileInLineOrder) {
  const std::string text =
      heading_line("7A") + "\n  N (PDF)\n" +
      stop_line("ABE", "*", "*", "1", "930a", "ET", "MoXx") + "\n" +
      "  QQQ  1  2145  1  0210A             ET\n" + "* note\n" +
      stop_line("WAS", "2", "1130A", "*", "*", " ET") + "\n";
  EXPECT_EQ(
      "f:1:22: warning: train number \"7A\" is not 1 to 4 digits: the page "
      "will be named \"7A\"\n"
      "f:3:20: error: departure time \"930a\": the half-day letter must be a "
      "capital A or P\n"
      "f:3:44: error: service days \"MoXx\": \"Xx\" is not one of the day "
      "abbreviations Su Mo Tu We Th Fr Sa\n"
      "f:4:3: warning: station code \"QQQ\" is not in the station directory\n"
      "f:4:11: error: arrival time \"2145\" is not a 12-hour time like 930P "
      "or 1215A\n"
      "f:4:20: error: departure time \"0210A\": the hour is written without "
      "a leading zero\n"
      "f:5: error: note line (\"*\") among the stop lines: notes come only "
      "right after the name line\n"
      "f:6:38: error: time zone \" ET\" begins with a blank: the zone starts "
      "in column 37\n",
      Check(text));
}

// A file of many faults shows the first kProblemsShown of them, in line
// order, and one line says how many more there are; the file's status
// counts them all.
TEST(CheckScheduleTest, ProblemsBeyondTheShownOnesAreCounted) {
  static const struct {
    size_t bad_lines;  // each with one error
    size_t not_shown;
  } cases[] = {{999, 0}, {1000, 0}, {1001, 1}, {5000, 4000}};
  for (const auto& c : cases) {
    std::vector<std::string> lines = {kFirst};
    for (size_t i = 0; i < c.bad_lines; ++i) {
      lines.push_back(stop_line("BAL", "1", "2145", "1", "1020A", "ET"));
    }
    lines.push_back(kLast);
    const CheckedSchedule checked =
        check_schedule(schedule_text("7", "N", lines), built_in_stations());
    EXPECT_EQ(std::min(c.bad_lines, kProblemsShown), checked.problems.size())
        << c.bad_lines;
    EXPECT_EQ(c.not_shown, checked.problems_not_shown) << c.bad_lines;
    EXPECT_EQ(4 + std::min(c.bad_lines, kProblemsShown) - 1,
              checked.problems.back().line)
        << c.bad_lines;
    CheckReport report;
    report.add_file("f", checked);
    EXPECT_TRUE(report.error);
    const std::string note =
        c.not_shown == 0
            ? ""
            : "f: note: " + std::to_string(c.not_shown) +
                  (c.not_shown == 1 ? " more problem not shown\n"
                                    : " more problems not shown\n");
    EXPECT_TRUE(report.lines.ends_with(
        "error: arrival time \"2145\" is not a 12-hour time like 930P or "
        "1215A\n" +
        note))
        << c.bad_lines;
  }
}

TEST(CheckScheduleTest, StopLinesAreNumbered) {
  const CheckedSchedule checked = check_schedule(
      "\n" + heading_line("7") + "\n  N\n" + kFirst + "\n\n" + kLast + "\n",
      built_in_stations());
  EXPECT_EQ((std::vector<size_t>{4, 6}), checked.stop_line_numbers);
  EXPECT_EQ(2u, checked.train.stop_count());
}

// A page run and the check read the same lines the same way, byte-order
// mark included.
TEST(CheckScheduleTest, ByteOrderMarkIsSkipped) {
  const std::string text = "\xEF\xBB\xBF" + Train();
  TrainSchedule train;
  ASSERT_TRUE(parse_schedule(text, "f", built_in_stations(), &train).ok());
  EXPECT_EQ("7", train.number);
  EXPECT_EQ("7", check_schedule(text, built_in_stations()).train.number);
  // Only at the very start: a second one is part of the heading line.
  EXPECT_EQ(
      "f:1:1: warning: byte 0xEF in column 0 is not ASCII: columns count "
      "bytes, not characters\n"
      "f:1:22: warning: train number \"   7\" is not 1 to 4 digits: the "
      "page will be named \"   7\"\n",
      Check("\xEF\xBB\xBF" + text));
}

// The pairing of two trains, each read from its own text.
std::string Pair(const std::string& left, const std::string& right) {
  CheckReport report;
  check_pair("l", check_schedule(left, built_in_stations()), "r",
             check_schedule(right, built_in_stations()), report);
  EXPECT_EQ(report.error, report.lines.find(": error: ") != std::string::npos);
  return report.lines;
}

std::string Stops(const std::vector<std::string>& codes,
                  const std::vector<std::string>& zones = {}) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string zone = zones.empty() ? "ET" : zones[i];
    lines.push_back(
        i == 0 ? stop_line(codes[i], "*", "*", "1", "930A", zone)
               : stop_line(codes[i], "1", "1030A", "1", "1031A", zone));
  }
  return schedule_text("7", "N", lines);
}

TEST(CheckPairTest, Cases) {
  const struct {
    const char* what;
    std::string left;
    std::string right;
    std::string expected;
  } cases[] = {
      {"opposite order", Stops({"ABE", "BAL", "WAS"}),
       Stops({"WAS", "BAL", "ABE"}), ""},
      {"the same order", Stops({"ABE", "BAL", "WAS"}),
       Stops({"ABE", "BAL", "WAS"}),
       "r: error: lists the stops in the same order as l: the right train "
       "must list them in the opposite order\n"},
      {"the same order, reading the same both ways",
       Stops({"ABE", "BAL", "ABE"}), Stops({"ABE", "BAL", "ABE"}), ""},
      {"one code differs", Stops({"ABE", "BAL", "WAS"}),
       Stops({"WAS", "BWI", "ABE"}),
       "l:4:3: error: stop 2 is \"BAL\" here but \"BWI\" in r:4, counted from "
       "the right train's last stop: the two trains have different stops\n"},
      {"a code differs in case", Stops({"ABE", "BAL"}), Stops({"BAL", "aBE"}),
       "l:3:3: error: stop 1 is \"ABE\" here but \"aBE\" in r:4, counted from "
       "the right train's last stop: the two trains have different stops\n"},
      {"the left train has one more", Stops({"ABE", "BAL", "WAS"}),
       Stops({"BAL", "ABE"}),
       "l:5:3: error: stop 3 \"WAS\" has no counterpart in r, which has 2 "
       "stops\n"},
      {"the right train has one more", Stops({"ABE", "BAL"}),
       Stops({"WAS", "BAL", "ABE"}),
       "r:3:3: error: stop \"WAS\" has no counterpart in l, which has 2 "
       "stops\n"},
      {"a zone differs", Stops({"ABE", "BAL", "WAS"}, {"ET", "ET", "CT"}),
       Stops({"WAS", "BAL", "ABE"}, {"ET", "ET", "ET"}),
       "r:3:38: warning: time zone \"ET\" of \"WAS\" differs from \"CT\" in "
       "l:5: the page shows \"CT\"\n"},
      {"a carried zone differs", Stops({"ABE", "BAL"}, {"ET", "CT"}),
       Stops({"BAL", "ABE"}, {"CT", ""}),
       "r:4: warning: time zone \"CT\" of \"ABE\" differs from \"ET\" in l:3: "
       "the page shows \"ET\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, Pair(c.left, c.right)) << c.what;
  }
}

}  // namespace
}  // namespace railgrid
