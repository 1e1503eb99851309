// Station names from a file (--stations) and the built-in list
// (--list-stations), run through the built binary: the pages, the messages,
// and every file left behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_case.h"
#include "test_util.h"

namespace railgrid {
namespace {

// `text` with its first `from` replaced by `to`; fails the test when `text`
// holds no `from`.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class StationsTest : public testing::Test {
 protected:
  const std::string left_ = golden_file("21sked.txt");
  const std::string right_ = golden_file("22sked.txt");
  const std::string two_page_ = golden_file("21-22.html");
  const std::string one_page_ = golden_file("21.html");

  // What --list-stations prints.
  std::string List() {
    TempDir dir;
    const RunResult result = run_railgrid(dir, {"--list-stations"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    return result.out;
  }

  // The page railgrid writes to standard output for `args`, with no
  // station file, where the schedule "7" is `schedule`.
  std::string DefaultPage(const std::string& schedule,
                          const std::string& expected_err = "") {
    TempDir dir;
    dir.write("7sked.txt", schedule);
    const RunResult result = run_railgrid(dir, {"7", "-s"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(expected_err, result.err);
    return result.out;
  }
};

// The list printed by --list-stations, used as the station file, gives the
// pages of a run without one, byte for byte.
TEST_F(StationsTest, ListRoundTrip) {
  const std::string list = List();
  const Files inputs = {
      {"21sked.txt", left_}, {"22sked.txt", right_}, {"mine.tsv", list}};
  Files two = inputs;
  two["21sked.html"] = two_page_;
  const Case cases[] = {
      {"two trains to a file",
       inputs,
       {"21", "22", "--stations", "mine.tsv"},
       0,
       "",
       "",
       two},
      {"one train to standard output",
       inputs,
       {"--stations", "mine.tsv", "-s", "21"},
       0,
       "",
       one_page_,
       inputs},
  };
  for (const Case& c : cases) Check(c);
}

// --list-stations: a "#" line, then one CODE<TAB>NAME line a station, sorted
// by code; answered wherever it stands, reading and writing nothing else.
TEST_F(StationsTest, ListStations) {
  const std::string list = List();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ('#', list[0]);
  EXPECT_EQ('\n', list.back());
  std::vector<std::string> lines;
  for (size_t start = list.find('\n') + 1; start < list.size();) {
    const size_t end = list.find('\n', start);
    lines.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(557u, lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ('\t', lines[i][3]) << lines[i];
    EXPECT_EQ(std::string::npos, lines[i].find('\t', 4)) << lines[i];
    if (i > 0) {
      EXPECT_LT(lines[i - 1].substr(0, 3), lines[i].substr(0, 3));
    }
  }
  EXPECT_EQ("ABE\tAberdeen, MD", lines.front());
  EXPECT_NE(std::string::npos,
            list.find("\nCHI\tChicago - Union Station, IL\n"));
  EXPECT_EQ("XXX\t", lines[552]);
  EXPECT_EQ("YUM\tYuma, AZ", lines.back());

  const Files inputs = {{"21sked.txt", left_}};
  const Files dashed = {{"21sked.txt", left_}, {"--list-stations", list}};
  const Case cases[] = {
      {"after a train and a station file",
       inputs,
       {"21", "--stations", "none.tsv", "--list-stations"},
       0,
       "",
       list,
       inputs},
      {"as the station file's name",
       inputs,
       {"--stations", "--list-stations", "21"},
       0,
       "",
       list,
       inputs},
      {"after --version, --version answers",
       inputs,
       {"--version", "--list-stations"},
       0,
       "",
       "railgrid " RAILGRID_VERSION "\n",
       inputs},
      {"to a full output",
       inputs,
       {"--list-stations"},
       1,
       "Error writing standard output\n",
       "",
       inputs,
       "> /dev/full"},
      {"./--list-stations is a station file",
       dashed,
       {"--stations", "./--list-stations", "21", "-s"},
       0,
       "",
       one_page_,
       dashed},
  };
  for (const Case& c : cases) Check(c);
}

// A station file used on the page: the code it adds gets its name in the
// page on standard output, and the run no longer warns of it. What each kind
// of file does to the names is the station directory's unit table.
TEST_F(StationsTest, NamesOnThePage) {
  const std::string unknown = TwoStops("7.", "ABE", "QQQ");
  const std::string page =
      DefaultPage(unknown, "Warning:  unrecognized station code \"QQQ\"\n");
  const std::string expected = Replaced(page, "<td>QQQ</td><td></td>",
                                        "<td>QQQ</td><td>Queens, NY</td>");
  const Files files = {{"7sked.txt", unknown}, {"st.tsv", "QQQ\tQueens, NY\n"}};
  Check({"addition: no warning",
         files,
         {"7", "--stations", "st.tsv", "-s"},
         0,
         "",
         expected,
         files});
}

// A station file that cannot be used ends the run before any schedule is
// read (a missing schedule is not reported) and before any page is touched:
// one that does not open, and one refused, named as it was given. Every
// message of a refused file is the station directory's unit table.
TEST_F(StationsTest, BadStationFiles) {
  const std::string old_page = "old page, kept\n";
  const std::string wrong = ": not a three-character code, a tab and a name\n";
  static const struct {
    const char* what;
    std::string stations;  // "st.tsv"; none when empty
    std::string name;      // the name given to --stations
    std::string err;
  } cases[] = {
      {"missing file", "", "none.tsv",
       "Can't open none.tsv: No such file or directory\n"},
      {"path in the messages", "CH\n", "./st.tsv", "./st.tsv:1" + wrong},
      {"a name of 1 MB", "ABE\t" + std::string(size_t{1} << 20, 'A') + "\n",
       "st.tsv", "st.tsv:1: station name longer than 512 bytes\n"},
      {"lines end in CR alone", "ABE\tAberdeen\rBAL\tBaltimore\r", "st.tsv",
       "st.tsv:1: lines end in CR alone: save the file with LF or CR LF line "
       "ends\n"},
      {"a file without an end", "", "/dev/zero",
       "/dev/zero:1: line longer than 516 bytes\n"},
  };
  for (const auto& c : cases) {
    Files files = {{"21sked.html", old_page}, {"22sked.txt", right_}};
    if (!c.stations.empty()) files["st.tsv"] = c.stations;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"21", "--stations", c.name},
          std::vector<std::string>{"--stations", c.name, "22", "-s"},
          std::vector<std::string>{"22", "-o", "21sked.html", "--stations",
                                   c.name}}) {
      Check({c.what, files, args, 1, c.err, "", files});
    }
  }
}

// A station file is read a piece at a time: a file without an end is
// refused at its first line, with its message, also when the memory a run
// may take is far less than the file.
TEST_F(StationsTest, FileWithoutAnEndUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit the limit";
#else
  const TempDir dir;
  dir.write("21sked.txt", left_);
  ProcessOptions options;
  options.address_space_limit = 100LL << 20;
  const RunResult result = run_process(
      dir, {RAILGRID_BINARY, "--stations", "/dev/zero", "21"}, options);
  EXPECT_EQ(0, result.signal);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("/dev/zero:1: line longer than 516 bytes\n", result.err);
  EXPECT_EQ("", result.out);
  EXPECT_EQ((std::vector<std::string>{"21sked.txt"}), dir.list());
#endif
}

// --stations stands anywhere, once, with its file after it; a file named
// --stations is reached as ./--stations.
TEST_F(StationsTest, CommandLine) {
  const std::string stations = "CHI\tChicago, IL\n";
  const std::string page =
      Replaced(one_page_, "Chicago - Union Station, IL", "Chicago, IL");
  const Files inputs = {{"21sked.txt", left_}, {"st.tsv", stations}};
  const Files dashed = {{"21sked.txt", left_}, {"--stations", stations}};
  const Files dash_s = {{"21sked.txt", left_}, {"-s", stations}};
  Files written = inputs;
  written["21sked.html"] = page;
  const Case cases[] = {
      {"first",
       inputs,
       {"--stations", "st.tsv", "21", "-s"},
       0,
       "",
       page,
       inputs},
      {"last",
       inputs,
       {"21", "-s", "--stations", "st.tsv"},
       0,
       "",
       page,
       inputs},
      {"between -o and its name",
       inputs,
       {"21", "-o", "--stations", "st.tsv", "21sked.html"},
       0,
       "",
       "",
       written},
      {"its file may be named -s",
       dash_s,
       {"--stations", "-s", "21", "-s"},
       0,
       "",
       page,
       dash_s},
      {"./--stations",
       dashed,
       {"21", "--stations", "./--stations", "-s"},
       0,
       "",
       page,
       dashed},
      {"no file after it",
       inputs,
       {"21", "-s", "--stations"},
       1,
       kRailgridUsage,
       "",
       inputs},
      {"alone", inputs, {"--stations"}, 1, kRailgridUsage, "", inputs},
      {"with a file but no train",
       inputs,
       {"--stations", "st.tsv"},
       1,
       kRailgridUsage,
       "",
       inputs},
      {"twice",
       inputs,
       {"--stations", "st.tsv", "21", "--stations", "st.tsv"},
       1,
       kRailgridUsage,
       "",
       inputs},
      {"twice in a row",
       dashed,
       {"--stations", "--stations", "21"},
       1,
       kRailgridUsage,
       "",
       dashed},
      {"the usage line comes before the file is read",
       inputs,
       {"--stations", "none.tsv", "21", "22", "23"},
       1,
       kRailgridUsage,
       "",
       inputs},
      {"--Stations is an unknown option, not a train argument",
       inputs,
       {"--Stations", "st.tsv", "-s"},
       1,
       "unrecognized option '--Stations'; did you mean '--stations'?\n" +
           std::string(kRailgridUsage) +
           "Try 'railgrid --help' for more information.\n",
       "",
       inputs},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(StationsTest, HelpDescribesTheOptions) {
  TempDir dir;
  const RunResult result = run_railgrid(dir, {"--help"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(0u, result.out.find(kRailgridUsage));
  for (const char* option : {" --stations FILE ", " --list-stations "}) {
    EXPECT_NE(std::string::npos, result.out.find(option)) << option;
  }
}

}  // namespace
}  // namespace railgrid
