// HTML rendering: the timetable page, classic or modern, and the route
// table's page (route_page.cc). Every tag, entity and escaped text of them
// is formed here, cell by cell, as the rows are written, from the cells the
// timetable and the route table decide; the timetable's two formats differ only
// in the markup around the same cells. The one other page of the programs,
// railgrid-gtfs's index, writes its own markup and escapes its texts with
// append_escaped.

#ifndef RAILGRID_HTML_H_
#define RAILGRID_HTML_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "page_output.h"
#include "route_table.h"
#include "timetable.h"

namespace railgrid {

/// The arrows of the classic page's train-number header cell, as character
/// references.
inline constexpr std::string_view left_arrow = "&#x1F820;";
inline constexpr std::string_view right_arrow = "&#x1F822;";

/// The page formats. Both show the same table: the same rows, cells, texts
/// and spans; the format chooses only the markup around them.
enum class PageFormat {
  kClassic,  // the page as it always was, byte for byte
  kModern,   // an HTML5 document with its own style sheet, a caption, header
             // cells marked as such, for narrow screens and for print
};

/// How the rows of a page are shared out among threads. The page is the
/// same whatever they say.
struct RowBlocks {
  /// The threads that form rows, the calling one included: 1 forms every
  /// row on the calling thread in order; 0 lets the page's size and the
  /// usable cores choose, which gives 1 for a page of fewer than
  /// kParallelRows rows.
  unsigned threads = 0;
  /// The rows of a block, formed on one thread; 0 for kBlockRows.
  size_t rows = 0;

  static constexpr size_t kParallelRows = 16384;
  static constexpr size_t kBlockRows = 2048;
  static constexpr unsigned kMaxThreads = 8;
};

/// How a page is written.
struct PageOptions {
  PageFormat format = PageFormat::kClassic;
  /// The address of a style sheet the modern page links after its own
  /// style, written as an escaped attribute value; empty for none. The
  /// classic page links none and ignores it.
  std::string stylesheet;
  /// How its rows are shared out among threads.
  RowBlocks blocks = {};
};

/// Writes the whole page of `timetable` into `out` in the format `options`
/// choose, and flushes it: header, one line per row with its spans, footer.
/// Two trains are shown exactly when the right train's number is not empty.
/// On several threads (see PageOptions::blocks) blocks of rows are formed apart
/// and `out` gets them in order from the calling thread; memory that runs
/// out on one of them is thrown here, as std::bad_alloc. Returns true when
/// every write succeeded.
bool write_timetable(const Timetable& timetable, PageOutput& out,
                     const PageOptions& options = {});

/// Writes the route table of `table` into `out` as a modern page, and
/// flushes it (route_page.cc): the table's caption as its title; a caption
/// of the line and its days, the agency (linked where its address is a
/// web address) and the dates it is valid, and which half is which; the
/// trains reading down on the left and those reading up on the right, each
/// half headed by where it goes and how it reads, one column a train headed
/// by its number, its days where they are not the table's, and its notes
/// (a day note, the label of its note of dates, which links to it and says
/// it to screen readers); the station's code, name and zone in the middle;
/// one row per station call, each branch after its heading row; in each
/// train's cell what the table decides (RouteCells), times marked Ar and
/// Dp where it marks them, "+N" on a time N days after the train's first
/// departure's day, the passes mark "|"; then the notes of dates and a key
/// to the marks. A table of more than ten trains is written again for
/// print in parts of ten, each with its notes and key. `options.stylesheet`
/// is linked as on the modern page; the format and the blocks are not
/// read. Returns true when every write succeeded.
bool write_route_table(const RouteTable& table, PageOutput& out,
                       const PageOptions& options = {});

/// The modern page's head up to its title's text.
void open_modern_head(PageOutput& out);
/// The rest of the modern page's head after its title's text: its own
/// style with `extra_style` after it, `stylesheet` linked where not empty,
/// up to the body's start.
void close_modern_head(PageOutput& out, std::string_view extra_style,
                       std::string_view stylesheet);
/// Opens the span of a time marked as an arrival or a departure (its
/// mark, with its words): the time and "</span>" follow.
void open_marked_time(PageOutput& out, bool departs);
/// The stop-kind mark of a modern page's cell after its times, with its
/// words; nothing for an ordinary stop.
void put_kind_mark(PageOutput& out, format::StopKind kind);
/// The key's words for the stop kinds `kinds` (bit k for the kind of value
/// k, as TrainSchedule::stop_kinds gives them), each mark with its words.
void put_kind_key(PageOutput& out, unsigned kinds);
/// The modern page's station cells of a row: code, name (the row's header)
/// and time zone.
void put_modern_station_cells(PageOutput& out, const StopTexts& stop);

/// Appends `text` with '&', '<', '>' and '"' written as entities, so that
/// text from a schedule file cannot add markup to the page.
void append_escaped(PageOutput& out, std::string_view text);

/// When `days` is made of day names alone (kDayNames: "SuMoWeFr"), appends
/// it as shown, in an <abbr> whose title gives the days as words ("Sunday,
/// Monday, Wednesday, Friday"), and returns true; otherwise appends nothing
/// and returns false. At most 14 names are read as days.
bool append_day_words(PageOutput& out, std::string_view days);

/// Opens a cell covering `span` rows: "<td>" for 1, "<td rowspan=N>" for
/// more, with ` class="CLASSES"` before the ">" when `classes` is not empty
/// (the modern page's class names). For 0 or less (a cell above covers this
/// row) writes nothing and returns false.
bool open_span_cell(PageOutput& out, int32_t span,
                    std::string_view classes = {});

}  // namespace railgrid

#endif  // RAILGRID_HTML_H_
