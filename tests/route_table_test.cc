// railgrid --route: many trains of one line in one table. Each case writes
// small schedules, runs the tool on them and reads the table back row by
// row: the order of the rows, and each train's cell on each of them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "page_parts.h"
#include "test_util.h"

namespace railgrid {
namespace {

// "08:05" as the schedule's 12-hour text, "805A".
std::string TwelveHour(const std::string& clock) {
  // The first two characters are the hour, so `clock` needs its leading zero. Hours 0 and 12 both
  // leave 0 modulo 12 and are shown as 12, which leaves only the letter to tell them apart:
  // "00:10" gives "1210A" and "12:10" gives "1210P".
  const int hours = std::stoi(clock.substr(0, 2));
  const int shown = hours % 12 == 0 ? 12 : hours % 12;
  return std::to_string(shown) + clock.substr(3, 2) + (hours < 12 ? "A" : "P");
}

// A schedule from "CHI 08:00, SOB 08:50 08:55, EKH 09:30": a stop a
// station, each with one time (the first stop's departure, the last one's
// arrival, a middle stop's both) or two (arrival and departure). The day
// number goes up where a time is earlier than the one before it.
std::string Schedule(const std::string& number, const std::string& days,
                     const std::string& stops) {
  // `times` must hold at least one entry, because its front and back are read below without a
  // check. With a single time both are the same element, so a middle stop "SOB 09:00" arrives and
  // departs at 09:00.
  struct Stop {
    std::string code;
    std::vector<std::string> times;
  };
  std::vector<Stop> parsed;
  std::istringstream in(stops);
  for (std::string item; std::getline(in, item, ',');) {
    std::istringstream words(item);
    Stop stop;
    words >> stop.code;
    // Reading with >> skips the blank left after each comma, so "CHI 08:00, SOB 09:00" gives the
    // codes "CHI" and "SOB" with no blank in front.
    for (std::string time; words >> time;) stop.times.push_back(time);
    parsed.push_back(stop);
  }
  std::vector<std::string> lines;
  int day = 1;
  std::string last;
  // The day of `time`, counted on from the time before it.
  const auto day_of = [&day, &last](const std::string& time) {
    // Comparing the texts orders the times only because both are "HH:MM" with leading zeros. Equal
    // times stay on the same day. For "CHI 23:00, SOB 23:50 00:10, EKH 01:00" the days are 1, then
    // 1 and 2, then 2. A gap of a full day or more cannot be written this way.
    if (!last.empty() && time < last) ++day;
    last = time;
    return std::to_string(day);
  };
  for (size_t i = 0; i < parsed.size(); ++i) {
    const Stop& stop = parsed[i];
    const std::string arrive = stop.times.front();
    const std::string depart = stop.times.back();
    // The first stop is tested before the last, so a list of one stop is written as a departure.
    if (i == 0) {
      lines.push_back(stop_line(stop.code, "*", "*", day_of(depart),
                                TwelveHour(depart), "ET", days));
    } else if (i + 1 == parsed.size()) {
      lines.push_back(stop_line(stop.code, day_of(arrive), TwelveHour(arrive),
                                "*", "*", "ET"));
    } else {
      // The arrival's day is taken in a statement of its own because `day_of` changes `day` and
      // `last`, and C++ does not fix the order in which a call's arguments are evaluated. If the
      // departure went first, 23:50 to 00:10 would be counted backwards.
      const std::string arrive_day = day_of(arrive);
      lines.push_back(stop_line(stop.code, arrive_day, TwelveHour(arrive),
                                day_of(depart), TwelveHour(depart), "ET"));
    }
  }
  return schedule_text(number, "Lakeshore Local", lines);
}

// The table's body rows as "08:00,|,CHI,09:45": each train's cell and the
// station's code, left to right, the name and zone left out; a branch's
// heading row as "[NAME]".
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::string> rows;
  for (const BodyRow& body_row : table_body(page)) {
    std::string row;
    if (body_row.tag == "<tr class=\"branch\">") {
      row = "[";
      for (const BodyCell& cell : body_row.cells) row += cell.text;
      rows.push_back(row + "]");
      continue;
    }
    bool first = true;
    for (const BodyCell& cell : body_row.cells) {
      if (cell.tag.find("class=\"name\"") != std::string::npos ||
          cell.tag.find("class=\"zone\"") != std::string::npos) {
        continue;
      }
      if (!first) row += ",";
      first = false;
      row += cell.text;
    }
    rows.push_back(row);
  }
  return rows;
}

// The train numbers of the table's columns, left to right.
std::vector<std::string> Columns(const std::string& page) {
  std::vector<std::string> numbers;
  for (size_t at = page.find("class=\"number "); at != std::string::npos;
       at = page.find("class=\"number ", at + 1)) {
    // The 8 is the length of "\">Train ", so `start` is the first character of the number, which
    // runs to the next tag.
    const size_t start = page.find("\">Train ", at) + 8;
    numbers.push_back(page.substr(start, page.find('<', start) - start));
  }
  return numbers;
}

// One schedule to write: the arguments of `Schedule`, with `stops` in the form it parses. `number`
// also names the file and is the argument given to the tool.
struct TrainSpec {
  const char* number;
  const char* days;
  const char* stops;
};

TEST(RouteTable, RowsAndCells) {
  static const struct {
    const char* what;
    std::vector<TrainSpec> trains;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
  } cases[] = {
      {"locals and an express, one each way",
       {{"11", "MoTuWeThFr",
         "CHI 08:00, SOB 08:50 08:52, EKH 09:20, WTI 10:00"},
        {"13", "MoTuWeThFr", "CHI 07:30, WTI 09:00"},
        {"12", "MoTuWeThFr", "WTI 11:00, EKH 11:40, SOB 12:10, CHI 13:00"}},
       {"13", "11", "12"},
       {"07:30,08:00,CHI,13:00", "|,Ar 08:50 / Dp 08:52,SOB,12:10",
        "|,09:20,EKH,11:40", "09:00,10:00,WTI,11:00"}},
      {"a trunk with two branches",
       {{"21", "SuMoTuWeThFrSa", "CHI 08:00, SOB 09:00, EKH 09:30, TOL 11:00"},
        {"23", "SuMoTuWeThFrSa", "CHI 09:00, SOB 10:00, BYN 11:00, SKY 12:00"}},
       {"21", "23"},
       {"08:00,09:00,CHI", "09:00,10:00,SOB", "[Toledo, OH branch]",
        "09:30,,EKH", "11:00,,TOL", "[Sandusky, OH branch]", ",11:00,BYN",
        ",12:00,SKY"}},
      {"both directions, a station served one way only",
       {{"31", "MoWeFr", "CHI 08:00, SOB 09:00, EKH 10:00"},
        {"32", "TuTh", "EKH 12:00, CHI 14:00"}},
       {"31", "32"},
       {"08:00,CHI,14:00", "09:00,SOB,|", "10:00,EKH,12:00"}},
      {"a train that reverses at a terminal",
       {{"81", "Th",
         "CHI 08:00, SOB 09:00, EKH 10:00 10:30, SOB 11:30, CHI 12:30"},
        {"83", "Th", "CHI 07:00, SOB 08:00, EKH 09:00"}},
       {"83", "81"},
       {"07:00,08:00,CHI", "08:00,09:00,SOB", "09:00,Ar 10:00 / Dp 10:30,EKH",
        ",11:30,SOB", ",12:30,CHI"}},
      {"a train placed by another train than the first",
       {{"71", "Mo", "CHI 08:00, SOB 09:00, EKH 10:00"},
        {"75", "Mo", "SOB 09:30, EKH 10:30, WTI 11:00, BYN 12:00"},
        {"73", "Mo", "BYN 13:00, WTI 14:00"}},
       {"71", "75", "73"},
       {"08:00,,CHI,", "09:00,09:30,SOB,", "10:00,10:30,EKH,",
        ",11:00,WTI,14:00", ",12:00,BYN,13:00"}},
      {"past midnight",
       {{"41", "Fr", "CHI 23:00, SOB 23:50 00:10, EKH 01:00"}},
       {"41"},
       {"23:00,CHI", "Ar 23:50 / Dp 00:10+1,SOB", "01:00+1,EKH"}},
      {"two trains in conflicting order",
       {{"51", "Sa", "CHI 08:00, SOB 09:00, EKH 10:00"},
        {"53", "Sa", "CHI 09:00, EKH 10:00, SOB 11:00"}},
       {"51", "53"},
       {"08:00,09:00,CHI", "|,10:00,EKH", "09:00,11:00,SOB", "10:00,,EKH"}},
      {"a loop: a station called at twice",
       {{"61", "Su", "CHI 08:00, SOB 09:00, EKH 10:00, SOB 11:00, WTI 12:00"},
        {"63", "Su", "CHI 10:00, SOB 11:00, WTI 12:00"}},
       {"61", "63"},
       {"08:00,10:00,CHI", "09:00,11:00,SOB", "10:00,|,EKH", "11:00,|,SOB",
        "12:00,12:00,WTI"}},
      // A train that starts and ends at one station is placed by the
      // stations it shares: here it runs round the other way.
      {"a train that starts and ends at one station",
       {{"71", "Mo", "CHI 08:00, SOB 09:00, EKH 10:00, WTI 11:00"},
        {"73", "Mo", "SOB 09:30, BYN 10:30, WTI 11:30, EKH 12:30, SOB 13:30"}},
       {"71", "73"},
       {"08:00,CHI,", "09:00,SOB,13:30", "10:00,EKH,12:30", "11:00,WTI,11:30",
        ",BYN,10:30", ",SOB,09:30"}},
      // 93 shares two stations with 95 alone, which comes after it.
      {"a train placed by a train after it",
       {{"91", "Mo", "CHI 08:00, SOB 09:00, EKH 10:00"},
        {"93", "Mo", "BYN 12:30, WTI 13:30"},
        {"95", "Mo", "SOB 09:30, EKH 10:30, WTI 11:00, BYN 12:00"}},
       {"91", "95", "93"},
       {"08:00,,CHI,", "09:00,09:30,SOB,", "10:00,10:30,EKH,",
        ",11:00,WTI,13:30", ",12:00,BYN,12:30"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"--route"};
    for (const TrainSpec& train : c.trains) {
      dir.write(std::string(train.number) + "sked.txt",
                Schedule(train.number, train.days, train.stops));
      args.push_back(train.number);
    }
    args.push_back("-s");
    const RunResult run = run_railgrid(dir, args);
    ASSERT_EQ(0, run.status) << c.what << "\n" << run.err;
    EXPECT_EQ("", run.err) << c.what;
    EXPECT_EQ(c.columns, Columns(run.out)) << c.what;
    EXPECT_EQ(c.rows, Rows(run.out)) << c.what << "\n" << run.out;
  }
}

// The default page name, the table's header and key, and a page that
// The CSV: named after the first train, the page's grid in RFC 4180 with
// CRLF lines, a cell of a comma, a quote or a line end quoted, and a text
// a spreadsheet would take for a formula kept a text.
TEST(RouteTable, Csv) {
  TempDir dir;
  dir.write("11sked.txt", Schedule("11", "MoTuWeThFr", "CHI 08:00, SOB 09:00"));
  dir.write("12sked.txt", Schedule("12", "Fr", "SOB 10:00, CHI 11:00"));
  dir.write("names.tsv", "CHI\t=HYPERLINK(\"x\")\nSOB\tSouth \"Bend\", IN\n");
  const RunResult run = run_railgrid(dir, {"--route", "11", "12", "--format",
                                           "csv", "--stations", "names.tsv"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out + run.err);
  EXPECT_EQ(
      "Lakeshore Local \u00b7 Monday to Friday\r\n"
      "\"To South \"\"Bend\"\", IN\nread down\",Station,,,"
      "\"To =HYPERLINK(\"\"x\"\")\nread up\"\r\n"
      "Train 11,,,,Train 12\r\n"
      ",Code,Name,\"Time\nZone\",Fr\r\n"
      ",,,,Fridays only\r\n"
      "08:00,CHI,\"'=HYPERLINK(\"\"x\"\")\",ET,11:00\r\n"
      "09:00,SOB,\"South \"\"Bend\"\", IN\",ET,10:00\r\n",
      dir.read("11route.csv"));
  EXPECT_FALSE(dir.exists("11route.html"));
  // CSV is a route table's alone, and takes no style sheet.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"11", "--format", "csv"},
        {"--route", "11", "--format", "csv", "--stylesheet", "a.css"},
        {"--check", "11", "--format", "csv"}}) {
    const RunResult refused = run_railgrid(dir, args);
    EXPECT_EQ(1, refused.status) << args[0];
    EXPECT_EQ(kRailgridUsage, refused.err) << args[0];
  }
}

// passes tidy.
TEST(RouteTable, PageFile) {
  TempDir dir;
  dir.write("11sked.txt", Schedule("11", "MoTuWeThFr", "CHI 08:00, SOB 09:00"));
  dir.write("12sked.txt", Schedule("12", "SaSu", "SOB 10:00, CHI 11:00"));
  const RunResult run = run_railgrid(dir, {"--route", "11", "12"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out + run.err);
  const std::string page = dir.read("11route.html");
  for (const char* part :
       {"<title>Lakeshore Local \u00b7 Daily</title>",
        "<caption>Lakeshore Local \u00b7 Daily<br><span class=\"halves\">To "
        "South Bend, IN: read down, on the left; To Chicago - Union Station, "
        "IL: read up, on the right</span></caption>",
        "<th colspan=1 scope=\"colgroup\" class=\"direction\">To South "
        "Bend, IN<br><span class=\"reads\">read down</span></th>",
        "<th scope=\"col\" class=\"number left\">Train 11</th>",
        "<th scope=\"col\" class=\"number right\">Train 12</th>",
        "<td class=\"days right\"><abbr title=\"Saturday, "
        "Sunday\">SaSu</abbr></td>",
        "<table aria-describedby=\"marks-key\">",
        "<p id=\"marks-key\" class=\"key\">",
        "an empty cell: not served, or the train's way is not known.</p>"}) {
    EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;
  }
  if (std::system("command -v tidy >/dev/null 2>&1") == 0) {
    const RunResult tidy =
        run_process(dir, {"/bin/sh", "-c", "tidy -q -e 11route.html"});
    EXPECT_EQ(0, tidy.status);
    EXPECT_EQ("", tidy.out + tidy.err);
  }
}

TEST(RouteTable, Refusals) {
  TempDir dir;
  dir.write("11sked.txt",
            Schedule("11", "SuMoTuWeThFrSa", "CHI 08:00, SOB 09:00"));
  dir.write("13sked.txt",
            Schedule("13", "SuMoTuWeThFrSa", "EKH 08:00, WTI 09:00"));
  // An unknown day name: an error of the check.
  dir.write("15sked.txt", Schedule("15", "Dly", "CHI 08:00, SOB 09:00"));
  static const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--route"}, kRailgridUsage},
      {{"--route", "11", "--route", "11"}, kRailgridUsage},
      {{"--route", "11", "--format", "classic"}, kRailgridUsage},
      {{"--route", "11", "-o"}, kRailgridUsage},
      // The page never replaces one of the schedules it reads.
      {{"--route", "11", "-o", "11sked.txt"}, "Can't create 11sked.txt\n"},
      {{"--route", "11", "13"},
       "Can't tell which way train 13 runs: it shares fewer than two "
       "stations with the trains before it.\n"},
      {{"--route", "11", "15"},
       "15sked.txt:3:42: error: service days \"Dly\": \"Dl\" is not one of "
       "the day abbreviations Su Mo Tu We Th Fr Sa\nNo page written: 1 error "
       "in 15sked.txt. Run railgrid --check to list every problem, or add "
       "--lenient to write the page anyway\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = run_railgrid(dir, c.args);
    EXPECT_EQ(1, run.status) << c.args.back();
    EXPECT_EQ(c.err, run.err) << c.args.back();
    EXPECT_EQ("", run.out);
  }
  EXPECT_EQ(
      (std::vector<std::string>{"11sked.txt", "13sked.txt", "15sked.txt"}),
      dir.list());
}

// Trains that each share two stations with the one before: 3,000 of a few
// hundred bytes would make a table of some nine million cells. It is
// refused at once, in little memory, and nothing is written.
TEST(RouteTable, TooManyCells) {
  constexpr int kTrains = 3000;
  TempDir dir;
  std::string stations;
  std::vector<std::string> codes;
  for (int k = 0; k < kTrains + 2; ++k) {
    codes.push_back({static_cast<char>('A' + k / 676 % 26),
                     static_cast<char>('A' + k / 26 % 26),
                     static_cast<char>('A' + k % 26)});
    stations += codes.back() + "\tStation\n";
  }
  dir.write("stations.tsv", stations);
  std::vector<std::string> args = {"--route", "--stations", "stations.tsv"};
  for (int t = 0; t < kTrains; ++t) {
    const std::string number = std::to_string(t + 1);
    const std::vector<std::string> lines = {
        stop_line(codes[t], "*", "*", "1", "800A", "ET", "Mo"),
        stop_line(codes[t + 1], "1", "900A", "1", "900A", "ET"),
        stop_line(codes[t + 2], "1", "1000A", "*", "*", "ET")};
    dir.write(number + "sked.txt", schedule_text(number, "Chain Local", lines));
    args.push_back(number);
  }
  ProcessOptions options;
  options.address_space_limit = 256LL << 20;
  std::vector<std::string> argv = {RAILGRID_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  options.address_space_limit = -1;  // a sanitizer's shadow memory
#endif
  const RunResult run = run_process(dir, argv, options);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      "Too many cells for one route table: the 3000 trains of \"Chain "
      "Local\" and their 3002 rows or more make more than 90000.\n",
      run.err);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(kTrains + 1, static_cast<int>(dir.list().size()));
  EXPECT_FALSE(dir.exists("1route.html"));
}
}  // namespace
}  // namespace railgrid
