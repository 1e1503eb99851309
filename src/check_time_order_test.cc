/*
 * Feeds short made-up schedules to the check and to a page run, and compares the whole text that
 * comes back with the text each case expects. Small builders put a schedule together from stop
 * lines; a table pairs each schedule with its messages, and one loop takes each row through three
 * comparisons. The time-order class is not called directly here: its rules are seen only through
 * the problems reported for a complete schedule, so a change in wording, position or severity
 * shows up as a failure. Rows share no state, so they can be added, moved or removed freely.
 */
#include "check_time_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

// A train of the stops `stops`, number 7.
std::string Train(const std::vector<std::string>& stops) {
  return schedule_text("7", "N", stops);
}

// The train of three stops, ABE, BAL and WAS, all in `zone`: ABE leaves at
// `first`, BAL arrives and leaves at `second`, WAS is reached at `third`.
std::string AllZone(const std::string& zone, const std::string& first,
                    const std::string& second, const std::string& third) {
  // Every day number is 1, so a smaller time is a step back and never a passing of midnight. BAL
  // gets `second` as both arrival and departure: that step is 0 minutes, which the rule accepts,
  // so only the steps into and out of BAL can break it. With 100A, 150A and 115A the minutes run
  // 60, 110, 110, 75, and the one odd step is 35 minutes back, into WAS.
  return Train({stop_line("ABE", "*", "*", "1", first, zone, "MoWeFr"),
                stop_line("BAL", "1", second, "1", second, zone),
                stop_line("WAS", "1", third, "*", "*", zone)});
}

// Steps that break the time order, each the whole of what the check says:
// worded at their cause (a day one too high, a half-day letter swapped, the
// day after midnight), the night's steps back as warnings while they add up
// to an hour, and the rest errors. A page run refuses each with the
// check's errors and does not end early.
TEST(TimeOrderTest, StepsAtTheirCauses) {
  // A plain function pointer, as is the one below it; nothing is captured, so the table's rows can
  // call the builders while it is being initialized.
  const auto train = Train;
  const auto all_zone = AllZone;
  // A row often guards against a second message as much as it asks for the first. In "day raised a
  // line too early", ABE leaves at minute 570 and BAL is reached at 1440 + 615 = 2055, a step of
  // 1485 where 1440 is the most allowed. WAS at 690 then lies 1370 minutes before BAL's departure
  // at 2060, yet no line may be told for it, because the raised day already explains it.
  const struct {
    // Streamed into each of the three comparisons, so it is what tells a failing row from the
    // others; keep it distinct.
    const char* what;
    // Where zones differ, work out the instants before choosing times, as clock readings mislead.
    // From 1100P PT on day 1 (1380) to 1210A ET on day 2 (1450) the clocks go 70 minutes forward,
    // but ET is 180 minutes ahead of PT, so the step is 110 minutes back. From 130A CT to 140A CDT
    // the clock also goes forward, and the step still counts as back, since the exact zone has
    // another offset than the generic one.
    std::string text;
    // Empty would mean that nothing is found; several problems are joined in line order, each
    // ending in a newline. The column shows which field is blamed: 8 is the arrival day, 11 the
    // arrival time, 17 the departure day and 20 the departure time. So 105A after 1130P is told at
    // column 8, as the day is at fault, while 800A after 930A is told at column 11.
    std::string expected;
    // False in every row, also in the one whose only message is a warning.
    bool page_run_ends;
  } cases[] = {
      {"day goes back on one line",
       train({stop_line("ABE", "*", "*", "1", "1130P", "ET", "MoWeFr"),
              stop_line("BAL", "2", "1215A", "1", "1220A", "ET"), kLastStop}),
       "f:4:17: error: departure day 1 is earlier than day 2 before it (line "
       "4) in the same time zone: a day number goes back only west across a "
       "zone line after midnight\n",
       false},
      // One error, at the line whose days are raised; the next line fits
      // them lowered.
      {"day raised a line too early",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "2", "1015A", "2", "1020A", "ET"),
                        stop_line("WAS", "1", "1130A", "*", "*", "ET")),
       "f:4:8: error: arrival time \"1015A\" day 2 is more than a day after "
       "\"930A\" day 1 before it (line 3): a day number may be one too "
       "high\n",
       false},
      {"day one too high from a stop on",
       train({stop_line("ABE", "*", "*", "1", "1000P", "ET", "MoWeFr"),
              stop_line("BAL", "1", "1142P", "1", "1145P", "ET"),
              stop_line("WAS", "3", "1250A", "3", "1255A", "ET"),
              stop_line("WTI", "3", "130A", "*", "*", "ET")}),
       "f:5:8: error: arrival time \"1250A\" day 3 is more than a day after "
       "\"1145P\" day 1 before it (line 4): a day number may be one too "
       "high\n",
       false},
      // One error, at the line whose days are too low; the line after it
      // fits the days before it.
      {"day too low on one line",
       train({stop_line("ABE", "*", "*", "4", "930A", "ET", "MoWeFr"),
              stop_line("BAL", "1", "1015A", "1", "1020A", "ET"),
              stop_line("WAS", "4", "1130A", "*", "*", "ET")}),
       "f:4:8: error: arrival day 1 is earlier than day 4 before it (line 3) "
       "in the same time zone: a day number goes back only west across a "
       "zone line after midnight\n",
       false},
      {"a stay of more than a day",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "2", "1020A", "ET")),
       "f:4:17: error: departure time \"1020A\" day 2 is more than a day "
       "after the arrival \"1015A\" day 1 on its line: a day number may be "
       "one too high\n",
       false},
      // Time order.
      {"departure before its arrival",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1020A", "1", "1015A", "ET")),
       "f:4:20: error: departure time \"1015A\" is earlier than the arrival "
       "\"1020A\" on its line: a train departs no earlier than it arrives\n",
       false},
      {"earlier than the stop before, same day",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "800A", "1", "805A", "ET")),
       "f:4:11: error: arrival time \"800A\" is earlier than \"930A\" before "
       "it (line 3), on the same day number: times go forward along the "
       "train\n",
       false},
      {"after midnight with the same day number",
       train({stop_line("ABE", "*", "*", "1", "1130P", "ET", "MoWeFr"),
              stop_line("BAL", "1", "105A", "1", "110A", "ET"), kLastStop}),
       "f:4:8: error: arrival time \"105A\" is earlier than \"1130P\" before "
       "it (line 3): after midnight the day number goes up\n",
       false},
      {"1200A after morning times",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1200A", "1", "1205P", "ET")),
       "f:4:11: error: arrival time \"1200A\" is earlier than \"930A\" before "
       "it (line 3): 1200A is midnight; noon is 1200P\n"
       "f:5:11: error: arrival time \"1130A\" is earlier than \"1205P\" "
       "before it (line 4), on the same day number: times go forward along "
       "the train\n",
       false},
      // A half-day letter swapped, told at the time it is wrong in.
      {"P for A in a departure",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1020P", "ET")),
       "f:4:20: error: departure time \"1020P\" is later than \"1130A\" after "
       "it (line 5): 1020P is after noon; before noon it is 1020A\n",
       false},
      {"P for A in both times of a line",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015P", "1", "1020P", "ET")),
       "f:4:11: error: arrival time \"1015P\" and departure time \"1020P\" "
       "are later than \"1130A\" after them (line 5): both are after noon; "
       "before noon they are 1015A and 1020A\n",
       false},
      {"P for A in an arrival",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015P", "1", "1020A", "ET")),
       "f:4:11: error: arrival time \"1015P\" is later than the departure "
       "\"1020A\" on its line: 1015P is after noon; before noon it is "
       "1015A\n",
       false},
      {"A for P",
       train({stop_line("ABE", "*", "*", "1", "900P", "ET", "MoWeFr"),
              stop_line("BAL", "1", "1015A", "1", "1020P", "ET"),
              stop_line("WAS", "1", "1130P", "*", "*", "ET")}),
       "f:4:11: error: arrival time \"1015A\" is earlier than \"900P\" before "
       "it (line 3): 1015A is before noon; after noon it is 1015P\n",
       false},
      {"1215A after morning times",
       three_stop_train(kFirstStop,
                        stop_line("BAL", "1", "1015A", "1", "1215A", "ET")),
       "f:4:20: error: departure time \"1215A\" is earlier than the arrival "
       "\"1015A\" on its line: 1215A is after midnight; after noon it is "
       "1215P\n",
       false},
      {"day and instant go back across a zone line",
       train({stop_line("ABE", "*", "*", "1", "1130P", "ET", "MoWeFr"),
              stop_line("BAL", "2", "1210A", "2", "1215A", "ET"),
              stop_line("WAS", "1", "1100P", "*", "*", "CT")}),
       "f:5:11: error: arrival time \"1100P\" day 1 CT is earlier than "
       "\"1215A\" day 2 ET before it (line 4): counted through the time "
       "zones it is earlier; times go forward along the train\n",
       false},
      {"later day, earlier instant",
       train({stop_line("ABE", "*", "*", "1", "1100P", "PT", "MoWeFr"),
              stop_line("BAL", "2", "1210A", "*", "*", "ET")}),
       "f:4:11: error: arrival time \"1210A\" day 2 ET is earlier than "
       "\"1100P\" day 1 PT before it (line 3): counted through the time "
       "zones it is earlier; times go forward along the train\n",
       false},
      {"across zones on one day",
       train({stop_line("ABE", "*", "*", "1", "1030A", "CT", "MoWeFr"),
              stop_line("BAL", "1", "1100A", "*", "*", "ET")}),
       "f:4:11: error: arrival time \"1100A\" ET is earlier than \"1030A\" CT "
       "before it (line 3), on the same day number: times go forward along "
       "the train\n",
       false},
      // Clocks that differ within one zone: only at night.
      {"step back within the hour by day",
       all_zone("CT", "930A", "1015A", "1000A"),
       "f:5:11: error: arrival time \"1000A\" is earlier than \"1015A\" "
       "before it (line 4), on the same day number: times go forward along "
       "the train\n",
       false},
      {"step back within the hour after 4 AM",
       all_zone("CT", "400A", "450A", "415A"),
       "f:5:11: error: arrival time \"415A\" is earlier than \"450A\" "
       "before it (line 4), on the same day number: times go forward along "
       "the train\n",
       false},
      {"step back within the hour, generic then exact",
       train({stop_line("ABE", "*", "*", "1", "130A", "CT", "MoWeFr"),
              stop_line("BAL", "1", "140A", "*", "*", "CDT")}),
       "f:4:11: error: arrival time \"140A\" CDT is earlier than \"130A\" CT "
       "before it (line 3): if the clocks went back an hour between them, "
       "write the zones as CDT, then CST\n",
       false},
      {"step back at night in one generic zone",
       all_zone("CT", "100A", "150A", "115A"),
       "f:5:11: warning: arrival time \"115A\" is earlier than \"150A\" "
       "before it (line 4): right if the clocks went back an hour between "
       "them; to say so, write the zones as CDT, then CST\n",
       false},
      {"step back of more than an hour at night",
       all_zone("CT", "100A", "250A", "145A"),
       "f:5:11: error: arrival time \"145A\" is earlier than \"250A\" before "
       "it (line 4), on the same day number: times go forward along the "
       "train\n",
       false},
      // The clocks go back one hour: steps back at night add up.
      {"steps back at night of more than an hour in all",
       train({stop_line("ABE", "*", "*", "1", "400A", "CT", "MoWeFr"),
              stop_line("BAL", "1", "301A", "1", "301A", "CT"),
              stop_line("WAS", "1", "202A", "1", "202A", "CT"),
              stop_line("WTI", "1", "103A", "*", "*", "CT")}),
       "f:4:11: warning: arrival time \"301A\" is earlier than \"400A\" "
       "before it (line 3): right if the clocks went back an hour between "
       "them; to say so, write the zones as CDT, then CST\n"
       "f:5:11: error: arrival time \"202A\" is earlier than \"301A\" before "
       "it (line 4): with the steps back before it, the times go back 118 "
       "minutes in all, more than the hour the clocks go back\n"
       "f:6:11: error: arrival time \"103A\" is earlier than \"202A\" before "
       "it (line 5): with the steps back before it, the times go back 177 "
       "minutes in all, more than the hour the clocks go back\n",
       false},
      {"a departure before its arrival at night, an exact zone",
       train({stop_line("ABE", "*", "*", "1", "100A", "CST", "MoWeFr"),
              stop_line("BAL", "1", "150A", "1", "125A", "CST"),
              stop_line("WAS", "1", "200A", "*", "*", "CST")}),
       "f:4:20: error: departure time \"125A\" is earlier than the arrival "
       "\"150A\" on its line: a train departs no earlier than it arrives\n",
       false},
      {"east across a zone line, by day",
       train({stop_line("ABE", "*", "*", "1", "1000A", "CT", "MoWeFr"),
              stop_line("BAL", "1", "1030A", "*", "*", "ET")}),
       "f:4:11: error: arrival time \"1030A\" ET is earlier than \"1000A\" "
       "CT before it (line 3), on the same day number: times go forward along "
       "the train\n",
       false},

  };
  // The comparisons are EXPECT, not ASSERT, so a row that fails one still goes through the other
  // two and the rows after it still run.
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, check_lines(c.text)) << c.what;
    // Asked of the same text as the check, so both kinds of run are judged on one schedule.
    EXPECT_EQ(c.page_run_ends, page_run_ends(c.text)) << c.what;
    // The refusal is derived from `expected` instead of being written out again, so editing a
    // row's messages changes what both runs must say. A page run that worded or placed an error
    // differently from the check would fail here even when the check's own output is right.
    EXPECT_EQ(error_lines(c.expected), page_run_refusal(c.text)) << c.what;
  }
}

}  // namespace
}  // namespace railgrid
