// HTML rendering: the timetable page, written onto an output stream.

#ifndef RAILGRID_HTML_H_
#define RAILGRID_HTML_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "timetable.h"

namespace railgrid {

/// The arrows of the train-number header cell, as character references.
extern const std::string_view left_arrow;
extern const std::string_view right_arrow;

/// Appends `text` to `out` with '&', '<', '>' and '"' written as entities, so
/// that text from a schedule file cannot add markup to the page.
void append_html_escaped(std::string& out, std::string_view text);

/// Computes the spans of `timetable` and writes the whole page onto `out`,
/// then flushes it. Two trains are shown exactly when `right_number` is not
/// empty. Checks nothing: a failed write shows in the state of `out`.
void write_timetable(Timetable& timetable, std::ostream& out);

/// The document head, the heading and the three header rows of the table.
std::ostream& write_header(const Timetable& timetable, std::ostream& out,
                           bool two_trains);

/// One table row on one line.
std::ostream& write_row(const TimetableRow& row, std::ostream& out,
                        bool two_trains);

/// The closing tags, then the page's only flush.
void write_footer(std::ostream& out);

/// "<td>", `text`, "</td>".
std::ostream& write_cell(std::ostream& out, std::string_view text);

/// A cell covering `span` rows; nothing at all when `span` is 0 or less.
void write_span_cell(std::ostream& out, std::string_view text, int32_t span);

/// The Code and Name cells, then the Time Zone cell covering `zone_span` rows.
void write_station_cells(std::ostream& out, std::string_view code,
                         std::string_view name, std::string_view time_zone,
                         int32_t zone_span);

}  // namespace railgrid

#endif  // RAILGRID_HTML_H_
