#include "html.h"

#include <charconv>

namespace railgrid {

const std::string_view left_arrow = "&#x1F820;";
const std::string_view right_arrow = "&#x1F822;";

namespace {

// Writes straight into the stream's buffer, as ostream::write would but
// without its per-call set-up. Like write, it does nothing once the stream
// has failed.
void put(std::ostream& out, std::string_view text) {
  if (!out.good()) return;
  const auto size = static_cast<std::streamsize>(text.size());
  if (out.rdbuf()->sputn(text.data(), size) != size) {
    out.setstate(std::ios::badbit);
  }
}

// Gathers the many small pieces of a page and hands them to the stream in
// large writes: the page still goes out piece by piece, in order, and a
// failed write shows in the stream's state as before.
class PageOut {
 public:
  explicit PageOut(std::ostream& out) : out_(out) { buffer_.reserve(kSize); }
  PageOut(const PageOut&) = delete;
  PageOut& operator=(const PageOut&) = delete;
  ~PageOut() { drain(); }

  void append(std::string_view text) {
    if (buffer_.size() + text.size() > kSize) drain();
    buffer_.append(text);
  }
  void drain() {
    put(out_, buffer_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kSize = 1 << 16;
  std::ostream& out_;
  std::string buffer_;
};

void put(PageOut& out, std::string_view text) { out.append(text); }

// A train number as the page shows it.
template <typename Out>
void put_number(Out& out, std::string_view number) {
  std::string escaped;
  append_html_escaped(escaped, number);
  put(out, escaped);
}

template <typename Out>
void put_cell(Out& out, std::string_view text) {
  put(out, "<td>");
  put(out, text);
  put(out, "</td>");
}

template <typename Out>
void put_span_cell(Out& out, std::string_view text, int32_t span) {
  if (span <= 0) return;
  if (span == 1) {
    put(out, "<td>");
  } else {
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, span);
    put(out, "<td rowspan=");
    put(out, std::string_view(digits, end - digits));
    put(out, ">");
  }
  put(out, text);
  put(out, "</td>");
}

template <typename Out>
void put_station_cells(Out& out, std::string_view code, std::string_view name,
                       std::string_view time_zone, int32_t zone_span) {
  put_cell(out, code);
  put_cell(out, name);
  put_span_cell(out, time_zone, zone_span);
}

template <typename Out>
void put_header(Out& out, const Timetable& timetable, bool two_trains) {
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
  put(out, "</tr>\n");
}

template <typename Out>
void put_row(Out& out, const TimetableRow& row, bool two_trains) {
  put(out, "<tr align=center>");
  put_span_cell(out, row.left_day, row.left_day_span);
  put_cell(out, row.left_time);
  put_station_cells(out, row.code, row.name, row.time_zone, row.zone_span);
  if (two_trains) {
    put_cell(out, row.right_time);
    put_span_cell(out, row.right_day, row.right_day_span);
  }
  put(out, "</tr>\n");
}

constexpr std::string_view kFooter =
    "</table>\n</div>\n</center>\n</body>\n</html>\n\n";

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
  put_cell(out, text);
  return out;
}

void write_span_cell(std::ostream& out, std::string_view text, int32_t span) {
  put_span_cell(out, text, span);
}

void write_station_cells(std::ostream& out, std::string_view code,
                         std::string_view name, std::string_view time_zone,
                         int32_t zone_span) {
  put_station_cells(out, code, name, time_zone, zone_span);
}

std::ostream& write_header(const Timetable& timetable, std::ostream& out,
                           bool two_trains) {
  put_header(out, timetable, two_trains);
  return out;
}

std::ostream& write_row(const TimetableRow& row, std::ostream& out,
                        bool two_trains) {
  put_row(out, row, two_trains);
  return out;
}

void write_footer(std::ostream& out) {
  put(out, kFooter);
  out.flush();
}

void write_timetable(Timetable& timetable, std::ostream& out) {
  const bool two_trains = !timetable.right_number.empty();
  timetable.compute_spans(two_trains);
  {
    PageOut page(out);
    put_header(page, timetable, two_trains);
    for (const TimetableRow& row : timetable.rows) {
      put_row(page, row, two_trains);
    }
  }
  write_footer(out);
}

}  // namespace railgrid
