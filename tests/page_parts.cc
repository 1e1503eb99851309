#include "page_parts.h"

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

}  // namespace

PageParts page_parts(std::string_view page) {
  PageParts parts;
  parts.title = between(page, "<title>", "</title>");
  if (!page.starts_with("<!DOCTYPE html>")) {
    parts.heading = between(page, "<h2>", "</h2>\n");
    parts.header_rows = between(page, "<table border>\n", "<tr align=center>");
    const size_t rows = page.find("<tr align=center>");
    if (rows != std::string_view::npos) {
      parts.body_rows = between(page.substr(rows), "", "</table>\n");
    }
    return parts;
  }
  parts.heading = between(page, "<caption>", "</caption>\n");
  parts.header_rows = replace_all(between(page, "<thead>\n", "</thead>\n"),
                                  {{" scope=\"colgroup\"", ""},
                                   {" scope=\"col\"", ""},
                                   {"&#x2190;", "&#x1F820;"},
                                   {"&#x2192;", "&#x1F822;"}});
  parts.body_rows = replace_all(between(page, "<tbody>\n", "</tbody>\n"),
                                {{"<tr>", "<tr align=center>"},
                                 {"<th scope=\"row\">", "<td>"},
                                 {"</th>", "</td>"}});
  return parts;
}

}  // namespace railgrid
