// The route table's page: markup only, from what the route table decides
// (its words, its columns and every cell), through the modern page's head
// and station cells.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html.h"
#include "route_table.h"

namespace railgrid {

namespace {

// The trains a printed sheet's part of a wide route table holds.
constexpr size_t kSheetColumns = 10;

// A text of the table as the page shows it.
void put_text(PageOutput& out, std::string_view text) {
  append_escaped(out, text);
}

// A count as decimal digits.
void put_count(PageOutput& out, uint64_t count) {
  out.append(std::to_string(count));
}

// What a route table adds to the modern page's style: the station
// columns, of fixed widths, stay in view while the trains scroll past them
// on a narrow screen (held at either side of the box); a branch's heading
// row stands out; the caption stays in view too; the notes and key below
// the table. In print the table is landscape, its text smaller but
// readable (8.5 pt), no row split across sheets and its header rows on
// each; a table of more trains than a sheet holds prints in parts, each
// part with the station columns and its notes and key, a part's sheets
// after the one before (shown when the page's script has filled them in).
// A time cell's lines are not broken.
constexpr std::string_view kRouteStyle =
    ".route .code, .route .name, .route .zone, .route .station,"
    " .route tr.branch th { position: sticky; box-sizing: border-box; }\n"
    ".route .code, .route .zone { width: 3.5em; min-width: 3.5em;"
    " max-width: 3.5em; }\n"
    ".route .name { width: 11em; min-width: 11em; max-width: 11em;"
    " overflow-wrap: anywhere; left: 3.5em; right: 3.5em; }\n"
    ".route .code { left: 0; right: 14.5em; }\n"
    ".route .zone { left: 14.5em; right: 0; }\n"
    ".route .station, .route tr.branch th { left: 0; right: 0; }\n"
    ".route tbody th, .route tbody td.code, .route tbody td.zone {"
    " background: #fff; }\n"
    ".route caption { position: sticky; left: 0; max-width: 90vw;"
    " text-align: left; }\n"
    ".route tr.branch th { font-weight: bold; text-align: left; }\n"
    ".route sup { font-size: 100%; }\n"
    ".route caption .about, .route caption .halves { font-size: 0.875rem;"
    " font-weight: normal; }\n"
    ".route .reads { font-weight: normal; font-size: 0.8125rem; }\n"
    ".route td.note { font-size: 0.8125rem; }\n"
    ".key, .notes { max-width: 40em; margin: 0.5em auto; font-size: 0.875em; "
    "}\n"
    ".notes p { margin: 0.25em 0; }\n"
    ".notes .label { font-weight: bold; }\n"
    ".route tbody td { white-space: nowrap; }\n"
    ".sheets { display: none; }\n"
    "@page { size: landscape; margin: 1cm; }\n"
    "@media print {\n"
    "  .route table { font-size: 8.5pt; }\n"
    "  .route tr { break-inside: avoid; }\n"
    "  .route caption { max-width: none; }\n"
    "  .route .code, .route .name, .route .zone, .route .station,"
    " .route tr.branch th { position: static; }\n"
    "  .parts .wide { display: none; }\n"
    "  .parts .sheets { display: block; }\n"
    "  .sheet { break-after: page; }\n"
    "  .sheet:last-child { break-after: auto; }\n"
    "}\n";

// Fills the body of each printed part of a wide route table (see
// write_route_table) with copies of the screen table's rows, each with
// the part's trains' cells and the station cells between the halves, and
// marks the page as holding parts, which the print style then shows in
// place of the screen table. Without scripts the screen table prints.
constexpr std::string_view kPartsScript =
    "<script>\n(function () {\n"
    "  var sheets = document.querySelector('.sheets');\n"
    "  var rows = document.querySelector('.wide tbody').rows;\n"
    "  var down = +sheets.dataset.down;\n"
    "  var gap = function (span) {\n"
    "    var cell = document.createElement('td');\n"
    "    cell.colSpan = span;\n"
    "    return cell;\n"
    "  };\n"
    "  sheets.querySelectorAll('.sheet').forEach(function (sheet) {\n"
    "    var first = +sheet.dataset.first, end = +sheet.dataset.end;\n"
    "    var split = Math.min(Math.max(down, first), end);\n"
    "    var body = document.createDocumentFragment();\n"
    "    for (var r = 0; r < rows.length; ++r) {\n"
    "      var row = rows[r], copy = document.createElement('tr'), c;\n"
    "      if (row.className) {\n"
    "        copy.className = row.className;\n"
    "        if (split > first) copy.appendChild(gap(split - first));\n"
    "        copy.appendChild(row.querySelector('th').cloneNode(true));\n"
    "        if (end > split) copy.appendChild(gap(end - split));\n"
    "      } else {\n"
    "        for (c = first; c < split; ++c) "
    "copy.appendChild(row.cells[c].cloneNode(true));\n"
    "        for (c = down; c < down + 3; ++c) "
    "copy.appendChild(row.cells[c].cloneNode(true));\n"
    "        for (c = split; c < end; ++c) "
    "copy.appendChild(row.cells[c + 3].cloneNode(true));\n"
    "      }\n"
    "      body.appendChild(copy);\n"
    "    }\n"
    "    sheet.querySelector('tbody').appendChild(body);\n"
    "  });\n"
    "  document.documentElement.classList.add('parts');\n"
    "})();\n</script>\n";

// One header cell a column, for the columns from `first` up to `end`, each
// opened by `open` (which ends in the class names' side) and holding what
// `put` writes.
template <typename Put>
void put_column_cells(PageOutput& out, const RouteTable& table, size_t first,
                      size_t end, std::string_view open, Put put) {
  for (size_t c = first; c < end; ++c) {
    out.append(open);
    out.append(table.columns()[c].read_up ? "right\">" : "left\">");
    put(table.columns()[c]);
    out.append(open.starts_with("<th") ? "</th>" : "</td>");
  }
}

// A span of a route table's columns, left to right: those reading down
// from `first` up to `split`, those reading up from there up to `end`.
struct ColumnSpan {
  size_t first;
  size_t split;
  size_t end;
  size_t down() const { return split - first; }
  size_t up() const { return end - split; }
};

// "<TAG colspan=N ATTRIBUTES>" with N the count; nothing for 0 columns.
void put_spanning(PageOutput& out, std::string_view tag, size_t count,
                  std::string_view attributes) {
  if (count == 0) return;
  out.append(tag);
  out.append(" colspan=");
  put_count(out, count);
  out.append(attributes);
}

// A route table's page up to its table's box, its title the caption.
void put_route_head(PageOutput& out, const RouteTable& table,
                    std::string_view stylesheet) {
  open_modern_head(out);
  put_text(out, table.caption());
  close_modern_head(out, kRouteStyle, stylesheet);
}

// The caption's lines under the line and its days: the agency (linked to
// its address where that is a web address) and the dates the table is
// valid; and, where the table has both halves, which half is which and
// how each reads, as the other may be out of view.
void put_caption_lines(PageOutput& out, const RouteTable& table,
                       const ColumnSpan& span) {
  const RouteTable::About& about = table.about();
  const bool web = about.agency_url.starts_with("https://") ||
                   about.agency_url.starts_with("http://");
  if (!about.agency.empty() || !about.valid_from.empty()) {
    out.append("<br><span class=\"about\">");
    if (!about.agency.empty() && web) {
      out.append("<a href=\"");
      append_escaped(out, about.agency_url);
      out.append("\">");
      put_text(out, about.agency);
      out.append("</a>");
    } else {
      put_text(out, about.agency);
    }
    if (!about.agency.empty() && !about.valid_from.empty()) {
      out.append(" \u00b7 ");
    }
    if (!about.valid_from.empty()) {
      out.append("Valid from ");
      put_text(out, about.valid_from);
      if (!about.valid_to.empty()) {
        out.append(" to ");
        put_text(out, about.valid_to);
      }
    }
    out.append("</span>");
  }
  if (span.down() > 0 && span.up() > 0) {
    out.append("<br><span class=\"halves\">");
    put_text(out, table.direction(false));
    out.append(": read down, on the left; ");
    put_text(out, table.direction(true));
    out.append(": read up, on the right</span>");
  }
}

// A half's heading: where its trains go, and how it reads.
void put_direction(PageOutput& out, const RouteTable& table, bool read_up,
                   size_t count) {
  if (count == 0) return;
  out.append("<th colspan=");
  put_count(out, count);
  out.append(" scope=\"colgroup\" class=\"direction\">");
  put_text(out, table.direction(read_up));
  out.append(read_up ? "<br><span class=\"reads\">read up</span></th>"
                     : "<br><span class=\"reads\">read down</span></th>");
}

// The header row of the columns' notes, where one of the table's columns
// has one: its day note, then the label of its note of dates, which links
// to the note and says it whole to those who hear the page.
void put_note_row(PageOutput& out, const RouteTable& table, ColumnSpan span) {
  const std::vector<RouteTable::Column>& columns = table.columns();
  if (std::none_of(columns.begin(), columns.end(),
                   [](const RouteTable::Column& column) {
                     return !column.day_note.empty() || column.note >= 0;
                   })) {
    return;
  }
  const auto note = [&out, &table](const RouteTable::Column& column) {
    put_text(out, column.day_note);
    if (column.note < 0) return;
    const RouteTable::Note& dates = table.notes()[column.note];
    if (!column.day_note.empty()) out.append("<br>");
    out.append("<a href=\"#note-");
    out.append(dates.label);
    out.append("\" class=\"note-label\" aria-label=\"Note ");
    out.append(dates.label);
    out.append(": ");
    append_escaped(out, dates.text(true));
    out.append("\">");
    out.append(dates.label);
    out.append("</a>");
  };
  out.append("<tr>");
  put_column_cells(out, table, span.first, span.split, "<td class=\"note ",
                   note);
  out.append("<td colspan=3 class=\"station\"></td>");
  put_column_cells(out, table, span.split, span.end, "<td class=\"note ", note);
  out.append("</tr>\n");
}

// The table's start, caption and header rows for the columns `span`. The
// screen's table (`screen`) is described by the key, which gives the words
// of its marks to those who hear the page.
void put_route_header(PageOutput& out, const RouteTable& table, ColumnSpan span,
                      bool screen) {
  out.append(screen ? "<table aria-describedby=\"marks-key\">\n<caption>"
                    : "<table>\n<caption>");
  put_text(out, table.caption());
  put_caption_lines(out, table, span);
  out.append("</caption>\n");
  if (span.down() > 0) {
    out.append("<colgroup span=");
    put_count(out, span.down());
    out.append(" class=\"left\"></colgroup>\n");
  }
  out.append("<colgroup span=3></colgroup>\n");
  if (span.up() > 0) {
    out.append("<colgroup span=");
    put_count(out, span.up());
    out.append(" class=\"right\"></colgroup>\n");
  }
  out.append("<thead>\n<tr>");
  put_direction(out, table, false, span.down());
  out.append(
      "<th colspan=3 rowspan=2 scope=\"colgroup\" "
      "class=\"station\">Station</th>");
  put_direction(out, table, true, span.up());
  out.append("</tr>\n<tr>");
  const auto number = [&out](const RouteTable::Column& column) {
    out.append("Train ");
    put_text(out, column.number());
  };
  put_column_cells(out, table, span.first, span.end,
                   "<th scope=\"col\" class=\"number ", number);
  out.append("</tr>\n<tr>");
  const auto days = [&out](const RouteTable::Column& column) {
    if (!append_day_words(out, column.shown_days)) {
      put_text(out, column.shown_days);
    }
  };
  put_column_cells(out, table, span.first, span.split, "<td class=\"days ",
                   days);
  out.append(
      "<th scope=\"col\" class=\"code\">Code</th>"
      "<th scope=\"col\" class=\"name\">Name</th>"
      "<th scope=\"col\" class=\"zone\">Time<br>Zone</th>");
  put_column_cells(out, table, span.split, span.end, "<td class=\"days ", days);
  out.append("</tr>\n");
  put_note_row(out, table, span);
  out.append("</thead>\n<tbody>\n");
}

// The cell of a train's column on one row of a route table, as the table
// decides it: its times where it stops, each with its mark ("Ar", "Dp",
// which the key spells out) where the cell holds two, and "+N" after it
// when it falls N days after the day the train leaves its first stop; the
// passes mark where it runs through; nothing where it does not go. The
// cell carries no class: its column group says its side, and the style
// reaches it by its place in the body.
void put_route_cell(PageOutput& out, const RouteTable::Cell& cell) {
  if (cell.call == RouteTable::Call::kPasses) {
    out.append("<td><abbr title=\"passes\">|</abbr></td>");
    return;
  }
  out.append("<td>");
  for (int line = 0; line < cell.time_count; ++line) {
    const RouteTable::Time& time = cell.times[line];
    if (line > 0) out.append("<br>");
    out.append(time.mark_text());
    put_text(out, time.clock());
    if (time.days_later > 0) {
      const char later = static_cast<char>('0' + time.days_later);
      out.append("<sup>+");
      out.append(std::string_view(&later, 1));
      out.append("</sup>");
    }
  }
  put_kind_mark(out, cell.kind);
  out.append("</td>");
}

// The rows of a route table for the columns `span`, each branch headed by
// the name of its far end's station, and the table's end.
void put_route_rows(PageOutput& out, const RouteTable& table, ColumnSpan span) {
  const std::vector<RouteTable::Heading>& headings = table.headings();
  size_t next_heading = 0;
  RouteCells cells(table);
  for (size_t row = 0; row < table.row_count(); ++row) {
    if (next_heading < headings.size() && headings[next_heading].row == row) {
      out.append("<tr class=\"branch\">");
      put_spanning(out, "<td", span.down(), "></td>");
      out.append("<th colspan=3 scope=\"rowgroup\">");
      put_text(out, headings[next_heading].name);
      out.append(" branch</th>");
      put_spanning(out, "<td", span.up(), "></td>");
      out.append("</tr>\n");
      ++next_heading;
    }
    out.append("<tr>");
    for (size_t c = span.first; c < span.split; ++c) {
      put_route_cell(out, cells.cell(c, row));
    }
    put_modern_station_cells(out, table.station(row));
    for (size_t c = span.split; c < span.end; ++c) {
      put_route_cell(out, cells.cell(c, row));
    }
    out.append("</tr>\n");
  }
  out.append("</tbody>\n</table>\n");
}

// The table's notes: those of the whole table, then each numbered one,
// its long lists of dates folded; then the key to the marks. `ids` gives
// each numbered note the id its labels link to, and the key the id the
// table's description names (the screen's copy only, as an id is one a
// page); `extra_class` is added to the notes' and key's
// class names.
void put_notes_and_key(PageOutput& out, const RouteTable& table, bool ids,
                       std::string_view extra_class) {
  if (!table.table_notes().empty() || !table.notes().empty()) {
    out.append("<div class=\"notes");
    out.append(extra_class);
    out.append("\">\n");
    for (const RouteTable::Note& note : table.table_notes()) {
      out.append("<p>");
      put_text(out, note.text(true));
      out.append("</p>\n");
    }
    for (const RouteTable::Note& note : table.notes()) {
      out.append("<p");
      if (ids) {
        out.append(" id=\"note-");
        out.append(note.label);
        out.append("\"");
      }
      out.append("><span class=\"label\">");
      out.append(note.label);
      out.append("</span> ");
      put_text(out, note.text(true));
      out.append("</p>\n");
    }
    out.append("</div>\n");
  }
  out.append(ids ? "<p id=\"marks-key\" class=\"key" : "<p class=\"key");
  out.append(extra_class);
  out.append(
      "\"><abbr "
      "title=\"arrival\">Ar</abbr> arrival, <abbr "
      "title=\"departure\">Dp</abbr> departure; +1 the next day after the "
      "train leaves its first station, +2 the day after that, and so on; | "
      "passes without "
      "stopping; an empty "
      "cell: not served, or the train's way is not known");
  unsigned kinds = 0;
  for (const RouteTable::Column& column : table.columns()) {
    kinds |= column.train->stop_kinds();
  }
  if (kinds != 0) {
    out.append("; ");
    put_kind_key(out, kinds);
  }
  out.append(".</p>\n");
}

}  // namespace

bool write_route_table(const RouteTable& table, PageOutput& out,
                       const PageOptions& options) {
  const size_t columns = table.columns().size();
  const size_t down = table.down_count();
  const bool parts = columns > kSheetColumns;
  put_route_head(out, table, options.stylesheet);
  // The box scrolls a wide table: a keyboard reaches it to scroll it.
  out.append(parts ? "<div class=\"timetable route wide\" tabindex=\"0\" "
                     "role=\"region\" aria-label=\"Route timetable\">\n"
                   : "<div class=\"timetable route\" tabindex=\"0\" "
                     "role=\"region\" aria-label=\"Route timetable\">\n");
  const ColumnSpan all = {0, down, columns};
  put_route_header(out, table, all, true);
  put_route_rows(out, table, all);
  out.append("</div>\n");
  put_notes_and_key(out, table, true, parts ? " wide" : "");
  if (parts) {
    // For print: the table in parts of kSheetColumns trains, each with the
    // station columns, and the notes and key after each part. Each part's
    // header is written here; its body rows, the screen table's cells of
    // its columns, are copied by the script after them.
    out.append("<div class=\"sheets\" data-down=");
    put_count(out, down);
    out.append(">\n");
    for (size_t first = 0; first < columns; first += kSheetColumns) {
      const size_t end = std::min(columns, first + kSheetColumns);
      const ColumnSpan part = {first, std::clamp(down, first, end), end};
      out.append("<div class=\"timetable route sheet\" data-first=");
      put_count(out, first);
      out.append(" data-end=");
      put_count(out, end);
      out.append(">\n");
      put_route_header(out, table, part, false);
      out.append("</tbody>\n</table>\n");
      put_notes_and_key(out, table, false, "");
      out.append("</div>\n");
    }
    out.append("</div>\n");
    out.append(kPartsScript);
  }
  out.append("</body>\n</html>\n");
  return out.flush();
}

}  // namespace railgrid
