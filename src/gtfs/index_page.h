// The index page: an HTML5 page that lists every timetable page a run
// wrote, each linked by its file name. This module and railgrid's page
// writer are the only places that write HTML; the texts here are escaped
// by the page writer's append_escaped.

#ifndef RAILGRID_GTFS_INDEX_PAGE_H_
#define RAILGRID_GTFS_INDEX_PAGE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "page_output.h"

namespace railgrid::gtfs {

/// One route table of a line's entry: its file, its trains' numbers, and
/// its days as words ("Monday to Friday").
struct IndexTable {
  std::string file;
  std::string numbers;
  std::string days;
  std::string valid_from;  // "22 Dec 2026", may be empty
  std::string valid_to;
  /// The line's agency, shown under the line's name from its first table
  /// (linked to its address where that is a web address); may be empty.
  std::string agency;
  std::string agency_url;
};

/// One timetable page as the index lists it, or a line with its route
/// tables. The texts are plain text; the writer escapes them.
struct IndexEntry {
  std::string file;     // the page's file name, as the link's target
  std::string numbers;  // "48" or "48 and 49"
  std::string name;     // the train's name
  std::string days;     // service days, SuMoTuWeThFrSa
  std::string first;    // the left train's first station
  std::string last;     // and its last
  /// A line's route tables, each a link in the one row of the line (in
  /// place of file, numbers and days, which are then unused). Empty for a
  /// page of trains, which so carries no more than its own texts.
  std::vector<IndexTable> tables = {};
  /// Every station the page's trains call at (station_list), shared by
  /// the entries of one list; the filter finds an entry by any of them.
  /// Written once for every row that shares it, in a hidden list before
  /// the table. Null for none.
  std::shared_ptr<const std::string> stations = nullptr;
};

/// The stations of `names` as IndexEntry::stations holds them: each name
/// once, in the order given, each ended by a newline; empty names left out.
std::shared_ptr<const std::string> station_list(
    const std::vector<std::string_view>& names);

/// Writes the index page of `entries`, in their order, into `out`, with
/// `feed` (the feed's name) in its heading, and flushes it. Returns true
/// when every write succeeded.
bool write_index_page(const std::string& feed,
                      const std::vector<IndexEntry>& entries, PageOutput& out);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_INDEX_PAGE_H_
