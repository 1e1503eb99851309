// Runs with large schedules, whose right file is read and parsed while the
// left one is, and whose page is formed in blocks on several threads: every
// message in the order of a run that reads one file after the other, and
// the page a run writes row by row.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "html.h"
#include "page_run.h"
#include "run_case.h"
#include "schedule.h"
#include "test_util.h"

namespace railgrid {
namespace {

constexpr size_t kStops = 30000;  // a file of more than 1 MiB

// Train `number` of kStops stops whose first `unknown` stops in calling
// order (reversed: the last) have the unknown code QQQ; with `other_code`
// its middle stop calls at another station.
std::string Large(const std::string& number, bool reversed, size_t unknown,
                  bool other_code = false) {
  std::vector<std::string> stops;
  stops.reserve(kStops);
  for (size_t i = 0; i < kStops; ++i) {
    const size_t k = reversed ? kStops - 1 - i : i;
    std::string code = k % 2 ? "CHI" : "NYP";
    if (k < unknown) code = "QQQ";
    if (other_code && k == kStops / 2) code = "WAS";
    const bool first = i == 0, last = i + 1 == kStops;
    stops.push_back(stop_line(code, first ? "*" : "1", first ? "*" : "1159P",
                              last ? "*" : "2", last ? "*" : "1201A",
                              k < kStops / 2 ? "ET" : "CT"));
  }
  return schedule_text(number, "Large", stops);
}

std::string Unknown(size_t count) {
  std::string lines;
  for (size_t i = 0; i < count; ++i) {
    lines += "Warning:  unrecognized station code \"QQQ\"\n";
  }
  return lines;
}

// The page of `left` and `right` as a run writes it row by row.
std::string PageOf(const std::string& left, const std::string& right,
                   const PageOptions& options) {
  PageOptions in_order = options;
  in_order.blocks = {1, 0};
  const LenientPage lenient = lenient_page(left, right, in_order);
  EXPECT_FALSE(lenient.read.exited) << lenient.read.err;
  return lenient.page;
}

// The left train's warnings and its end come before anything of the right
// train's, and the bound on warning lines counts both trains' in that
// order. (The trains' day numbers go back: the runs are lenient.)
TEST(LargePageTest, MessagesInTheOrderOfTheFiles) {
  const std::string left = Large("1", false, 600);
  const std::string right = Large("2", true, 600);
  ASSERT_GE(right.size(), ScheduleReadAhead::kMinSize);
  const std::string one_stop = heading_line("1") + "\n  Large (PDF)\n" +
                               stop_line("QQQ", "*", "*", "1", "1A", "ET") +
                               "\n";
  const std::string cut = "Warning:  further warnings not shown\n";
  const std::vector<Case> cases = {
      {"warnings of both, cut after 1000 lines",
       {{"l.txt", left}, {"r.txt", right}},
       {"l.txt", "r.txt", "-s", "--lenient"},
       0,
       Unknown(1000) + cut,
       PageOf(left, right, {}),
       {{"l.txt", left}, {"r.txt", right}}},
      {"left train unreadable: nothing of the right one",
       {{"l.txt", one_stop}, {"r.txt", right}},
       {"l.txt", "r.txt", "-o", "page.html", "--lenient"},
       1,
       Unknown(1) + "Error reading l.txt\n",
       "",
       {{"l.txt", one_stop}, {"r.txt", right}}},
      {"right file missing: after the left train's warnings",
       {{"l.txt", left}},
       {"l.txt", "r.txt", "-o", "page.html", "--lenient"},
       1,
       Unknown(600) + "Can't open r.txt\n",
       "",
       {{"l.txt", left}}},
      {"right train malformed: after both trains' warnings",
       {{"l.txt", Large("1", false, 300)},
        {"r.txt", Large("2", true, 300) + "  CHI  1\n"}},
       {"l.txt", "r.txt", "-o", "page.html", "--lenient"},
       1,
       Unknown(600) + "Error reading r.txt: line " +
           std::to_string(kStops + 3) +
           ": stop line shorter than 20 characters\n",
       "",
       {{"l.txt", Large("1", false, 300)},
        {"r.txt", Large("2", true, 300) + "  CHI  1\n"}}},
      {"different stops: after both trains' warnings",
       {{"l.txt", Large("1", false, 300)},
        {"r.txt", Large("2", true, 300, true)}},
       {"l.txt", "r.txt", "-o", "page.html", "--lenient"},
       1,
       Unknown(600) + "The two trains have different stops.\n",
       "",
       {{"l.txt", Large("1", false, 300)},
        {"r.txt", Large("2", true, 300, true)}}},
  };
  for (const Case& c : cases) Check(c);
}

// The page file of a large pair, and of its left train alone, in both
// formats, is the page written row by row (leniently, as above).
TEST(LargePageTest, PageAsWrittenRowByRow) {
  const std::string left = Large("1", false, 0);
  const std::string right = Large("2", true, 0);
  const PageOptions modern = {PageFormat::kModern, ""};
  for (const bool two : {false, true}) {
    for (const PageOptions* options :
         {&modern, static_cast<const PageOptions*>(nullptr)}) {
      const std::string page =
          PageOf(left, two ? right : "", options ? *options : PageOptions{});
      std::vector<std::string> args = {"l.txt"};
      if (two) args.push_back("r.txt");
      if (options) args.insert(args.end(), {"--format", "modern"});
      args.insert(args.end(), {"-o", "page.html", "--lenient"});
      Case c = {"large page", {{"l.txt", left}, {"r.txt", right}}, args, 0, "",
                "",           {{"l.txt", left}, {"r.txt", right}}};
      c.page_name = "page.html";
      c.page_ok = [&page](const std::string& written) {
        return written == page;
      };
      Check(c);
    }
  }
}

}  // namespace
}  // namespace railgrid
