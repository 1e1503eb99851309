#include "html.h"

namespace railgrid {

const std::string_view left_arrow = "&#x1F820;";
const std::string_view right_arrow = "&#x1F822;";

namespace {

std::ostream& put(std::ostream& out, std::string_view text) {
  return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A train number as the page shows it.
std::ostream& put_number(std::ostream& out, std::string_view number) {
  std::string escaped;
  append_html_escaped(escaped, number);
  return put(out, escaped);
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  size_t done = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out.append(text.substr(done, i - done));
    out.append(entity);
    done = i + 1;
  }
  out.append(text.substr(done));
}

std::ostream& write_cell(std::ostream& out, std::string_view text) {
  put(out, "<td>");
  put(out, text);
  return put(out, "</td>");
}

void write_span_cell(std::ostream& out, std::string_view text, int32_t span) {
  if (span <= 0) return;
  put(out, "<td");
  if (span > 1) {
    put(out, " rowspan=");
    put(out, std::to_string(span));
  }
  put(out, ">");
  put(out, text);
  put(out, "</td>");
}

void write_station_cells(std::ostream& out, std::string_view code,
                         std::string_view name, std::string_view time_zone,
                         int32_t zone_span) {
  write_cell(out, code);
  write_cell(out, name);
  write_span_cell(out, time_zone, zone_span);
}

std::ostream& write_header(const Timetable& timetable, std::ostream& out,
                           bool two_trains) {
  put(out, "<html>\n<head><title>Timetable for ");
  put_number(out, timetable.left_number);
  if (two_trains) {
    put(out, " &amp; ");
    put_number(out, timetable.right_number);
  }
  put(out, "</title></head>\n<body>\n<center>\n<h2>Timetable for Train");
  if (two_trains) {
    put(out, "s ");
    put_number(out, timetable.left_number);
    put(out, " and ");
    put_number(out, timetable.right_number);
  } else {
    put(out, " ");
    put_number(out, timetable.left_number);
  }
  put(out, ",<br>the ");
  put(out, timetable.names);
  put(out, "</h2>\n");
  put(out, "<div style=\"display:table-cell; vertical-align:middle\">\n");
  put(out, "<table border>\n<tr><th colspan=2>");
  put_number(out, timetable.left_number);
  put(out, "</th><th colspan=3>");
  put(out, left_arrow);
  put(out, "&nbsp;Train Number");
  if (two_trains) {
    put(out, "&nbsp;");
    put(out, right_arrow);
    put(out, "</th><th colspan=2>");
    put_number(out, timetable.right_number);
  }
  put(out, "</th></tr>\n");
  put(out, "<tr><th colspan=2>Read Down</th><th colspan=3>Station</th>");
  if (two_trains) put(out, "<th colspan=2>Read Up</th>");
  put(out, "</tr>\n");
  put(out,
      "<tr><th>Day</th><th>Time</th><th>Code</th><th>Name</th>"
      "<th>Time<br>Zone</th>");
  if (two_trains) put(out, "<th>Time</th><th>Day</th>");
  return put(out, "</tr>\n");
}

std::ostream& write_row(const TimetableRow& row, std::ostream& out,
                        bool two_trains) {
  put(out, "<tr align=center>");
  write_span_cell(out, row.left_day, row.left_day_span);
  write_cell(out, row.left_time);
  write_station_cells(out, row.code, row.name, row.time_zone, row.zone_span);
  if (two_trains) {
    write_cell(out, row.right_time);
    write_span_cell(out, row.right_day, row.right_day_span);
  }
  return put(out, "</tr>\n");
}

void write_footer(std::ostream& out) {
  put(out, "</table>\n</div>\n</center>\n</body>\n</html>\n\n");
  out.flush();
}

void write_timetable(Timetable& timetable, std::ostream& out) {
  const bool two_trains = !timetable.right_number.empty();
  timetable.compute_spans(two_trains);
  write_header(timetable, out, two_trains);
  for (const TimetableRow& row : timetable.rows)
    write_row(row, out, two_trains);
  write_footer(out);
}

}  // namespace railgrid
