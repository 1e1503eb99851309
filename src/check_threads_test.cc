#include "check_threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "check_report.h"
#include "schedule.h"
#include "test_util.h"

namespace railgrid {
namespace {

const std::string kFirst =
    stop_line("ABE", "*", "*", "1", "930A", "ET", "MoWeFr");
const std::string kSecond = stop_line("BAL", "1", "1015A", "1", "1020A", "ET");
const std::string kLast = stop_line("WAS", "1", "1130A", "*", "*", "ET");

// The rules with their work spread over threads, told most stops in runs,
// find what the rules told each event as it comes find: across runs and
// batches, around the stops told alone (unknown codes, bad day columns,
// day warnings) and the lines that make no stop, with line numbers counted
// past blank lines and CR LF ends.
TEST(ThreadedRulesTest, FindWhatTheRulesFind) {
  auto many = [](size_t count, const std::string& days) {
    // Every so many lines, one of its own kind.
    const struct {
      size_t every;
      size_t at;
      std::string line;
    } odd[] = {
        // earlier than the line before
        {997, 5, stop_line("BAL", "1", "915A", "1", "920A", "ET")},
        // a code the directory lacks, in another zone
        {1999, 7, stop_line("QQQ", "1", "1020A", "1", "1020A", "CT")},
        // a day column neither digit nor "*"
        {2503, 9, stop_line("BAL", "x", "1020A", "1", "1020A", "ET")},
        // too short to make a stop
        {3001, 11, "  BAL  1"},
        // hour 13
        {1201, 13, stop_line("BAL", "1", "1315A", "1", "1020A", "ET")},
    };
    std::vector<std::string> lines = {
        stop_line("ABE", "*", "*", "1", "930A", "ET", days)};
    for (size_t i = 0; i < count; ++i) {
      // Two stations in turn: one on two lines in a row is an error.
      std::string line =
          stop_line(i % 2 ? "BAL" : "NYP", "1", "1020A", "1", "1020A", "ET");
      for (const auto& o : odd) {
        if (i % o.every == o.at) line = o.line;
      }
      if (i % 4099 == 17) line += "\n";  // a blank line after it
      lines.push_back(line);
    }
    lines.push_back(stop_line("WAS", "1", "1130A", "*", "*", "ET"));
    return schedule_text("7", "N", lines);
  };
  std::string crlf;
  for (const char c : many(300, "MoWeFr")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string utf16 = "\xFF\xFE";
  utf16 += many(3, "MoWeFr");
  std::string nul_late = many(300, "MoWeFr");
  nul_late.back() = '\0';
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      // more stops than the rules keep at once
      {"many stops", many(5 * kQuietRun + 17, "MoWeFr")},
      {"without service days", many(kQuietRun + 3, "")},
      {"day warnings at every stop", many(700, "MoXxFr")},
      {"CR LF line ends", crlf},
      {"the first stop line short",
       schedule_text("7", "N", {"  ABE  *", kSecond, kLast})},
      {"no stop made", schedule_text("7", "N", {"  ABE", "  BAL"})},
      {"one line", schedule_text("7", "N", {kFirst})},
      {"UTF-16", utf16},
      {"a NUL byte in its last part", nul_late},
  };
  // With helpers, and with the reader doing their work itself.
  for (const auto& c : cases) {
    for (const auto& [keep_warnings, helpers] :
         {std::pair(true, 2u), std::pair(false, 2u), std::pair(true, 0u)}) {
      CheckOptions options;
      options.keep_warnings = keep_warnings;
      const CheckedSchedule direct =
          check_schedule(c.text, built_in_stations(), options);
      CheckedSchedule spread;
      const std::unique_ptr<ScheduleRules> rules = make_threaded_rules(
          spread, built_in_stations(), options, {helpers, true});
      read_schedule_text(FileText::copy_of(c.text), built_in_stations(), *rules,
                         &spread.train);
      rules->finish();
      std::string direct_lines;
      for (const Problem& p : direct.problems) {
        direct_lines += problem_line("f", p);
      }
      std::string spread_lines;
      for (const Problem& p : spread.problems) {
        spread_lines += problem_line("f", p);
      }
      EXPECT_EQ(direct_lines, spread_lines)
          << c.what << keep_warnings << helpers;
      EXPECT_EQ(direct.errors, spread.errors) << c.what;
      EXPECT_EQ(direct.problems_not_shown, spread.problems_not_shown) << c.what;
      EXPECT_EQ(direct.first_stop_line, spread.first_stop_line) << c.what;
      EXPECT_EQ(direct.ends_run, spread.ends_run) << c.what;
      EXPECT_EQ(direct.unread, spread.unread) << c.what;
      EXPECT_EQ(direct.train.stop_count(), spread.train.stop_count()) << c.what;
    }
  }
  // The cases hold what they are meant to: errors past the first blocks.
  const CheckedSchedule long_one =
      check_schedule(cases[0].text, built_in_stations(), {false});
  EXPECT_GT(long_one.errors, 20u);
  EXPECT_GT(long_one.problems.back().line, 2 * kQuietRun);
}

// With helpers, only a large file is spread (its quiet stops then come in
// runs); a small one is told event by event. Both find what the rules
// find.
TEST(ThreadedRulesTest, OnlyLargeFilesAreSpread) {
  std::vector<std::string> lines = {kFirst};
  while (lines.size() * kSecond.size() < kLargeText) {
    lines.push_back(lines.size() % 5000 == 7
                        ? stop_line("BAL", "1", "1315A", "1", "1020A", "ET")
                        : kSecond);
  }
  lines.push_back(kLast);
  const std::string large = schedule_text("7", "N", lines);
  const std::string small = schedule_text("7", "N", {kFirst, kSecond, kLast});
  for (const std::string* text : {&large, &small}) {
    const CheckedSchedule direct = check_schedule(*text, built_in_stations());
    CheckedSchedule spread;
    const std::unique_ptr<ScheduleRules> rules =
        make_threaded_rules(spread, built_in_stations(), {}, {2});
    read_schedule_text(FileText::copy_of(*text), built_in_stations(), *rules,
                       &spread.train);
    rules->finish();
    EXPECT_EQ(
        text == &large ? LineEvents::kQuietInRuns : LineEvents::kEveryLine,
        rules->line_events())
        << text->size();
    EXPECT_EQ(direct.errors, spread.errors) << text->size();
    ASSERT_EQ(direct.problems.size(), spread.problems.size());
    for (size_t i = 0; i < direct.problems.size(); ++i) {
      EXPECT_EQ(problem_line("f", direct.problems[i]),
                problem_line("f", spread.problems[i]));
    }
  }
}

}  // namespace
}  // namespace railgrid
