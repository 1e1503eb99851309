#include "timetable.h"

#include <gtest/gtest.h>

#include "page_run.h"
#include "test_util.h"

namespace railgrid {
namespace {

StopTexts Stop(const char* arrive_day, const char* arrive_time,
               const char* depart_day, const char* depart_time,
               const char* arrive_days = "", const char* depart_days = "") {
  StopTexts stop;
  stop.code = "ABE";
  stop.arrive_day = arrive_day;
  stop.arrive_time = arrive_time;
  stop.depart_day = depart_day;
  stop.depart_time = depart_time;
  stop.arrive_days = arrive_days;
  stop.depart_days = depart_days;
  return stop;
}

// The cells as plain text: lines joined by "|", each time on the 24-hour
// clock after "a" for an arrival or "d" for a departure, "-" for no time.
std::string DayCell(const SideCells& cells) {
  std::string cell(cells.days[0]);
  if (cells.day_lines == 2) {
    cell += '|';
    cell += cells.days[1];
  }
  return cell;
}
std::string TimeCell(const SideCells& cells) {
  if (cells.time_lines == 0) return "-";
  std::string cell;
  for (int line = 0; line < cells.time_lines; ++line) {
    if (line > 0) cell += '|';
    cell += cells.departs[line] ? 'd' : 'a';
    cell += format::to_24_hour(cells.times[line]);
  }
  return cell;
}

TEST(SideCellsTest, FourCasesBothDirections) {
  static const struct {
    StopTexts stop;
    const char *left_day, *left_time, *right_day, *right_time;
  } cases[] = {
      {Stop("*", "*", "1", "930A"), "1", "d09:30", "1", "d09:30"},
      {Stop("1", "1245P", "1", "105P"), "1", "a12:45|d13:05", "1",
       "d13:05|a12:45"},
      {Stop("1", "1155P", "2", "1205A"), "1|2", "a23:55|d00:05", "2|1",
       "d00:05|a23:55"},
      {Stop("2", "615A", "*", "*"), "2", "a06:15", "2", "a06:15"},
      {Stop("*", "*", "*", "*"), "*", "-", "*", "-"},
      {Stop("1", "1155P", "2", "1205A", "MoWeFr", "TuThSa"), "MoWeFr|TuThSa",
       "a23:55|d00:05", "TuThSa|MoWeFr", "d00:05|a23:55"},
      // A "*" time under a day number is converted as it stands.
      {Stop("1", "*", "1", "930A"), "1", "a*|d09:30", "1", "d09:30|a*"},
  };
  for (const auto& c : cases) {
    const SideCells left = side_cells(c.stop, false);
    const SideCells right = side_cells(c.stop, true);
    EXPECT_EQ(c.left_day, DayCell(left)) << c.stop.arrive_time;
    EXPECT_EQ(c.left_time, TimeCell(left)) << c.stop.arrive_time;
    EXPECT_EQ(c.right_day, DayCell(right)) << c.stop.arrive_time;
    EXPECT_EQ(c.right_time, TimeCell(right)) << c.stop.arrive_time;
  }
}

// Reads a schedule from text, failing the test on a fatal exit.
TrainSchedule Parse(const std::string& text) {
  TrainSchedule train;
  ExitResult result = capture_status(
      [&] { return parse_schedule(text, "t", built_in_stations(), &train); });
  EXPECT_FALSE(result.exited) << result.err;
  return train;
}

// A train calling at `codes`, in that order.
TrainSchedule Train(const std::vector<std::string>& codes) {
  std::vector<std::string> lines;
  lines.reserve(codes.size());
  for (const std::string& code : codes) {
    lines.push_back(stop_line(code, "*", "*", "1", "100A", "CT"));
  }
  return Parse(schedule_text("1", "N", lines));
}

TEST(CheckSameStopsTest, Mismatches) {
  const TrainSchedule left = Train({"ABE", "BAL", "WAS"});
  // The right train as read: the left train's stations in the opposite
  // order.
  static const struct {
    std::vector<std::string> right;
    bool same;
  } cases[] = {
      {{"WAS", "BAL", "ABE"}, true},         {{"BAL", "ABE"}, false},
      {{"RVR", "WAS", "BAL", "ABE"}, false}, {{"WAS", "BAL", "ABe"}, false},
      {{"ABE", "BAL", "WAS"}, false},
  };
  for (const auto& c : cases) {
    const TrainSchedule right = Train(c.right);
    ExitResult result =
        capture_status([&] { return check_same_stops(left, right); });
    EXPECT_EQ(!c.same, result.exited) << c.right.size();
    EXPECT_EQ(c.same ? "" : "The two trains have different stops.\n",
              result.err);
    if (!c.same) {
      EXPECT_EQ(1, result.status);
    }
  }
  // A code sequence that reads the same both ways pairs with itself.
  const TrainSchedule there_and_back = Train({"ABE", "BAL", "ABE"});
  EXPECT_TRUE(check_same_stops(there_and_back, there_and_back).ok());
}

TEST(TimetableTest, RowsPairStopsFromTheRightTrainsEnd) {
  const TrainSchedule left = Train({"ABE", "BAL", "WAS"});
  const TrainSchedule right = Train({"WAS", "BAL", "ABE"});
  const Timetable two(left, right);
  EXPECT_TRUE(two.two_trains());
  ASSERT_EQ(3u, two.row_count());
  for (size_t row = 0; row < two.row_count(); ++row) {
    EXPECT_EQ(left.code(row), right.code(two.right_stop(row)));
  }
  const TrainSchedule none;
  const Timetable one(left, none);
  EXPECT_FALSE(one.two_trains());
  EXPECT_EQ(3u, one.row_count());
}

TEST(SpanCounterTest, Runs) {
  static const struct {
    std::vector<std::string> texts;
    std::vector<int32_t> spans;
  } cases[] = {
      {{"a", "a", "b", "b", "b"}, {2, 0, 3, 0, 0}},
      {{"a", "b", "a"}, {1, 1, 1}},
      {{"a", "a", "a", "a"}, {4, 0, 0, 0}},
      {{"1", "1", "1|2", "2", "2"}, {2, 0, 1, 2, 0}},
      {{"", "", "x"}, {2, 0, 1}},
      {{"a"}, {1}},
      {{"a", "A", "a "}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    auto key = [&](size_t row) { return TextKey{c.texts[row]}; };
    SpanCounter<decltype(key)> counter(c.texts.size(), key);
    std::vector<int32_t> spans;
    spans.reserve(c.texts.size());
    for (size_t row = 0; row < c.texts.size(); ++row) {
      spans.push_back(counter.span(row));
    }
    EXPECT_EQ(c.spans, spans) << c.texts.size();
  }
}

// The grouped columns of real rows: days by the text they show, zones, and
// the right day column only with two trains.
TEST(SpanWalkTest, GroupedColumns) {
  const std::string days = "MoWeFr";
  const TrainSchedule left =
      Parse(schedule_text("1", "N",
                          {stop_line("ABE", "*", "*", "1", "100A", "ET", days),
                           stop_line("BAL", "1", "200A", "1", "201A", "ET"),
                           stop_line("WAS", "1", "1155P", "2", "1205A", "CT"),
                           stop_line("RVR", "2", "300A", "*", "*", "CT")}));
  const TrainSchedule right =
      Parse(schedule_text("2", "N",
                          {stop_line("RVR", "*", "*", "1", "100A", "CT", days),
                           stop_line("WAS", "1", "200A", "1", "201A", "CT"),
                           stop_line("BAL", "1", "300A", "1", "301A", "ET"),
                           stop_line("ABE", "1", "400A", "*", "*", "ET")}));
  struct Expected {
    RowSpans one, two;
  };
  // Left days: MoWeFr, MoWeFr, MoWeFr|TuThSa, TuThSa. Zones: ET, ET, CT,
  // CT. Right days (reading up): MoWeFr in every row.
  const Expected rows[] = {
      {{2, 2, 0}, {2, 2, 4}},
      {{0, 0, 0}, {0, 0, 0}},
      {{1, 2, 0}, {1, 2, 0}},
      {{1, 0, 0}, {1, 0, 0}},
  };
  const TrainSchedule none;
  const Timetable one(left, none);
  const Timetable two(left, right);
  SpanWalk one_walk(one);
  SpanWalk two_walk(two);
  for (size_t row = 0; row < 4; ++row) {
    const RowSpans a = one_walk.next(row);
    const RowSpans b = two_walk.next(row);
    EXPECT_EQ(rows[row].one.left_day, a.left_day) << row;
    EXPECT_EQ(rows[row].one.zone, a.zone) << row;
    EXPECT_EQ(0, a.right_day) << row;
    EXPECT_EQ(rows[row].two.left_day, b.left_day) << row;
    EXPECT_EQ(rows[row].two.zone, b.zone) << row;
    EXPECT_EQ(rows[row].two.right_day, b.right_day) << row;
  }
}

// Spans from run starts are those of the walk down the rows, for one train
// and two, whichever ranges the rows are marked in: runs that cross the
// edges of the marks' words, runs of one row, one run over every row.
TEST(RunStartsTest, SameSpansAsTheWalk) {
  static const struct {
    size_t stops, zone_run, day_run;
  } cases[] = {
      {2, 1, 1},         {63, 64, 64},       {64, 64, 64},  {65, 64, 64},
      {130, 1, 2},       {130, 100, 7},      {200, 63, 65}, {300, 129, 64},
      {1000, 999, 1000}, {1000, 1000, 1000}, {777, 5, 300},
  };
  for (const auto& c : cases) {
    const TrainSchedule left =
        Parse(runs_schedule("1", c.stops, c.zone_run, c.day_run, false));
    const TrainSchedule right =
        Parse(runs_schedule("2", c.stops, c.zone_run, c.day_run, true));
    const TrainSchedule none;
    for (const TrainSchedule* other : {&none, &right}) {
      const Timetable timetable(left, *other);
      // Marked all at once, and one word at a time from the last.
      RunStarts at_once(timetable);
      at_once.mark(0, c.stops);
      RunStarts by_words(timetable);
      for (size_t first =
               (c.stops - 1) / RunStarts::kWordRows * RunStarts::kWordRows;
           ; first -= RunStarts::kWordRows) {
        by_words.mark(first, std::min(c.stops, first + RunStarts::kWordRows));
        if (first == 0) break;
      }
      SpanWalk walk(timetable);
      for (size_t row = 0; row < c.stops; ++row) {
        const RowSpans expected = walk.next(row);
        for (const RunStarts* starts : {&at_once, &by_words}) {
          const RowSpans spans = starts->spans(row);
          EXPECT_EQ(expected.left_day, spans.left_day) << c.stops << " " << row;
          EXPECT_EQ(expected.zone, spans.zone) << c.stops << " " << row;
          EXPECT_EQ(expected.right_day, spans.right_day)
              << c.stops << " " << row;
        }
      }
    }
  }
}

// A run from one word of marks into the next is counted whole at its
// first row, and the rows it covers get 0.
TEST(RunStartsTest, RunAcrossWords) {
  const TrainSchedule left = Parse(runs_schedule("1", 200, 100, 1000, false));
  const TrainSchedule none;
  const Timetable timetable(left, none);
  RunStarts starts(timetable);
  starts.mark(0, 128);
  starts.mark(128, 200);
  EXPECT_EQ(100, starts.spans(0).zone);
  EXPECT_EQ(0, starts.spans(63).zone);
  EXPECT_EQ(0, starts.spans(64).zone);
  EXPECT_EQ(100, starts.spans(100).zone);
  EXPECT_EQ(0, starts.spans(199).zone);
  EXPECT_EQ(0, starts.spans(5).right_day);
}

}  // namespace
}  // namespace railgrid
