// The texts of a timetable page in the form both page formats share, so that
// tests and the page fuzzer can show that a modern page carries the very
// table of the classic page.

#ifndef RAILGRID_PAGE_PARTS_H_
#define RAILGRID_PAGE_PARTS_H_

#include <string>
#include <string_view>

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

}  // namespace railgrid

#endif  // RAILGRID_PAGE_PARTS_H_
