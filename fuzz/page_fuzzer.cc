// Fuzz target: the whole run in-process. The input is one schedule, or two
// split at the first record separator byte (0x1E); they are read, paired,
// built into rows and written as a page into a string, and the page is then
// checked against what every page must be. The modern page of the same
// timetable must carry the very same table, and both pages must come out
// the same when their rows are formed in blocks on several threads. The
// check's rules riding along in a page run's read find an error exactly
// when the check of the same texts does, and where they find none the
// train they read gives the page of a lenient read. The same trains, as a
// route table, give each train's stops on the rows of their stations.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "check_report.h"
#include "fuzz_support.h"
#include "html.h"
#include "page_output.h"
#include "page_parts.h"
#include "page_run.h"
#include "route_csv.h"
#include "route_table.h"
#include "schedule.h"
#include "timetable.h"

namespace {

using railgrid::RowSpans;
using railgrid::Timetable;

void check(bool condition) {
  if (!condition) std::abort();
}

bool starts_with_at(std::string_view text, size_t pos, std::string_view what) {
  return text.substr(pos, what.size()) == what;
}

// Length of the tag or entity of the tool's own at `pos`, or 0 when the text
// there is not one. "<td rowspan=N>" and "<th colspan=N>" take any digits.
size_t own_markup_at(std::string_view page, size_t pos) {
  static const char* const fixed[] = {
      "<html>",
      "</html>",
      "<head>",
      "</head>",
      "<title>",
      "</title>",
      "<body>",
      "</body>",
      "<center>",
      "</center>",
      "<h2>",
      "</h2>",
      "<div style=\"display:table-cell; vertical-align:middle\">",
      "</div>",
      "<table border>",
      "</table>",
      "<tr>",
      "<tr align=center>",
      "</tr>",
      "<th>",
      "</th>",
      "<td>",
      "</td>",
      "<br>",
      "&amp;",
      "&lt;",
      "&gt;",
      "&quot;",
      "&nbsp;",
      "&#x1F820;",
      "&#x1F822;"};
  for (const char* markup : fixed) {
    if (starts_with_at(page, pos, markup)) return std::strlen(markup);
  }
  for (const char* prefix : {"<td rowspan=", "<th colspan="}) {
    if (!starts_with_at(page, pos, prefix)) continue;
    size_t end = pos + std::strlen(prefix);
    size_t digits = end;
    while (digits < page.size() && page[digits] >= '0' && page[digits] <= '9') {
      ++digits;
    }
    if (digits > end && digits < page.size() && page[digits] == '>') {
      return digits + 1 - pos;
    }
  }
  return 0;
}

// No '<' or '&' is left once the tool's own tags and entities are taken out.
void check_markup(std::string_view page) {
  for (size_t pos = 0; pos < page.size();) {
    if (page[pos] == '<' || page[pos] == '&') {
      size_t length = own_markup_at(page, pos);
      check(length > 0);
      pos += length;
    } else {
      ++pos;
    }
  }
}

// Lays the body rows out as a browser does, with cells of earlier rows that
// span down taking their columns, and checks that every row is full.
void check_grid(std::string_view page, int columns, size_t rows) {
  std::vector<int64_t> covered(columns, 0);  // rows still covered, per column
  size_t seen = 0;
  const std::string_view row_start = "<tr align=center>";
  for (size_t pos = page.find(row_start); pos != std::string_view::npos;
       pos = page.find(row_start, pos)) {
    size_t end = page.find("</tr>\n", pos);
    check(end != std::string_view::npos);
    int column = 0;
    for (size_t cell = page.find("<td", pos); cell < end;
         cell = page.find("<td", cell + 1)) {
      while (column < columns && covered[column] > 0) ++column;
      check(column < columns);
      int64_t span = 1;
      if (starts_with_at(page, cell, "<td rowspan=")) {
        span = 0;
        for (size_t d = cell + 12; page[d] != '>' && span <= INT32_MAX; ++d) {
          span = 10 * span + (page[d] - '0');
        }
      }
      covered[column] = span;
      ++column;
    }
    for (int64_t& c : covered) {
      check(c > 0);  // every column filled, by this row or one above
      --c;
    }
    ++seen;
    pos = end;
  }
  check(seen == rows);
  for (int64_t c : covered) check(c == 0);  // no cell reaches below the table
}

// Each grouped column's spans add up to the number of rows; with one train
// the right day column has none.
void check_spans(const Timetable& timetable) {
  railgrid::SpanWalk walk(timetable);
  int64_t left_day = 0, zone = 0, right_day = 0;
  for (size_t row = 0; row < timetable.row_count(); ++row) {
    const RowSpans spans = walk.next(row);
    left_day += spans.left_day;
    zone += spans.zone;
    right_day += spans.right_day;
  }
  const auto rows = static_cast<int64_t>(timetable.row_count());
  check(left_day == rows && zone == rows);
  check(right_day == (timetable.two_trains() ? rows : 0));
}

// What a page run without --lenient finds in the texts, and what --check
// finds in them, error for error.
struct PageRunCheck {
  railgrid::CheckedSchedule left;
  railgrid::CheckedSchedule right;
  railgrid::CheckReport report;  // the page run's: errors, warnings apart
};

// The error lines of `lines`: those whose kind, right after the file's
// name and place, is "error" (a quoted text after it may hold the word).
std::string error_lines(std::string_view lines) {
  std::string errors;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
    const std::string_view line = lines.substr(at, end - at);
    const size_t kind = line.find(": ");
    if (kind != std::string_view::npos &&
        line.substr(kind).starts_with(": error: ")) {
      errors += line;
    }
    at = end;
  }
  return errors;
}

void check_as_page_run(std::string_view left_text, bool has_right,
                       std::string_view right_text,
                       const railgrid::StationDirectory& stations,
                       PageRunCheck& run) {
  const railgrid::QuietErrors quiet;
  // As a page run reads: the warnings kept apart from the errors, those it
  // says in its own words left out.
  run.report.warnings_apart = true;
  railgrid::CheckReport full;
  railgrid::CheckedSchedule checked[2];
  const std::string_view texts[2] = {left_text, right_text};
  railgrid::CheckedSchedule* const trains[2] = {&run.left, &run.right};
  for (int i = 0; i < (has_right ? 2 : 1); ++i) {
    const std::string name = i == 0 ? "l" : "r";
    railgrid::CheckOptions options;
    options.warnings_apart = true;
    options.for_page_run = true;
    const auto rules =
        railgrid::ScheduleRules::make(*trains[i], stations, options);
    std::string warnings;
    (void)railgrid::parse_schedule(texts[i], name, stations, &trains[i]->train,
                                   rules.get(), &warnings);
    rules->finish();
    run.report.add_file(name, *trains[i]);
    checked[i] = railgrid::check_schedule(texts[i], stations);
    full.add_file(name, checked[i]);
  }
  if (has_right && run.left.pairs() && run.right.pairs()) {
    const bool same =
        railgrid::check_pair("l", run.left, "r", run.right, run.report);
    railgrid::check_pair("l", checked[0], "r", checked[1], full);
    // The pairing's word on the stops is the page run's own, for which
    // the page run does not look again.
    check(same ==
          railgrid::check_same_stops(run.left.train, run.right.train).ok());
  }
  check(run.report.error() == full.error());
  check(run.report.errors == full.errors);
  // The same errors, line for line, while both show all of them; and
  // never an error among the warnings.
  if (run.report.errors < railgrid::kProblemsShown &&
      full.lines.find(": note: ") == std::string::npos) {
    check(run.report.lines == error_lines(full.lines));
  }
  check(error_lines(run.report.warning_lines).empty());
}

}  // namespace

// The route table of the trains the texts give, the first reading down:
// where the directions can be found, each train's stops stand in its
// column, in its order, on the rows of their stations, their times marked
// as the table promises; and the page holds
// one body row a row and one heading row a branch, each a line of its own.
void check_route(std::string_view left_text, bool has_right,
                 std::string_view right_text,
                 const railgrid::StationDirectory& stations) {
  const railgrid::QuietErrors quiet;
  railgrid::TrainSchedule left;
  railgrid::TrainSchedule right;
  if (!railgrid::parse_schedule(left_text, "l", stations, &left).ok() ||
      left.stop_count() == 0) {
    return;
  }
  std::vector<const railgrid::TrainSchedule*> trains = {&left};
  if (has_right &&
      railgrid::parse_schedule(right_text, "r", stations, &right).ok() &&
      right.stop_count() > 0) {
    trains.push_back(&right);
  }
  railgrid::RouteTable table;
  if (!railgrid::RouteTable::make(trains, &table).ok()) return;
  const size_t columns = table.columns().size();
  check(columns == trains.size());
  railgrid::RouteCells cells(table);
  std::vector<size_t> stops(columns, 0);
  for (size_t row = 0; row < table.row_count(); ++row) {
    for (size_t c = 0; c < columns; ++c) {
      const railgrid::RouteTable::Column& column = table.columns()[c];
      const railgrid::RouteTable::Cell cell = cells.cell(c, row);
      if (cell.call != railgrid::RouteTable::Call::kStops) continue;
      // Two times are marked, in the order the column reads; one is not.
      using Mark = railgrid::RouteTable::Mark;
      check(cell.time_count >= 0 && cell.time_count <= 2);
      for (int i = 0; i < cell.time_count; ++i) {
        check((cell.times[i].mark != Mark::kNone) == (cell.time_count == 2));
        check(cell.times[i].days_later <= 8);
      }
      if (cell.time_count == 2) {
        check((cell.times[0].mark == Mark::kDeparture) == column.read_up);
        check(cell.times[0].mark != cell.times[1].mark);
      }
      const size_t count = column.train->stop_count();
      check(cell.stop == (column.read_up ? count - 1 - stops[c] : stops[c]));
      check(column.train->code(cell.stop) == table.station(row).code);
      ++stops[c];
    }
  }
  for (size_t c = 0; c < columns; ++c) {
    check(stops[c] == table.columns()[c].train->stop_count());
  }
  std::string page;
  railgrid::PageOutput out(page);
  check(railgrid::write_route_table(table, out));
  check(page.starts_with("<!DOCTYPE html>\n"));
  check(page.ends_with("</html>\n"));
  const size_t body = page.find("<tbody>\n");
  const size_t end = page.find("</tbody>\n");
  check(body != std::string::npos && end != std::string::npos && body < end);
  size_t lines = 0;
  for (size_t at = body + 8; at < end; ++lines) {
    const size_t line_end = page.find('\n', at);
    check(starts_with_at(page, at, "<tr"));
    check(page.compare(line_end - 5, 5, "</tr>") == 0);
    at = line_end + 1;
  }
  check(lines == table.row_count() + table.order().branches.size());
  std::string csv;
  railgrid::PageOutput csv_out(csv);
  check(railgrid::write_route_csv(table, csv_out));
  check(csv.ends_with("\r\n"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > railgrid::kMaxFuzzInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\x1e');
  std::string_view left_text = input.substr(0, split);
  bool has_right = split != std::string_view::npos;

  const std::string_view right_text =
      has_right ? input.substr(split + 1) : std::string_view();

  const railgrid::StationDirectory stations;
  PageRunCheck checked;
  check_as_page_run(left_text, has_right, right_text, stations, checked);
  check_route(left_text, has_right, right_text, stations);
  railgrid::TrainSchedule left;
  railgrid::TrainSchedule right;
  {
    const railgrid::QuietErrors quiet;
    const bool read =
        railgrid::parse_schedule(left_text, "l", stations, &left).ok() &&
        (!has_right ||
         railgrid::parse_schedule(right_text, "r", stations, &right).ok()) &&
        railgrid::check_same_stops(left, right).ok();
    // A schedule the check passes always gets its page.
    check(read || checked.report.error());
    if (!read) return 0;
  }
  const auto timetable = std::make_unique<Timetable>(left, right);
  std::string page;
  std::string modern;
  railgrid::PageOutput out(page);
  check(railgrid::write_timetable(*timetable, out));
  if (!checked.report.error()) {
    const Timetable same(checked.left.train, checked.right.train);
    std::string checked_page;
    railgrid::PageOutput checked_out(checked_page);
    check(railgrid::write_timetable(same, checked_out));
    check(checked_page == page);
  }
  railgrid::PageOutput modern_out(modern);
  check(railgrid::write_timetable(*timetable, modern_out,
                                  {railgrid::PageFormat::kModern, ""}));

  const bool two_trains = timetable->two_trains();
  check(page.starts_with("<html>\n"));
  check(page.ends_with("</html>\n\n"));
  check(timetable->row_count() >= 2);
  check_spans(*timetable);
  check_grid(page, two_trains ? 7 : 5, timetable->row_count());
  check_markup(page);
  check(modern.starts_with("<!DOCTYPE html>\n"));
  check(modern.ends_with("</html>\n"));
  check(railgrid::page_parts(modern) == railgrid::page_parts(page));

  // Rows formed in blocks on several threads give the same pages. A block
  // size taken from the input puts the block edges anywhere in the runs.
  const railgrid::RowBlocks blocks = {2 + static_cast<unsigned>(size % 3),
                                      1 + size % 5};
  std::string page_in_blocks;
  std::string modern_in_blocks;
  railgrid::PageOutput blocks_out(page_in_blocks);
  check(railgrid::write_timetable(
      *timetable, blocks_out, {railgrid::PageFormat::kClassic, "", blocks}));
  railgrid::PageOutput modern_blocks_out(modern_in_blocks);
  check(railgrid::write_timetable(*timetable, modern_blocks_out,
                                  {railgrid::PageFormat::kModern, "", blocks}));
  check(page_in_blocks == page);
  check(modern_in_blocks == modern);
  return 0;
}
