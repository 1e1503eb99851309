/*
 * Tests the schedule check by the exact lines it reports, and holds it to what a page run does
 * with the same text. The table tests build a schedule as a string, pass it through check_schedule
 * and check_lines, and in the larger tables through page_run_ends and page_run_refusal as well, so
 * that check and page run cannot drift apart. Other tests drive ScheduleRules as the reader's
 * sink, number stops with StopLines, and match the unknown codes of two trains. Each test makes
 * its own objects, so none needs another to have run.
 */
#include "check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "check_report.h"
#include "page_run.h"
#include "test_util.h"

namespace railgrid {
namespace {

// One fault each, a row a rule (the line rules, the heading, name-line,
// service-day, column, zone, station and encoding rules; the time order's
// are in check_time_order_test.cc): the whole of
// what the check says; whether a lenient page run ends on the file, which
// the check's problem must say too; and that a page run refuses the file
// with the check's errors, or writes its page where there is none.
TEST(CheckScheduleTest, OneFaultEach) {
  const std::string heading = heading_line("7");
  const std::string name = "  N (PDF 1 page)";
  auto lines = [](const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
  };
  // Forty blanks fill columns 0 to 39. That is past the 20 characters a stop line needs and past
  // the zone in column 37, so the line cannot be caught as a short one; the expected message has
  // to come from the rule on lines of blanks.
  static const std::string kBlanks(40, ' ');
  // Turns each LF of a right schedule into CR, so that no LF is left in the text. The stops
  // themselves stay right, and the one expected error is about the line ends of the whole file,
  // with no message about a heading or a column beside it.
  std::string cr_alone = three_stop_train();
  std::replace(cr_alone.begin(), cr_alone.end(), '\n', '\r');
  std::string with_nul = three_stop_train();
  // Overwrites the first byte of the last stop's code, so the length of the text and the columns
  // of the other fields stay as they were and the NUL is the only fault. The text must contain
  // "WAS": without it find returns npos, which is no index into the string.
  with_nul[with_nul.find("WAS")] = '\0';
  const struct {
    const char* what;
    std::string text;
    std::string expected;
    // True where even a lenient page run cannot go on. It is separate from whether there is an
    // error: an hour of 13 is an error and the strict run refuses the file, yet the lenient run
    // does not end on it, so that row says false. A line of 15 characters says true.
    bool page_run_ends;
  } cases[] = {
      {"empty file", "", "f: error: the file is empty\n", true},
      {"only empty lines", "\n\n\r\n", "f: error: the file is empty\n", true},
      {"only a byte-order mark", "\xEF\xBB\xBF",
       "f: error: the file is empty\n", true},
      {"one stop", lines({heading, name, kFirstStop}),
       "f: error: only one stop line: a schedule needs at least two\n", true},
      {"no stops", lines({heading, name, "* note"}),
       "f: error: no stop lines: a schedule needs at least two\n", true},
      {"short heading", lines({"  Train 7", name, kFirstStop, kLastStop}),
       "f:1: error: heading line of 9 characters: the train number starts in "
       "column 21\n",
       true},
      {"shorter heading",
       "Train 7\n  N\n" + kFirstStop + "\n" + kLastStop + "\n",
       "f:1: error: heading line of 7 characters: the train number starts in "
       "column 21\n",
       true},
      {"no number",
       lines({std::string(21, ' ') + ".", name, kFirstStop, kLastStop}),
       "f:1:22: error: no train number in column 21 of the heading line\n",
       false},
      {"blank number",
       lines({std::string(24, ' '), name, kFirstStop, kLastStop}),
       "f:1:22: error: no train number in column 21 of the heading line\n",
       false},
      {"number no page can be named after",
       schedule_text("4 8", "N", {kFirstStop, kLastStop}),
       "f:1:22: warning: train number \"4 8\" holds a character other than "
       "ASCII letters, digits, \"-\" and \"_\": no page is named after it; "
       "name the page with -o\n",
       false},
      // The stop line's tail, taken for the number, is not looked at.
      {"heading is a stop line",
       lines({kSecondStop, name, kFirstStop, kLastStop}),
       "f:1: error: heading line looks like a stop line: the heading line is "
       "missing (the first line gives the train number in column 21)\n",
       false},
      {"name line is a stop line",
       lines({heading, kSecondStop, kFirstStop, kLastStop}),
       "f:2: error: name line looks like a stop line: the name line is "
       "missing (the line after the heading line gives the train's name)\n",
       false},
      {"name line missing",
       heading + "\n" + kFirstStop + "\n" + kSecondStop + "\n" + kLastStop +
           "\n",
       "f:2: error: name line looks like a stop line: the name line is "
       "missing (the line after the heading line gives the train's name)\n",
       false},
      {"short stop line", three_stop_train(kFirstStop, "  BAL  1  1015A"),
       "f:4: error: stop line of 15 characters: a stop line reaches column "
       "19, at least 20 characters\n",
       true},
      {"line of blanks", three_stop_train(kFirstStop, "   "),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       true},
      {"line of four blanks", three_stop_train(kFirstStop, "    "),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       true},
      {"long line of blanks, with service days",
       three_stop_train(kFirstStop, kBlanks),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       true},
      {"long line of blanks, without service days",
       schedule_text(
           "7", "N",
           {stop_line("ABE", "*", "*", "1", "930A", "ET"), kBlanks, kLastStop}),
       "f:4: error: line of blanks among the stop lines: a stop line holds a "
       "station code and times\n",
       false},
      {"note line among the stops",
       three_stop_train(kFirstStop, "* change here"),
       "f:4: error: note line (\"*\") among the stop lines: notes come only "
       "right after the name line\n",
       true},
      {"short note line among the stops",
       three_stop_train(kFirstStop, "* change"),
       "f:4: error: note line (\"*\") among the stop lines: notes come only "
       "right after the name line\n",
       true},
      {"tab", three_stop_train(kFirstStop, replaced(kSecondStop, 5, "\t")),
       "f:4:6: error: tab in column 5: columns are counted in characters, "
       "use spaces\n",
       false},
      {"tab that moves the columns, no zone",
       three_stop_train(kFirstStop, "  BAL\t 1  1015A  1  1020A"),
       "f:4:6: error: tab in column 5: columns are counted in characters, "
       "use spaces\n",
       true},
      {"tab in column 0",
       three_stop_train(kFirstStop, replaced(kSecondStop, 0, "\t")),
       "f:4:1: error: tab in column 0: columns are counted in characters, "
       "use spaces\n",
       false},
      {"tab that empties a day column",
       three_stop_train(kFirstStop, replaced(kSecondStop, 7, "\t")),
       "f:4:8: error: tab in column 7: columns are counted in characters, "
       "use spaces\n",
       true},
      {"letter in arrival day column",
       three_stop_train(kFirstStop, replaced(kSecondStop, 7, "x")),
       "f:4:8: error: day column 7 holds \"x\": a day number or \"*\" "
       "expected\n",
       true},
      {"blank in departure day column",
       three_stop_train(kFirstStop, replaced(kSecondStop, 16, " ")),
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
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "x", "1020A", "ET")),
       "f:4:17: error: day column 16 holds \"x\": a day number or \"*\" "
       "expected\n",
       true},
      {"24-hour time",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "2145", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"2145\" is not a 12-hour time like 930P "
       "or 1215A\n",
       false},
      {"lower-case letter",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "105a", "ET")),
       "f:4:20: error: departure time \"105a\": the half-day letter must be a "
       "capital A or P\n",
       false},
      {"lower-case letter in an arrival time",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "105a", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"105a\": the half-day letter must be a "
       "capital A or P\n",
       false},
      {"leading zero",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "0210A", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"0210A\": the hour is written without a "
       "leading zero\n",
       false},
      {"leading zero in a departure time",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "0210A", "ET")),
       "f:4:20: error: departure time \"0210A\": the hour is written without "
       "a leading zero\n",
       false},
      {"hour 13",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1375P", "ET")),
       "f:4:20: error: departure time \"1375P\": the hour must be 1 to 12\n",
       false},
      {"hour 13 in an arrival time",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1375P", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"1375P\": the hour must be 1 to 12\n",
       false},
      {"minutes 61",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "161P", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"161P\": the minutes must be 00 to 59\n",
       false},
      {"missing time",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "", "1", "1020A", "ET")),
       "f:4:11: error: no arrival time in column 10: a 12-hour time like "
       "930P or \"*\" expected\n",
       false},
      {"star day with a time",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "*", "1015A", "1", "1020A", "ET")),
       "f:4:8: error: arrival day \"*\" with time \"1015A\": both or neither "
       "must be \"*\"\n",
       false},
      {"star time with a day",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "*", "ET")),
       "f:4:17: error: departure day \"1\" with time \"*\": both or neither "
       "must be \"*\"\n",
       false},
      {"zone one column off",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020A", " ET")),
       "f:4:38: error: time zone \" ET\" begins with a blank: the zone starts "
       "in column 37\n",
       false},
      {"another zone one column off",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020A", " PT")),
       "f:4:38: error: time zone \" PT\" begins with a blank: the zone starts "
       "in column 37\n",
       false},
      {"unknown service day",
       three_stop_train(
           stop_line("ABE", "*", "*", "1", "930A", "ET", "MoWeFx")),
       "f:3:46: error: service days \"MoWeFx\": \"Fx\" is not one of the day "
       "abbreviations Su Mo Tu We Th Fr Sa\n",
       false},
      {"service days of odd length",
       three_stop_train(stop_line("ABE", "*", "*", "1", "930A", "ET", "MoW")),
       "f:3:44: error: service days \"MoW\": \"W\" is not one of the day "
       "abbreviations Su Mo Tu We Th Fr Sa\n",
       false},
      {"service days written as a word",
       three_stop_train(
           stop_line("ABE", "*", "*", "1", "930A", "ET", "Weekdays")),
       "f:3:44: error: service days \"Weekdays\": \"ek\" is not one of the "
       "day abbreviations Su Mo Tu We Th Fr Sa\n",
       false},
      {"unknown station",
       three_stop_train(kFirstStop, replaced(kSecondStop, 2, "QQQ")),
       "f:4:3: warning: station code \"QQQ\" is not in the station "
       "directory\n",
       false},
      {"station in lower case",
       three_stop_train(kFirstStop, replaced(kSecondStop, 2, "bAl")),
       "f:4:3: warning: station code \"bAl\" is not in the station "
       "directory; did you mean BAL?\n",
       false},
      {"station all in lower case",
       three_stop_train(kFirstStop,
                        stop_line("chi", "1", "1015A", "1", "1020A", "ET")),
       "f:4:3: warning: station code \"chi\" is not in the station "
       "directory; did you mean CHI?\n",
       false},
      // Not a byte outside ASCII among the columns read: text after the
      // zone all the same.
      {"byte outside ASCII after column 39",
       three_stop_train(kFirstStop, kSecondStop + "  \xC3\xA9"),
       "f:4:42: error: text after the time zone, \"\xC3\xA9\": service days "
       "are read from the first stop line only\n",
       false},
      {"byte outside ASCII before column 40",
       three_stop_train(kFirstStop, replaced(kSecondStop, 30, "\xC3\xA9")),
       "f:4:31: warning: byte 0xC3 in column 30 is not ASCII: columns count "
       "bytes, not characters\n",
       false},
      {"byte outside ASCII before the zone",
       three_stop_train(kFirstStop, kSecondStop.substr(0, 27) + "\xC3\xA9" +
                                        kSecondStop.substr(29)),
       "f:4:28: warning: byte 0xC3 in column 27 is not ASCII: columns count "
       "bytes, not characters\n",
       false},
      {"byte outside ASCII in the heading",
       lines({"Zug Nr. \xC3\xBC" + std::string(12, ' ') + "7.", name,
              kFirstStop, kLastStop}),
       "f:1:9: warning: byte 0xC3 in column 8 is not ASCII: columns count "
       "bytes, not characters\n"
       "f:1:22: error: train number \" 7\" begins with a blank: the number "
       "starts in column 21\n",
       false},
      {"unknown zone text",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020A", "XT")),
       "f:4:38: warning: time zone \"XT\" is not one of the known ones (NT AT "
       "ET CT MT PT AKT HT MSK EET CET WET GMT, or a clock's own: NST NDT AST "
       "ADT EST EDT CST CDT MST MDT PST PDT HST): its times are compared only "
       "with those of stops in the same zone text\n",
       false},
      // The heading line.
      {"a letter or digit in column 20",
       std::string(18, ' ') + "NO148. x\n  N\n" + kFirstStop + "\n" +
           kLastStop + "\n",
       "f:1:21: error: column 20 holds \"1\", next to the train number "
       "\"48\": the number starts in column 21, so the train number reads "
       "\"48\"\n",
       false},
      {"a blank in column 21", three_stop_train().replace(20, 2, "  7"),
       "f:1:22: error: train number \" 7\" begins with a blank: the number "
       "starts in column 21\n",
       false},
      {"no \".\" after the number",
       std::string(21, ' ') + "48 Daily\n  N\n" + kFirstStop + "\n" +
           kLastStop + "\n",
       "f:1:22: error: no \".\" after the train number in column 21: the "
       "number is read up to the first \".\", so the train number reads \"48 "
       "Daily\"\n",
       false},
      {"a name line for a heading",
       "  Harbor Shuttle (PDF, 1 page)\n" + kFirstStop + "\n" + kSecondStop +
           "\n" + kLastStop + "\n",
       "f:1: error: heading line holds \"(PDF\", as a name line does: the "
       "heading line is missing (the first line gives the train number in "
       "column 21)\n",
       false},
      // The name line.
      {"a note line for a name",
       heading_line("7") + "\n* Reserved.\n" + kFirstStop + "\n" + kLastStop +
           "\n",
       "f:2: error: name line is a note line (\"*\"): the name line is "
       "missing (the line after the heading line gives the train's name)\n",
       false},
      // Service days.
      {"service days with blanks",
       three_stop_train(
           stop_line("ABE", "*", "*", "1", "930A", "ET", "Su Mo We Fr")),
       "f:3:42: error: service days \"Su Mo We Fr\" hold blanks: only the "
       "last word, \"Fr\", is read; write the days as one word, like "
       "SuMoWeFr\n",
       false},
      {"service days on a later line",
       three_stop_train(kFirstStop, stop_line("BAL", "1", "1015A", "1", "1020A",
                                              "ET", "MoWeFr")),
       "f:4:42: error: text after the time zone, \"MoWeFr\": service days are "
       "read from the first stop line only\n",
       false},
      // Columns that are not read.
      {"a zone in column 36",
       three_stop_train(kFirstStop, kSecondStop.substr(0, 36) + "ET"),
       "f:4:37: error: column 36 holds \"E\", which is not read: only blanks "
       "go between the departure time and the time zone in column 37\n"
       "f:4:38: warning: time zone \"T\" is not one of the known ones (NT AT "
       "ET CT MT PT AKT HT MSK EET CET WET GMT, or a clock's own: NST NDT AST "
       "ADT EST EDT CST CDT MST MDT PST PDT HST): its times are compared only "
       "with those of stops in the same zone text\n",
       false},
      // Text where the zone is due on a line that ends before its zone
      // column may be the zone misplaced.
      {"a zone before its column on a line without one",
       three_stop_train(kFirstStop, replaced(stop_line("BAL", "1", "1015A", "1",
                                                       "1020A", ""),
                                             25, "ET")),
       "f:4:26: error: column 25 holds \"E\", which is not read: only blanks "
       "go between the departure time and the time zone in column 37\n",
       false},
      {"a control byte between the departure time and the zone",
       three_stop_train(kFirstStop, replaced(kSecondStop, 27, "\r")),
       "f:4:28: error: column 27 holds \"\\x0D\", which is not read: only "
       "blanks go between the departure time and the time zone in column 37\n",
       false},
      {"text before the code",
       three_stop_train(kFirstStop, replaced(kSecondStop, 0, "x")),
       "f:4:1: error: column 0 holds \"x\", which is not read: only blanks go "
       "before the station code in column 2\n",
       false},
      {"a digit before the arrival time",
       three_stop_train(kFirstStop, replaced(kSecondStop, 9, "1")),
       "f:4:10: error: column 9 holds \"1\", which is not read: only blanks "
       "go between the arrival day and the arrival time in column 10\n",
       false},
      {"text after the arrival time",
       three_stop_train(kFirstStop, replaced(stop_line("BAL", "1", "958A", "1",
                                                       "1020A", "ET"),
                                             15, "x")),
       "f:4:16: error: column 15 holds \"x\", which is not read: only blanks "
       "go between the arrival time and the departure day in column 16\n",
       false},
      {"a control character is shown escaped",
       three_stop_train(kFirstStop, replaced(kSecondStop, 7, "\x01")),
       "f:4:8: error: day column 7 holds \"\\x01\": a day number or \"*\" "
       "expected\n",
       true},
      {"a station on two stop lines in a row",
       three_stop_train(kFirstStop, kSecondStop,
                        stop_line("BAL", "1", "1130A", "*", "*", "ET")),
       "f:5:3: error: station \"BAL\" on two stop lines in a row (lines 4 "
       "and 5): the page would list it twice; one line holds a stop's arrival "
       "and departure\n",
       false},
      {"a zone in small letters",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020A", "et")),
       "f:4:38: error: time zone \"et\" holds small letters: zone texts are "
       "written in capitals; did you mean ET?\n",
       false},
      {"a zone in small letters that no zone has",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020A", "Xt")),
       "f:4:38: error: time zone \"Xt\" holds small letters: zone texts are "
       "written in capitals\n",
       false},
      // Fields one column off: one error for the line.
      {"every field one column right",
       three_stop_train(kFirstStop, " " + kSecondStop),
       "f:4: error: every field of the line stands one column to the right "
       "of its place (the station code in column 3, not 2): take one blank "
       "from the start of the line\n",
       true},
      {"every field one column left",
       three_stop_train(kFirstStop, kSecondStop.substr(1)),
       "f:4: error: every field of the line stands one column to the left of "
       "its place (the station code in column 1, not 2): put one blank at the "
       "start of the line\n",
       true},
      {"the first stop line one column right, with its days",
       three_stop_train(" " + kFirstStop),
       "f:3: error: every field of the line stands one column to the right "
       "of its place (the station code in column 3, not 2): take one blank "
       "from the start of the line\n",
       true},
      {"a control byte on a line of its own", three_stop_train() + "\x1A",
       "f:6:1: error: control byte 0x1A in column 0, on a line of 1 "
       "character: a stop line holds a station code and times\n",
       true},
      // The lines before the stop lines out of their places: one error.
      {"an empty line after the heading line",
       heading + "\n\n" + name + "\n* note\n" + kFirstStop + "\n" +
           kSecondStop + "\n" + kLastStop + "\n",
       "f:2: error: empty line after the heading line: the name line comes "
       "right after it\n",
       true},
      {"a note before the heading line",
       "* Reservations required.\n" + three_stop_train(),
       "f:1: error: note line (\"*\") before the heading line: notes come "
       "only right after the name line\n",
       true},
      {"an empty line before the first stop line",
       heading + "\n" + name + "\n* note\n\n" + kFirstStop + "\n" +
           kSecondStop + "\n" + kLastStop + "\n",
       "f:4: error: empty line before the first stop line: it ends the notes "
       "and begins the stop lines, so the service days \"MoWeFr\" on line 5 "
       "are not read\n",
       false},
      {"an empty line before a first stop line without days",
       heading + "\n" + name + "\n\n" +
           stop_line("ABE", "*", "*", "1", "930A", "ET") + "\n" + kLastStop +
           "\n",
       "f:3: error: empty line before the first stop line: it ends the notes "
       "and begins the stop lines; take it out\n",
       false},
      // Encodings: one error for the whole file, and nothing else.
      {"a UTF-16 byte-order mark", std::string("\xFF\xFE\x37\0\n\0", 6),
       "f: error: the file is UTF-16: save it as UTF-8\n", true},
      {"a big-endian one", std::string("\xFE\xFF\0\x37\0\n", 6),
       "f: error: the file is UTF-16: save it as UTF-8\n", true},
      {"a NUL byte", with_nul,
       "f: error: the file holds NUL bytes, as UTF-16 text does: save it as "
       "UTF-8 text\n",
       false},
      {"lines ending in CR alone", cr_alone,
       "f: error: lines end in CR alone: save the file with LF or CR LF line "
       "ends\n",
       true},
      // Names that are not UTF-8, for a page that declares UTF-8.
      {"a train's name not UTF-8",
       schedule_text("7", "Caf\xE9", {kFirstStop, kLastStop}),
       "f:2:6: warning: the train's name is not valid UTF-8 (byte 0xE9 in "
       "column 5): a page of --format modern, which declares UTF-8, would be "
       "refused\n",
       false},
      {"service days in small letters",
       three_stop_train(
           stop_line("ABE", "*", "*", "1", "930A", "ET", "mowefr")),
       "f:3:42: error: service days \"mowefr\": \"mo\" is not one of the day "
       "abbreviations Su Mo Tu We Th Fr Sa\n",
       false},
  };
  for (const auto& c : cases) {
    // Compares the complete text, which also fixes the order of the lines in the rows that expect
    // two. The zone in column 36 gives first the error at 4:37 for the "E" and then the warning at
    // 4:38 for the "T" that is left in the zone's place.
    EXPECT_EQ(c.expected, check_lines(c.text)) << c.what;
    EXPECT_EQ(c.page_run_ends, page_run_ends(c.text)) << c.what;
    // A file that is not text in lines is not read at all.
    const CheckedSchedule checked = check_schedule(c.text, built_in_stations());
    // ends_run is the check's own forecast of the lenient run, and it is made only for a file
    // whose lines were read. For a text left unread the second operand is false, so ends_run must
    // be false even in a row where page_run_ends is true; for the other rows the two must be
    // equal.
    EXPECT_EQ(c.page_run_ends && !checked.unread, checked.ends_run) << c.what;
    // The refusal has to repeat the check's errors and leave out its warnings. The row with a byte
    // outside ASCII in the heading expects a warning at 1:9 and an error at 1:22, and only the
    // second may appear in the refusal. A row with nothing but warnings, such as an unknown
    // station, must give an empty refusal, since its page is written.
    EXPECT_EQ(error_lines(c.expected), page_run_refusal(c.text)) << c.what;
  }
}

TEST(CheckScheduleTest, EveryFaultOfAFileInLineOrder) {
  const std::string text =
      heading_line("7A") + "\n  N (PDF)\n" +
      stop_line("ABE", "*", "*", "1", "930a", "ET", "MoXx") + "\n" +
      "  QQQ  1  2145  1  0210A             ET\n" + "* note\n" +
      stop_line("WAS", "2", "1130A", "*", "*", " ET") + "\n";
  EXPECT_EQ(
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
      check_lines(text));
}

// A file of many faults shows the first kProblemsShown of them, in line
// order, and one line says how many more there are; the file's status
// counts them all.
TEST(CheckScheduleTest, ProblemsBeyondTheShownOnesAreCounted) {
  static const struct {
    size_t bad_lines;  // each with one error
    // What is left after the first 1000 problems, so the rows also fix the value of
    // kProblemsShown: 1000 bad lines leave 0, 1001 leave 1 and 5000 leave 4000. The rows on both
    // sides of the limit catch a count that is off by one.
    size_t not_shown;
  } cases[] = {{999, 0}, {1000, 0}, {1001, 1}, {5000, 4000}};
  for (const auto& c : cases) {
    std::vector<std::string> lines = {kFirstStop};
    for (size_t i = 0; i < c.bad_lines; ++i) {
      // NYP and BAL take turns because a station on two stop lines in a row is an error of its
      // own, which would give a line a second problem and upset the counts. The departure times
      // are all 1020A, so no stop leaves earlier than the one before, and the unreadable arrival
      // 2145 stays the one fault of each line.
      lines.push_back(
          stop_line(i % 2 ? "BAL" : "NYP", "1", "2145", "1", "1020A", "ET"));
    }
    lines.push_back(kLastStop);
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
    EXPECT_TRUE(report.error());
    // The note has three forms: none at all when nothing is left out, "1 more problem" in the
    // singular for 1001 bad lines, and the plural beyond that. It carries the file name but no
    // line number, as it belongs to no line.
    const std::string note =
        c.not_shown == 0
            ? ""
            : "f: note: " + std::to_string(c.not_shown) +
                  (c.not_shown == 1 ? " more problem not shown\n"
                                    : " more problems not shown\n");
    // Testing the end of the text covers both cases at once: with a note, the note follows the
    // last problem shown; with an empty note, the last problem's line is itself the end, so a
    // stray "0 more problems" would fail here.
    EXPECT_TRUE(report.lines.ends_with(
        "error: arrival time \"2145\" is not a 12-hour time like 930P or "
        "1215A\n" +
        note))
        << c.bad_lines;
  }
}

TEST(CheckScheduleTest, StopLinesAreNumbered) {
  std::string text = "\n";
  text += heading_line("7");
  text += "\n  N\n" + kFirstStop + "\n\n" + kLastStop + "\n";
  const CheckedSchedule checked = check_schedule(text, built_in_stations());
  // StopLines keeps a reference to the checked schedule and the last stop it was asked for, so the
  // schedule must outlive it, and the order of the questions decides which way it counts.
  StopLines lines(checked);
  EXPECT_EQ((std::vector<size_t>{4, 6}),
            (std::vector<size_t>{lines.of(0), lines.of(1)}));
  EXPECT_EQ(4u, lines.of(0));  // and back
  EXPECT_EQ(2u, checked.train.stop_count());
}

// A page run and the check read the same lines the same way, byte-order
// mark included.
TEST(CheckScheduleTest, ByteOrderMarkIsSkipped) {
  // The mark is three bytes long. If they counted as columns, the number would move from column 21
  // to column 24. That is what happens with a doubled mark: one is skipped, the other stays in the
  // heading line, and column 21 then reads three blanks before the "7".
  const std::string text = "\xEF\xBB\xBF" + three_stop_train();
  TrainSchedule train;
  // A page run's parser and the check are asked separately, as each could skip the mark or not by
  // itself; reading "7" in both shows that column 21 is counted from behind the mark.
  ASSERT_TRUE(parse_schedule(text, "f", built_in_stations(), &train).ok());
  EXPECT_EQ("7", train.number);
  EXPECT_EQ("7", check_schedule(text, built_in_stations()).train.number);
  // Only at the very start: a second one is part of the heading line.
  EXPECT_EQ(
      "f:1:1: warning: byte 0xEF in column 0 is not ASCII: columns count "
      "bytes, not characters\n"
      "f:1:22: error: train number \"   7\" begins with a blank: the number "
      "starts in column 21\n",
      check_lines("\xEF\xBB\xBF" + text));
}

// A file that is not text of lines gets its one error and no other line.
TEST(CheckRulesTest, EncodingsGetOneErrorForTheWholeFile) {
  // Builds the little-endian form: the mark FF FE, then each ASCII byte followed by a NUL byte.
  // That is enough for the text used here, whose characters all fit in one byte; other characters
  // would need a real conversion.
  std::string utf16 = "\xFF\xFE";
  for (const char c : three_stop_train()) {
    utf16 += c;
    utf16 += '\0';
  }
  std::string cr_alone = three_stop_train() + three_stop_train();
  std::replace(cr_alone.begin(), cr_alone.end(), '\n', '\r');
  // Three ways of not being text in lines: UTF-16 known by its mark, the same bytes without the
  // mark, where only the NUL bytes tell, and text without a single LF. Dropping exactly two bytes
  // matters, as the mark is two bytes long and the pairs behind it must stay whole.
  for (const std::string& text : {utf16, utf16.substr(2), cr_alone}) {
    const CheckedSchedule checked = check_schedule(text, built_in_stations());
    ASSERT_EQ(1u, checked.problems.size());
    EXPECT_EQ(0u, checked.problems[0].line);
    EXPECT_EQ(1u, checked.errors);
    EXPECT_TRUE(checked.unread);
    // An unread file has no stops worth comparing, and check_pair requires pairs() of both trains,
    // so this flag is what keeps such a file out of a pairing.
    EXPECT_FALSE(checked.pairs());
    // The report must not copy the file's bytes into its message: a NUL byte in it would make the
    // output itself something other than plain text.
    EXPECT_EQ(std::string::npos, check_lines(text).find('\0'));
  }
}

// Schedules that are right: no error, only the warnings they deserve, and
// a page run writes their page.
TEST(CheckRulesTest, RightSchedulesHaveNoError) {
  // A step back on the clock is a warning at night, when the clocks may have been set back. With
  // CT throughout, leaving at 155A and arriving at 115A is 40 minutes back, less than the hour
  // that would explain it. Written as CDT and then CST, the same times need no warning: 155A CDT
  // is 1255A CST, so the arrival comes 20 minutes later. In the European row 258A to 201A is 57
  // minutes back and likewise only a warning.
  const struct {
    const char* what;
    // Times are compared across zones, not as written. From 1000A PT to 1045A MT is 15 minutes
    // back, as 1000A PT is 1100A MT; with PDT and MST, which share a clock, it is 45 minutes
    // forward, so the row expects a warning and no error. West over midnight the day number may
    // fall: 1205A ET on day 2 is 1105P CT on day 1, and the arrival at 1150P is 45 minutes after
    // it.
    std::string text;
    // Empty where the schedule deserves no remark, else its warnings in full. Equal times are not
    // a step back: CST and MDT share a clock, so 100A in one and 100A in the other pass without a
    // word. Different unknown zones are not compared at all: 1000A XT before 930A YT brings the
    // two warnings about the zone texts and none about the order of the times.
    std::string expected;
  } cases[] = {
      {"a train with service days", three_stop_train(), ""},
      {"without service days, with carried zones and a CR LF line end",
       schedule_text("1234", "N",
                     {stop_line("ABE", "*", "*", "1", "930P", "ET"),
                      stop_line("BAL", "2", "1015A", "2", "1020A", "") + "\r",
                      stop_line("WAS", "2", "1130A", "*", "*", "CT")}),
       ""},
      {"a train number of letters, digits, \"-\" and \"_\"",
       schedule_text("P301-2_b", "N", {kFirstStop, kLastStop}), ""},
      {"a number of five digits",
       schedule_text("12345", "N", {kFirstStop, kLastStop}), ""},
      // The night the clocks go back in Europe, written as the exports
      // write it: CEST, then CET, both as CET.
      {"a European night",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "230A", "CET", "MoWeFr"),
                      stop_line("BAL", "1", "256A", "1", "258A", "CET"),
                      stop_line("WAS", "1", "201A", "*", "*", "CET")}),
       "f:5:11: warning: arrival time \"201A\" is earlier than \"258A\" "
       "before it (line 4): right if the clocks went back an hour between "
       "them\n"},
      {"across Europe's zones",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "800A", "WET", "MoWeFr"),
                      stop_line("BAL", "1", "1000A", "1", "1005A", "CET"),
                      stop_line("WAS", "1", "1200P", "1", "1205P", "EET"),
                      stop_line("WTI", "1", "130P", "1", "131P", "MSK"),
                      stop_line("NYP", "1", "1100A", "*", "*", "GMT")}),
       ""},
      // Summer into a region that keeps standard time all year, written
      // with the generic texts: the same clock, read as a step back.
      {"PT into Arizona in summer",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "1000A", "PT", "MoWeFr"),
                      stop_line("BAL", "1", "1045A", "*", "*", "MT")}),
       "f:4:11: warning: arrival time \"1045A\" MT is earlier than \"1000A\" "
       "PT before it (line 3): right in summer if the stop is where MT keeps "
       "standard time all year (Arizona); to say so, write the zones as PDT, "
       "then MST\n"},
      {"Alberta into Saskatchewan in summer",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "1000A", "MT", "MoWeFr"),
                      stop_line("BAL", "1", "1030A", "*", "*", "CT")}),
       "f:4:11: warning: arrival time \"1030A\" CT is earlier than \"1000A\" "
       "MT before it (line 3): right in summer if the stop is where CT keeps "
       "standard time all year (Saskatchewan); to say so, write the zones as "
       "MDT, then CST\n"},
      {"west into PT",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "1000A", "MT", "MoWeFr"),
                      stop_line("BAL", "1", "1045A", "*", "*", "PT")}),
       ""},
      {"a distance between the departure time and the zone",
       schedule_text("7", "N",
                     {kFirstStop, replaced(kSecondStop, 27, "12.5"),
                      replaced(stop_line("WAS", "1", "1130A", "*", "*", "ET"),
                               22, "40")}),
       ""},
      {"a departure before its arrival at night, one generic zone",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "100A", "CT", "MoWeFr"),
                      stop_line("BAL", "1", "150A", "1", "125A", "CT"),
                      stop_line("WAS", "1", "200A", "*", "*", "CT")}),
       "f:4:20: warning: departure time \"125A\" is earlier than the arrival "
       "\"150A\" on its line: right if the clocks went back an hour between "
       "them; to say so, write the zones as CDT, then CST\n"},
      {"a zone text the time-zone database writes",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "100A", "-03", "MoWeFr"),
                      stop_line("BAL", "1", "150A", "*", "*", "-03")}),
       "f:3:38: warning: time zone \"-03\" is not one of the known ones (NT AT "
       "ET CT MT PT AKT HT MSK EET CET WET GMT, or a clock's own: NST NDT AST "
       "ADT EST EDT CST CDT MST MDT PST PDT HST): its times are compared only "
       "with those of stops in the same zone text\n"},
      {"a byte-order mark, empty lines before the heading, a note line",
       "\xEF\xBB\xBF\n\n" + heading_line("7") + "\n  N\n* note\n" + kFirstStop +
           "\n" + kLastStop + "\n",
       ""},
      {"a byte-order mark before the heading line",
       "\xEF\xBB\xBF" + three_stop_train(), ""},
      {"every piece of the service days, day numbers up to 9",
       schedule_text(
           "7", "N",
           {stop_line("ABE", "*", "*", "1", "930A", "ET", "SuMoTuWeThFrSa"),
            stop_line("BAL", "2", "900A", "3", "800A", "ET"),
            stop_line("WAS", "4", "700A", "5", "600A", "ET"),
            stop_line("BAL", "6", "500A", "7", "400A", "ET"),
            stop_line("WAS", "8", "300A", "8", "1130P", "ET"),
            stop_line("XXX", "9", "1130A", "*", "*", "ET")}),
       ""},
      {"west across a zone line after midnight: the day goes back",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "1130P", "ET", "MoWeFr"),
                      stop_line("BAL", "2", "1200A", "2", "1205A", "ET"),
                      stop_line("WAS", "1", "1150P", "*", "*", "CT")}),
       ""},
      {"the night the clocks go back",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "100A", "CT", "MoWeFr"),
                      stop_line("BAL", "1", "150A", "1", "155A", "CT"),
                      stop_line("WAS", "1", "115A", "*", "*", "CT")}),
       "f:5:11: warning: arrival time \"115A\" is earlier than \"155A\" "
       "before it (line 4): right if the clocks went back an hour between "
       "them; to say so, write the zones as CDT, then CST\n"},
      {"from CDT into CST",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "100A", "CDT", "MoWeFr"),
                      stop_line("BAL", "1", "150A", "1", "155A", "CDT"),
                      stop_line("WAS", "1", "115A", "*", "*", "CST")}),
       ""},
      {"across ET, CT and MT",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "800A", "ET", "MoWeFr"),
                      stop_line("BAL", "1", "830A", "1", "835A", "CT"),
                      stop_line("WAS", "1", "845A", "*", "*", "MT")}),
       ""},
      {"exact texts of every zone, in order west",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "100A", "NDT", "MoWeFr"),
                      stop_line("BAL", "1", "100A", "1", "100A", "ADT"),
                      stop_line("WAS", "1", "100A", "1", "100A", "NT"),
                      stop_line("NYP", "1", "100A", "1", "100A", "AST"),
                      stop_line("CHI", "1", "100A", "1", "100A", "EDT"),
                      stop_line("SOB", "1", "100A", "1", "100A", "EST"),
                      stop_line("EKH", "1", "100A", "1", "100A", "CDT"),
                      stop_line("WTI", "1", "100A", "1", "100A", "CST"),
                      stop_line("BYN", "1", "100A", "1", "100A", "MDT"),
                      stop_line("TOL", "1", "100A", "1", "100A", "MST"),
                      stop_line("SKY", "1", "100A", "1", "100A", "PDT"),
                      stop_line("ELY", "1", "100A", "1", "100A", "PST"),
                      stop_line("CLE", "1", "100A", "1", "100A", "AKT"),
                      stop_line("ERI", "1", "100A", "*", "*", "HST")}),
       ""},
      {"a heading line of NO.48.",
       std::string(18, ' ') + "NO.48. Daily\n  N\n" + kFirstStop + "\n" +
           kLastStop + "\n",
       ""},
      // A stop with no zone text names no zone (not the one zone without
      // an exact standard clock): its times count against no other zone's.
      {"a first stop with no zone text, then an ET stop",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "930P", ""),
                      stop_line("BAL", "2", "1201A", "2", "1205A", "ET"),
                      stop_line("WAS", "2", "1130A", "*", "*", "ET")}),
       ""},
      {"unknown zone texts are compared only within one text",
       schedule_text("7", "N",
                     {stop_line("ABE", "*", "*", "1", "1000A", "XT"),
                      stop_line("BAL", "1", "930A", "*", "*", "YT")}),
       "f:3:38: warning: time zone \"XT\" is not one of the known ones (NT AT "
       "ET CT MT PT AKT HT MSK EET CET WET GMT, or a clock's own: NST NDT AST "
       "ADT EST EDT CST CDT MST MDT PST PDT HST): its times are compared only "
       "with those of stops in the same zone text\n"
       "f:4:38: warning: time zone \"YT\" is not one of the known ones (NT AT "
       "ET CT MT PT AKT HT MSK EET CET WET GMT, or a clock's own: NST NDT AST "
       "ADT EST EDT CST CDT MST MDT PST PDT HST): its times are compared only "
       "with those of stops in the same zone text\n"},
      {"blanks and tabs at the ends of lines",
       schedule_text(
           "7", "N",
           {stop_line("ABE", "*", "*", "1", "930A", "ET", "MoWeFr") + " \t ",
            stop_line("BAL", "1", "1015A", "1", "1020A", "ET", " ") + "\t",
            kLastStop}),
       ""},
  };
  for (const auto& c : cases) {
    const CheckedSchedule checked = check_schedule(c.text, built_in_stations());
    // Counts errors alone, so rows with warnings pass here too; any_error() is asked beside it
    // because the count and the flag must tell the same.
    EXPECT_EQ(0u, checked.errors) << c.what;
    EXPECT_FALSE(checked.any_error()) << c.what;
    EXPECT_EQ(c.expected, check_lines(c.text)) << c.what;
    EXPECT_FALSE(page_run_ends(c.text)) << c.what;
    // An empty refusal means that the strict page run took the file. Rows whose expected text
    // holds warnings go through this as well, which shows that no warning among them keeps a page
    // from being written.
    EXPECT_EQ("", page_run_refusal(c.text)) << c.what;
  }
}

// The stop-kind mark in column 24: a mark by itself after the departure
// time (after a blank, or right after a time of five bytes) is read, with
// a distance beside it; a letter by itself there that is no mark is an
// error that names the marks; a mark the stop's times leave no room for is
// an error; text that is no letter standing alone is read as it always
// was (a distance, or part of the time).
TEST(CheckRulesTest, StopKindMarks) {
  // The first stop of the train has no arrival and the last no departure. The two rows about marks
  // that a stop's times rule out depend on this: "D" is put on the first line and "U" on the last.
  const std::string first = kFirstStop;
  const std::string last = kLastStop;
  // A stop whose departure time is of four bytes, a blank after it.
  const std::string four_byte =
      stop_line("BAL", "1", "950A", "1", "958A", "ET");
  // The common part of the messages for a single letter that is no mark. The row for a small "r"
  // adds an offer of the capital after it, while "x" gets none, as no mark is spelled "X".
  static const std::string kMarks =
      "which is no stop-kind mark: the mark after the departure time is D "
      "(sets down only), U (picks up only), R (stops on request), or a "
      "blank for an ordinary stop";
  const struct {
    const char* what;
    std::string line;
    // What the train must hold for the marked stop. A letter that is no mark leaves the stop
    // ordinary, but a real mark that does not fit the stop's times is kept as read, with the error
    // beside it: the "D" on a first stop still gives kSetsDownOnly.
    format::StopKind kind;
    std::string expected;
  } cases[] = {
      {"after a five-byte time", replaced(kSecondStop, 24, "D"),
       format::StopKind::kSetsDownOnly, ""},
      {"after a blank", replaced(four_byte, 24, "U"),
       format::StopKind::kPicksUpOnly, ""},
      {"with a distance after it",
       replaced(replaced(kSecondStop, 24, "R"), 26, "12.5"),
       format::StopKind::kOnRequest, ""},
      {"on a line that ends before its zone",
       replaced(stop_line("BAL", "1", "1015A", "1", "1020A", ""), 24, "R"),
       format::StopKind::kOnRequest, ""},
      {"a letter that is no mark", replaced(kSecondStop, 24, "X"),
       format::StopKind::kOrdinary,
       "f:4:20: error: departure time \"1020AX\" is not a 12-hour time like "
       "930P or 1215A\n"},
      {"a letter by itself that is no mark", replaced(four_byte, 24, "x"),
       format::StopKind::kOrdinary,
       "f:4:25: error: column 24 holds \"x\", " + kMarks + "\n"},
      {"a mark in small letters", replaced(four_byte, 24, "r"),
       format::StopKind::kOrdinary,
       "f:4:25: error: column 24 holds \"r\", " + kMarks +
           "; did you mean R?\n"},
      {"a word is no mark", replaced(four_byte, 24, "Dist"),
       format::StopKind::kOrdinary, ""},
      {"a distance in column 24", replaced(four_byte, 24, "5"),
       format::StopKind::kOrdinary, ""},
      {"a distance in columns 26-30", replaced(kSecondStop, 26, "123.4"),
       format::StopKind::kOrdinary, ""},
      {"sets down only without an arrival", "", format::StopKind::kSetsDownOnly,
       "f:3:25: error: stop-kind mark \"D\" (sets down only) on a stop "
       "without an arrival: no one gets off a train that does not arrive\n"},
      {"picks up only without a departure", "", format::StopKind::kPicksUpOnly,
       "f:5:25: error: stop-kind mark \"U\" (picks up only) on a stop without "
       "a departure: no one gets on a train that does not leave\n"},
  };
  for (const auto& c : cases) {
    std::string text;
    size_t stop = 1;
    // An empty line means that the mark goes on an end of the train, and the kind says which: sets
    // down only on the first stop, anything else on the last, always as "U". A new row with an
    // empty line and another kind would therefore test the "U" line again.
    if (c.line.empty() && c.kind == format::StopKind::kSetsDownOnly) {
      text = schedule_text("7", "N",
                           {replaced(first, 24, "D"), kSecondStop, last});
      stop = 0;
    } else if (c.line.empty()) {
      text = schedule_text("7", "N",
                           {first, kSecondStop, replaced(last, 24, "U")});
      stop = 2;
    } else {
      text = schedule_text("7", "N", {first, c.line, last});
    }
    EXPECT_EQ(c.expected, check_lines(text)) << c.what << "\n" << text;
    const CheckedSchedule checked = check_schedule(text, built_in_stations());
    // Has to be fatal, as kind(stop) is asked for stops up to 2 next. It also shows that a line
    // with a bad mark is still counted as a stop.
    ASSERT_EQ(3u, checked.train.stop_count()) << c.what;
    EXPECT_EQ(c.kind, checked.train.kind(stop)) << c.what;
    // The departure time is read up to its mark.
    int minutes = 0;
    // With a mark right behind the time, "1020AD" has to be split into 1020A and "D"; if the mark
    // stayed in the time, read_twelve_hour would fail. Ordinary rows are left out because there
    // the letter may rightly stay in the time, as in "1020AX", and only the middle stop is asked
    // because the last has no departure time.
    if (c.kind != format::StopKind::kOrdinary && stop == 1) {
      EXPECT_TRUE(
          format::read_twelve_hour(checked.train.depart_time(1), minutes))
          << c.what << ": " << checked.train.depart_time(1);
    }
  }
}

// The rules as a sink of the reader, as a page run forwards its events to
// them: the problems of check_schedule; without warnings, only errors, all
// of them counted.
TEST(CheckRulesTest, RulesAsASink) {
  std::vector<std::string> lines = {kFirstStop};
  // Each round adds one warning, for the unknown QQQ, and one error, for the time 2145, so the
  // text holds 1500 of each. The two codes take turns, which keeps a station from standing on two
  // lines in a row, and the equal departure times keep the time order quiet.
  for (int i = 0; i < 1500; ++i) {
    lines.push_back(stop_line("QQQ", "1", "1020A", "1", "1020A", "ET"));
    lines.push_back(stop_line("BAL", "1", "2145", "1", "1020A", "ET"));
  }
  lines.push_back(stop_line("WAS", "1", "1025A", "*", "*", "ET"));
  const std::string text = schedule_text("7", "N", lines);
  for (const bool keep_warnings : {true, false}) {
    CheckedSchedule checked;
    // The rules write their findings into `checked`, which is declared before them and so outlives
    // them. The options are, in order, whether warnings are kept and whether names must be UTF-8,
    // as in the later tests.
    const std::unique_ptr<ScheduleRules> rules = ScheduleRules::make(
        checked, built_in_stations(), {keep_warnings, false});
    TrainSchedule train;
    // The reader calls the rules for each event while it fills its own `train`; the problems go to
    // `checked`, a separate object.
    read_schedule_text(FileText::copy_of(text), built_in_stations(), *rules,
                       &train);
    // Tells the rules that the reading is over. It belongs after the reader's last event and
    // before the counts are looked at.
    rules->finish();
    // All 1500 errors count whether or not they are among the problems kept, and dropping the
    // warnings must not change the number.
    EXPECT_EQ(1500u, checked.errors) << keep_warnings;
    EXPECT_TRUE(checked.any_error());
    EXPECT_EQ(kProblemsShown, checked.problems.size()) << keep_warnings;
    // With warnings there are 3000 problems, so 1000 are kept and 2000 are not. Without them there
    // are 1500, so 500 are not: dropped warnings take no place among the kept ones and are not
    // counted as left out.
    EXPECT_EQ(keep_warnings ? 2000u : 500u, checked.problems_not_shown)
        << keep_warnings;
    const size_t warnings = static_cast<size_t>(
        std::count_if(checked.problems.begin(), checked.problems.end(),
                      [](const Problem& p) { return !p.error; }));
    // Warning and error alternate from the first added line on, so the first 1000 problems hold
    // 500 of each.
    EXPECT_EQ(keep_warnings ? 500u : 0u, warnings) << keep_warnings;
    if (keep_warnings) {
      const CheckedSchedule direct = check_schedule(text, built_in_stations());
      // Fatal, because the loop below uses one index for both lists. Comparing the printed lines
      // covers position, severity and wording at once.
      ASSERT_EQ(direct.problems.size(), checked.problems.size());
      for (size_t i = 0; i < direct.problems.size(); ++i) {
        EXPECT_EQ(problem_line("f", direct.problems[i]),
                  problem_line("f", checked.problems[i]));
      }
    }
  }
}

// Names that are not UTF-8: an error for a page that declares UTF-8, a
// warning for the check; a station's once a file, at its first stop.
TEST(CheckRulesTest, NamesThatAreNotUtf8) {
  // The name "Caf\xC3" ends in a byte that opens a two-byte character whose second byte never
  // comes. The directory still knows BAL, which the text given to from_text does not list, so no
  // warning about that code is expected.
  StationDirectory stations;
  ASSERT_TRUE(
      StationDirectory::from_text("QQQ\tCaf\xC3\n", "s", &stations).ok());
  const std::string text =
      schedule_text("7", "Z\xC3\xBCrich \xFF",
                    {stop_line("QQQ", "*", "*", "1", "930A", "ET"),
                     stop_line("BAL", "1", "1015A", "1", "1020A", "ET"),
                     stop_line("QQQ", "1", "1130A", "*", "*", "ET")});
  const std::string name =
      "the train's name is not valid UTF-8 (byte 0xFF in column 10)";
  const std::string station =
      "the name of station \"QQQ\" in the station directory is not valid "
      "UTF-8 (byte 0xC3 at byte 4 of the name)";
  // The same two faults are found either way; the option changes their severity and the end of the
  // message, "is refused" against "would be refused". Positions and order must stay the same.
  for (const bool utf8_names : {false, true}) {
    // The first option keeps the warnings; without them the run with utf8_names off would have
    // nothing to show.
    const CheckedSchedule checked =
        check_schedule(text, stations, {true, utf8_names});
    std::string lines;
    for (const Problem& p : checked.problems) lines += problem_line("f", p);
    const std::string kind = utf8_names ? "error: " : "warning: ";
    const std::string tail =
        utf8_names
            ? ": a page of --format modern, which declares UTF-8, is refused\n"
            : ": a page of --format modern, which declares UTF-8, would be "
              "refused\n";
    std::string expected = "f:2:11: ";
    expected += kind;
    expected += name;
    expected += tail;
    expected += "f:3:3: ";
    expected += kind;
    expected += station;
    expected += tail;
    EXPECT_EQ(expected, lines) << utf8_names;
    // Only with utf8_names do the two faults count as errors; as warnings they leave the count at
    // 0.
    EXPECT_EQ(utf8_names ? 2u : 0u, checked.errors);
  }
}

// The code a code the directory lacks may be meant for: in capitals where
// the directory has it; else one swap of neighbours or one byte changed,
// a code of the other train first, then of the directory; none where the
// other train calls at the code itself.
TEST(CheckRulesTest, CodesMeant) {
  StationDirectory stations;
  ASSERT_TRUE(
      StationDirectory::from_text("LWT\tLowell\nQ9Z\tQuinze\n", "s", &stations)
          .ok());
  // code_meant is given the other train's codes as keys in ascending order, not as text, so each
  // list of a row is turned into keys and sorted first. A row may therefore list its codes in
  // whatever order reads best.
  const auto keys = [](const std::vector<std::string>& codes) {
    std::vector<uint32_t> keys;
    keys.reserve(codes.size());
    for (const std::string& code : codes) {
      keys.push_back(unknown_code_key(code));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  // The rows fix the order of preference. For LTW the other train's LTX, one byte changed, comes
  // before the directory's LWT, a swap of neighbours. QXK is no offer for KXQ: its first and last
  // letters are exchanged, which is no swap of neighbours and changes two bytes. In the last row
  // KXR would be near enough, but the other train has KXQ itself, so the code is taken as meant
  // and nothing is offered.
  static const struct {
    const char* code;
    std::vector<std::string> partner;
    const char* meant;
  } cases[] = {
      {"chi", {}, "CHI"},
      {"LTW", {}, "LWT"},           // a swap, of the directory
      {"Q8Z", {}, "Q9Z"},           // one byte changed
      {"KXQ", {"QXK"}, ""},         // neither
      {"KXQ", {"XKQ"}, "XKQ"},      // a swap, of the other train
      {"KXQ", {"KXR"}, "KXR"},      // one changed, of the other train
      {"LTW", {"LTX"}, "LTX"},      // the other train's before the directory's
      {"KXQ", {"KXQ", "KXR"}, ""},  // the other train calls there too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.meant, code_meant(c.code, stations, keys(c.partner))) << c.code;
  }
  // The other train of a checked pair: its codes are offered.
  CheckedSchedule left = check_schedule(
      three_stop_train(kFirstStop, replaced(kSecondStop, 2, "KXQ")), stations);
  // The other train's own code, XKQ, is missing from the directory as well. It can still be
  // offered, since two trains that nearly agree on a code point to a slip in one of them.
  const CheckedSchedule right = check_schedule(
      three_stop_train(kFirstStop, replaced(kSecondStop, 2, "XKQ")), stations);
  // Changes the warnings of `left` in place and only reads `right`; to offer codes the other way
  // round it has to be called again with the two exchanged.
  match_partner_codes(left, right, stations);
  // The offer goes into the warning that is already there, so the number of problems stays 1. The
  // assertion is fatal because the next line reads problems[0].
  ASSERT_EQ(1u, left.problems.size());
  EXPECT_EQ(
      "station code \"KXQ\" is not in the station directory; did you mean "
      "XKQ?",
      left.problems[0].what);
}

// Every other field a page shows, for a page that declares UTF-8: the
// train number, a station code and a time zone that are not valid UTF-8
// are errors; valid UTF-8 in them is none, and a check without a page says
// no more of them than that their bytes are not ASCII.
TEST(CheckRulesTest, FieldsThatAreNotUtf8) {
  // Each row spoils one field and leaves the others right. In "B\xC3L" the C3 wants a second byte
  // of its character and finds "L"; in "B\xE2\x80" the character needs three bytes and the code
  // ends after two. The position is that of the byte where the bad character begins, so both read
  // 4:4, column 3 counted from 0. In the number the "7" is in column 21 and the bad byte in column
  // 22, printed as 23.
  static const struct {
    const char* what;
    std::string number;
    std::string code;
    std::string zone;
    std::string expected;  // the UTF-8 error, or "" for none
  } cases[] = {
      {"the train number", "7\xE9", "BAL", "ET",
       "f:1:23: error: the train number is not valid UTF-8 (byte 0xE9 in "
       "column 22)"},
      {"a station code", "7", "B\xC3L", "ET",
       "f:4:4: error: the station code is not valid UTF-8 (byte 0xC3 in "
       "column 3)"},
      {"a character cut by the code's end", "7", "B\xE2\x80", "ET",
       "f:4:4: error: the station code is not valid UTF-8 (byte 0xE2 in "
       "column 3)"},
      {"a time zone", "7", "BAL", "E\xFF",
       "f:4:39: error: the time zone is not valid UTF-8 (byte 0xFF in column "
       "38)"},
      {"valid UTF-8 in each", "\xC3\xA9", "B\xC3\xA9", "\xC3\xA9", ""},
  };
  const std::string kTail =
      ": a page of --format modern, which declares UTF-8, is refused\n";
  for (const auto& c : cases) {
    const std::string text = schedule_text(
        c.number, "N",
        {kFirstStop, stop_line(c.code, "1", "1015A", "1", "1020A", c.zone),
         kLastStop});
    // Each row is checked without a page's demand for UTF-8 and with it, as the same bytes must
    // bring an error only in the second case.
    for (const bool utf8_names : {false, true}) {
      const CheckedSchedule checked =
          check_schedule(text, built_in_stations(), {true, utf8_names});
      std::string errors;
      for (const Problem& p : checked.problems) {
        // Warnings are passed over here: a spoiled code or zone may also draw one for being
        // unknown or not ASCII, and those are not what the rows are about.
        if (p.error) errors += problem_line("f", p);
      }
      // An error is due only when UTF-8 is demanded and the row has a bad field. The last row,
      // valid UTF-8 in each field, must therefore give no error with either setting.
      const bool refused = utf8_names && !c.expected.empty();
      EXPECT_EQ(refused ? c.expected + kTail : "", errors)
          << c.what << utf8_names;
    }
  }
}

// A name line whose "(PDF" stands before the name's first column has an
// empty name: nothing to check in it, and nothing read past its end.
TEST(CheckRulesTest, NameLineEndingBeforeItsFirstColumn) {
  // A name is read from column 2 up to "(PDF", which in the first two texts begins in column 0 or
  // 1, before the name could start. Taken as an unsigned length, 1 - 2 would wrap round to a huge
  // number. The third text is two characters long, so column 2 is already its end.
  for (const char* name : {"(PDF, 1 page)", " (PDF", "(P"}) {
    const std::string text =
        heading_line("7") + "\n" + name + "\n" +
        stop_line("ABE", "*", "*", "1", "930A", "ET") + "\n" +
        stop_line("BAL", "1", "1015A", "*", "*", "ET") + "\n";
    const CheckedSchedule checked = check_schedule(text, built_in_stations());
    // Asks for no errors, not for no problems, so a warning about such a name line would not fail
    // the test.
    EXPECT_EQ(0u, checked.errors) << name;
    // Both stops must still be there, which shows that the odd name line was taken as the name
    // line and the reading went on in its place behind it.
    EXPECT_EQ(2u, checked.train.stop_count()) << name;
  }
}

}  // namespace
}  // namespace railgrid
