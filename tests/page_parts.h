// The texts of a timetable page in the form both page formats share, so that
// tests and the page fuzzer can show that a modern page carries the very
// table of the classic page; and the cells of a page's table body, row by
// row, for tests that read a table back.

#ifndef RAILGRID_PAGE_PARTS_H_
#define RAILGRID_PAGE_PARTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace railgrid {

struct PageParts {
  std::string title;        // the text of the <title> element
  std::string heading;      // the classic page's <h2>, the modern <caption>
  std::string header_rows;  // the three header rows, one line each
  std::string body_rows;    // the body rows, one line each
  bool operator==(const PageParts&) const = default;
};

/// The parts of `page`, a classic or a modern page (one that starts with
/// "<!DOCTYPE html>"). The modern page's own markup in them is written as the
/// classic page writes it: header cells without scope, the classic arrows,
/// body rows with align=center and the station name in a plain cell, no
/// class names, time marks, day labels or day titles. The classic heading is
/// written as the modern caption is: with no "the" before a train's name that
/// has its own article. A part that is not found is empty.
PageParts page_parts(std::string_view page);

/// One cell of a row of a table body: its start tag ("<td class=\"code\">")
/// and its text, the tags in it left out and each "<br>" read as " / ".
struct BodyCell {
  std::string tag;
  std::string text;
};

/// One row of a table body: its start tag ("<tr>") and its cells.
struct BodyRow {
  std::string tag;
  std::vector<BodyCell> cells;
};

/// The rows of the first table body of `page`, from "<tbody>\n" up to
/// "</tbody>", each row a line of its own; empty when there is none.
std::vector<BodyRow> table_body(std::string_view page);

}  // namespace railgrid

#endif  // RAILGRID_PAGE_PARTS_H_
