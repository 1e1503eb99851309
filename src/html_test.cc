#include "html.h"

#include <gtest/gtest.h>

#include "page_parts.h"
#include "page_run.h"
#include "stations.h"
#include "test_util.h"

namespace railgrid {
namespace {

TrainSchedule Parse(const std::string& text,
                    const StationDirectory& stations = built_in_stations()) {
  TrainSchedule train;
  ExitResult result = capture_status(
      [&] { return parse_schedule(text, "t", stations, &train); });
  EXPECT_FALSE(result.exited) << result.err;
  return train;
}

std::string Write(const TrainSchedule& left, const TrainSchedule& right,
                  const PageOptions& options = {}) {
  const Timetable timetable(left, right);
  std::string page;
  PageOutput out(page);
  EXPECT_TRUE(write_timetable(timetable, out, options));
  return page;
}

const PageOptions kModern = {PageFormat::kModern, ""};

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
  // The classic format asked for by name is the same page.
  EXPECT_EQ(two_page, Write(left, right, {PageFormat::kClassic, ""}));
}

// Two trains whose stop lines are `left` and `right`, and their names.
struct Pair {
  std::string left_name, right_name;
  std::vector<std::string> left, right;
};

std::string WritePair(const Pair& pair, const std::string& left_number = "1",
                      const std::string& right_number = "2",
                      const PageOptions& options = {},
                      const StationDirectory& stations = built_in_stations()) {
  const TrainSchedule left =
      Parse(schedule_text(left_number, pair.left_name, pair.left), stations);
  const TrainSchedule right =
      Parse(schedule_text(right_number, pair.right_name, pair.right), stations);
  return Write(left, right, options);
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

// Two trains of three rows whose grouped cells run over several rows, with
// markup in their stop lines.
Pair CoveredCells() {
  return {"N",
          "N",
          {stop_line("XXX", "*", "*", "1", "100A", "E&"),
           stop_line("XXX", "1", "200A", "1", "201A", "E&"),
           stop_line("A<B", "1", "300A", "*", "*", "CT")},
          {stop_line("A<B", "*", "*", "1", "100P", "CT"),
           stop_line("XXX", "2", "200P", "2", "201P", "ET"),
           stop_line("XXX", "3", "300P", "*", "*", "ET")}};
}

// Rows whose grouped cells run over several rows leave those columns out
// below the first; station and time cells are written in every row, and
// every text from the stop lines is escaped.
TEST(PageTest, RowsWithCoveredCells) {
  const Pair pair = CoveredCells();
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
    const char* classes;
    bool opened;
    const char* html;
  } cases[] = {
      {0, "", false, ""},
      {-3, "", false, ""},
      {0, "zone", false, ""},
      {1, "", true, "<td>"},
      {12, "", true, "<td rowspan=12>"},
      {2147483647, "", true, "<td rowspan=2147483647>"},
      {1, "zone", true, "<td class=\"zone\">"},
      {3, "days left", true, "<td rowspan=3 class=\"days left\">"},
  };
  for (const auto& c : cases) {
    std::string html;
    PageOutput out(html);
    EXPECT_EQ(c.opened, open_span_cell(out, c.span, c.classes)) << c.span;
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

size_t Count(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

// Timetables whose classic and modern pages are compared: the worked
// example, covered cells, texts with markup in every place, one train.
struct Pages {
  const char* what;
  std::string classic;
  std::string modern;
  size_t rows;
  bool two_trains;
};

std::vector<Pages> PagesOfBothFormats() {
  const TrainSchedule left = Parse(golden_file("21sked.txt"));
  const TrainSchedule right = Parse(golden_file("22sked.txt"));
  const Pair covered = CoveredCells();
  const std::vector<std::string> stops = {
      stop_line("ABE", "*", "*", "1", "100A", "ET", "MoWe"),
      stop_line("\"&>", "1", "200A", "2", "300A", "ET")};
  const Pair markup = {"A & B", "<C> \"D\"", stops, {stops[1], stops[0]}};
  std::vector<Pages> pages = {
      {"two trains", Write(left, right), Write(left, right, kModern), 3, true},
      {"one train", Write(left, TrainSchedule()),
       Write(left, TrainSchedule(), kModern), 3, false},
      {"covered cells", WritePair(covered),
       WritePair(covered, "1", "2", kModern), 3, true},
      {"markup in the texts", WritePair(markup, "<b>", "\"&"),
       WritePair(markup, "<b>", "\"&", kModern), 2, true},
  };
  return pages;
}

// The modern page carries the classic page's table: the same title and
// heading, the same header rows, the same body rows cell for cell with their
// texts and spans; only the markup around them differs.
TEST(ModernPageTest, SameTableAsClassic) {
  for (const Pages& page : PagesOfBothFormats()) {
    const PageParts classic = page_parts(page.classic);
    const PageParts modern = page_parts(page.modern);
    EXPECT_EQ(classic, modern) << page.what << "\n" << page.modern;
    EXPECT_NE("", classic.title) << page.what;
    EXPECT_NE("", classic.heading) << page.what;
    EXPECT_EQ(3u, Count(classic.header_rows, "</tr>\n")) << page.what;
    EXPECT_EQ(page.rows, Count(classic.body_rows, "</tr>\n")) << page.what;
  }
}

// The modern page is an HTML5 document with its own style, its header cells
// marked as headers, and none of the classic page's presentational markup.
TEST(ModernPageTest, Document) {
  for (const Pages& page : PagesOfBothFormats()) {
    const std::string& html = page.modern;
    const size_t columns = page.two_trains ? 7 : 5;
    EXPECT_TRUE(html.starts_with(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
        "charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\">\n<title>"))
        << page.what;
    EXPECT_TRUE(
        html.ends_with("</tbody>\n</table>\n</div>\n</body>\n</html>\n"))
        << page.what;
    EXPECT_EQ(1u, Count(html, "<style>\n")) << page.what;
    EXPECT_EQ(1u, Count(html, "</style>\n</head>\n")) << page.what;
    for (const char* classic : {"<center>", " align=", "<table border", "<h2>",
                                "<th>", "&#x1F820;", "&#x1F822;", "<link"}) {
      EXPECT_EQ(0u, Count(html, classic)) << page.what << ": " << classic;
    }
    // Every header cell has a scope: one per column in the last header row,
    // a column group for each of the two rows above, a row for each name.
    EXPECT_EQ(columns, Count(html, "<th scope=\"col\" class=\"")) << page.what;
    const size_t groups = page.two_trains ? 3 : 2;
    EXPECT_EQ(2 * groups, Count(html, " scope=\"colgroup\"")) << page.what;
    EXPECT_EQ(page.rows, Count(html, "<th scope=\"row\">")) << page.what;
    EXPECT_EQ(Count(html, "<th "), Count(html, " scope=\"")) << page.what;
    EXPECT_EQ(groups, Count(html, "></colgroup>\n")) << page.what;
    EXPECT_EQ(page.two_trains, Count(html,
                                     "<colgroup class=\"left\"><col "
                                     "class=\"days\"><col class=\"time\">"
                                     "</colgroup>\n<colgroup "
                                     "class=\"station\"><col class=\"code\">"
                                     "<col class=\"name\"><col "
                                     "class=\"zone\"></colgroup>\n"
                                     "<colgroup class=\"right\"><col "
                                     "class=\"time\"><col class=\"days\">"
                                     "</colgroup>\n"
                                     "<thead>\n") == 1)
        << page.what;
    // The three header rows open the table's head, the stops its body.
    EXPECT_EQ(1u, Count(html,
                        "<thead>\n<tr><th colspan=2 scope=\"colgroup\" "
                        "class=\"number left\">"))
        << page.what;
    EXPECT_EQ(1u, Count(html, "</tr>\n</thead>\n<tbody>\n<tr><td"))
        << page.what;
    EXPECT_EQ(1u, Count(html, "&#x2190;&nbsp;Train Number")) << page.what;
    EXPECT_EQ(page.two_trains ? 1u : 0u,
              Count(html, "Train Number&nbsp;&#x2192;</th>"))
        << page.what;
  }
}

// The modern page's header cells carry class names by their role and side,
// its body cells none; a cell of two times holds the second in a paragraph
// (which the style marks); day texts of day names carry their words; a row
// whose day cell a cell above covers carries the days as a print label in
// its time cell.
TEST(ModernPageTest, CellHooks) {
  const Pair pair = {"N",
                     "N",
                     {stop_line("XXX", "*", "*", "1", "100A", "E&", "MoWeFr"),
                      stop_line("XXX", "1", "200A", "1", "201A", "E&"),
                      stop_line("A<B", "1", "300A", "*", "*", "CT")},
                     {stop_line("A<B", "*", "*", "1", "100P", "CT", "Su<"),
                      stop_line("XXX", "1", "200P", "2", "201P", "ET"),
                      stop_line("XXX", "1", "300P", "2", "301P", "ET")}};
  const std::string page = WritePair(pair, "1", "2", kModern);
  // The header rows, then the body rows.
  const char* rows[] = {
      "<tr><th colspan=2 scope=\"colgroup\" class=\"number left\">1</th>"
      "<th colspan=3 scope=\"colgroup\">&#x2190;&nbsp;Train "
      "Number&nbsp;&#x2192;</th>"
      "<th colspan=2 scope=\"colgroup\" class=\"number right\">2</th>"
      "</tr>\n",
      "<tr><th colspan=2 scope=\"colgroup\">Read Down</th>"
      "<th colspan=3 scope=\"colgroup\">Station</th>"
      "<th colspan=2 scope=\"colgroup\">Read Up</th></tr>\n",
      "<tr><th scope=\"col\" class=\"days left\">Day</th>"
      "<th scope=\"col\" class=\"time left\">Time</th>"
      "<th scope=\"col\" class=\"code\">Code</th>"
      "<th scope=\"col\" class=\"name\">Name</th>"
      "<th scope=\"col\" class=\"zone\">Time<br>Zone</th>"
      "<th scope=\"col\" class=\"time right\">Time</th>"
      "<th scope=\"col\" class=\"days right\">Day</th></tr>\n",
      "<tr><td rowspan=3>"
      "<abbr title=\"Monday, Wednesday, Friday\">MoWeFr</abbr></td>"
      "<td>01:00</td><td>XXX</td><th scope=\"row\"></th>"
      "<td rowspan=2>E&amp;</td><td>15:01<p>15:00</td>"
      "<td rowspan=2>Mo?\?<br>Su&lt;</td></tr>\n",
      "<tr><td data-days=\"MoWeFr\">02:00<p>02:01</td>"
      "<td>XXX</td><th scope=\"row\"></th>"
      "<td data-days=\"Mo?\? / Su&lt;\">14:01<p>14:00</td></tr>\n",
      "<tr><td data-days=\"MoWeFr\">03:00</td>"
      "<td>A&lt;B</td><th scope=\"row\"></th><td>CT</td><td>13:00</td>"
      "<td>Su&lt;</td></tr>\n",
  };
  for (const char* row : rows) {
    EXPECT_EQ(1u, Count(page, row)) << row << page;
  }
}

TEST(ModernPageTest, HeadingArticles) {
  static const struct {
    const char *name, *caption;
  } cases[] = {
      {"The Hiawatha", ",<br>The Hiawatha</caption>"},
      {"the hiawatha", ",<br>the hiawatha</caption>"},
      {"THE\tLimited", ",<br>THE\tLimited</caption>"},
      {"A Train", ",<br>A Train</caption>"},
      {"An Early Train", ",<br>An Early Train</caption>"},
      {"an early train", ",<br>an early train</caption>"},
      {"A B", ",<br>A B</caption>"},
      {"Theodore", ",<br>the Theodore</caption>"},
      {"Another", ",<br>the Another</caption>"},
      {"Anne Express", ",<br>the Anne Express</caption>"},
      {"A", ",<br>the A</caption>"},
      {"The", ",<br>the The</caption>"},
      {"Thé Express", ",<br>the Thé Express</caption>"},
      {"", ",<br>the </caption>"},
  };
  const std::vector<std::string> stops = {
      stop_line("ABE", "*", "*", "1", "100A", "ET"),
      stop_line("ABE", "1", "200A", "*", "*", "ET")};
  for (const auto& c : cases) {
    const Pair pair = {c.name, "", stops, stops};
    EXPECT_EQ(1u, Count(WritePair(pair, "1", "2", kModern), c.caption))
        << c.name;
    // The classic page puts "the" before every name, as it always has.
    EXPECT_EQ(
        1u, Count(WritePair(pair), std::string(",<br>the ") + c.name + "</h2>"))
        << c.name;
  }
}

TEST(DayWordsTest, DayNamesAlone) {
  static const struct {
    const char* days;
    const char* html;  // empty: not day names, nothing written
  } cases[] = {
      {"SuMoWeFr",
       "<abbr title=\"Sunday, Monday, Wednesday, Friday\">SuMoWeFr</abbr>"},
      {"Sa", "<abbr title=\"Saturday\">Sa</abbr>"},
      {"TuTh", "<abbr title=\"Tuesday, Thursday\">TuTh</abbr>"},
      {"SuMoTuWeThFrSaSuMoTuWeThFrSa",
       "<abbr title=\"Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, "
       "Saturday, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, "
       "Saturday\">SuMoTuWeThFrSaSuMoTuWeThFrSa</abbr>"},
      {"SuMoTuWeThFrSaSuMoTuWeThFrSaSu", ""},
      {"", ""},
      {"1", ""},
      {"12", ""},
      {"*", ""},
      {"mo", ""},
      {"MoW", ""},
      {"MoXx", ""},
      {"Mo<b>", ""},
      {"Mo We", ""},
  };
  for (const auto& c : cases) {
    std::string html;
    PageOutput out(html);
    EXPECT_EQ(*c.html != '\0', append_day_words(out, c.days)) << c.days;
    out.flush();
    EXPECT_EQ(c.html, html) << c.days;
  }
}

// Station names from a station file: UTF-8 names reach the modern page byte
// for byte in their row header cells, markup in a name is escaped in both
// formats alike, and the two tables stay the same.
TEST(StationNamesTest, ModernPageWithStationFile) {
  static const struct {
    const char* name;  // the station file's name for ABE
    const char* cell;  // the modern page's name cell of ABE
  } cases[] = {
      {"Z\xC3\xBCrich Caf\xC3\xA9",
       "<th scope=\"row\">Z\xC3\xBCrich Caf\xC3\xA9</th>"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x80\x93 Tokyo",
       "<th scope=\"row\">\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x80\x93 "
       "Tokyo</th>"},
      {"S\xC3\xA3o Paulo & \"Lu\xC3\xBA\" <Luz>",
       "<th scope=\"row\">S\xC3\xA3o Paulo &amp; "
       "&quot;Lu\xC3\xBA&quot; "
       "&lt;Luz&gt;</th>"},
      {"", "<th scope=\"row\"></th>"},
  };
  const std::vector<std::string> stops = {
      stop_line("ABE", "*", "*", "1", "100A", "ET"),
      stop_line("XYZ", "1", "200A", "*", "*", "ET")};
  for (const auto& c : cases) {
    const std::string file =
        std::string("ABE\t") + c.name + "\nXYZ\tK\xC3\xB6ln Hbf\n";
    StationDirectory stations;
    const Status loaded = StationDirectory::from_text(file, "s.tsv", &stations);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    const Pair pair = {"N", "N", stops, {stops[1], stops[0]}};
    const std::string classic = WritePair(pair, "1", "2", {}, stations);
    const std::string modern = WritePair(pair, "1", "2", kModern, stations);
    EXPECT_EQ(1u, Count(modern, c.cell)) << c.name;
    EXPECT_EQ(1u, Count(modern, "<th scope=\"row\">K\xC3\xB6ln Hbf</th>"))
        << c.name;
    EXPECT_EQ(page_parts(classic), page_parts(modern)) << c.name;
  }
}

TEST(ModernPageTest, Stylesheet) {
  static const struct {
    const char* href;
    const char* link;
  } cases[] = {
      {"site.css", "<link rel=\"stylesheet\" href=\"site.css\">\n"},
      {"/s/a.css?x=1&y=<2>",
       "<link rel=\"stylesheet\" href=\"/s/a.css?x=1&amp;y=&lt;2&gt;\">\n"},
      {"\"><script>x</script>",
       "<link rel=\"stylesheet\" "
       "href=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">\n"},
      {"it's &amp; ok.css",
       "<link rel=\"stylesheet\" href=\"it's &amp;amp; ok.css\">\n"},
  };
  const TrainSchedule left = Parse(golden_file("21sked.txt"));
  const TrainSchedule right = Parse(golden_file("22sked.txt"));
  const std::string plain = Write(left, right, kModern);
  for (const auto& c : cases) {
    const std::string page = Write(left, right, {PageFormat::kModern, c.href});
    // The link follows the page's own style, and is all that differs.
    const std::string after_style = std::string("</style>\n") + c.link;
    EXPECT_EQ(1u, Count(page, after_style + "</head>\n")) << c.href;
    EXPECT_EQ(1u, Count(page, "<link")) << c.href;
    std::string without = page;
    without.erase(without.find(c.link), std::string_view(c.link).size());
    EXPECT_EQ(plain, without) << c.href;
  }
}

// The page written in blocks on several threads is the page written row
// by row: blocks of one row, of sizes that do not divide the rows, a single
// block, more threads than blocks; one train and two; both formats.
TEST(RowBlocksTest, SamePageAsRowByRow) {
  const TrainSchedule left = Parse(runs_schedule("1", 300, 70, 45, false));
  const TrainSchedule right = Parse(runs_schedule("2", 300, 70, 45, true));
  const TrainSchedule none;
  static const RowBlocks kBlocks[] = {
      {2, 1}, {2, 3}, {3, 64}, {4, 7}, {8, 1000}, {2, 300}, {5, 299}, {2, 0},
  };
  for (const TrainSchedule* other : {&none, &right}) {
    for (const PageOptions& options : {PageOptions{}, kModern}) {
      const Timetable timetable(left, *other);
      std::string expected;
      PageOutput expected_out(expected);
      PageOptions in_order = options;
      in_order.blocks = {1, 0};
      ASSERT_TRUE(write_timetable(timetable, expected_out, in_order));
      for (const RowBlocks& blocks : kBlocks) {
        std::string page;
        PageOutput out(page);
        PageOptions in_blocks = options;
        in_blocks.blocks = blocks;
        EXPECT_TRUE(write_timetable(timetable, out, in_blocks));
        EXPECT_EQ(expected, page)
            << blocks.threads << " threads, " << blocks.rows << " rows a block";
      }
    }
  }
}

// Markup is found in each train's text wherever it lies: here only in the
// right train's last lines, far beyond the first piece looked at.
TEST(RowBlocksTest, MarkupFarIntoTheRightTrain) {
  const size_t stops = 120000;  // more than 4 MiB of text
  const TrainSchedule left = Parse(runs_schedule("1", stops, 5000, 7, false));
  const TrainSchedule right =
      Parse(runs_schedule("2", stops, 5000, 7, true, 3));
  ASSERT_GT(right.stop_lines().size(), size_t{1} << 22);
  const Timetable timetable(left, right);
  std::string expected;
  PageOutput expected_out(expected);
  ASSERT_TRUE(write_timetable(timetable, expected_out,
                              {PageFormat::kClassic, "", {1, 0}}));
  ASSERT_NE(std::string::npos, expected.find("<td>&amp;<br>&amp;</td>"));
  std::string page;
  PageOutput out(page);
  EXPECT_TRUE(
      write_timetable(timetable, out, {PageFormat::kClassic, "", {4, 0}}));
  EXPECT_TRUE(expected == page);
}

// Each kind of a route table's cell in its markup: away, passes, one time,
// two times marked, a time a day and two days later; the station cells in
// the middle, the trains reading up on the right.
TEST(RouteTablePageTest, CellMarkup) {
  const TrainSchedule late =
      Parse(schedule_text("41", "Night Local",
                          {stop_line("CHI", "*", "*", "1", "1100P", "ET", "Fr"),
                           stop_line("SOB", "1", "1150P", "2", "1210A", "ET"),
                           stop_line("EKH", "2", "100A", "3", "100A", "ET"),
                           stop_line("WTI", "3", "300A", "*", "*", "ET")}));
  const TrainSchedule back =
      Parse(schedule_text("42", "Night Local",
                          {stop_line("WTI", "*", "*", "1", "1130P", "ET", "Fr"),
                           stop_line("EKH", "1", "1150P", "2", "1210A", "ET"),
                           stop_line("CHI", "2", "100A", "*", "*", "ET")}));
  const TrainSchedule shuttle =
      Parse(schedule_text("43", "Night Local",
                          {stop_line("CHI", "*", "*", "1", "1000P", "ET", "Fr"),
                           stop_line("SOB", "1", "1045P", "*", "*", "ET")}));
  RouteTable table;
  ASSERT_TRUE(RouteTable::make({&late, &back, &shuttle}, &table).ok());
  std::string page;
  PageOutput out(page);
  ASSERT_TRUE(write_route_table(table, out));
  // The marks are plain text, spelled out once in the key; the side is the
  // column group's, not the cell's.
  const std::string next = "<sup>+1</sup>";
  const std::string later = "<sup>+2</sup>";
  const std::string expected =
      "<tbody>\n"
      "<tr><td>22:00</td><td>23:00</td>"
      "<td class=\"code\">CHI</td><th scope=\"row\" class=\"name\">Chicago - "
      "Union Station, IL</th><td class=\"zone\">ET</td>"
      "<td>01:00" +
      next +
      "</td></tr>\n"
      "<tr><td>22:45</td><td>Ar 23:50<br>Dp 00:10" +
      next +
      "</td>"
      "<td class=\"code\">SOB</td><th scope=\"row\" class=\"name\">South Bend, "
      "IN</th><td class=\"zone\">ET</td><td><abbr "
      "title=\"passes\">|</abbr></td></tr>\n"
      "<tr><td></td><td>Ar 01:00" +
      next + "<br>Dp 01:00" + later +
      "</td>"
      "<td class=\"code\">EKH</td><th scope=\"row\" class=\"name\">Elkhart, "
      "IN</th><td class=\"zone\">ET</td><td>Dp 00:10" +
      next +
      "<br>Ar 23:50</td></tr>\n"
      "<tr><td></td><td>03:00" +
      later +
      "</td>"
      "<td class=\"code\">WTI</td><th scope=\"row\" class=\"name\">Waterloo, "
      "IN</th><td class=\"zone\">ET</td><td>23:30</td>"
      "</tr>\n</tbody>\n";
  EXPECT_NE(std::string::npos,
            page.find("<abbr title=\"arrival\">Ar</abbr> arrival, <abbr "
                      "title=\"departure\">Dp</abbr> departure; +1 the next "
                      "day after the train leaves its first station, +2 the "
                      "day after that"));
  const size_t body = page.find("<tbody>\n");
  ASSERT_NE(std::string::npos, body);
  EXPECT_EQ(expected, page.substr(body, page.find("</tbody>\n") + 9 - body));
}

}  // namespace
}  // namespace railgrid
