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
// labels of the day texts, the marks of the times, the spans around a time
// and the abbreviations' titles around a day text. The texts inside are
// escaped, so none of the pieces taken out can stand in them.
std::string without_hooks(std::string text) {
  text = remove_all(std::move(text), "<span class=\"day-label\">", "</span>");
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

}  // namespace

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
                   {"</th>", "</td>"}});
  return parts;
}

}  // namespace railgrid
