#include "page_parts.h"

#include <cctype>
#include <initializer_list>
#include <utility>

namespace railgrid {

namespace {

// The text between `open` and the next `close` after it.
std::string between(std::string_view page, std::string_view open,
                    std::string_view close) {
  const size_t start = page.find(open);
  if (start == std::string_view::npos) return "";
  const size_t from = start + open.size();
  const size_t end = page.find(close, from);
  if (end == std::string_view::npos) return "";
  return std::string(page.substr(from, end - from));
}

// Every `from` in `text` replaced by its `to`, pair by pair. The page's texts
// are escaped, so none of the pieces replaced can stand in them.
std::string replace_all(
    std::string text,
    std::initializer_list<std::pair<std::string_view, std::string_view>>
        pairs) {
  for (const auto& [from, to] : pairs) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// `text` with every piece from `open` to the next `close` after it (both
// included) taken out.
std::string remove_all(std::string text, std::string_view open,
                       std::string_view close) {
  for (size_t at = text.find(open); at != std::string::npos;
       at = text.find(open, at)) {
    const size_t end = text.find(close, at + open.size());
    if (end == std::string::npos) break;
    text.erase(at, end + close.size() - at);
  }
  return text;
}

// The modern page's own markup in cells, taken out: class names, the print
// labels of the day texts, the abbreviations' titles around a day text, the
// stop-kind marks after the times (which the classic page does not show).
// The texts inside are escaped, so none of the pieces taken out can stand
// in them.
std::string without_hooks(std::string text) {
  text =
      remove_all(std::move(text), " <abbr class=\"kind\" title=\"", "</abbr>");
  text = remove_all(std::move(text), " data-days=\"", "\"");
  text = remove_all(std::move(text), " class=\"", "\"");
  text = replace_all(std::move(text),
                     {{"<abbr title=\"arrival\">Ar</abbr> ", ""},
                      {"<abbr title=\"departure\">Dp</abbr> ", ""},
                      {"<span>", ""},
                      {"</span>", ""},
                      {"</abbr>", ""}});
  return remove_all(std::move(text), "<abbr title=\"", "\">");
}

// The classic heading as the modern page writes it: no "the" before a
// train's name that has its own article ("The", "A", "An" and a blank, in
// any case).
std::string modern_heading(std::string heading) {
  static constexpr std::string_view kThe = ",<br>the ";
  const size_t at = heading.find(kThe);
  if (at == std::string::npos) return heading;
  std::string name = heading.substr(at + kThe.size());
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (std::string_view article :
       {"the ", "a ", "an ", "the\t", "a\t", "an\t"}) {
    if (name.starts_with(article)) {
      heading.erase(at + 5, kThe.size() - 5);
      break;
    }
  }
  return heading;
}

// `html` without its tags, each "<br>" read as " / ".
std::string cell_text(std::string_view html) {
  std::string text;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html.substr(i, 4) == "<br>") {
      text += " / ";
      i += 3;
    } else if (html[i] == '<') {
      i = html.find('>', i);
      if (i == std::string_view::npos) break;
    } else {
      text += html[i];
    }
  }
  return text;
}

// The row of one line of a table body.
BodyRow body_row(std::string_view line) {
  BodyRow row;
  const size_t row_end = line.find('>');
  if (row_end == std::string_view::npos) return row;
  row.tag = std::string(line.substr(0, row_end + 1));
  for (size_t at = line.find("<t", row_end); at != std::string_view::npos;
       at = line.find("<t", at + 1)) {
    const bool header = line.substr(at, 3) == "<th";
    if (!header && line.substr(at, 3) != "<td") continue;
    const size_t open_end = line.find('>', at);
    if (open_end == std::string_view::npos) break;
    const size_t close = line.find(header ? "</th>" : "</td>", open_end);
    if (close == std::string_view::npos) break;
    row.cells.push_back(
        {std::string(line.substr(at, open_end + 1 - at)),
         cell_text(line.substr(open_end + 1, close - open_end - 1))});
    at = close;
  }
  return row;
}

}  // namespace

std::vector<BodyRow> table_body(std::string_view page) {
  std::vector<BodyRow> rows;
  static constexpr std::string_view kOpen = "<tbody>\n";
  const size_t start = page.find(kOpen);
  const size_t end = page.find("</tbody>");
  if (start == std::string_view::npos || end == std::string_view::npos ||
      end < start + kOpen.size()) {
    return rows;
  }
  std::string_view body =
      page.substr(start + kOpen.size(), end - start - kOpen.size());
  while (!body.empty()) {
    const size_t line_end = body.find('\n');
    rows.push_back(body_row(body.substr(0, line_end)));
    if (line_end == std::string_view::npos) break;
    body.remove_prefix(line_end + 1);
  }
  return rows;
}

PageParts page_parts(std::string_view page) {
  PageParts parts;
  parts.title = between(page, "<title>", "</title>");
  if (!page.starts_with("<!DOCTYPE html>")) {
    parts.heading = modern_heading(between(page, "<h2>", "</h2>\n"));
    parts.header_rows = between(page, "<table border>\n", "<tr align=center>");
    const size_t rows = page.find("<tr align=center>");
    if (rows != std::string_view::npos) {
      parts.body_rows = between(page.substr(rows), "", "</table>\n");
    }
    return parts;
  }
  parts.heading = between(page, "<caption>", "</caption>\n");
  parts.header_rows =
      replace_all(without_hooks(between(page, "<thead>\n", "</thead>\n")),
                  {{" scope=\"colgroup\"", ""},
                   {" scope=\"col\"", ""},
                   {"&#x2190;", "&#x1F820;"},
                   {"&#x2192;", "&#x1F822;"}});
  parts.body_rows =
      replace_all(without_hooks(between(page, "<tbody>\n", "</tbody>\n")),
                  {{"<tr>", "<tr align=center>"},
                   {"<th scope=\"row\">", "<td>"},
                   {"<p>", "<br>"},
                   {"</th>", "</td>"}});
  return parts;
}

}  // namespace railgrid
