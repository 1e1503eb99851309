// The route tables of railgrid-gtfs: the trains of the seven days from a
// date, one table for each line and day class (Monday to Friday, Saturday,
// Sunday; classes of the same trains one), each table made of its trains'
// schedules and what the feed tells of it (its line, agency, validity and
// each train's dates it does not run or runs besides), named after its
// route and days, written, with its CSV where asked, and listed in the
// index, a line's tables in one entry.

#ifndef RAILGRID_GTFS_ROUTE_TABLES_H_
#define RAILGRID_GTFS_ROUTE_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/convert.h"
#include "gtfs/feed.h"
#include "gtfs/index_page.h"
#include "gtfs/output_files.h"
#include "gtfs/train_pages.h"
#include "report.h"
#include "route_table.h"

namespace railgrid::gtfs {

/// One train of a route table: the train of a number on the days of the
/// week on which it runs the same trips.
struct WeekTrain {
  Train train;  // as it runs on the first of the days
  /// Bit d: runs on weekday d (0 for Sunday): its service's weekdays in
  /// calendar.txt where those dates reach the seven days, else the days of
  /// the seven on which it runs.
  uint8_t weekdays = 0;
};

/// The trains of the seven days from `date` whose numbers `numbers` holds,
/// each the trips of a number that run on one or more of the days; in
/// ascending number (number_before), then in the order of their first
/// day.
std::vector<WeekTrain> week_trains(const Conversion& conversion, Day date,
                                   const std::vector<Train>& numbers);

/// The day classes of a week, each a table of a line: Monday to Friday,
/// Saturday, Sunday (as WeekTrain::weekdays).
constexpr uint8_t kDayClasses[] = {0x3E, 0x40, 0x01};

/// The trains of one route table: those of one line (route_lines) that run
/// on one or more days of its day classes.
struct TableTrains {
  uint32_t line;               // its first route
  uint8_t weekdays;            // its classes' days, as WeekTrain::weekdays
  std::vector<size_t> trains;  // indexes in the week's trains, in order
};

/// The route tables of `week` (the week_trains from `date`): for each
/// line, one table a day class (kDayClasses) of the trains that run on one
/// of its days, the classes whose trains are the same one table, so that a
/// line has at most three tables and each train is in one at least; by
/// line, then by the first of the seven days from `date` among a table's
/// days, then by its days (as a number).
std::vector<TableTrains> table_trains(const Conversion& conversion,
                                      const std::vector<WeekTrain>& week,
                                      Day date);

/// The day names of the weekdays of `mask` (bit d for weekday d, 0 for
/// Sunday), as a schedule writes service days: "MoTuWeThFr".
std::string mask_days(uint8_t mask);

/// The file name of a route table of `route` on the days `days`:
/// "route-WORD-DAYS.html", WORD made of the route's short name, else its
/// long name, else its id: its ASCII letters and digits, each run of other
/// bytes one "-", none at the ends, at most 40 bytes; "route-DAYS.html"
/// where none gives a letter or a digit. A name that `taken` holds gets
/// "-2" after DAYS, or "-3" where that is taken too, and so on; the name
/// given is added to `taken`.
std::string route_table_file_name(const Route& route, std::string_view days,
                                  std::set<std::string>* taken);

/// The index entry of `table`, written as `file`, of the route named
/// `name` (Conversion::route_name) on the days `days`: its trains'
/// numbers in the order of its columns, and the names of its first and
/// last stations; its one table (IndexEntry::tables) the same, with the
/// table's day class. export_route_tables adds a line's other tables to
/// its first table's entry.
IndexEntry route_table_entry(const RouteTable& table, std::string file,
                             std::string name, std::string days);

/// Writes into `output` the route tables of `week` (the week_trains from
/// `date` of the run's trains), in the order of table_trains, and adds
/// each to `index`. Each train's schedule is read back against
/// `directory`, the station file's, with its weekdays among the table's
/// moved to the days it leaves its first stop on (a day on for a train of a
/// day's service that leaves after midnight) as its service days; a train of a
/// page is converted through `pages` (TrainPages::read_ahead), and its
/// page's read is the table's where those days are the page's own; after
/// each table the pages whose trains are read are written
/// (TrainPages::write_ready_pages). The table gets each train's
/// direction_id, route and service day (RouteTable::TrainFacts). A table
/// that RouteTable::make refuses (its trains' directions cannot be found,
/// or it has too many cells) is left out with the warning "Warning:  no
/// route table of ROUTE on DAYS: " and the reason, ROUTE the route's name,
/// else its id. Appends to `order` the place (OutputFiles::count) of each
/// table written. With `csv`, each table's CSV (write_route_csv, named by
/// route_csv_name) follows its page. Fails as a train's conversion or
/// read, or a file's write, fails.
Status export_route_tables(const Conversion& conversion,
                           const std::vector<WeekTrain>& week, Day date,
                           const StationDirectory& directory, bool csv,
                           TrainPages& pages, OutputFiles& output,
                           std::vector<IndexEntry>& index,
                           std::vector<size_t>& order);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_ROUTE_TABLES_H_
