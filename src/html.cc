#include "html.h"

#include <array>
#include <charconv>

namespace railgrid {

const std::string_view left_arrow = "&#x1F820;";
const std::string_view right_arrow = "&#x1F822;";

namespace {

// The entity of each character that is escaped; empty for the others.
constexpr std::array<std::string_view, 256> entities() {
  std::array<std::string_view, 256> table{};
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  table['"'] = "&quot;";
  return table;
}
constexpr std::array<std::string_view, 256> kEntity = entities();

constexpr std::array<bool, 256> escaped_characters() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = !kEntity[c].empty();
  return table;
}
constexpr std::array<bool, 256> kEscaped = escaped_characters();

// Schedule text as the page shows it. Most texts hold nothing to escape
// and go out in one piece.
inline void put_text(PageOutput& out, std::string_view text) {
  for (char c : text) {
    if (kEscaped[static_cast<unsigned char>(c)]) {
      append_escaped(out, text);
      return;
    }
  }
  out.append(text);
}

// True when `text` holds no character that the page escapes: one fast
// search of the text for each of them.
bool markup_free(std::string_view text) {
  for (char c : {'&', '<', '>', '"'}) {
    if (text.find(c) != std::string_view::npos) return false;
  }
  return true;
}

// A text of one train's stops, or a station name. `plain` says that where
// it comes from (the train's stop lines, the directory's names) holds
// nothing to escape, so no text of theirs needs a look.
void put_stop_text(PageOutput& out, std::string_view text, bool plain) {
  if (plain) {
    out.append(text);
  } else {
    put_text(out, text);
  }
}

void put_time(PageOutput& out, std::string_view time, bool plain) {
  char buffer[5];
  put_stop_text(out, to_24_hour(time, buffer), plain);
}

void put_time_cell(PageOutput& out, const SideCells& cells, bool plain) {
  out.append("<td>");
  if (cells.time_lines == 0) {
    out.append("&nbsp;");
  } else {
    put_time(out, cells.times[0], plain);
    if (cells.time_lines == 2) {
      out.append("<br>");
      put_time(out, cells.times[1], plain);
    }
  }
  out.append("</td>");
}

void put_day_cell(PageOutput& out, const SideCells& cells, int32_t span,
                  bool plain) {
  if (!open_span_cell(out, span)) return;
  put_stop_text(out, cells.days[0], plain);
  if (cells.day_lines == 2) {
    out.append("<br>");
    put_stop_text(out, cells.days[1], plain);
  }
  out.append("</td>");
}

void put_header(PageOutput& out, const Timetable& timetable) {
  const bool two_trains = timetable.two_trains();
  out.append("<html>\n<head><title>Timetable for ");
  put_text(out, timetable.left_number());
  if (two_trains) {
    out.append(" &amp; ");
    put_text(out, timetable.right_number());
  }
  out.append("</title></head>\n<body>\n<center>\n<h2>Timetable for Train");
  if (two_trains) {
    out.append("s ");
    put_text(out, timetable.left_number());
    out.append(" and ");
    put_text(out, timetable.right_number());
  } else {
    out.append(" ");
    put_text(out, timetable.left_number());
  }
  out.append(",<br>the ");
  put_text(out, timetable.left().name);
  if (!timetable.second_name().empty()) {
    out.append("<br>and ");
    put_text(out, timetable.second_name());
  }
  out.append("</h2>\n");
  out.append("<div style=\"display:table-cell; vertical-align:middle\">\n");
  out.append("<table border>\n<tr><th colspan=2>");
  put_text(out, timetable.left_number());
  out.append("</th><th colspan=3>");
  out.append(left_arrow);
  out.append("&nbsp;Train Number");
  if (two_trains) {
    out.append("&nbsp;");
    out.append(right_arrow);
    out.append("</th><th colspan=2>");
    put_text(out, timetable.right_number());
  }
  out.append("</th></tr>\n");
  out.append("<tr><th colspan=2>Read Down</th><th colspan=3>Station</th>");
  if (two_trains) out.append("<th colspan=2>Read Up</th>");
  out.append("</tr>\n");
  out.append(
      "<tr><th>Day</th><th>Time</th><th>Code</th><th>Name</th>"
      "<th>Time<br>Zone</th>");
  if (two_trains) out.append("<th>Time</th><th>Day</th>");
  out.append("</tr>\n");
}

// Whether each train's stop lines, and the directory's names, hold nothing
// to escape.
struct PlainTrains {
  bool left;
  bool right;
  bool names;
};

void put_row(PageOutput& out, const Timetable& timetable, size_t row,
             const RowSpans& spans, PlainTrains plain) {
  const StopTexts left = timetable.left().texts(row);
  const SideCells left_cells = side_cells(left, false);
  out.append("<tr align=center>");
  put_day_cell(out, left_cells, spans.left_day, plain.left);
  put_time_cell(out, left_cells, plain.left);
  out.append("<td>");
  put_stop_text(out, left.code, plain.left);
  out.append("</td><td>");
  put_stop_text(out, left.name, plain.names);
  out.append("</td>");
  if (open_span_cell(out, spans.zone)) {
    put_stop_text(out, left.time_zone, plain.left);
    out.append("</td>");
  }
  if (timetable.two_trains()) {
    const TrainSchedule& right = timetable.right();
    const SideCells right_cells =
        side_cells(right.texts(timetable.right_stop(row)), true);
    put_time_cell(out, right_cells, plain.right);
    put_day_cell(out, right_cells, spans.right_day, plain.right);
  }
  out.append("</tr>\n");
}

}  // namespace

void append_escaped(PageOutput& out, std::string_view text) {
  size_t done = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kEscaped[c]) continue;
    out.append(text.substr(done, i - done));
    out.append(kEntity[c]);
    done = i + 1;
  }
  out.append(text.substr(done));
}

bool open_span_cell(PageOutput& out, int32_t span) {
  if (span <= 0) return false;
  if (span == 1) {
    out.append("<td>");
    return true;
  }
  char digits[16];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, span);
  out.append("<td rowspan=");
  out.append(std::string_view(digits, static_cast<size_t>(end - digits)));
  out.append('>');
  return true;
}

bool write_timetable(const Timetable& timetable, PageOutput& out) {
  put_header(out, timetable);
  const PlainTrains plain = {markup_free(timetable.left().stop_lines()),
                             markup_free(timetable.right().stop_lines()),
                             station_names_plain()};
  SpanWalk spans(timetable);
  for (size_t row = 0; row < timetable.row_count(); ++row) {
    put_row(out, timetable, row, spans.next(row), plain);
  }
  out.append("</table>\n</div>\n</center>\n</body>\n</html>\n\n");
  return out.flush();
}

}  // namespace railgrid
