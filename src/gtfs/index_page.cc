#include "gtfs/index_page.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "html.h"

namespace railgrid::gtfs {

namespace {

// The page's style: a bordered list in black on white. On a phone each
// entry reads as a block, one line a cell, each headed by its column's
// name, so that no column is narrower than a word; a text longer than the
// screen wraps anywhere rather than make the page scroll sideways.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1\">\n"
    "<title>Timetables</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; font-size: 16px; margin: 1em;"
    " color: #000; background: #fff; }\n"
    "table { border-collapse: collapse; }\n"
    "caption { text-align: left; margin-bottom: 0.5em; }\n"
    "th, td { border: 1px solid #000; padding: 0.2em 0.5em; "
    "text-align: left; vertical-align: top; }\n"
    "thead th { background: #eee; }\n"
    "abbr[title] { text-decoration: none; }\n"
    ".filter { display: block; margin-bottom: 1em; }\n"
    ".filter input { font: inherit; max-width: 100%; box-sizing: border-box; "
    "}\n"
    "@media (max-width: 30em) {\n"
    "  body { margin: 0.5em; }\n"
    "  th, td { padding: 0.15em 0.25em; overflow-wrap: anywhere; }\n"
    "}\n"
    "@media (max-width: 30em) {\n"
    "  #trains, #trains tbody, #trains tr, #trains td { display: block; }\n"
    "  #trains thead { position: absolute; width: 1px; height: 1px; "
    "overflow: hidden; clip-path: inset(50%); }\n"
    "  #trains tr { border: 1px solid #000; margin-bottom: 0.5em; "
    "padding: 0.25em 0.5em; }\n"
    "  #trains tr[hidden] { display: none; }\n"
    "  #trains td { border: 0; padding: 0.1em 0; }\n"
    "  #trains td:nth-child(2)::before { content: \"Name: \"; }\n"
    "  #trains td:nth-child(3)::before { content: \"Days: \"; }\n"
    "  #trains td:nth-child(4)::before { content: \"From: \"; }\n"
    "  #trains td:nth-child(5)::before { content: \"To: \"; }\n"
    "  #trains td::before { font-weight: bold; }\n"
    "}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Timetables</h1>\n";

constexpr std::string_view kTable =
    "<table id=\"trains\">\n"
    "<caption>";

constexpr std::string_view kColumns =
    "</caption>\n"
    "<thead>\n"
    "<tr><th scope=\"col\">Trains</th><th scope=\"col\">Name</th>"
    "<th scope=\"col\">Days</th><th scope=\"col\">From</th>"
    "<th scope=\"col\">To</th></tr>\n"
    "</thead>\n"
    "<tbody>\n";

// The filter box, made by the script itself, so that a browser that runs
// no script shows the whole list and no box. It narrows the list to the
// rows that hold every word typed, in any cell (train numbers, name, days,
// stations) or among the stations the row's trains call at (the row's
// list in the hidden lists before the table), letters compared
// without case or accents, and says how many rows are shown.
constexpr std::string_view kFoot = R"(</tbody>
</table>
<script>
(function () {
  var table = document.getElementById('trains');
  var rows = table.tBodies[0].rows;
  var calls = document.getElementById('stations');
  var lists = calls ? calls.children : [];
  var which = calls ? lists[0].textContent.split(' ') : [];
  var fold = function (text) {
    return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  };
  var texts = [];
  for (var i = 0; i < rows.length; i++) {
    texts.push(fold(Array.prototype.map.call(rows[i].cells, function (cell) {
      return cell.textContent;
    }).join('\n') + '\n' + (calls ? lists[1 + Number(which[i])].textContent : '')));
  }
  var label = document.createElement('label');
  label.className = 'filter';
  label.appendChild(document.createTextNode('Find a train or station: '));
  var box = document.createElement('input');
  box.type = 'search';
  box.id = 'filter';
  box.autocomplete = 'off';
  label.appendChild(box);
  var shown = document.createElement('p');
  shown.id = 'shown';
  shown.setAttribute('aria-live', 'polite');
  table.parentNode.insertBefore(label, table);
  table.parentNode.insertBefore(shown, table);
  box.addEventListener('input', function () {
    var words = fold(box.value).split(/\s+/).filter(Boolean);
    var count = 0;
    for (var i = 0; i < rows.length; i++) {
      var match = words.every(function (word) {
        return texts[i].indexOf(word) >= 0;
      });
      rows[i].hidden = !match;
      if (match) count++;
    }
    shown.textContent = words.length === 0 ? '' :
        count + ' of ' + rows.length + (rows.length === 1 ? ' row' : ' rows');
  });
})();
</script>
</body>
</html>
)";

void cell(PageOutput& out, const std::string& text) {
  out.append("<td>");
  append_escaped(out, text);
  out.append("</td>");
}

// The agency of `table`, linked to its address where that is a web
// address.
void put_agency(PageOutput& out, const IndexTable& table) {
  const bool web = table.agency_url.starts_with("https://") ||
                   table.agency_url.starts_with("http://");
  if (web) {
    out.append("<a href=\"");
    append_escaped(out, table.agency_url);
    out.append("\">");
  }
  append_escaped(out, table.agency);
  if (web) out.append("</a>");
}

// In the caption, where the index lists route tables: the agencies of
// their lines, each once, and from when they are valid (to when, where
// every table ends on one date).
void put_about(PageOutput& out, const std::vector<IndexEntry>& entries) {
  std::vector<const IndexTable*> agencies;
  const IndexTable* any = nullptr;
  bool one_end = true;
  for (const IndexEntry& entry : entries) {
    for (const IndexTable& table : entry.tables) {
      if (any == nullptr) any = &table;
      one_end = one_end && table.valid_to == any->valid_to;
      if (table.agency.empty()) continue;
      const bool seen = std::any_of(
          agencies.begin(), agencies.end(), [&](const IndexTable* other) {
            return other->agency == table.agency &&
                   other->agency_url == table.agency_url;
          });
      if (!seen) agencies.push_back(&table);
    }
  }
  if (any == nullptr || (agencies.empty() && any->valid_from.empty())) return;
  out.append("<br><span class=\"about\">");
  for (size_t a = 0; a < agencies.size(); ++a) {
    if (a > 0) out.append(", ");
    put_agency(out, *agencies[a]);
  }
  if (!any->valid_from.empty()) {
    out.append(agencies.empty() ? "Valid from " : ": valid from ");
    append_escaped(out, any->valid_from);
    if (one_end && !any->valid_to.empty()) {
      out.append(" to ");
      append_escaped(out, any->valid_to);
    }
  }
  out.append("</span>");
}

// The one row of a line: a link to each of its tables, and each table's
// days, line for line.
void put_line_entry(PageOutput& out, const IndexEntry& entry) {
  out.append("<tr><td>");
  for (size_t t = 0; t < entry.tables.size(); ++t) {
    if (t > 0) out.append("<br>");
    out.append("<a href=\"");
    append_escaped(out, entry.tables[t].file);
    out.append("\">");
    append_escaped(out, entry.tables[t].numbers);
    out.append("</a>");
  }
  out.append("</td><td>");
  append_escaped(out, entry.name);
  const IndexTable& first = entry.tables[0];
  if (!first.agency.empty()) {
    out.append("<br>");
    put_agency(out, first);
  }
  out.append("</td><td>");
  for (size_t t = 0; t < entry.tables.size(); ++t) {
    const IndexTable& table = entry.tables[t];
    if (t > 0) out.append("<br>");
    append_escaped(out, table.days);
    if (!table.valid_from.empty()) {
      out.append(", valid from ");
      append_escaped(out, table.valid_from);
      out.append(" to ");
      append_escaped(out, table.valid_to);
    }
  }
  out.append("</td>");
  cell(out, entry.first);
  cell(out, entry.last);
  out.append("</tr>\n");
}

// The stations each entry's trains call at, hidden, for the filter to
// look in: first a paragraph of one number a row (the row's list), then
// each list once, a paragraph of a station a line. Nothing where no entry
// has a list.
void put_stations(PageOutput& out, const std::vector<IndexEntry>& entries) {
  std::unordered_map<const std::string*, size_t> ids;
  std::vector<const std::string*> lists;
  std::string which;
  static const std::string kNone;
  for (const IndexEntry& entry : entries) {
    const std::string* list =
        entry.stations != nullptr ? entry.stations.get() : &kNone;
    const auto [id, added] = ids.try_emplace(list, lists.size());
    if (added) lists.push_back(list);
    if (!which.empty()) which += ' ';
    which += std::to_string(id->second);
  }
  if (lists.size() == 1 && lists[0]->empty()) return;
  out.append("<div id=\"stations\" hidden>\n<p>");
  out.append(which);
  out.append("</p>\n");
  for (const std::string* list : lists) {
    out.append("<p>");
    append_escaped(out, *list);
    out.append("</p>\n");
  }
  out.append("</div>\n");
}

}  // namespace

std::shared_ptr<const std::string> station_list(
    const std::vector<std::string_view>& names) {
  auto list = std::make_shared<std::string>();
  std::unordered_set<std::string_view> seen;
  for (const std::string_view name : names) {
    if (name.empty() || !seen.insert(name).second) continue;
    *list += name;
    *list += '\n';
  }
  return list;
}

bool write_index_page(const std::string& feed,
                      const std::vector<IndexEntry>& entries, PageOutput& out) {
  out.append(kHead);
  put_stations(out, entries);
  out.append(kTable);
  out.append("Timetable pages from ");
  append_escaped(out, feed);
  put_about(out, entries);
  out.append(kColumns);
  for (const IndexEntry& entry : entries) {
    if (!entry.tables.empty()) {
      put_line_entry(out, entry);
      continue;
    }
    out.append("<tr><td><a href=\"");
    append_escaped(out, entry.file);
    out.append("\">");
    append_escaped(out, entry.numbers);
    out.append("</a></td>");
    cell(out, entry.name);
    out.append("<td>");
    if (!append_day_words(out, entry.days)) append_escaped(out, entry.days);
    out.append("</td>");
    cell(out, entry.first);
    cell(out, entry.last);
    out.append("</tr>\n");
  }
  out.append(kFoot);
  return out.flush();
}

}  // namespace railgrid::gtfs
