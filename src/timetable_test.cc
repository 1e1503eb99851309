#include "timetable.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace railgrid {
namespace {

TEST(To24HourTest, Conversions) {
  static const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"930A", "09:30"},
      {"100A", "01:00"},
      {"1000A", "10:00"},
      {"1145A", "11:45"},
      {"1200A", "00:00"},
      {"1230A", "00:30"},
      {"1200P", "12:00"},
      {"1245P", "12:45"},
      {"100P", "13:00"},
      {"515P", "17:15"},
      {"930P", "21:30"},
      {"1015P", "22:15"},
      {"1159P", "23:59"},
      {"930a", "21:30"},
      {"930X", "21:30"},
      // Short texts come back as they are.
      {"", ""},
      {"*", "*"},
      {"9A", "9A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.output, to_24_hour(c.input)) << c.input;
  }
  // Malformed texts of three or more characters give some text, never a
  // read outside the input.
  EXPECT_EQ(5u, to_24_hour("\xff\xff\xffP").size());
  EXPECT_EQ("30:30", to_24_hour("30A"));
}

StopRecord Stop(const char* arrive_day, const char* arrive_time,
                const char* depart_day, const char* depart_time,
                const char* arrive_days = "", const char* depart_days = "") {
  StopRecord stop;
  stop.code = "ABE";
  stop.arrive_day = arrive_day;
  stop.arrive_time = arrive_time;
  stop.depart_day = depart_day;
  stop.depart_time = depart_time;
  stop.arrive_days = arrive_days;
  stop.depart_days = depart_days;
  return stop;
}

TEST(SideCellsTest, FourCasesBothDirections) {
  static const struct {
    StopRecord stop;
    const char *left_day, *left_time, *right_day, *right_time;
  } cases[] = {
      {Stop("*", "*", "1", "930A"), "1", "09:30", "1", "09:30"},
      {Stop("1", "1245P", "1", "105P"), "1", "12:45<br>13:05", "1",
       "13:05<br>12:45"},
      {Stop("1", "1155P", "2", "1205A"), "1<br>2", "23:55<br>00:05", "2<br>1",
       "00:05<br>23:55"},
      {Stop("2", "615A", "*", "*"), "2", "06:15", "2", "06:15"},
      {Stop("*", "*", "*", "*"), "*", "&nbsp;", "*", "&nbsp;"},
      {Stop("1", "1155P", "2", "1205A", "MoWeFr", "TuThSa"), "MoWeFr<br>TuThSa",
       "23:55<br>00:05", "TuThSa<br>MoWeFr", "00:05<br>23:55"},
      // A "*" time under a day number is converted as it stands.
      {Stop("1", "*", "1", "930A"), "1", "*<br>09:30", "1", "09:30<br>*"},
      // Schedule text is escaped in the cells.
      {Stop("<", "&A", "*", "*"), "&lt;", "&amp;A", "&lt;", "&amp;A"},
  };
  for (const auto& c : cases) {
    TimetableRow row;
    TextStore store;
    fill_side_cells(row, c.stop, false, store);
    fill_side_cells(row, c.stop, true, store);
    EXPECT_EQ(c.left_day, row.left_day) << c.stop.arrive_time;
    EXPECT_EQ(c.left_time, row.left_time) << c.stop.arrive_time;
    EXPECT_EQ(c.right_day, row.right_day) << c.stop.arrive_time;
    EXPECT_EQ(c.right_time, row.right_time) << c.stop.arrive_time;
  }
}

// A train calling at `codes`; each stop's texts view string literals, and
// its station name is its code.
TrainSchedule Train(const std::string& number, const std::string& name,
                    const std::vector<std::string_view>& codes) {
  TrainSchedule train;
  train.number = number;
  train.name = name;
  for (std::string_view code : codes) {
    StopRecord stop = Stop("*", "*", "1", "100A");
    stop.code = code;
    stop.name = code;
    stop.time_zone = "CT";
    train.stops.push_back(stop);
  }
  return train;
}

TEST(BuildRowsTest, NamesLine) {
  static const struct {
    const char *left, *right, *names;
  } cases[] = {
      {"Cardinal", "Cardinal", "Cardinal"},
      {"Cardinal", "", "Cardinal"},
      {"", "Hoosier", "<br>and Hoosier"},
      {"A & B", "<C>", "A &amp; B<br>and &lt;C&gt;"},
      {"Cardinal", "cardinal", "Cardinal<br>and cardinal"},
  };
  for (const auto& c : cases) {
    Timetable timetable;
    build_rows(timetable, Train("1", c.left, {"ABE", "BAL"}),
               Train("2", c.right, {"ABE", "BAL"}));
    EXPECT_EQ(c.names, timetable.names) << c.left << "|" << c.right;
  }
}

TEST(BuildRowsTest, OneAndTwoTrains) {
  Timetable one;
  TrainSchedule left = Train("6<6", "N", {"ABE", "A&E"});
  build_rows(one, left, TrainSchedule());
  EXPECT_EQ("6<6", one.left_number);  // numbers stay raw for the file name
  EXPECT_EQ("", one.right_number);
  ASSERT_EQ(2u, one.rows.size());
  EXPECT_EQ("A&amp;E", one.rows[1].code);
  EXPECT_EQ("ABE", one.rows[0].name);
  for (const TimetableRow& row : one.rows) {
    EXPECT_EQ("", row.right_day);
    EXPECT_EQ("", row.right_time);
    EXPECT_EQ(0, row.left_day_span + row.zone_span + row.right_day_span);
  }

  Timetable two;
  TrainSchedule right = Train("7", "N", {"ABE", "A&E"});
  right.stops[0].depart_time = "200P";
  build_rows(two, left, right);
  EXPECT_EQ("7", two.right_number);
  EXPECT_EQ("14:00", two.rows[0].right_time);
  EXPECT_EQ("01:00", two.rows[1].right_time);
}

TEST(CheckSameStopsTest, Mismatches) {
  const TrainSchedule left = Train("1", "", {"ABE", "BAL", "WAS"});
  static const struct {
    std::vector<std::string_view> right;
    bool same;
  } cases[] = {
      {{"ABE", "BAL", "WAS"}, true},         {{"ABE", "BAL"}, false},
      {{"ABE", "BAL", "WAS", "RVR"}, false}, {{"ABE", "bal", "WAS"}, false},
      {{"WAS", "BAL", "ABE"}, false},
  };
  for (const auto& c : cases) {
    ExitResult result =
        catch_exit([&] { check_same_stops(left, Train("2", "", c.right)); });
    EXPECT_EQ(!c.same, result.exited);
    EXPECT_EQ(c.same ? "" : "The two trains have different stops.\n",
              result.err);
    if (!c.same) {
      EXPECT_EQ(1, result.status);
    }
  }
}

TEST(SpanRunsTest, Runs) {
  static const struct {
    std::vector<std::string> texts;
    std::vector<int32_t> spans;
  } cases[] = {
      {{"a", "a", "b", "b", "b"}, {2, 0, 3, 0, 0}},
      {{"a", "b", "a"}, {1, 1, 1}},
      {{"a", "a", "a", "a"}, {4, 0, 0, 0}},
      {{"1", "1", "1<br>2", "2", "2"}, {2, 0, 1, 2, 0}},
      {{"", "", "x"}, {2, 0, 1}},
      {{"a"}, {1}},
      {{"a", "A", "a "}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::vector<TimetableRow> rows(c.texts.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].time_zone = c.texts[i];
      rows[i].zone_span = 99;
    }
    span_runs(rows.begin(), rows.end(), &TimetableRow::time_zone,
              &TimetableRow::zone_span);
    std::vector<int32_t> spans;
    spans.reserve(rows.size());
    for (const TimetableRow& row : rows) spans.push_back(row.zone_span);
    EXPECT_EQ(c.spans, spans) << c.texts.size();
  }
  std::vector<TimetableRow> none;
  span_runs(none.begin(), none.end(), &TimetableRow::code,
            &TimetableRow::zone_span);
}

TEST(ComputeSpansTest, RightDayOnlyWithTwoTrains) {
  Timetable timetable;
  timetable.rows.resize(3);
  for (TimetableRow& row : timetable.rows) {
    row.left_day = row.time_zone = row.right_day = "Mo";
  }
  timetable.rows[2].time_zone = "ET";
  timetable.compute_spans(false);
  EXPECT_EQ(3, timetable.rows[0].left_day_span);
  EXPECT_EQ(2, timetable.rows[0].zone_span);
  EXPECT_EQ(1, timetable.rows[2].zone_span);
  EXPECT_EQ(0, timetable.rows[0].right_day_span);
  timetable.compute_spans(true);
  EXPECT_EQ(3, timetable.rows[0].right_day_span);
  EXPECT_EQ(0, timetable.rows[1].right_day_span);
}

}  // namespace
}  // namespace railgrid
