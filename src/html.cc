#include "html.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <new>
#include <vector>

#include "schedule_format.h"
#include "text.h"
#include "workers.h"

namespace railgrid {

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
  put_stop_text(out, format::to_24_hour(time, buffer), plain);
}

// The day text of the cells of a row whose day cell a cell above covers,
// as the attribute of the time cell that the modern page's style shows in
// print alone, so that a sheet that breaks the merged cell still gives
// each row its days.
void put_day_label(PageOutput& out, const SideCells& cells, bool plain) {
  out.append(" data-days=\"");
  put_stop_text(out, cells.days[0], plain);
  if (cells.day_lines == 2) {
    out.append(" / ");
    put_stop_text(out, cells.days[1], plain);
  }
  out.append("\"");
}

// A count as decimal digits.
void put_count(PageOutput& out, uint64_t count) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, count);
  out.append(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// The time cell: the classic page's times alone, a line each; the modern
// page's second time in a paragraph of its own, which its style marks
// (with the first) as an arrival or a departure, and the print label of a
// covered day cell (`day_covered`) as an attribute.
template <bool kModern>
void put_time_cell(PageOutput& out, const SideCells& cells, bool day_covered,
                   bool plain) {
  if constexpr (kModern) {
    out.append("<td");
    if (day_covered) put_day_label(out, cells, plain);
    out.append(">");
  } else {
    out.append("<td>");
  }
  if (cells.time_lines == 0) {
    out.append("&nbsp;");
  } else {
    for (int line = 0; line < cells.time_lines; ++line) {
      if (line > 0) out.append(kModern ? "<p>" : "<br>");
      put_time(out, cells.times[line], plain);
    }
  }
  if constexpr (kModern) put_kind_mark(out, cells.kind);
  out.append("</td>");
}

template <bool kModern>
void put_day_text(PageOutput& out, std::string_view days, bool plain) {
  if constexpr (kModern) {
    if (append_day_words(out, days)) return;
  }
  put_stop_text(out, days, plain);
}

template <bool kModern>
void put_day_cell(PageOutput& out, const SideCells& cells, int32_t span,
                  bool plain) {
  if (!open_span_cell(out, span)) return;
  put_day_text<kModern>(out, cells.days[0], plain);
  if (cells.day_lines == 2) {
    out.append("<br>");
    put_day_text<kModern>(out, cells.days[1], plain);
  }
  out.append("</td>");
}

// The pieces of the page that differ between the formats. Everything else,
// and every text from the schedules, is written the same way in both.
struct Markup {
  bool modern;  // the modern page's class names, time marks and day words
  std::string_view two_columns;    // a header cell over two columns
  std::string_view three_columns;  // a header cell over three columns
  std::string_view left_number;    // the header cell of the left number
  std::string_view right_number;   // and of the right one
  std::string_view left_arrow;
  std::string_view right_arrow;
  std::string_view columns[7];  // the last header row's cells' start tags
  std::string_view row;         // a body row's start tag
  std::string_view code_open;   // opens the code cell
  std::string_view name_open;   // ends the code cell, opens the name cell
  std::string_view name_close;  // ends the name cell
  std::string_view zone;        // the zone cell's class names
};

constexpr Markup kClassic = {
    .modern = false,
    .two_columns = "<th colspan=2>",
    .three_columns = "<th colspan=3>",
    .left_number = "<th colspan=2>",
    .right_number = "<th colspan=2>",
    .left_arrow = left_arrow,
    .right_arrow = right_arrow,
    .columns = {"<th>", "<th>", "<th>", "<th>", "<th>", "<th>", "<th>"},
    .row = "<tr align=center>",
    .code_open = "<td>",
    .name_open = "</td><td>",
    .name_close = "</td>",
    .zone = ""};

// Header cells marked as headers of their columns or column groups, the
// station name as the header of its row, and arrows that common fonts have.
// The header cells carry class names by their role, and the train numbers'
// and the trains' columns by their side, so that a style sheet can restyle
// them; the body cells carry none: the column groups and the columns name
// them once for the whole table.
constexpr Markup kModern = {
    .modern = true,
    .two_columns = "<th colspan=2 scope=\"colgroup\">",
    .three_columns = "<th colspan=3 scope=\"colgroup\">",
    .left_number = "<th colspan=2 scope=\"colgroup\" class=\"number left\">",
    .right_number = "<th colspan=2 scope=\"colgroup\" class=\"number right\">",
    .left_arrow = "&#x2190;",
    .right_arrow = "&#x2192;",
    .columns = {"<th scope=\"col\" class=\"days left\">",
                "<th scope=\"col\" class=\"time left\">",
                "<th scope=\"col\" class=\"code\">",
                "<th scope=\"col\" class=\"name\">",
                "<th scope=\"col\" class=\"zone\">",
                "<th scope=\"col\" class=\"time right\">",
                "<th scope=\"col\" class=\"days right\">"},
    .row = "<tr>",
    .code_open = "<td>",
    .name_open = "</td><th scope=\"row\">",
    .name_close = "</th>",
    .zone = ""};

// The station cells of a route table's rows, which carry their class names
// on every cell.
constexpr Markup kRouteStations = {
    .modern = true,
    .two_columns = "",
    .three_columns = "",
    .left_number = "",
    .right_number = "",
    .left_arrow = "",
    .right_arrow = "",
    .columns = {},
    .row = "",
    .code_open = "<td class=\"code\">",
    .name_open = "</td><th scope=\"row\" class=\"name\">",
    .name_close = "</th>",
    .zone = "zone"};

// The modern pages' own style: the classic page's bordered, centred grid in
// black and white; on a narrow screen the table scrolls in its own box
// rather than the page; in print the header rows repeat on each page and no
// row is split. Day texts are abbreviations with their words as titles,
// drawn plain. The route table adds its own (route_page.cc).
constexpr std::string_view kModernStyle =
    "body { margin: 1em 0.5em; font-family: sans-serif; font-size: 16px;"
    " color: #000; background: #fff; }\n"
    ".timetable { overflow-x: auto; }\n"
    "table { margin: 0 auto; border-collapse: collapse; font-size: 0.875em; }\n"
    "caption { margin-bottom: 0.5em; font-size: 1.25em; font-weight: bold; }\n"
    "th, td { border: 1px solid #000; padding: 0.2em 0.4em;"
    " text-align: center; vertical-align: middle; }\n"
    "thead th { background: #e6e6e6; }\n"
    "tbody th { font-weight: normal; }\n"
    "abbr[title] { text-decoration: none; }\n"
    "td.time { white-space: nowrap; }\n"
    ".day-label { display: none; }\n"
    "@media (max-width: 40em) {\n"
    "  body { margin: 0.5em 0.25em; }\n"
    "  table { font-size: 0.8125em; }\n"
    "  caption { text-align: left; }\n"
    "  th, td { padding: 0.15em 0.2em; }\n"
    "}\n"
    "@media print {\n"
    "  body { margin: 0; }\n"
    "  .timetable { overflow: visible; }\n"
    "  thead { display: table-header-group; }\n"
    "  th, td:not([rowspan]) { break-inside: avoid; }\n"
    "  thead th { background: none; }\n"
    "  .day-label { display: block; }\n"
    "}\n";

// The train page's style: the same grid, with the marks of the times drawn
// from it. A cell of two times holds the second in a paragraph; the left
// train's (read down) are marked Ar and Dp, the right train's (after the
// station name, read up) Dp and Ar, with their words for screen readers.
// Cells that span rows may break across pages: a row that avoided breaks
// with such a cell in it would keep the whole span together; so in print
// each row a merged day cell covers shows its days (the time cell's
// data-days) above its times.
constexpr std::string_view kTimetableStyle =
    "body{margin:1em .5em;font:16px sans-serif;color:#000;background:#fff}\n"
    ".timetable{overflow-x:auto}\n"
    "table{margin:0 auto;border-collapse:collapse;font-size:.875em}\n"
    "caption{margin-bottom:.5em;font-size:1.25em;font-weight:bold}\n"
    "th,td{border:1px solid;padding:.2em .4em;vertical-align:middle}\n"
    "td{text-align:center;white-space:nowrap}\n"
    "thead th{background:#e6e6e6}\n"
    "tbody th{font-weight:normal}\n"
    "abbr{text-decoration:none}\n"
    "td p{margin:0}\n"
    "td:has(>p):before,th~td p:before"
    "{content:\"Ar \";content:\"Ar \"/\"arrival \"}\n"
    "td p:before,th~td:has(>p):before"
    "{content:\"Dp \";content:\"Dp \"/\"departure \"}\n"
    "@media(max-width:40em){body{margin:.5em .25em}table{font-size:.8125em}"
    "caption{text-align:left}th,td{padding:.15em .2em}}\n"
    "@media print{body{margin:0}.timetable{overflow:visible}"
    "thead{display:table-header-group}th,td:not([rowspan]){break-inside:avoid}"
    "thead th{background:none}\n"
    "td[data-days]:before{content:attr(data-days) \"\\A \";white-space:pre}\n"
    "td[data-days]:has(>p):before{content:attr(data-days) \"\\A Ar \"}\n"
    "th~td[data-days]:has(>p):before{content:attr(data-days) \"\\A Dp \"}}\n";

// The rest of a modern page's head after its title's text: `style`, then
// `extra_style`, then the link to `stylesheet` where not empty.
void close_head(PageOutput& out, std::string_view style,
                std::string_view extra_style, std::string_view stylesheet) {
  out.append("</title>\n<style>\n");
  out.append(style);
  out.append(extra_style);
  out.append("</style>\n");
  if (!stylesheet.empty()) {
    out.append("<link rel=\"stylesheet\" href=\"");
    append_escaped(out, stylesheet);
    out.append("\">\n");
  }
  out.append("</head>\n<body>\n");
}

// "Timetable for 21 &amp; 22": the page's title in both formats.
void put_title(PageOutput& out, const Timetable& timetable) {
  out.append("Timetable for ");
  put_text(out, timetable.left_number());
  if (timetable.two_trains()) {
    out.append(" &amp; ");
    put_text(out, timetable.right_number());
  }
}

// True when `name` begins with an article ("The", "A" or "An" in any case)
// and a blank, so that a heading puts no "the" before it.
bool starts_with_article(std::string_view name) {
  for (std::string_view article : {"the", "a", "an"}) {
    if (name.size() <= article.size()) continue;
    const char blank = name[article.size()];
    if (blank != ' ' && blank != '\t') continue;
    bool same = true;
    for (size_t i = 0; i < article.size(); ++i) {
      const char c = name[i];
      same = same && (c == article[i] || c == article[i] - 'a' + 'A');
    }
    if (same) return true;
  }
  return false;
}

// ",<br>the Harbor Shuttle": a heading's name of the trains. The modern
// page puts no "the" before a name that has its own article.
void put_heading_name(PageOutput& out, std::string_view name, bool modern) {
  out.append(modern && starts_with_article(name) ? ",<br>" : ",<br>the ");
  put_text(out, name);
}

// "Timetable for Trains 21 and 22,<br>the Harbor Shuttle": the classic
// page's heading, the modern page's caption. The modern page puts no "the"
// before a name that has its own article ("the The Hiawatha" would be read
// twice); the classic page stays as it always was.
void put_heading(PageOutput& out, const Timetable& timetable, bool modern) {
  out.append("Timetable for Train");
  if (timetable.two_trains()) {
    out.append("s ");
    put_text(out, timetable.left_number());
    out.append(" and ");
    put_text(out, timetable.right_number());
  } else {
    out.append(" ");
    put_text(out, timetable.left_number());
  }
  put_heading_name(out, timetable.left().name, modern);
  if (!timetable.second_name().empty()) {
    out.append("<br>and ");
    put_text(out, timetable.second_name());
  }
}

// The three header rows: train numbers, column groups, columns.
void put_header_rows(PageOutput& out, const Timetable& timetable,
                     const Markup& markup) {
  const bool two_trains = timetable.two_trains();
  out.append("<tr>");
  out.append(markup.left_number);
  put_text(out, timetable.left_number());
  out.append("</th>");
  out.append(markup.three_columns);
  out.append(markup.left_arrow);
  out.append("&nbsp;Train Number");
  if (two_trains) {
    out.append("&nbsp;");
    out.append(markup.right_arrow);
    out.append("</th>");
    out.append(markup.right_number);
    put_text(out, timetable.right_number());
  }
  out.append("</th></tr>\n<tr>");
  out.append(markup.two_columns);
  out.append("Read Down</th>");
  out.append(markup.three_columns);
  out.append("Station</th>");
  if (two_trains) {
    out.append(markup.two_columns);
    out.append("Read Up</th>");
  }
  out.append("</tr>\n<tr>");
  const int columns = two_trains ? 7 : 5;
  static constexpr std::string_view kColumns[] = {
      "Day", "Time", "Code", "Name", "Time<br>Zone", "Time", "Day"};
  for (int i = 0; i < columns; ++i) {
    out.append(markup.columns[i]);
    out.append(kColumns[i]);
    out.append("</th>");
  }
  out.append("</tr>\n");
}

void put_classic_header(PageOutput& out, const Timetable& timetable) {
  out.append("<html>\n<head><title>");
  put_title(out, timetable);
  out.append("</title></head>\n<body>\n<center>\n<h2>");
  put_heading(out, timetable, false);
  out.append("</h2>\n");
  out.append("<div style=\"display:table-cell; vertical-align:middle\">\n");
  out.append("<table border>\n");
  put_header_rows(out, timetable, kClassic);
}

void put_modern_header(PageOutput& out, const Timetable& timetable,
                       std::string_view stylesheet) {
  open_modern_head(out);
  put_title(out, timetable);
  close_head(out, kTimetableStyle, "", stylesheet);
  out.append("<div class=\"timetable\">\n<table>\n<caption>");
  put_heading(out, timetable, true);
  // The columns' class names, once for the whole table.
  out.append(
      "</caption>\n<colgroup class=\"left\"><col class=\"days\">"
      "<col class=\"time\"></colgroup>\n"
      "<colgroup class=\"station\"><col class=\"code\"><col class=\"name\">"
      "<col class=\"zone\"></colgroup>\n");
  if (timetable.two_trains()) {
    out.append(
        "<colgroup class=\"right\"><col class=\"time\"><col "
        "class=\"days\"></colgroup>\n");
  }
  out.append("<thead>\n");
  put_header_rows(out, timetable, kModern);
  out.append("</thead>\n<tbody>\n");
}

// A row's station cells: code, name (the row's header on the modern page)
// and, unless a cell above covers it, time zone. `plain` tells that the
// stop's texts hold nothing to escape, `plain_name` the same of the name.
void put_station_cells(PageOutput& out, const StopTexts& stop,
                       int32_t zone_span, const Markup& markup, bool plain,
                       bool plain_name) {
  out.append(markup.code_open);
  put_stop_text(out, stop.code, plain);
  out.append(markup.name_open);
  put_stop_text(out, stop.name, plain_name);
  out.append(markup.name_close);
  if (open_span_cell(out, zone_span, markup.zone)) {
    put_stop_text(out, stop.time_zone, plain);
    out.append("</td>");
  }
}

// True when no station name the page may show holds markup.
bool station_names_plain(const Timetable& timetable) {
  return timetable.left().station_names_plain() &&
         timetable.right().station_names_plain();
}

// Whether each train's stop lines, and the directory's names, hold nothing
// to escape.
struct PlainTrains {
  bool left;
  bool right;
  bool names;
};

template <const Markup& kMarkup>
void put_row(PageOutput& out, const Timetable& timetable, size_t row,
             const RowSpans& spans, PlainTrains plain) {
  constexpr bool kHooks = kMarkup.modern;
  const StopTexts left = timetable.left().texts(row);
  const SideCells left_cells = side_cells(left, false);
  out.append(kMarkup.row);
  put_day_cell<kHooks>(out, left_cells, spans.left_day, plain.left);
  put_time_cell<kHooks>(out, left_cells, spans.left_day <= 0, plain.left);
  put_station_cells(out, left, spans.zone, kMarkup, plain.left, plain.names);
  if (timetable.two_trains()) {
    const TrainSchedule& right = timetable.right();
    const SideCells right_cells =
        side_cells(right.texts(timetable.right_stop(row)), true);
    put_time_cell<kHooks>(out, right_cells, spans.right_day <= 0, plain.right);
    put_day_cell<kHooks>(out, right_cells, spans.right_day, plain.right);
  }
  out.append("</tr>\n");
}

// The body rows in order on this thread, with their spans found on the way.
template <const Markup& kMarkup>
void put_rows_in_order(PageOutput& out, const Timetable& timetable,
                       PlainTrains plain) {
  SpanWalk spans(timetable);
  for (size_t row = 0; row < timetable.row_count(); ++row) {
    put_row<kMarkup>(out, timetable, row, spans.next(row), plain);
  }
}

// The body rows in blocks formed on a number of threads, this one among them,
// each into a buffer of its own. This thread writes the blocks out in
// order, and forms blocks while the next one to write is not ready. First
// come the tasks every block needs done: the run starts, marked in chunks
// of rows, and the look for markup in the trains' texts, in pieces. At
// most two blocks a thread are held at once, so that the memory a page
// takes stays small whatever its size.
//
// The threads meet only at counters: the next task and the next block to
// take, the tasks done, the blocks written, and for each buffer the block
// it holds. A thread waits on one of them only when it has nothing to do,
// and is woken only by the change it waits for, so that the thread that
// writes is not held up handing out work.
template <const Markup& kMarkup>
class BlockWriter {
 public:
  BlockWriter(PageOutput& out, const Timetable& timetable, unsigned threads,
              size_t block_rows)
      : out_(out),
        timetable_(timetable),
        rows_(timetable.row_count()),
        block_rows_(block_rows),
        chunks_(static_cast<uint32_t>((rows_ + kChunkRows - 1) / kChunkRows)),
        texts_{timetable.left().stop_lines(), timetable.right().stop_lines()},
        left_pieces_(pieces_of(texts_[0])),
        tasks_(chunks_ + left_pieces_ + pieces_of(texts_[1])),
        blocks_(static_cast<uint32_t>((rows_ + block_rows - 1) / block_rows)),
        starts_(timetable),
        slots_(2 * threads),
        buffers_(slots_),
        formed_(slots_) {
    for (Counter& block : formed_) block.store(0, std::memory_order_relaxed);
  }

  /// True when memory ran out while a block was formed: the page written
  /// is not whole. REQUIRES: every thread's work is done.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  /// The share of the work of one thread; the one `writer` writes the
  /// blocks out.
  void work(bool writer) {
    const PlainTrains plain = run_tasks();
    if (writer) {
      write_blocks(plain);
    } else {
      form_blocks(plain);
    }
  }

 private:
  using Counter = std::atomic<uint32_t>;
  static constexpr size_t kChunkRows = 256 * RunStarts::kWordRows;
  static constexpr size_t kPieceSize = size_t{1} << 22;

  static uint32_t pieces_of(std::string_view text) {
    return static_cast<uint32_t>((text.size() + kPieceSize - 1) / kPieceSize);
  }

  // Takes tasks until none is left, then waits until every task is done:
  // what the blocks need to know of the whole page.
  PlainTrains run_tasks() {
    for (uint32_t task; (task = next_task_.fetch_add(1)) < tasks_;) {
      run_task(task);
      if (tasks_done_.fetch_add(1, std::memory_order_acq_rel) + 1 == tasks_) {
        tasks_done_.notify_all();
      }
    }
    for (uint32_t done;
         (done = tasks_done_.load(std::memory_order_acquire)) < tasks_;) {
      tasks_done_.wait(done);
    }
    return {!markup_[0].load(std::memory_order_relaxed),
            !markup_[1].load(std::memory_order_relaxed),
            station_names_plain(timetable_)};
  }

  // Task `task`: marks a chunk of rows, or looks for markup in a piece of a
  // train's text.
  void run_task(uint32_t task) {
    if (task < chunks_) {
      starts_.mark(task * kChunkRows, std::min(rows_, (task + 1) * kChunkRows));
      return;
    }
    task -= chunks_;
    const size_t train = task < left_pieces_ ? 0 : 1;
    if (train == 1) task -= left_pieces_;
    if (!markup_free(texts_[train].substr(task * kPieceSize, kPieceSize))) {
      markup_[train].store(true, std::memory_order_relaxed);
    }
  }

  // Block b is formed in buffer b % slots_; formed_[b % slots_] is b + 1
  // once it is there, and the buffer is free for block b + slots_ once
  // written_ is past b.
  void form(uint32_t block, const PlainTrains& plain) {
    PageOutput& buffer = buffers_[block % slots_];
    const size_t first = static_cast<size_t>(block) * block_rows_;
    const size_t end = std::min(rows_, first + block_rows_);
    // A block is marked formed even when memory ran out while it was, so
    // that no thread waits for it; the page is then given up (failed()).
    try {
      for (size_t row = first; row < end; ++row) {
        put_row<kMarkup>(buffer, timetable_, row, starts_.spans(row), plain);
      }
    } catch (const std::bad_alloc&) {
      failed_.store(true, std::memory_order_relaxed);
    }
    formed_[block % slots_].store(block + 1, std::memory_order_release);
    formed_[block % slots_].notify_one();
  }

  // A thread that does not write: forms the blocks not taken, each when
  // its buffer is free (the block before it in that buffer is written).
  void form_blocks(const PlainTrains& plain) {
    for (uint32_t block; (block = next_block_.fetch_add(1)) < blocks_;) {
      for (uint32_t done;
           block >=
           (done = written_.load(std::memory_order_acquire)) + slots_;) {
        written_.wait(done);
      }
      form(block, plain);
    }
  }

  // The thread that writes: each block in order, forming the next block not
  // taken (when its buffer is free) while the one to write is not formed.
  void write_blocks(const PlainTrains& plain) {
    for (uint32_t block = 0; block < blocks_; ++block) {
      Counter& ready = formed_[block % slots_];
      for (uint32_t holds;
           (holds = ready.load(std::memory_order_acquire)) != block + 1;) {
        uint32_t next = next_block_.load();
        if (next < blocks_ && next < block + slots_ &&
            next_block_.compare_exchange_weak(next, next + 1)) {
          form(next, plain);
        } else {
          ready.wait(holds);
        }
      }
      PageOutput& buffer = buffers_[block % slots_];
      out_.append_large(buffer.kept());
      buffer.clear();
      written_.store(block + 1, std::memory_order_release);
      written_.notify_all();
    }
  }

  PageOutput& out_;
  const Timetable& timetable_;
  const size_t rows_;
  const size_t block_rows_;
  const uint32_t chunks_;
  const std::string_view texts_[2];
  const uint32_t left_pieces_;
  const uint32_t tasks_;
  const uint32_t blocks_;
  RunStarts starts_;
  const uint32_t slots_;
  std::vector<PageOutput> buffers_;
  std::vector<Counter> formed_;
  Counter next_task_{0};
  Counter tasks_done_{0};
  Counter next_block_{0};
  Counter written_{0};
  std::atomic<bool> markup_[2] = {false, false};
  std::atomic<bool> failed_{false};
};

template <const Markup& kMarkup>
void put_rows_in_blocks(PageOutput& out, const Timetable& timetable,
                        unsigned threads, size_t block_rows) {
  BlockWriter<kMarkup> writer(out, timetable, threads, block_rows);
  WorkerThreads workers(threads - 1, [&writer] { writer.work(false); });
  writer.work(true);
  workers.join();
  // A block that could not be formed for want of memory ends the run as it
  // would have on this thread.
  if (writer.failed()) throw std::bad_alloc();
}

// The body rows, with the markup chosen once for all of them.
template <const Markup& kMarkup>
void put_rows(PageOutput& out, const Timetable& timetable,
              const RowBlocks& blocks) {
  const size_t rows = timetable.row_count();
  unsigned threads = blocks.threads;
  if (threads == 0) {
    threads = rows < RowBlocks::kParallelRows
                  ? 1
                  : std::min(usable_cores(), RowBlocks::kMaxThreads);
  }
  if (threads <= 1) {
    put_rows_in_order<kMarkup>(out, timetable,
                               {markup_free(timetable.left().stop_lines()),
                                markup_free(timetable.right().stop_lines()),
                                station_names_plain(timetable)});
  } else {
    put_rows_in_blocks<kMarkup>(
        out, timetable, threads,
        blocks.rows == 0 ? RowBlocks::kBlockRows : blocks.rows);
  }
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

bool append_day_words(PageOutput& out, std::string_view days) {
  using format::day_index;
  using format::kDayNameWidth;
  using format::kDaysInWeek;
  using format::kDayWords;
  if (days.empty() || days.size() % kDayNameWidth != 0) return false;
  int found[kDaysInWeek * 2];
  const size_t count = days.size() / kDayNameWidth;
  if (count > std::size(found)) return false;
  for (size_t i = 0; i < count; ++i) {
    found[i] = day_index(days.substr(i * kDayNameWidth, kDayNameWidth));
    if (found[i] < 0) return false;
  }
  out.append("<abbr title=\"");
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.append(", ");
    out.append(kDayWords[found[i]]);
  }
  out.append("\">");
  out.append(days);
  out.append("</abbr>");
  return true;
}

bool open_span_cell(PageOutput& out, int32_t span, std::string_view classes) {
  if (span <= 0) return false;
  out.append("<td");
  if (span > 1) {
    out.append(" rowspan=");
    put_count(out, static_cast<uint64_t>(span));
  }
  if (!classes.empty()) {
    out.append(" class=\"");
    out.append(classes);
    out.append('"');
  }
  out.append('>');
  return true;
}

void open_marked_time(PageOutput& out, bool departs) {
  out.append(departs ? "<span class=\"departure\"><abbr "
                       "title=\"departure\">Dp</abbr> "
                     : "<span class=\"arrival\"><abbr "
                       "title=\"arrival\">Ar</abbr> ");
}

void put_kind_mark(PageOutput& out, format::StopKind kind) {
  if (kind == format::StopKind::kOrdinary) return;
  const format::KindMark& mark = format::kind_mark(kind);
  out.append(" <abbr class=\"kind\" title=\"");
  out.append(mark.words);
  out.append("\">");
  out.append(std::string_view(&mark.letter, 1));
  out.append("</abbr>");
}

void put_kind_key(PageOutput& out, unsigned kinds) {
  bool first = true;
  for (const format::KindMark& mark : format::kKindMarks) {
    if ((kinds & (1u << static_cast<unsigned>(mark.kind))) == 0) continue;
    out.append(first ? "" : "; ");
    out.append("<span class=\"kind\">");
    out.append(std::string_view(&mark.letter, 1));
    out.append("</span> ");
    out.append(mark.words);
    first = false;
  }
}

void open_modern_head(PageOutput& out) {
  out.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>");
}

void close_modern_head(PageOutput& out, std::string_view extra_style,
                       std::string_view stylesheet) {
  close_head(out, kModernStyle, extra_style, stylesheet);
}

void put_modern_station_cells(PageOutput& out, const StopTexts& stop) {
  put_station_cells(out, stop, 1, kRouteStations, false, false);
}

bool write_timetable(const Timetable& timetable, PageOutput& out,
                     const PageOptions& options) {
  if (options.format == PageFormat::kModern) {
    put_modern_header(out, timetable, options.stylesheet);
    put_rows<kModern>(out, timetable, options.blocks);
    out.append("</tbody>\n</table>\n</div>\n");
    const unsigned kinds =
        timetable.left().stop_kinds() |
        (timetable.two_trains() ? timetable.right().stop_kinds() : 0);
    if (kinds != 0) {
      // Only a page with marks has a key: one without is as it always was.
      out.append("<p class=\"key\">");
      put_kind_key(out, kinds);
      out.append(".</p>\n");
    }
    out.append("</body>\n</html>\n");
  } else {
    put_classic_header(out, timetable);
    put_rows<kClassic>(out, timetable, options.blocks);
    out.append("</table>\n</div>\n</center>\n</body>\n</html>\n\n");
  }
  return out.flush();
}

}  // namespace railgrid
