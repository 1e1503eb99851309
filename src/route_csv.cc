/*
 * Turns a route table into comma-separated rows on a page output. The entry point writes the
 * caption and agency rows, then the header rows, the station rows and the notes, in that order,
 * and flushes once at the end. Each row is a short-lived object that puts the separators between
 * its cells and the line end after them, so the scope of that object decides where a row stops.
 * Small helpers build the text of a cell, and quoting happens in one place, as the cell is added.
 */
#include "route_csv.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace railgrid {

namespace {

// One CSV row, its cells added one by one.
class CsvRow {
 public:
  explicit CsvRow(PageOutput& out) : out_(out) {}
  CsvRow(const CsvRow&) = delete;
  CsvRow& operator=(const CsvRow&) = delete;
  // Ends the line, so one row must go out of scope before the next is begun on the same output; a
  // temporary CsvRow ends its line at the semicolon.
  ~CsvRow() { out_.append("\r\n"); }

  void cell(std::string_view text) {
    if (!first_) out_.append(",");
    first_ = false;
    const bool formula =
        !text.empty() &&
        std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    // Text that starts like a formula is quoted even without a special character, since the
    // apostrophe is added only on the quoted path.
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) {
      out_.append(text);
      return;
    }
    out_.append("\"");
    if (formula) out_.append("'");
    size_t done = 0;
    // Copies up to and including each quote, then adds a second one: a"b goes out as a" then "
    // then b, giving "a""b" with the outer quotes.
    for (size_t quote = text.find('"'); quote != std::string_view::npos;
         quote = text.find('"', done)) {
      out_.append(text.substr(done, quote + 1 - done));
      out_.append("\"");
      done = quote + 1;
    }
    out_.append(text.substr(done));
    out_.append("\"");
  }
  // `count` empty cells.
  void empty(size_t count) {
    for (size_t i = 0; i < count; ++i) cell({});
  }

 private:
  PageOutput& out_;
  bool first_ = true;
};

// The text of a stop's cell, as the page shows it.
std::string cell_text(const RouteTable::Cell& cell) {
  if (cell.call == RouteTable::Call::kPasses) return "|";
  std::string text;
  for (int line = 0; line < cell.time_count; ++line) {
    const RouteTable::Time& time = cell.times[line];
    if (line > 0) text += '\n';
    text += time.mark_text();
    text += time.clock();
    if (time.days_later > 0) {
      text += '+';
      // One digit is written, so this holds for 1 to 9 days.
      text += static_cast<char>('0' + time.days_later);
    }
  }
  if (cell.kind != format::StopKind::kOrdinary) {
    text += ' ';
    text += format::kind_mark(cell.kind).letter;
  }
  return text;
}

// The note cell of a column: its day note, then its note's label.
std::string note_text(const RouteTable& table,
                      const RouteTable::Column& column) {
  std::string text = column.day_note;
  // `note` is an index into notes(), negative for none; the label counts from 1, so index 0 shows
  // "1".
  if (column.note >= 0) {
    if (!text.empty()) text += '\n';
    text += table.notes()[column.note].label;
  }
  return text;
}

// A header row: `down` for each column reading down, `middle` for the
// station's three, `up` for each reading up.
template <typename Cell>
void put_header_row(PageOutput& out, const RouteTable& table, Cell column_cell,
                    const std::string_view (&middle)[3]) {
  CsvRow row(out);
  const std::vector<RouteTable::Column>& columns = table.columns();
  for (size_t c = 0; c < table.down_count(); ++c) {
    row.cell(column_cell(c, columns[c]));
  }
  for (const std::string_view text : middle) row.cell(text);
  for (size_t c = table.down_count(); c < columns.size(); ++c) {
    row.cell(column_cell(c, columns[c]));
  }
}

void put_header(PageOutput& out, const RouteTable& table) {
  const size_t down = table.down_count();
  const std::string directions[2] = {table.direction(false) + "\nread down",
                                     table.direction(true) + "\nread up"};
  // A half's heading spans its columns: it stands in the first.
  put_header_row(
      out, table,
      [&](size_t c, const RouteTable::Column& column) -> std::string {
        // With no column reading down, `down` is 0 and both tests meet at the first column; with
        // none reading up, `c` never reaches `down`. Either way a single heading is written.
        return c == 0 || c == down ? directions[column.read_up] : "";
      },
      {"Station", "", ""});
  put_header_row(out, table,
                 [](size_t, const RouteTable::Column& column) {
                   return "Train " + std::string(column.number());
                 },
                 {"", "", ""});
  put_header_row(out, table,
                 [](size_t, const RouteTable::Column& column) {
                   // Empty where the column runs on the same weekdays as the whole table:
                   // find_labels() leaves it unset there.
                   return column.shown_days;
                 },
                 {"Code", "Name", "Time\nZone"});
  bool notes = false;
  for (const RouteTable::Column& column : table.columns()) {
    notes = notes || !column.day_note.empty() || column.note >= 0;
  }
  if (notes) {
    put_header_row(out, table,
                   [&](size_t, const RouteTable::Column& column) {
                     return note_text(table, column);
                   },
                   {"", "", ""});
  }
}

void put_rows(PageOutput& out, const RouteTable& table) {
  const std::vector<RouteTable::Heading>& headings = table.headings();
  const size_t columns = table.columns().size();
  const size_t down = table.down_count();
  size_t next_heading = 0;
  RouteCells cells(table);
  for (size_t r = 0; r < table.row_count(); ++r) {
    // One heading at most is taken per row and the index only moves forward, so headings must be
    // in ascending order of row, with no two on the same row.
    if (next_heading < headings.size() && headings[next_heading].row == r) {
      CsvRow row(out);
      row.empty(down);
      row.cell(std::string(headings[next_heading].name) + " branch");
      // Fills the row to the grid's width of columns + 3: with 4 columns, 3 of them down, it is 3
      // empty, the name, then 3 empty, 7 in all.
      row.empty(2 + columns - down);
      ++next_heading;
    }
    CsvRow row(out);
    for (size_t c = 0; c < down; ++c) row.cell(cell_text(cells.cell(c, r)));
    const StopTexts station = table.station(r);
    row.cell(station.code);
    row.cell(station.name);
    row.cell(station.time_zone);
    for (size_t c = down; c < columns; ++c) {
      row.cell(cell_text(cells.cell(c, r)));
    }
  }
}

}  // namespace

bool write_route_csv(const RouteTable& table, PageOutput& out) {
  { CsvRow(out).cell(table.caption()); }
  const RouteTable::About& about = table.about();
  if (!about.agency.empty() || !about.valid_from.empty()) {
    std::string line = about.agency;
    if (!about.valid_from.empty()) {
      if (!line.empty()) line += " \u00b7 ";
      line += "Valid from " + about.valid_from;
      // An end date is written only after a start date; alone it gives no text.
      if (!about.valid_to.empty()) line += " to " + about.valid_to;
    }
    CsvRow(out).cell(line);
  }
  put_header(out, table);
  put_rows(out, table);
  if (!table.table_notes().empty() || !table.notes().empty()) {
    { CsvRow(out).cell({}); }
    for (const RouteTable::Note& note : table.table_notes()) {
      // Passing false asks for the unfolded text, so a long list of dates isn't cut to "and N more
      // dates".
      CsvRow(out).cell(note.text(false));
    }
    for (const RouteTable::Note& note : table.notes()) {
      CsvRow row(out);
      row.cell(note.label);
      row.cell(note.text(false));
    }
  }
  // No append() is checked on the way, so the result rests on flush() alone.
  return out.flush();
}

}  // namespace railgrid
