#include "page_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

TEST(FileNameTest, TrainNumbersAndNames) {
  static const struct {
    const char* argument;
    const char* name;
  } cases[] = {
      {"7", "7sked.txt"},
      {"66", "66sked.txt"},
      {"0066", "0066sked.txt"},
      {"123", "123sked.txt"},
      {"1234", "1234sked.txt"},
      {"12345", "12345"},
      {"66A", "66A"},
      {"+66", "+66"},
      {"-66", "-66"},
      {" 66", " 66"},
      {"schedules/66.txt", "schedules/66.txt"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, schedule_file_name(c.argument)) << c.argument;
  }
  EXPECT_EQ("66sked.html", schedule_file_name("66", ".html"));
  EXPECT_EQ("66A", schedule_file_name("66A", ".html"));
}

// A default name as it comes out: the name, or the message that refuses it.
std::string NameOrRefusal(const Status& status, const std::string& name) {
  return status.ok() ? name : status.message();
}

// The names of files made of a train's number. A page run's default page
// name is refused where the number could name a file of the schedule's
// choosing; a lenient run names the page as it always has, refused only
// outside the current directory.
TEST(FileNameTest, NamesOfNumbers) {
  const std::string nul("a\0b", 3);
  const struct {
    std::string number;
    std::string page, lenient, route;
  } cases[] = {
      {"66", "66sked.html", "66sked.html", "66route.html"},
      {"12345", "12345sked.html", "12345", "12345route.html"},
      {"P301", "P301sked.html", "P301", "P301route.html"},
      {"a-b_c", "a-b_csked.html", "a-b_c", "a-b_croute.html"},
      {"66 A", "Can't create 66 Asked.html\n", "66 A",
       "Can't create 66 Aroute.html\n"},
      {"a+b", "Can't create a+bsked.html\n", "a+b",
       "Can't create a+broute.html\n"},
      {"a/b", "Can't create a/bsked.html\n", "Can't create a/b\n",
       "Can't create a/broute.html\n"},
      {"a\\b", "Can't create a\\bsked.html\n", "Can't create a\\b\n",
       "Can't create a\\broute.html\n"},
      // A name from a schedule is shown as messages show its texts: its
      // control bytes escaped, cut after 60 bytes. A lenient run names it as
      // it always has.
      {nul, "Can't create a\\x00bsked.html\n", "Can't create " + nul + "\n",
       "Can't create a\\x00broute.html\n"},
      {"\x1B[2J", "Can't create \\x1B[2Jsked.html\n", "\x1B[2J",
       "Can't create \\x1B[2Jroute.html\n"},
      {std::string(247, '7'),
       "Can't create " + std::string(60, '7') + "... (256 bytes)\n",
       std::string(247, '7'),
       "Can't create " + std::string(60, '7') + "... (257 bytes)\n"},
      {std::string(246, '7'), std::string(246, '7') + "sked.html",
       std::string(246, '7'),
       "Can't create " + std::string(60, '7') + "... (256 bytes)\n"},
      {"..", "Can't create ..sked.html\n", "Can't create ..\n",
       "Can't create ..route.html\n"},
      {".", "Can't create .sked.html\n", "Can't create .\n",
       "Can't create .route.html\n"},
      {"...", "Can't create ...sked.html\n", "...",
       "Can't create ...route.html\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.number + "sked.txt", train_schedule_name(c.number)) << c.number;
    std::string name;
    Status status = default_page_name(c.number, false, &name);
    EXPECT_EQ(c.page, NameOrRefusal(status, name)) << c.number;
    status = default_page_name(c.number, true, &name);
    EXPECT_EQ(c.lenient, NameOrRefusal(status, name)) << c.number;
    status = default_route_page_name(c.number, &name);
    EXPECT_EQ(c.route, NameOrRefusal(status, name)) << c.number;
  }
}

TEST(FileNameTest, RouteNameWords) {
  static const struct {
    std::string name;
    std::string word;
  } cases[] = {
      {"Lake Shore Limited", "Lake-Shore-Limited"},
      {"  --NE Regional/ 2 ", "NE-Regional-2"},
      {"Caf\xC3\xA9 Express", "Caf-Express"},
      {"R1", "R1"},
      {"", ""},
      {" / ", ""},
      {std::string(45, 'a'), std::string(40, 'a')},
      // Cut at 40 bytes, where a "-" just put on is dropped.
      {std::string(39, 'a') + " b", std::string(39, 'a')},
      {std::string(38, 'a') + " bc", std::string(38, 'a') + "-b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.word, route_name_word(c.name)) << c.name;
  }
}

// Route tables of one line and days get numbered names in the order they
// are named; other lines and days keep theirs.
TEST(FileNameTest, RouteTablePageNames) {
  static const struct {
    const char* word;
    const char* days;
    const char* page;
  } cases[] = {
      {"NE", "MoTuWeThFr", "route-NE-MoTuWeThFr.html"},
      {"NE", "SaSu", "route-NE-SaSu.html"},
      {"NE", "MoTuWeThFr", "route-NE-MoTuWeThFr-2.html"},
      {"", "MoTuWeThFr", "route-MoTuWeThFr.html"},
      {"NE", "MoTuWeThFr", "route-NE-MoTuWeThFr-3.html"},
      {"", "MoTuWeThFr", "route-MoTuWeThFr-2.html"},
  };
  std::set<std::string> taken;
  for (const auto& c : cases) {
    EXPECT_EQ(c.page, route_table_page_name(c.word, c.days, &taken))
        << c.word << " " << c.days;
  }
  EXPECT_EQ(std::size(cases), taken.size());
}

TEST(PageRunReadTest, RefusedFiles) {
  const std::string stop = stop_line("ABE", "1", "100A", "1", "101A", "ET");
  const std::string heading = heading_line("9");
  static const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Error reading f\n"},
      {"\n\n\n", "Error reading f\n"},
      {heading + "\n", "Error reading f\n"},
      {heading + "\n  N\n", "Error reading f\n"},
      {heading + "\n  N\n*\n*\n", "Error reading f\n"},
      {heading + "\n  N\n" + stop + "\n\n", "Error reading f\n"},
      {"\nshort heading\n  N\n" + stop + "\n" + stop + "\n",
       "Error reading f: line 2: heading line shorter than 21 characters\n"},
      {heading + "\n  N\n" + stop + "\n\n  ABE  1  100A  1  \n",
       "Error reading f: line 5: stop line shorter than 20 characters\n"},
      // The bad line's own warning would come after its length check.
      {heading + "\n  N\n" + stop + "\n  ZZZ\n",
       "Error reading f: line 4: stop line shorter than 20 characters\n"},
      {heading + "\n  N\n" +
           stop_line("ABE", "1", "1A", "x", "1A", "ET", "Mo") + "\n",
       "Error reading f: line 3: day column 7 or 16 is neither a digit nor "
       "\"*\"\n"},
      {heading + "\n  N\n" +
           stop_line("ABE", "1", "1A", "1", "1A", "ET", "Mo") + "\n" +
           stop_line("ZZZ", " ", "1A", "1", "1A", "ET"),
       "Error reading f: line 4: day column 7 or 16 is neither a digit nor "
       "\"*\"\n"},
  };
  for (const auto& c : cases) {
    ExitResult result = capture_status([&] {
      TrainSchedule train;
      return parse_schedule(c.text, "f", built_in_stations(), &train);
    });
    EXPECT_TRUE(result.exited) << c.text;
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(c.message, result.err) << c.text;
  }
}

TEST(PageRunReadTest, WarningsComeInLineOrderBeforeTheError) {
  std::string text = schedule_text(
      "9", "N", {stop_line("QQQ", "2", "100A", "3", "101A", "ET", "Xy")});
  ExitResult result = capture_status([&] {
    TrainSchedule train;
    return parse_schedule(text, "f", built_in_stations(), &train);
  });
  EXPECT_EQ(
      "Warning:  unrecognized station code \"QQQ\"\n"
      "Warning:  unrecognized frequency day \"Xy\"\n"
      "Warning:  unrecognized frequency day \"Xy\"\n"
      "Error reading f\n",
      result.err);
}

TEST(PageRunReadTest, ReadFile) {
  TempDir dir;
  dir.write("t.txt",
            schedule_text("12", "N",
                          {stop_line("ABE", "*", "*", "1", "1A", "ET"),
                           stop_line("BAL", "1", "2A", "*", "*", "ET")}));
  TrainSchedule train;
  ExitResult result = capture_status([&] {
    return read_schedule(dir.file("t.txt"), built_in_stations(), &train);
  });
  EXPECT_FALSE(result.exited);
  EXPECT_EQ("12", train.number);
  EXPECT_EQ(2u, train.stop_count());

  TrainSchedule none;
  EXPECT_TRUE(read_schedule("", built_in_stations(), &none).ok());
  EXPECT_EQ(0u, none.stop_count());
  result = capture_status([&] {
    return read_schedule(dir.file("none"), built_in_stations(), &none);
  });
  EXPECT_EQ("Can't open " + dir.file("none") + "\n", result.err);
  result = capture_status(
      [&] { return read_schedule(dir.path(), built_in_stations(), &none); });
  EXPECT_EQ("Error reading " + dir.path() + "\n", result.err);
}

// Line `n` (from 0) of `text`.
std::string Line(const std::string& text, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// `text` with the lines numbered (from 0) replaced.
std::string WithLines(const std::string& text,
                      const std::map<size_t, std::string>& lines) {
  std::string out;
  size_t start = 0;
  for (size_t n = 0; start < text.size(); ++n) {
    const size_t end = text.find('\n', start);
    const auto replaced = lines.find(n);
    out += replaced == lines.end() ? text.substr(start, end - start)
                                   : replaced->second;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Stop line `n` of `text` calling at the unknown station QQQ.
std::string QQQ(const std::string& text, size_t n) {
  return "  QQQ" + Line(text, n).substr(5);
}

// A file read ahead gives the train read_schedule gives, with the same
// messages; whatever it could not read (no file, a small one, one gone by
// the time it was to be read) is read, and reported, by take() as
// read_schedule does it.
TEST(ScheduleReadAheadTest, SameTrainAndMessages) {
  TempDir dir;
  const std::string large = runs_schedule("7", 40000, 1000, 333, false);
  ASSERT_GE(large.size(), ScheduleReadAhead::kMinSize);
  dir.write("large", large);
  dir.write("small", runs_schedule("8", 40, 10, 7, false));
  size_t first_stop_end = 0;  // after the heading, name and first stop
  for (int line = 0; line < 3; ++line) {
    first_stop_end = large.find('\n', first_stop_end) + 1;
  }
  dir.write("one stop", large.substr(0, first_stop_end) +
                            std::string(ScheduleReadAhead::kMinSize, '\n'));
  dir.write("gone", large);
  // Messages of every kind, and the end of the run at a problem after
  // some of them.
  const std::string warned = WithLines(large, {{5, QQQ(large, 5)},
                                               {6000, QQQ(large, 6000)},
                                               {39000, QQQ(large, 39000)}});
  dir.write("warned", warned);
  dir.write("short line", WithLines(warned, {{20000, "  CHI  1  1015P"}}));
  std::string bad_day = Line(warned, 30000);
  bad_day[7] = 'x';
  dir.write("bad day", WithLines(warned, {{30000, bad_day}}));
  dir.write("short heading", WithLines(large, {{0, "short"}}));
  static const struct {
    const char* name;
    bool worth;
    bool remove_first;  // removed between the look and the reading
  } cases[] = {
      {"large", true, false},    {"small", false, false},
      {"one stop", true, false}, {"gone", true, true},
      {"none", false, false},    {"", false, false},
      {"warned", true, false},   {"short line", true, false},
      {"bad day", true, false},  {"short heading", true, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.name[0] ? dir.file(c.name) : "";
    ScheduleReadAhead ahead(name, built_in_stations());
    EXPECT_EQ(c.worth, ahead.worth()) << c.name;
    if (c.remove_first) {
      ASSERT_EQ(0, ::unlink(name.c_str()));
    }
    ahead.read();
    TrainSchedule from_ahead, direct;
    const ExitResult ahead_result =
        capture_status([&] { return ahead.take(&from_ahead); });
    const ExitResult direct_result = capture_status(
        [&] { return read_schedule(name, built_in_stations(), &direct); });
    EXPECT_EQ(direct_result.exited, ahead_result.exited) << c.name;
    EXPECT_EQ(direct_result.err, ahead_result.err) << c.name;
    EXPECT_EQ(direct.number, from_ahead.number) << c.name;
    ASSERT_EQ(direct.stop_count(), from_ahead.stop_count()) << c.name;
    EXPECT_TRUE(direct.stop_lines() == from_ahead.stop_lines()) << c.name;
  }
}

// What was read ahead is the file as it was then: taken after the file is
// gone, it is the train and the messages read_schedule gave before.
TEST(ScheduleReadAheadTest, TakenAfterTheFileIsGone) {
  TempDir dir;
  const std::string large = runs_schedule("7", 40000, 1000, 333, false);
  dir.write("warned", WithLines(large, {{7, QQQ(large, 7)}}));
  const std::string name = dir.file("warned");
  TrainSchedule direct, from_ahead;
  const ExitResult direct_result = capture_status(
      [&] { return read_schedule(name, built_in_stations(), &direct); });
  ASSERT_FALSE(direct_result.exited);
  ASSERT_EQ("Warning:  unrecognized station code \"QQQ\"\n", direct_result.err);
  ScheduleReadAhead ahead(name, built_in_stations());
  ahead.read();
  ASSERT_EQ(0, ::unlink(name.c_str()));
  const ExitResult ahead_result =
      capture_status([&] { return ahead.take(&from_ahead); });
  EXPECT_FALSE(ahead_result.exited) << ahead_result.err;
  EXPECT_EQ(direct_result.err, ahead_result.err);
  EXPECT_EQ(direct.number, from_ahead.number);
  EXPECT_EQ(direct.stop_count(), from_ahead.stop_count());
  EXPECT_TRUE(direct.stop_lines() == from_ahead.stop_lines());
}

// A name that is a FIFO when it is looked at is never opened ahead, so that
// reading ahead cannot wait for a writer or take what one writes.
TEST(ScheduleReadAheadTest, FifoLeftForTheRun) {
  TempDir dir;
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0600));
  ScheduleReadAhead ahead(dir.file("fifo"), built_in_stations());
  EXPECT_FALSE(ahead.worth());
  ahead.read();  // returns at once
  // A writer that opens the FIFO now gives the run its schedule.
  const std::string text = runs_schedule("9", 30, 10, 7, false);
  std::thread writer([&] {
    const int fd = ::open(dir.file("fifo").c_str(), O_WRONLY);
    if (fd < 0) return;
    EXPECT_EQ(static_cast<ssize_t>(text.size()),
              ::write(fd, text.data(), text.size()));
    ::close(fd);
  });
  TrainSchedule train;
  const ExitResult result = capture_status([&] { return ahead.take(&train); });
  writer.join();
  EXPECT_FALSE(result.exited) << result.err;
  EXPECT_EQ("9", train.number);
  EXPECT_EQ(30u, train.stop_count());
}

// The schedules of the checked reads' tests, as their names say: a clean
// train, one with a warning, two with an error each, and two that call at
// the same stations the other way (one of them with a warning).
class CheckedReadTest : public testing::Test {
 protected:
  CheckedReadTest() {
    const std::string first =
        stop_line("ABE", "*", "*", "1", "930A", "ET", "MoWeFr");
    const std::string second =
        stop_line("BAL", "1", "1015A", "1", "1020A", "ET");
    const std::string last = stop_line("WAS", "1", "1130A", "*", "*", "ET");
    dir_.write("clean", schedule_text("1", "N", {first, second, last}));
    dir_.write(
        "warned",
        schedule_text("2", "N", {first, replaced(second, 2, "QQQ"), last}));
    dir_.write(
        "bad",
        schedule_text("3", "N", {first, replaced(second, 10, "2145 "), last}));
    dir_.write(
        "late",
        schedule_text("4", "N", {first, second, replaced(last, 10, "1130a")}));
    const std::vector<std::string> back = {
        stop_line("WAS", "*", "*", "1", "930A", "ET", "MoWeFr"), second,
        stop_line("ABE", "1", "1130A", "*", "*", "ET")};
    dir_.write("back", schedule_text("5", "S", back));
    dir_.write("warned back",
               schedule_text("6", "S",
                             {back[0], replaced(second, 2, "QQQ"), back[2]}));
  }

  // The path of the test file `name`, and of each of `names`.
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::vector<std::string> files(const std::vector<std::string>& names) const {
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(file(name));
    return paths;
  }
  // What the check says of the error in "bad" or "late".
  std::string error_of(const std::string& name) const {
    if (name == "bad") {
      return file(name) +
             ":4:11: error: arrival time \"2145\" is not a 12-hour time like "
             "930P or 1215A\n";
    }
    return file(name) +
           ":5:11: error: arrival time \"1130a\": the half-day letter must be "
           "a capital A or P\n";
  }
  std::string closing(const std::string& what) const {
    return "No page written: " + what +
           ". Run railgrid --check to list every problem, or add --lenient to "
           "write the page anyway\n";
  }

  TempDir dir_;
};

const char kWarning[] = "Warning:  unrecognized station code \"QQQ\"\n";

// The route table's trains, read in turn: the checked read's errors in
// file order with one closing line, a failure no rule explains after the
// errors or the warnings before it, the warnings where nothing ends the
// run; and lenient, each file as a lenient run reads it.
TEST_F(CheckedReadTest, RouteTrains) {
  const struct {
    std::vector<std::string> names;
    bool lenient;
    std::string err;
    const char* numbers;  // of the trains read, when none fails
  } cases[] = {
      {{"clean", "warned", "back"}, false, kWarning, "125"},
      {{"bad", "clean", "late", "warned"},
       false,
       error_of("bad") + error_of("late") +
           closing("2 errors in " + file("bad") + " and " + file("late")),
       ""},
      {{"late"},
       false,
       error_of("late") + closing("1 error in " + file("late")),
       ""},
      {{"warned", "bad"},
       false,
       error_of("bad") + closing("1 error in " + file("bad")),
       ""},
      {{"bad", "none", "late"},
       false,
       error_of("bad") + "Can't open " + file("none") + "\n",
       ""},
      {{"warned", "none", "bad"},
       false,
       std::string(kWarning) + "Can't open " + file("none") + "\n",
       ""},
      {{"warned", "bad", "late"}, true, kWarning, "234"},
      {{"bad", "warned", "none", "late"},
       true,
       std::string(kWarning) + "Can't open " + file("none") + "\n",
       ""},
  };
  for (const auto& c : cases) {
    std::vector<TrainSchedule> trains;
    PageReadOptions options;
    options.lenient = c.lenient;
    const ExitResult result = capture_status([&] {
      return read_route_trains(files(c.names), built_in_stations(), options,
                               &trains);
    });
    const std::string numbers = c.numbers;
    EXPECT_EQ(!numbers.empty(), !result.exited) << c.names[0];
    EXPECT_EQ(c.err, result.err) << c.names[0];
    if (result.exited) continue;
    ASSERT_EQ(numbers.size(), trains.size()) << c.names[0];
    for (size_t i = 0; i < trains.size(); ++i) {
      EXPECT_EQ(numbers.substr(i, 1), trains[i].number) << c.names[i];
      EXPECT_EQ(3u, trains[i].stop_count()) << c.names[i];
    }
  }
}

// The two trains of a page: as the route table's, and then paired. The
// check's pairing word comes after the files' errors; a lenient read
// that does not pair ends as the pairing of the page ends.
TEST_F(CheckedReadTest, PageTrains) {
  const struct {
    const char *left, *right;
    bool lenient;
    std::string err;
    const char* numbers;  // of the trains read, when none fails
  } cases[] = {
      {"clean", "back", false, "", "15"},
      {"warned", "warned back", false, std::string(kWarning) + kWarning, "26"},
      {"clean", "", false, "", "1"},
      {"clean", "", true, "", "1"},
      {"bad", "late", false,
       error_of("bad") + error_of("late") + file("late") +
           ": error: lists the stops in the same order as " + file("bad") +
           ": the right train must list them in the opposite order\n" +
           closing("3 errors in " + file("bad") + " and " + file("late")),
       ""},
      {"bad", "clean", false,
       error_of("bad") + file("clean") +
           ": error: lists the stops in the same order as " + file("bad") +
           ": the right train must list them in the opposite order\n" +
           closing("2 errors in " + file("bad") + " and " + file("clean")),
       ""},
      {"bad", "none", false,
       error_of("bad") + "Can't open " + file("none") + "\n", ""},
      {"warned", "clean", true,
       std::string(kWarning) + "The two trains have different stops.\n", ""},
      {"bad", "back", true, "", "35"},
  };
  for (const auto& c : cases) {
    TrainSchedule left, right;
    PageReadOptions options;
    options.lenient = c.lenient;
    const ExitResult result = capture_status([&] {
      return read_page_trains(file(c.left), c.right[0] ? file(c.right) : "",
                              built_in_stations(), options, &left, &right);
    });
    const std::string numbers = c.numbers;
    EXPECT_EQ(!numbers.empty(), !result.exited) << c.left << " " << c.right;
    EXPECT_EQ(c.err, result.err) << c.left << " " << c.right;
    if (result.exited) continue;
    EXPECT_EQ(numbers.substr(0, 1), left.number) << c.left;
    EXPECT_EQ(3u, left.stop_count()) << c.left;
    EXPECT_EQ(numbers.substr(1), right.number) << c.right;
    EXPECT_EQ(numbers.size() == 2 ? 3u : 0u, right.stop_count()) << c.right;
  }
}

}  // namespace
}  // namespace railgrid
