#include "gtfs/index_page.h"

#include "html.h"

namespace railgrid::gtfs {

namespace {

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1\">\n"
    "<title>Timetables</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; font-size: 16px; margin: 1em; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #000; padding: 0.2em 0.5em; "
    "text-align: left; }\n"
    "thead th { background: #eee; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Timetables</h1>\n"
    "<table>\n"
    "<caption>";

constexpr std::string_view kColumns =
    "</caption>\n"
    "<thead>\n"
    "<tr><th scope=\"col\">Trains</th><th scope=\"col\">Name</th>"
    "<th scope=\"col\">Days</th><th scope=\"col\">From</th>"
    "<th scope=\"col\">To</th></tr>\n"
    "</thead>\n"
    "<tbody>\n";

constexpr std::string_view kFoot =
    "</tbody>\n"
    "</table>\n"
    "</body>\n"
    "</html>\n";

void cell(PageOutput& out, const std::string& text) {
  out.append("<td>");
  append_escaped(out, text);
  out.append("</td>");
}

}  // namespace

bool write_index_page(const std::string& feed,
                      const std::vector<IndexEntry>& entries, PageOutput& out) {
  out.append(kHead);
  out.append("Timetable pages from ");
  append_escaped(out, feed);
  out.append(kColumns);
  for (const IndexEntry& entry : entries) {
    out.append("<tr><td><a href=\"");
    append_escaped(out, entry.file);
    out.append("\">");
    append_escaped(out, entry.numbers);
    out.append("</a></td>");
    cell(out, entry.name);
    cell(out, entry.days);
    cell(out, entry.first);
    cell(out, entry.last);
    out.append("</tr>\n");
  }
  out.append(kFoot);
  return out.flush();
}

}  // namespace railgrid::gtfs
