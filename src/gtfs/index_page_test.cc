/*
 * Renders index pages into a string and checks the HTML as exact text, so a change to markup,
 * spacing or line breaks in the page can fail a test. Each test passes a feed name and rows
 * through one helper, then searches the returned page for fragments and compares their positions.
 * No script is run: the filter is checked only as text.
 */
#include "gtfs/index_page.h"

#include <gtest/gtest.h>

namespace railgrid::gtfs {
namespace {

std::string index_of(const std::string& feed,
                     const std::vector<IndexEntry>& entries) {
  std::string page;
  PageOutput out(page);
  // EXPECT_TRUE, since gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(write_index_page(feed, entries, out));
  return page;
}

TEST(IndexPage, ListsEveryPageWithItsLink) {
  const std::string page =
      index_of("feed.zip", {{"48sked.html", "48 and 49", "Great Lakes",
                             "MoTuWeThFr", "Chicago", "New York"},
                            {"7sked.html", "7", "Shuttle", "Sa", "A", "B"}});
  EXPECT_EQ(0u, page.find("<!DOCTYPE html>\n<html lang=\"en\">\n"));
  EXPECT_NE(std::string::npos, page.find("<meta charset=\"utf-8\">"));
  EXPECT_NE(std::string::npos,
            page.find("<caption>Timetable pages from feed.zip</caption>"));
  const std::string first =
      "<tr><td><a href=\"48sked.html\">48 and 49</a></td><td>Great "
      "Lakes</td><td><abbr title=\"Monday, Tuesday, Wednesday, Thursday, "
      "Friday\">MoTuWeThFr</abbr></td><td>Chicago</td><td>New York</td></tr>\n";
  const std::string second =
      "<tr><td><a href=\"7sked.html\">7</a></td><td>Shuttle</td><td><abbr "
      "title=\"Saturday\">Sa</abbr></td><td>A</td><td>B</td></tr>\n";
  const size_t at_first = page.find(first);
  const size_t at_second = page.find(second);
  // These must stop the test: npos is the largest size_t, so a missing second row would still pass
  // the order check below.
  ASSERT_NE(std::string::npos, at_first);
  ASSERT_NE(std::string::npos, at_second);
  // Rows keep the order of the entries: 48 stays before 7, which sorting by number would reverse.
  EXPECT_LT(at_first, at_second);
  // "</html>\n" is 8 characters long, so nothing may follow it.
  EXPECT_EQ(page.size() - 8, page.rfind("</html>\n"));
}

// The list is the table the filter script reads; the script makes its own
// box, so that a page read without scripts has none; on a narrow screen the
// cells wrap anywhere.
TEST(IndexPage, FilterAndNarrowScreens) {
  const std::string page = index_of(
      "feed.zip", {{"1sked.html", "1", "Express", "Mo", "Chicago", "Toledo"}});
  const size_t table = page.find("<table id=\"trains\">\n<caption>");
  const size_t script = page.find(
      "</tbody>\n</table>\n<script>\n(function () {\n"
      "  var table = document.getElementById('trains');\n");
  ASSERT_NE(std::string::npos, table);
  ASSERT_NE(std::string::npos, script);
  EXPECT_LT(table, script);
  // The script makes its box with createElement('input'), so this tag must not appear even in the
  // script's text.
  EXPECT_EQ(std::string::npos, page.find("<input"));
  const size_t listener = page.find("box.addEventListener('input', ");
  ASSERT_NE(std::string::npos, listener);
  EXPECT_LT(script, listener);
  EXPECT_TRUE(page.ends_with("})();\n</script>\n</body>\n</html>\n"));
  EXPECT_NE(std::string::npos,
            page.find("@media (max-width: 30em) {\n  body { margin: 0.5em; }\n"
                      "  th, td { padding: 0.15em 0.25em; overflow-wrap: "
                      "anywhere; }\n}\n"));
}

TEST(IndexPage, EscapesEveryText) {
  // The quotes keep "Mo" from being taken as service days, so the cell falls back to the escaped
  // text without an abbr.
  const std::string page =
      index_of("a<b>&\"c\".zip",
               {{"1sked.html", "1", "R&D <Express>", "\"Mo\"", "<A>", "B&B"}});
  EXPECT_NE(std::string::npos,
            page.find("Timetable pages from a&lt;b&gt;&amp;&quot;c&quot;.zip"));
  EXPECT_NE(std::string::npos,
            page.find("<td>R&amp;D &lt;Express&gt;</td><td>&quot;Mo&quot;</td>"
                      "<td>&lt;A&gt;</td><td>B&amp;B</td>"));
  EXPECT_EQ(std::string::npos, page.find("<Express>"));
}

}  // namespace
}  // namespace railgrid::gtfs
