#include "html.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_util.h"

namespace railgrid {
namespace {

// The page's worked example: trains 21 and 22 between Chicago and Milwaukee.
Timetable HarborShuttle(bool two_trains) {
  Timetable timetable;
  timetable.left_number = "21";
  timetable.right_number = two_trains ? "22" : "";
  timetable.names = "Harbor Shuttle";
  const char* rows[][4] = {
      {"08:15", "CHI", "Chicago - Union Station, IL", "21:10"},
      {"08:47<br>08:49", "MKA", "Milwaukee - Airport, WI", "20:31<br>20:29"},
      {"09:05", "MKE", "Milwaukee, WI", "20:15"},
  };
  for (const auto& r : rows) {
    timetable.rows.push_back(
        TimetableRow{"MoWeFr", r[0], r[1], r[2], "CT", "MoWeFr", r[3]});
  }
  return timetable;
}

std::string Write(Timetable& timetable) {
  std::ostringstream out;
  write_timetable(timetable, out);
  return out.str();
}

TEST(PageTest, WorkedExample) {
  const std::string kTwoTrainPage = golden_file("21-22.html");
  const std::string kOneTrainPage = golden_file("21.html");
  ASSERT_FALSE(kTwoTrainPage.empty());
  Timetable two = HarborShuttle(true);
  EXPECT_EQ(kTwoTrainPage, Write(two));
  // The spans are recomputed on every call, so a second page is the same.
  EXPECT_EQ(kTwoTrainPage, Write(two));

  // One train: the right-side texts in the rows are never shown.
  Timetable one = HarborShuttle(false);
  EXPECT_EQ(kOneTrainPage, Write(one));
}

TEST(PageTest, NumbersAreEscapedAndNamesWrittenAsBuilt) {
  Timetable timetable = HarborShuttle(true);
  timetable.left_number = "<b>";
  timetable.right_number = "\"&";
  timetable.names = "";
  std::string page = Write(timetable);
  EXPECT_NE(std::string::npos,
            page.find("<title>Timetable for &lt;b&gt; &amp; &quot;&amp;"
                      "</title>"));
  EXPECT_NE(std::string::npos,
            page.find("Trains &lt;b&gt; and &quot;&amp;,<br>the </h2>\n"));
  EXPECT_NE(std::string::npos, page.find("<th colspan=2>&quot;&amp;</th>"));
  EXPECT_EQ(std::string::npos, page.find("<b>"));
}

TEST(CellTest, SpanCells) {
  static const struct {
    int32_t span;
    const char* html;
  } cases[] = {
      {0, ""},
      {-3, ""},
      {1, "<td>x</td>"},
      {12, "<td rowspan=12>x</td>"},
      {2147483647, "<td rowspan=2147483647>x</td>"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    write_span_cell(out, "x", c.span);
    EXPECT_EQ(c.html, out.str()) << c.span;
  }
  std::ostringstream out;
  write_station_cells(out, "ABE", "", "ET", 0);
  EXPECT_EQ("<td>ABE</td><td></td>", out.str());
}

TEST(CellTest, RowWithCoveredCells) {
  const TimetableRow row{"", "&nbsp;", "XXX", "", "", "", "1", 0, 2, 1};
  std::ostringstream out;
  write_row(row, out, true);
  EXPECT_EQ(
      "<tr align=center><td>&nbsp;</td><td>XXX</td><td></td>"
      "<td rowspan=2></td><td>1</td><td></td></tr>\n",
      out.str());
}

TEST(EscapeTest, Entities) {
  std::string out = "keep ";
  append_html_escaped(out, "a&b<c>d\"e'f&amp;");
  EXPECT_EQ("keep a&amp;b&lt;c&gt;d&quot;e'f&amp;amp;", out);
}

}  // namespace
}  // namespace railgrid
