#include "html.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace railgrid {
namespace {

TrainSchedule Parse(const std::string& text) {
  TrainSchedule train;
  ExitResult result = catch_exit([&] { train = parse_schedule(text, "t"); });
  EXPECT_FALSE(result.exited) << result.err;
  return train;
}

std::string Write(const TrainSchedule& left, const TrainSchedule& right) {
  const Timetable timetable(left, right);
  std::string page;
  PageOutput out(page);
  EXPECT_TRUE(write_timetable(timetable, out));
  return page;
}

// The page's worked example: trains 21 and 22 between Chicago and Milwaukee.
TEST(PageTest, WorkedExample) {
  const TrainSchedule left = Parse(golden_file("21sked.txt"));
  const TrainSchedule right = Parse(golden_file("22sked.txt"));
  const std::string two_page = golden_file("21-22.html");
  ASSERT_FALSE(two_page.empty());
  EXPECT_EQ(two_page, Write(left, right));
  // Nothing is kept between pages: a second page is the same.
  EXPECT_EQ(two_page, Write(left, right));
  EXPECT_EQ(golden_file("21.html"), Write(left, TrainSchedule()));
}

// Two trains whose stop lines are `left` and `right`, and their names.
struct Pair {
  std::string left_name, right_name;
  std::vector<std::string> left, right;
};

std::string WritePair(const Pair& pair, const std::string& left_number = "1",
                      const std::string& right_number = "2") {
  const TrainSchedule left =
      Parse(schedule_text(left_number, pair.left_name, pair.left));
  const TrainSchedule right =
      Parse(schedule_text(right_number, pair.right_name, pair.right));
  return Write(left, right);
}

TEST(PageTest, NamesLine) {
  static const struct {
    const char *left, *right, *heading;
  } cases[] = {
      {"Cardinal", "Cardinal", ",<br>the Cardinal</h2>"},
      {"Cardinal", "", ",<br>the Cardinal</h2>"},
      {"", "Hoosier", ",<br>the <br>and Hoosier</h2>"},
      {"A & B", "<C>", ",<br>the A &amp; B<br>and &lt;C&gt;</h2>"},
      {"Cardinal", "cardinal", ",<br>the Cardinal<br>and cardinal</h2>"},
  };
  const std::vector<std::string> stops = {
      stop_line("ABE", "*", "*", "1", "100A", "ET"),
      stop_line("ABE", "1", "200A", "*", "*", "ET")};
  for (const auto& c : cases) {
    const std::string page = WritePair({c.left, c.right, stops, stops});
    EXPECT_NE(std::string::npos, page.find(c.heading))
        << c.left << "|" << c.right;
  }
}

TEST(PageTest, NumbersAreEscaped) {
  const std::vector<std::string> stops = {
      stop_line("ABE", "*", "*", "1", "100A", "ET"),
      stop_line("ABE", "1", "200A", "*", "*", "ET")};
  const std::string page = WritePair({"", "", stops, stops}, "<b>", "\"&");
  EXPECT_NE(std::string::npos,
            page.find("<title>Timetable for &lt;b&gt; &amp; &quot;&amp;"
                      "</title>"));
  EXPECT_NE(std::string::npos,
            page.find("Trains &lt;b&gt; and &quot;&amp;,<br>the </h2>\n"));
  EXPECT_NE(std::string::npos, page.find("<th colspan=2>&quot;&amp;</th>"));
  EXPECT_EQ(std::string::npos, page.find("<b>"));
}

// Rows whose grouped cells run over several rows leave those columns out
// below the first; station and time cells are written in every row, and
// every text from the stop lines is escaped.
TEST(PageTest, RowsWithCoveredCells) {
  const Pair pair = {"N",
                     "N",
                     {stop_line("XXX", "*", "*", "1", "100A", "E&"),
                      stop_line("XXX", "1", "200A", "1", "201A", "E&"),
                      stop_line("A<B", "1", "300A", "*", "*", "CT")},
                     {stop_line("A<B", "*", "*", "1", "100P", "CT"),
                      stop_line("XXX", "2", "200P", "2", "201P", "ET"),
                      stop_line("XXX", "3", "300P", "*", "*", "ET")}};
  const std::string page = WritePair(pair);
  const char* rows[] = {
      "<tr align=center><td rowspan=3>1</td><td>01:00</td><td>XXX</td>"
      "<td></td><td rowspan=2>E&amp;</td><td>15:00</td><td>3</td></tr>\n",
      "<tr align=center><td>02:00<br>02:01</td><td>XXX</td><td></td>"
      "<td>14:01<br>14:00</td><td>2</td></tr>\n",
      "<tr align=center><td>03:00</td><td>A&lt;B</td><td></td>"
      "<td>CT</td><td>13:00</td><td>1</td></tr>\n",
  };
  for (const char* row : rows) {
    EXPECT_NE(std::string::npos, page.find(row)) << row << page;
  }
}

TEST(CellTest, SpanCells) {
  static const struct {
    int32_t span;
    bool opened;
    const char* html;
  } cases[] = {
      {0, false, ""},
      {-3, false, ""},
      {1, true, "<td>"},
      {12, true, "<td rowspan=12>"},
      {2147483647, true, "<td rowspan=2147483647>"},
  };
  for (const auto& c : cases) {
    std::string html;
    PageOutput out(html);
    EXPECT_EQ(c.opened, open_span_cell(out, c.span)) << c.span;
    out.flush();
    EXPECT_EQ(c.html, html) << c.span;
  }
}

TEST(EscapeTest, Entities) {
  std::string html = "keep ";
  PageOutput out(html);
  append_escaped(out, "a&b<c>d\"e'f&amp;");
  out.flush();
  EXPECT_EQ("keep a&amp;b&lt;c&gt;d&quot;e'f&amp;amp;", html);
}

}  // namespace
}  // namespace railgrid
