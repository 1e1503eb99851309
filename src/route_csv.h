// The route table as CSV: the same grid as its page, for a spreadsheet.
// Markup only, as the page is: every cell's text comes from the route
// table (RouteTable, RouteCells).

#ifndef RAILGRID_ROUTE_CSV_H_
#define RAILGRID_ROUTE_CSV_H_

#include "page_output.h"
#include "route_table.h"

namespace railgrid {

/// Writes `table` into `out` as CSV (RFC 4180: fields quoted where they
/// hold a comma, a quote or a line end, quotes doubled, lines ended by
/// CRLF; UTF-8 as the page), and flushes it. First a row of the caption,
/// and a row of the agency and the dates where the table has them; then
/// the page's table, row for row and column for column as a browser lays
/// it out: the trains reading down, the station's code, name and zone,
/// the trains reading up; header rows of the directions, the numbers, the
/// days and, where a column has one, the notes; then one row per station
/// call (a branch's heading row before its first). Each cell holds the
/// text the page's cell shows, its lines joined by a line feed ("Ar 23:59"
/// and "Dp 00:01+1"); a cell that a cell before it spans is empty. Then an
/// empty row and the notes of dates, each list whole: the table's, then a
/// row of each numbered note's label and its text. A cell whose text would
/// begin with "=", "+", "-", "@", a tab or a carriage return gets a "'"
/// before it, so that no spreadsheet takes it for a formula. Returns true
/// when every write succeeded.
bool write_route_csv(const RouteTable& table, PageOutput& out);

}  // namespace railgrid

#endif  // RAILGRID_ROUTE_CSV_H_
