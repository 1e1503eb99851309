/*
 * Checks station files all the way from their text to the page: which lines are taken, which are
 * refused and with what message, and what the loaded names do to lookups, schedules and pages.
 * Each test works on the fixture's one directory, loading text into it and then asking it for
 * codes. A load that succeeds replaces that directory with the built-in stations plus the file's
 * own, and one that fails leaves it alone, so loads do not add up. Some tests compare two routes
 * to one result: a file read in pieces against its whole text, and a page read with a station file
 * against the page read without it.
 */
#include "stations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_text.h"
#include "html.h"
#include "page_output.h"
#include "page_run.h"
#include "run_case.h"
#include "schedule.h"
#include "station_table.h"
#include "test_util.h"
#include "timetable.h"

namespace railgrid {
namespace {

// Loads a station file's text into the test's directory.
class StationFileTest : public testing::Test {
 protected:
  // Goes through capture_status so that a refused file comes back as a result whose exit flag,
  // status and error text can be compared. No file is opened: f.tsv only names the text in
  // messages, which is why the expected errors begin with it.
  ExitResult Load(const std::string& text) {
    return capture_status([&] {
      return StationDirectory::from_text(text, "f.tsv", &directory_);
    });
  }

  // The built-in directory again.
  void Reset() { directory_ = StationDirectory(); }

  // The name `code` gets, and whether the directory lacks it (a page run
  // warns of it then).
  struct Lookup {
    // A copy, because the view from name() lives only as long as the directory, and some tests
    // keep a name past a Reset.
    std::string name;
    // Tells an unknown code from a known station without a name: both give an empty string, but
    // only the unknown code sets this.
    bool warned;
  };
  // Needs no branch for an unknown code, since name() answers kUnknownStation with an empty view.
  Lookup Find(const std::string& code) const {
    const uint16_t station = directory_.find(code);
    return {std::string(directory_.name(station)), station == kUnknownStation};
  }

  // Starts as the built-in directory in each test, because googletest makes a new fixture object
  // for every one.
  StationDirectory directory_;
};

TEST_F(StationFileTest, GoodFiles) {
  struct Expect {
    std::string code;
    std::string name;
    bool warned;
  };
  // The rows pin down the order of steps in take_line. With "QQQ, tab, end, CR, CR, LF" the LF is
  // cut first, the two CRs pass as a run at the line's end, and one CR is removed, so the name
  // keeps the other. Where CHI follows a byte-order mark the literal is split, because a hex
  // escape takes in every hex digit after it and would swallow the C.
  static const struct {
    const char* what;
    // A std::string because one row holds a NUL byte, at which a plain C string would end. That
    // row gives its length as 9: three code bytes, the tab and the five letters of "Bytes". Its LF
    // is left out, so finish() takes the line.
    std::string text;
    std::vector<Expect> lookups;
  } cases[] = {
      {"override and addition",
       "CHI\tChicago, IL\nQQQ\tQueens, NY\n",
       {{"CHI", "Chicago, IL", false},
        {"QQQ", "Queens, NY", false},
        {"ABE", "Aberdeen, MD", false},
        {"YUM", "Yuma, AZ", false},
        {"ZZZ", "", true}}},
      {"comments and empty lines",
       "# code\tname\n\n#ABC\tnot a station\n\nQQQ\tQ\n#\n",
       {{"QQQ", "Q", false}, {"#AB", "", true}, {"#", "", true}}},
      {"CR LF line ends",
       "CHI\tChicago\r\n\r\nchi\tlower case\r\n",
       {{"CHI", "Chicago", false}, {"chi", "lower case", false}}},
      {"only the last CR goes", "QQQ\tend\r\r\n", {{"QQQ", "end\r", false}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "CHI\tMarked\n",
       {{"CHI", "Marked", false}}},
      {"a byte-order mark after the start is a code",
       "ABE\tA\n\xEF\xBB\xBF\tMark\n",
       {{"\xEF\xBB\xBF", "Mark", false}, {"ABE", "A", false}}},
      {"byte-order mark before a comment",
       "\xEF\xBB\xBF# header\nQQQ\tQ\n",
       {{"QQQ", "Q", false}}},
      {"empty names are known stations",
       "CHI\t\nQQQ\t",
       {{"CHI", "", false}, {"QQQ", "", false}, {"XXX", "", false}}},
      {"a name of the built-in empty one",
       "XXX\tNowhere",
       {{"XXX", "Nowhere", false}}},
      {"the name is the rest of the line, tabs and blanks kept",
       "QQQ\t a\tb  \nRRR\t\t\n",
       {{"QQQ", " a\tb  ", false}, {"RRR", "\t", false}}},
      {"markup is kept as written",
       "AMP\tA & <B> \"C\"\n",
       {{"AMP", "A & <B> \"C\"", false}}},
      {"codes of any three bytes",
       std::string("C I\tBlank\nzzz\tz\naaa\ta\n\t\t\t\tTabs\n") +
           std::string("\0\x01\xFF\tBytes\n", 9),
       {{"C I", "Blank", false},
        {"zzz", "z", false},
        {"aaa", "a", false},
        {"\t\t\t", "Tabs", false},
        {std::string("\0\x01\xFF", 3), "Bytes", false},
        {"CI", "", true},
        {"mmm", "", true},
        {"zz", "", true}}},
      {"an empty file changes nothing",
       "",
       {{"CHI", "Chicago - Union Station, IL", false}, {"QQQ", "", true}}},
      {"names of the longest length, after a byte-order mark, with CR LF "
       "and at the end",
       "\xEF\xBB\xBF"
       "QQQ\t" +
           std::string(kMaxStationName, 'q') + "\r\nRRR\t" +
           std::string(kMaxStationName, 'r'),
       {{"QQQ", std::string(kMaxStationName, 'q'), false},
        {"RRR", std::string(kMaxStationName, 'r'), false}}},
      {"a comment line of the longest length",
       "#" + std::string(kMaxStationLine - 1, '\t') + "\r\nQQQ\tQ\n",
       {{"QQQ", "Q", false}}},
      {"a CR at the end of the file ends the last line",
       "QQQ\tend\r",
       {{"QQQ", "end", false}}},
  };
  // No Reset is needed between cases, as every load starts from the built-in stations. The empty
  // file therefore finds CHI under its built-in name although earlier rows renamed it.
  for (const auto& c : cases) {
    const ExitResult result = Load(c.text);
    EXPECT_FALSE(result.exited) << c.what << ": " << result.err;
    for (const Expect& expect : c.lookups) {
      const Lookup got = Find(expect.code);
      EXPECT_EQ(expect.name, got.name) << c.what << ": " << expect.code;
      EXPECT_EQ(expect.warned, got.warned) << c.what << ": " << expect.code;
    }
  }
}

TEST_F(StationFileTest, BadFiles) {
  const std::string wrong = "not a three-character code, a tab and a name\n";
  // The limits in these two messages are written out, not built from the constants, so changing
  // kMaxStationName means changing them too: 512 for a name, and 3 + 1 + 512 = 516 for a line.
  const std::string too_long_name = "station name longer than 512 bytes\n";
  const std::string too_long_line = "line longer than 516 bytes\n";
  const std::string cr_alone =
      "lines end in CR alone: save the file with LF or CR LF line ends\n";
  // Several rows settle which message wins when a line breaks more than one rule. A CR inside the
  // line is looked for before the length, so the last row is refused for its CR though it is also
  // too long. A line that is too long counts as a long name only if it is no comment and its
  // fourth byte is a tab; "CHI" followed by 516 x's is just a long line.
  static const struct {
    std::string text;
    std::string err;
  } cases[] = {
      {"CHIChicago\n", "f.tsv:1: " + wrong},
      {"CH\tChicago\n", "f.tsv:1: " + wrong},
      {"CHIC\tChicago\n", "f.tsv:1: " + wrong},
      {" CHI\tChicago\n", "f.tsv:1: " + wrong},
      {"CHI\n", "f.tsv:1: " + wrong},
      {"CHI", "f.tsv:1: " + wrong},
      {"CHI \tChicago\n", "f.tsv:1: " + wrong},
      {" \n", "f.tsv:1: " + wrong},
      {"\tCHI\tChicago\n", "f.tsv:1: " + wrong},
      {"# header\n\nCHI\tA\nCH\n", "f.tsv:4: " + wrong},
      {"CHI Chicago\n", "f.tsv:1: " + wrong},
      {"# x\nCH\tChicago\n", "f.tsv:2: " + wrong},
      {"CHI\tA\n   \n", "f.tsv:2: " + wrong},
      {"CH\n", "f.tsv:1: " + wrong},
      {"\xEF\xBB\xBF"
       "CH\tx\n",
       "f.tsv:1: " + wrong},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "CHI\tx\n",
       "f.tsv:1: " + wrong},
      {"CHI\tA\r\nABE\tB\r\nCHI\tC\r\n",
       "f.tsv:3: station code \"CHI\" given twice, first on line 1\n"},
      {"CHI\tA\r\n\r\nCHI\tA\r\n",
       "f.tsv:3: station code \"CHI\" given twice, first on line 1\n"},
      {"# x\nqqq\tA\n\nqqq\tA\n",
       "f.tsv:4: station code \"qqq\" given twice, first on line 2\n"},
      {"XXX\t\nXXX\t\n",
       "f.tsv:2: station code \"XXX\" given twice, first on line 1\n"},
      {"QQQ\t" + std::string(kMaxStationName + 1, 'q') + "\n",
       "f.tsv:1: " + too_long_name},
      {"# x\nQQQ\t" + std::string(kMaxStationName + 1, 'q') + "\r\n",
       "f.tsv:2: " + too_long_name},
      {"\xEF\xBB\xBF"
       "QQQ\t" +
           std::string(kMaxStationName + 1, 'q'),
       "f.tsv:1: " + too_long_name},
      {"CHI\tA\nQQQ\t" + std::string(size_t{1} << 20, 'q') + "\nRRR\tB\n",
       "f.tsv:2: " + too_long_name},
      {"#" + std::string(kMaxStationLine, '#') + "\nQQQ\tQ\n",
       "f.tsv:1: " + too_long_line},
      {"CHI" + std::string(kMaxStationLine, 'x') + "\n",
       "f.tsv:1: " + too_long_line},
      {std::string(size_t{1} << 20, '\0'), "f.tsv:1: " + too_long_line},
      {"ABE\tA\rBAL\tB\r", "f.tsv:1: " + cr_alone},
      {"ABE\tA\rBAL\tB", "f.tsv:1: " + cr_alone},
      {"ABE\tA\r\rBAL\tB\r\r", "f.tsv:1: " + cr_alone},
      {"# stations\rABE\tA\r", "f.tsv:1: " + cr_alone},
      {"\xEF\xBB\xBF\rABE\tA\r", "f.tsv:1: " + cr_alone},
      {"ABE\tA\nBAL\tB\rCHI\tC\r\n", "f.tsv:2: " + cr_alone},
      {"QQQ\ta\rb\r\n", "f.tsv:1: " + cr_alone},
      {"ABE\tA\rBAL\t" + std::string(kMaxStationLine, 'b') + "\r",
       "f.tsv:1: " + cr_alone},
  };
  for (const auto& c : cases) {
    const ExitResult result = Load(c.text);
    EXPECT_TRUE(result.exited) << c.text;
    EXPECT_EQ(1, result.status) << c.text;
    EXPECT_EQ(c.err, result.err) << c.text;
    // The size shows that nothing of a refused file is kept. In the row that gives qqq twice, the
    // first qqq had already been added to the directory being loaded, which is dropped when the
    // second one fails.
    EXPECT_EQ(static_cast<size_t>(station_count), directory_.size()) << c.err;
    Reset();
  }
}

// A station file that cannot be opened or read is named as it was given.
TEST_F(StationFileTest, FilesThatCannotBeRead) {
  // One row for each way read_file_pieces can fail: the first name cannot be opened at all, while
  // a directory opens but cannot be read. The reasons are the system's own strerror texts.
  static const struct {
    const char* name;
    const char* err;
  } cases[] = {
      {"", "Can't open : No such file or directory\n"},
      {".", "Error reading .: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const ExitResult result = capture_status(
        [&] { return StationDirectory::from_file(c.name, &directory_); });
    EXPECT_TRUE(result.exited) << c.name;
    EXPECT_EQ(c.err, result.err) << c.name;
    // from_file returns before it moves the loaded directory into place, so the built-in name is
    // still there.
    EXPECT_EQ("Chicago - Union Station, IL", Find("CHI").name) << c.name;
  }
}

// A file read in pieces comes to what its whole text comes to, wherever a
// piece ends in a line: inside a name, between a CR and its LF, in a line
// that runs on past the bound, and in one that runs on through pieces.
TEST_F(StationFileTest, PiecesOfAFileAsItsText) {
  // Exactly kMaxStationLine bytes, 4 + 512 = 516, so one more q makes the name too long while a CR
  // does not.
  const std::string longest = "QQQ\t" + std::string(kMaxStationName, 'q');
  static const struct {
    std::string line;  // the line a piece ends in, without its LF
    std::string err;   // what is wrong with it, or "" when it is good
  } lines[] = {
      {longest + "\r", ""},
      {"#" + std::string(kMaxStationLine - 1, '#'), ""},
      {longest + "q", "station name longer than 512 bytes"},
      {longest + "q\r", "station name longer than 512 bytes"},
      {"QQQ\t" + std::string(200000, 'q'),
       "station name longer than 512 bytes"},
      {"#" + std::string(kMaxStationLine, '#'), "line longer than 516 bytes"},
      {"ABE\tA\rQQQ\tQ",
       "lines end in CR alone: save the file with LF or CR LF line ends"},
  };
  const TempDir dir;
  const std::string file = dir.file("pieces.tsv");
  for (const auto& l : lines) {
    // `before` is how many bytes of the line fall into the first piece. 0 starts the line in the
    // next piece, 1 cuts the code, 4 cuts right after the tab, and the last four values lie around
    // the 516-byte bound. For the longest name with its CR, 517 bytes in all, a cut at 517 falls
    // between the CR and its LF.
    for (size_t before : {size_t{0}, size_t{1}, size_t{4}, size_t{5},
                          size_t{100}, kMaxStationLine - 1, kMaxStationLine,
                          kMaxStationLine + 1, kMaxStationLine + 2}) {
      // A cut further on would fall behind the line and no longer test it. Equality is kept: the
      // piece then ends just before the LF.
      if (before > l.line.size()) continue;
      // Comment lines up to the piece's end, `before` bytes short of it.
      std::string text;
      // Each filler line is 1 + 98 + 1 = 100 bytes, so the loop leaves fewer than 100 bytes to
      // fill.
      while (text.size() + 100 <= kFilePiece - before) {
        text += "#" + std::string(98, 'p') + "\n";
      }
      // Fills the rest with one shorter comment, its LF being the 1 taken off. The text is now
      // kFilePiece - before bytes long, which is where the tested line starts.
      text += std::string(kFilePiece - before - text.size() - 1, '#') + "\n";
      const size_t line_number =
          static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
      // The RRR line shows that loading goes on correctly after a line put together from two
      // pieces, with nothing of it left over in front of the next.
      text += l.line + "\nRRR\tlast\n";
      const std::string what = l.err + " " + std::to_string(before);

      dir.write("pieces.tsv", text);
      const ExitResult from_file = capture_status(
          [&] { return StationDirectory::from_file(file, &directory_); });
      const std::string file_qqq = Find("QQQ").name;
      const std::string file_rrr = Find("RRR").name;
      // Without this, names left by the file load could pass for names loaded from the text.
      Reset();
      // Given the same file name as the other load, so that the two messages can be compared
      // whole.
      const ExitResult from_text = capture_status(
          [&] { return StationDirectory::from_text(text, file, &directory_); });
      EXPECT_EQ(from_text.exited, from_file.exited) << what;
      EXPECT_EQ(from_text.err, from_file.err) << what;
      EXPECT_EQ(Find("QQQ").name, file_qqq) << what;
      EXPECT_EQ(Find("RRR").name, file_rrr) << what;
      EXPECT_EQ(l.err.empty() ? ""
                              : file + ":" + std::to_string(line_number) +
                                    ": " + l.err + "\n",
                from_file.err)
          << what;
      EXPECT_EQ(l.err.empty() ? "last" : "", file_rrr) << what;
      Reset();
    }
  }
}

// A file whose line never ends is refused once the line runs past the
// bound, without reading on: /dev/zero has no end at all.
TEST_F(StationFileTest, AFileWithoutAnEnd) {
  // The loader keeps at most 3 + 516 + 2 = 521 bytes of an unfinished line. Once it has them it
  // refuses the line, and the callback's false stops the reading; otherwise this test would not
  // end. The bytes are NULs, so the fourth is no tab and the message speaks of a line, not a name.
  const ExitResult result = capture_status(
      [&] { return StationDirectory::from_file("/dev/zero", &directory_); });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("/dev/zero:1: line longer than 516 bytes\n", result.err);
  EXPECT_EQ(static_cast<size_t>(station_count), directory_.size());
}

// A directory holds as many stations as its station numbers can tell apart
// from kUnknownStation, and a file that needs one more is refused.
TEST_F(StationFileTest, AsManyStationsAsTheNumbersHold) {
  // New stations that still fit beside the built-in ones. When all are taken, the highest station
  // number is 65534, one below kUnknownStation.
  const size_t room = kMaxStations - static_cast<size_t>(station_count);
  std::string text;
  std::vector<std::string> codes;
  // Runs to `room` inclusive, giving one code too many. Each code is i in three base-64 digits, so
  // no two are alike: 4097 gives 1, 0, 1 and thus "b01". As i stays below 65536, the first letter
  // goes no further than p.
  for (size_t i = 0; i <= room; ++i) {
    // Lower-case first letters: none of these codes is built in.
    std::string code = {static_cast<char>('a' + i / 4096),
                        static_cast<char>('0' + i / 64 % 64),
                        static_cast<char>('0' + i % 64)};
    codes.push_back(code);
    text += code + "\t" + std::to_string(i) + "\n";
  }
  // The search starts before the final LF and so finds the one that ends the line before.
  // last_line thus begins with that LF, and the + 1 below leaves it in `fits`.
  const std::string last_line = text.substr(text.rfind('\n', text.size() - 2));
  const std::string fits = text.substr(0, text.size() - last_line.size() + 1);

  ExitResult result = Load(fits);
  ASSERT_FALSE(result.exited) << result.err;
  // The first, middle and last new code, all found by the binary search over the codes that are
  // not three capitals.
  for (size_t i : {size_t{0}, room / 2, room - 1}) {
    EXPECT_EQ(std::to_string(i), Find(codes[i]).name) << codes[i];
  }
  EXPECT_EQ("Yuma, AZ", Find("YUM").name);
  EXPECT_TRUE(Find(codes[room]).warned);

  result = Load(text);
  EXPECT_TRUE(result.exited);
  // Every line holds one new code, so the first that finds no room is line room + 1.
  EXPECT_EQ("f.tsv:" + std::to_string(room + 1) + ": more than " +
                std::to_string(kMaxStations) + " stations\n",
            result.err);
}

// Only names that hold markup make the page look at every name.
TEST_F(StationFileTest, PlainNames) {
  // The last row has markup in a comment only, which take_line skips before any name is looked at.
  // It also follows rows that were not plain, showing that the flag starts afresh with each load.
  static const struct {
    const char* text;
    bool plain;
  } cases[] = {
      {"", true},
      {"CHI\tChicago\n", true},
      {"CHI\tA & B\n", false},
      {"QQQ\t<b>\n", false},
      {"QQQ\tx\nRRR\t\"y\"\n", false},
      {"QQQ\t>\n", false},
      {"# <b> & \"x\"\nQQQ\tplain\n", true},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(Load(c.text).exited) << c.text;
    EXPECT_EQ(c.plain, directory_.names_plain()) << c.text;
  }
  Reset();
  EXPECT_TRUE(directory_.names_plain());
}

// The list is a station file of every built-in entry, in order, and loading
// it changes no name.
TEST_F(StationFileTest, ListIsTheBuiltInDirectory) {
  const std::string list = station_list();
  ASSERT_EQ('#', list[0]);
  std::vector<std::string> lines;
  // Splits the list at its LFs. The assertion inside also demands that the last line ends in one.
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\n', start);
    ASSERT_NE(std::string::npos, end);
    lines.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(static_cast<size_t>(station_count) + 1, lines.size());
  for (int i = 0; i < station_count; ++i) {
    const std::string& line = lines[static_cast<size_t>(i) + 1];
    EXPECT_EQ(std::string(station_table[i].code) + "\t" +
                  std::string(station_table[i].name),
              line);
    // The first entry is left out because the line before it is the header. Comparing whole lines
    // compares the codes, which are equally long and differ.
    if (i > 0) {
      EXPECT_LT(lines[static_cast<size_t>(i)], line);
    }
  }
  EXPECT_EQ("ABE\tAberdeen, MD", lines[1]);
  // XXX is the entry with an empty name, so its line ends at the tab; four entries come after it.
  EXPECT_EQ("XXX\t", lines[lines.size() - 5]);
  EXPECT_EQ("YUM\tYuma, AZ", lines.back());

  ASSERT_FALSE(Load(list).exited);
  EXPECT_TRUE(directory_.names_plain());
  // Every line of the list renames a station that is already there, so none may be added.
  ASSERT_EQ(static_cast<size_t>(station_count), directory_.size());
  for (int i = 0; i < station_count; ++i) {
    const Lookup got = Find(std::string(station_table[i].code));
    EXPECT_EQ(station_table[i].name, got.name);
    EXPECT_FALSE(got.warned);
  }
}

// A stop of a schedule read after a station file takes the file's name.
TEST_F(StationFileTest, SchedulesUseTheFile) {
  // The three stops cover the three cases: a built-in code renamed, a new code that is not all
  // capitals, and a built-in code the file does not mention.
  ASSERT_FALSE(Load("ABE\t<Aberdeen>\nqqq\tQueens\n").exited);
  const std::string text =
      schedule_text("7", "Test",
                    {stop_line("ABE", "*", "*", "1", "100A", "ET"),
                     stop_line("qqq", "1", "200A", "1", "210A", "ET"),
                     stop_line("BAL", "1", "300A", "*", "*", "ET")});
  TrainSchedule train;
  const ExitResult result = capture_status(
      [&] { return parse_schedule(text, "s", directory_, &train); });
  ASSERT_FALSE(result.exited);
  EXPECT_EQ("", result.err);
  ASSERT_EQ(3u, train.stop_count());
  // The schedule gives the name as the file wrote it; escaping is left to the page.
  EXPECT_EQ("<Aberdeen>", train.station_name(0));
  EXPECT_EQ("Queens", train.texts(1).name);
  EXPECT_EQ("Baltimore - Penn Station, MD", train.station_name(2));
}

// The page of the one train `schedule` read with `stations`, and what
// reading it wrote to standard error.
struct OnePage {
  std::string page;
  std::string err;
};
// Reads the schedule, then writes its page into the result's string, with an empty schedule as the
// timetable's second train.
OnePage PageOf(const std::string& schedule, const StationDirectory& stations) {
  OnePage result;
  TrainSchedule train;
  const ExitResult read = capture_status(
      [&] { return parse_schedule(schedule, "7sked.txt", stations, &train); });
  EXPECT_FALSE(read.exited) << read.err;
  // Warnings about unknown codes arrive here although the read succeeded.
  result.err = read.err;
  const TrainSchedule none;
  const Timetable timetable(train, none);
  PageOutput out(result.page);
  EXPECT_TRUE(write_timetable(timetable, out));
  return result;
}

// What a station file does to a page: each case's file turns the page read
// without it into the expected one by replacing a name cell, and changes
// which codes are warned about.
TEST_F(StationFileTest, NamesOnThePage) {
  const std::string known = TwoStops("7", "ABE", "BAL");
  const std::string unknown = TwoStops("7", "ABE", "QQQ");
  const std::string lower = TwoStops("7", "ABE", "q q");
  const std::string warning_qqq =
      "Warning:  unrecognized station code \"QQQ\"\n";
  const std::string aberdeen = "<td>Aberdeen, MD</td>";
  static const struct {
    // Rows for an unknown code replace the code's cell together with the empty name cell after it,
    // as an empty cell alone would not say which stop it belongs to. The last row has markup in a
    // name the page does not use: names_plain() is then false for the whole directory, yet
    // Aberdeen must come out the same.
    const char* what;
    const std::string* schedule;
    std::string default_err;
    std::string stations;
    std::string from;  // a cell of the page without the file
    std::string to;    // what the file makes of it
    std::string err;
  } cases[] = {
      {"override", &known, "", "ABE\tAberdeen Harbour, MD\n", aberdeen,
       "<td>Aberdeen Harbour, MD</td>", ""},
      {"markup is escaped", &known, "", "ABE\tA & <B> \"C\" 'D'\n", aberdeen,
       "<td>A &amp; &lt;B&gt; &quot;C&quot; 'D'</td>", ""},
      {"an empty name", &known, "", "ABE\t\n", aberdeen, "<td></td>", ""},
      {"addition: no warning", &unknown, warning_qqq, "QQQ\tQueens, NY\n",
       "<td>QQQ</td><td></td>", "<td>QQQ</td><td>Queens, NY</td>", ""},
      {"a code of the file that is not all capitals", &lower,
       "Warning:  unrecognized station code \"q q\"\n", "q q\tLower, NY\n",
       "<td>q q</td><td></td>", "<td>q q</td><td>Lower, NY</td>", ""},
      {"codes in neither still warn", &unknown, warning_qqq, "RRR\tR\nABE\tA\n",
       aberdeen, "<td>A</td>", warning_qqq},
      {"comments, CR LF and a byte-order mark", &known, "",
       "\xEF\xBB\xBF# code\tname\r\n\r\n#ABE\tnot this\r\nABE\tAberdeen\r\n",
       aberdeen, "<td>Aberdeen</td>", ""},
      {"a name with markup only on other lines", &known, "",
       "QQQ\t<i>Q</i>\nABE\tAberdeen\n", aberdeen, "<td>Aberdeen</td>", ""},
  };
  for (const auto& c : cases) {
    const OnePage plain = PageOf(*c.schedule, built_in_stations());
    EXPECT_EQ(c.default_err, plain.err) << c.what;
    std::string expected = plain.page;
    const size_t at = expected.find(c.from);
    // Must stop the test here, since replace() throws when given npos as its position.
    ASSERT_NE(std::string::npos, at) << c.what;
    expected.replace(at, c.from.size(), c.to);
    const ExitResult loaded = Load(c.stations);
    ASSERT_FALSE(loaded.exited) << c.what << ": " << loaded.err;
    const OnePage page = PageOf(*c.schedule, directory_);
    // Compares the whole page, so a change anywhere but in the replaced cell fails too.
    EXPECT_EQ(expected, page.page) << c.what;
    EXPECT_EQ(c.err, page.err) << c.what;
    Reset();
  }
}

}  // namespace
}  // namespace railgrid
