// HTML rendering: the timetable page. This module alone writes HTML: every
// tag, entity and escaped text of the page is formed here, cell by cell,
// as the rows are written.

#ifndef RAILGRID_HTML_H_
#define RAILGRID_HTML_H_

#include <cstdint>
#include <string_view>

#include "page_output.h"
#include "timetable.h"

namespace railgrid {

/// The arrows of the train-number header cell, as character references.
extern const std::string_view left_arrow;
extern const std::string_view right_arrow;

/// Writes the whole page of `timetable` into `out` and flushes it: header,
/// one line per row with its spans found on the way, footer. Two trains are
/// shown exactly when the right train's number is not empty. Returns true
/// when every write succeeded.
bool write_timetable(const Timetable& timetable, PageOutput& out);

/// Appends `text` with '&', '<', '>' and '"' written as entities, so that
/// text from a schedule file cannot add markup to the page.
void append_escaped(PageOutput& out, std::string_view text);

/// Opens a cell covering `span` rows: "<td>" for 1, "<td rowspan=N>" for
/// more. For 0 or less (a cell above covers this row) writes nothing and
/// returns false.
bool open_span_cell(PageOutput& out, int32_t span);

}  // namespace railgrid

#endif  // RAILGRID_HTML_H_
