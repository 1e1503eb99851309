// The feed reader: a GTFS feed, a zip file or a directory of CSV tables,
// read into plain records. The zip and CSV libraries stay below it
// (zip_source, csv_table), the time-zone library and utf8proc in here and
// in the conversion; everything else sees these records only.
//
// Every table a train needs is checked as it is read. What makes a table
// unreadable or unusable (a missing table or column, a quote out of place,
// a zip that cannot be read or whose data is damaged, an agency.txt with no
// usable row) fails the read with one message line. A damaged row leaves
// out what it belongs to, and the rest is read: each such row is a warning,
// in the order of the rows, a few of each kind named and the rest counted,
// so that a read's damage takes at most 21 lines.

#ifndef RAILGRID_GTFS_FEED_H_
#define RAILGRID_GTFS_FEED_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/number_rule.h"
#include "report.h"

namespace railgrid::gtfs {

/// An index that refers to nothing.
constexpr uint32_t kNone = UINT32_MAX;
/// A stop time without this time.
constexpr int32_t kNoTime = INT32_MIN;

/// The longest name the feed's records hold, in bytes: a longer
/// stop_name, route_long_name or route_short_name is cut on a UTF-8
/// character boundary, with a warning that names its row. A name's bytes
/// that are part of no UTF-8 character are each replaced by U+FFFD first,
/// with one warning for each table and column after its rows, so that
/// every page shows valid UTF-8.
constexpr size_t kMaxNameBytes = 200;

/// The most stop rows a trip may have: no train calls at as many stops. A
/// trip with more is left out as a damaged row.
constexpr size_t kMaxTripStopRows = 10000;

/// A date as days since 1970-01-01.
using Day = int32_t;

struct Agency {
  std::string id;
  uint32_t zone;     // index in Feed::zones
  std::string name;  // agency_name, may be empty
  std::string url;   // agency_url, may be empty
};

struct Stop {
  std::string id;
  std::string code;  // stop_code, may be empty
  std::string name;
  uint32_t parent = kNone;  // the parent station's index in Feed::stops
  uint32_t zone = kNone;    // stop_timezone, index in Feed::zones
};

struct Route {
  std::string id;
  uint32_t agency;  // index in Feed::agencies
  int type;
  std::string long_name;
  std::string short_name;
};

/// A service_id with what calendar.txt and calendar_dates.txt say of it.
struct Service {
  std::string id;
  bool has_calendar = false;
  uint8_t weekdays = 0;  // bit d: runs on weekday d, 0 for Sunday
  Day start = 0;
  Day end = -1;
  std::vector<Day> added;    // exception_type 1
  std::vector<Day> removed;  // exception_type 2
};

struct Trip {
  std::string id;
  uint32_t route;
  uint32_t service;
  /// The train number the read's NumberRule gives, or empty; only a trip
  /// of a rail route has one.
  std::string number;
  /// block_id, kept for the trips of rail routes only (empty for the
  /// others).
  std::string block_id;
  /// trip_short_name and trip_headsign, kept for the trips of rail routes
  /// without a number only (empty for the others).
  std::string short_name;
  std::string headsign;
  /// direction_id: 0 or 1, or -1 where trips.txt gives neither.
  int8_t direction = -1;
  uint32_t first_stop_time = 0;  // its stop times, in Feed::stop_times
  uint32_t stop_time_count = 0;
  bool damaged = false;  // left out for a damaged row: no stop times
};

struct StopTime {
  uint32_t trip;
  uint32_t sequence;
  uint32_t stop;
  int32_t arrival;    // seconds from noon minus 12 hours, or kNoTime
  int32_t departure;  // the same
  uint32_t line;      // where its row starts in stop_times.txt
  uint8_t pickup;     // pickup_type: 0 to 3 (0 where empty or another value)
  uint8_t drop_off;   // drop_off_type: the same
};

struct Feed {
  std::string name;                // as the user gave it
  std::vector<std::string> zones;  // time-zone names, each in the database
  std::vector<Agency> agencies;
  std::vector<Stop> stops;
  std::vector<Route> routes;
  std::vector<Service> services;
  std::vector<Trip> trips;  // in trips.txt order
  /// feed_info.txt's feed_end_date, where the feed has one.
  bool has_end = false;
  Day end = 0;
  /// The stop times of the trips with a train number on a rail route only,
  /// grouped by trip and ordered by stop_sequence within a trip.
  std::vector<StopTime> stop_times;
  /// Warning lines of the read, each ended by a newline, in the order of
  /// the rows, for the driver to write: "Warning:  TABLE:LINE: COLUMN of N
  /// bytes cut to M", "Warning:  TABLE: N COLUMN values are not UTF-8;
  /// their bad bytes are shown as U+FFFD" after a table's rows, and those
  /// of damaged rows. Only the first
  /// kWarningLinesShown + 1 are kept, as no more are ever shown.
  std::string warnings;
  /// The train numbers (Trip::number, non-empty) of the trips left out for
  /// damaged rows, sorted, each once; a trip left out by trips.txt before
  /// its route is known gives the number its row gives by the read's rule.
  std::vector<std::string> left_out_numbers;
};

/// True for the route types of rail: 2, and 100 to 117.
bool is_rail_route_type(int type);

/// The text of `trip` in `field`.
std::string_view field_of(const Trip& trip, NumberField field);

/// How read_feed may work.
struct ReadOptions {
  /// How many threads the read may start besides the caller's: with 1 or
  /// more, the table being read is parsed on a thread; with 2, a zip entry
  /// is inflated on another as well. With fewer, the caller does that work.
  unsigned threads = 2;
  /// Where the trips' train numbers come from.
  NumberRule numbers;
};

/// Every table read_feed reads from a feed, each where the feed has it.
inline constexpr const char* kFeedTables[] = {
    "agency.txt",     "stops.txt",    "routes.txt",         "trips.txt",
    "stop_times.txt", "calendar.txt", "calendar_dates.txt", "feed_info.txt"};

/// Reads the feed at `path`, a directory or a zip file, into `*feed`.
/// Returns the failure that ends the run when the feed cannot be read or
/// is malformed, one line: "TABLE:LINE: what is wrong" (the line where the
/// row starts) or "FEED: what is wrong"; `*feed` is set only when the read
/// succeeds. Memory that runs out throws std::bad_alloc, on the calling
/// thread, from whichever thread ran out.
Status read_feed(const std::string& path, Feed* feed,
                 const ReadOptions& options = ReadOptions());

/// Parses `text` as a GTFS date (YYYYMMDD); false when it is not one.
bool parse_date(std::string_view text, Day& day);

/// Parses `text` as a GTFS time (H:MM:SS, hours of 1 to 3 digits, minutes
/// and seconds below 60) into seconds; false when it is not one.
bool parse_time(std::string_view text, int32_t& seconds);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_FEED_H_
