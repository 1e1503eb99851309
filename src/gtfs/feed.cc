#include "gtfs/feed.h"

#include <date/date.h>
#include <date/tz.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "gtfs/csv_table.h"
#include "gtfs/zip_source.h"
#include "report.h"
#include "text.h"

namespace railgrid::gtfs {

namespace {

// The columns each table's reader takes, by name, and their indexes in its
// rows; the other columns are ignored. A list's order is the order its
// missing columns are told in.
namespace agency_txt {
enum : size_t { kAgencyId, kAgencyTimezone, kAgencyName, kAgencyUrl };
constexpr Column kColumns[] = {{kAgencyId, "agency_id", false},
                               {kAgencyTimezone, "agency_timezone", true},
                               {kAgencyName, "agency_name", false},
                               {kAgencyUrl, "agency_url", false}};
static_assert(columns_in_order(kColumns));
}  // namespace agency_txt

namespace stops_txt {
enum : size_t { kStopId, kStopCode, kStopName, kParentStation, kStopTimezone };
constexpr Column kColumns[] = {{kStopId, "stop_id", true},
                               {kStopCode, "stop_code", false},
                               {kStopName, "stop_name", false},
                               {kParentStation, "parent_station", false},
                               {kStopTimezone, "stop_timezone", false}};
static_assert(columns_in_order(kColumns));
}  // namespace stops_txt

namespace routes_txt {
enum : size_t {
  kRouteId,
  kAgencyId,
  kRouteType,
  kRouteLongName,
  kRouteShortName
};
constexpr Column kColumns[] = {{kRouteId, "route_id", true},
                               {kAgencyId, "agency_id", false},
                               {kRouteType, "route_type", true},
                               {kRouteLongName, "route_long_name", false},
                               {kRouteShortName, "route_short_name", false}};
static_assert(columns_in_order(kColumns));
}  // namespace routes_txt

namespace calendar_txt {
// The weekdays from kSunday on, as Service::weekdays counts them.
enum : size_t {
  kServiceId,
  kSunday,
  kMonday,
  kTuesday,
  kWednesday,
  kThursday,
  kFriday,
  kSaturday,
  kStartDate,
  kEndDate
};
constexpr Column kColumns[] = {
    {kServiceId, "service_id", true}, {kSunday, "sunday", true},
    {kMonday, "monday", true},        {kTuesday, "tuesday", true},
    {kWednesday, "wednesday", true},  {kThursday, "thursday", true},
    {kFriday, "friday", true},        {kSaturday, "saturday", true},
    {kStartDate, "start_date", true}, {kEndDate, "end_date", true}};
static_assert(columns_in_order(kColumns));
}  // namespace calendar_txt

namespace calendar_dates_txt {
enum : size_t { kServiceId, kDate, kExceptionType };
constexpr Column kColumns[] = {{kServiceId, "service_id", true},
                               {kDate, "date", true},
                               {kExceptionType, "exception_type", true}};
static_assert(columns_in_order(kColumns));
}  // namespace calendar_dates_txt

namespace feed_info_txt {
enum : size_t { kFeedEndDate };
constexpr Column kColumns[] = {{kFeedEndDate, "feed_end_date", false}};
static_assert(columns_in_order(kColumns));
}  // namespace feed_info_txt

namespace trips_txt {
enum : size_t {
  kRouteId,
  kServiceId,
  kTripId,
  kTripShortName,
  kBlockId,
  kTripHeadsign,
  kDirectionId
};
constexpr Column kColumns[] = {{kRouteId, "route_id", true},
                               {kServiceId, "service_id", true},
                               {kTripId, "trip_id", true},
                               {kTripShortName, "trip_short_name", false},
                               {kBlockId, "block_id", false},
                               {kTripHeadsign, "trip_headsign", false},
                               {kDirectionId, "direction_id", false}};
static_assert(columns_in_order(kColumns));
}  // namespace trips_txt

namespace stop_times_txt {
enum : size_t {
  kTripId,
  kArrivalTime,
  kDepartureTime,
  kStopId,
  kStopSequence,
  kPickupType,
  kDropOffType
};
constexpr Column kColumns[] = {{kTripId, "trip_id", true},
                               {kArrivalTime, "arrival_time", true},
                               {kDepartureTime, "departure_time", true},
                               {kStopId, "stop_id", true},
                               {kStopSequence, "stop_sequence", true},
                               {kPickupType, "pickup_type", false},
                               {kDropOffType, "drop_off_type", false}};
static_assert(columns_in_order(kColumns));
}  // namespace stop_times_txt

// A pickup_type or drop_off_type: 1 to 3 as given, 0 (riders get on or
// off as usual) for an empty field or any other text.
uint8_t boarding_type(std::string_view text) {
  return text.size() == 1 && text[0] >= '1' && text[0] <= '3'
             ? static_cast<uint8_t>(text[0] - '0')
             : 0;
}

// Index lookups by id, built as a table is read.
using IdIndex = std::unordered_map<std::string, uint32_t>;

uint32_t find_id(const IdIndex& index, std::string_view id) {
  auto it = index.find(std::string(id));
  return it == index.end() ? kNone : it->second;
}

bool parse_unsigned(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

// The words of a damaged row's warnings: what is left out with a row of a
// table, one by one and in the summary of the rows not shown one by one.
struct LeftOut {
  const char* thing;  // "trip": the row's line says `trip "ID" left out`
  const char* then;   // "their trips left out", in the summary
};
constexpr LeftOut kRowLeftOut = {nullptr, "rows left out"};
constexpr LeftOut kTripLeftOut = {"trip", "their trips left out"};
constexpr LeftOut kStopLeftOut = {"stop", "their stops left out"};
constexpr LeftOut kRouteLeftOut = {"route", "their routes left out"};
constexpr LeftOut kAgencyLeftOut = {"agency", "their agencies left out"};

// The fault of a damaged row, as a summary names it.
const char* damage_kind(RowDamage damage) {
  static_assert(kMaxFieldBytes == 65536);
  return damage == RowDamage::kFieldTooLong ? "a field longer than 65536 bytes"
                                            : "more fields than the header";
}

// The read's warning lines, kept while the driver may show them: the
// damaged rows, the first kDamageRowsShown of each kind one by one, and
// for each kind with more a summary after its table's rows; the rows of
// the kinds after the first kDamageKindsShown are only counted, in one
// last line. With them a read's damage takes at most
// kDamageKindsShown * (kDamageRowsShown + 1) + 1 lines.
class Warnings {
 public:
  /// REQUIRES: `lines` outlives this object.
  explicit Warnings(std::string* lines) : lines_(lines) {}

  /// Whether a line added now would be kept.
  bool keeps() const {
    return count_ <= static_cast<size_t>(kWarningLinesShown);
  }

  /// Adds `line`, a whole warning line, while the driver may show it.
  void add(const std::string& line) {
    if (!keeps()) return;
    ++count_;
    *lines_ += line;
  }

  /// Notes the damaged row of `table` that starts on `line`: its fault is
  /// of the kind `what`, and `fault()` says it; with it is left out the
  /// `left_out.thing` of the id `id` (nothing but the row when either is
  /// empty).
  template <typename Fault>
  void note_damage(const char* table, size_t line, const char* what,
                   const Fault& fault, const LeftOut& left_out,
                   std::string_view id) {
    const LeftOut& left =
        left_out.thing == nullptr || id.empty() ? kRowLeftOut : left_out;
    if (!count_damage(table, what, left)) return;
    std::string text = "Warning:  ";
    text += table;
    text += ':';
    text += std::to_string(line);
    text += ": ";
    text += fault();
    text += "; ";
    if (left.thing == nullptr) {
      text += "row";
    } else {
      text += left.thing;
      text += ' ';
      text += quoted_escaped(id);
    }
    text += " left out\n";
    add(text);
  }

  /// After the rows of `table`: a line for each kind of its damaged rows
  /// shown that had more rows than were shown.
  void end_of_rows(const char* table) {
    for (const DamageKind& kind : kinds_) {
      if (!kind.shown || kind.rows <= kDamageRowsShown ||
          std::strcmp(kind.table, table) != 0) {
        continue;
      }
      add("Warning:  " + std::string(table) + ": " +
          std::to_string(kind.rows - kDamageRowsShown) + " more rows with " +
          kind.what + "; " + kind.then + "\n");
    }
  }

  /// After every table: the line for the rows of the kinds not shown.
  void end_of_read() {
    if (rows_not_shown_ == 0) return;
    const size_t kinds = kinds_.size() - kDamageKindsShown;
    add("Warning:  " + std::to_string(rows_not_shown_) +
        (rows_not_shown_ == 1 ? " more damaged row" : " more damaged rows") +
        " left out, of " + std::to_string(kinds) +
        (kinds == 1 ? " more kind\n" : " more kinds\n"));
  }

 private:
  static constexpr size_t kDamageRowsShown = 3;
  static constexpr size_t kDamageKindsShown = 5;

  // A kind of damaged row: its table, its fault as a summary names it, and
  // what is left out with such rows.
  struct DamageKind {
    const char* table;
    const char* what;
    const char* then;
    size_t rows;
    bool shown;  // its rows have lines of their own, and a summary
  };

  // Counts a damaged row of `table`, of the kind `what`, left out as
  // `left_out` says; true when the row has a line of its own.
  bool count_damage(const char* table, const char* what,
                    const LeftOut& left_out) {
    for (DamageKind& kind : kinds_) {
      if (std::strcmp(kind.table, table) != 0 ||
          std::strcmp(kind.what, what) != 0 ||
          std::strcmp(kind.then, left_out.then) != 0) {
        continue;
      }
      ++kind.rows;
      if (!kind.shown) ++rows_not_shown_;
      return kind.shown && kind.rows <= kDamageRowsShown;
    }
    const bool shown = kinds_.size() < kDamageKindsShown;
    if (!shown) ++rows_not_shown_;
    kinds_.push_back({table, what, left_out.then, 1, shown});
    return shown;
  }

  std::string* lines_;
  size_t count_ = 0;               // lines in *lines_
  std::vector<DamageKind> kinds_;  // in the order first met
  size_t rows_not_shown_ = 0;      // damaged rows of kinds not shown
};

// Sets `*valid` to `text` with each byte that is not part of a valid UTF-8
// character, as utf8proc reads characters, replaced by U+FFFD; false, and
// `*valid` untouched, when every byte is.
bool replace_bad_utf8(std::string_view text, std::string* valid) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const size_t size = text.size();
  std::string out;
  size_t kept = 0;  // the bytes before it are in `out`
  size_t i = 0;
  while (i < size) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    utf8proc_int32_t character = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(
        bytes + i, static_cast<utf8proc_ssize_t>(size - i), &character);
    if (length > 0) {
      i += static_cast<size_t>(length);
      continue;
    }
    out.append(text.substr(kept, i - kept));
    out += kReplacement;
    kept = ++i;
  }
  if (kept == 0) return false;
  out.append(text.substr(kept));
  *valid = std::move(out);
  return true;
}

// Whether the time-zone database has `name`. The library throws for a
// name it lacks, and for a database it cannot read, which has no name at
// all; only memory that runs out goes on up.
bool known_zone(const std::string& name) {
  try {
    return date::locate_zone(name) != nullptr;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// A stop's parent_station as stops.txt gives it, resolved once every stop
// is read.
struct ParentOf {
  std::string id;  // empty for none
  size_t line;     // the stop's row
};

// The trip of the stop times being read, looked up once for all of its
// rows: feeds list a trip's stop times together.
struct TripCache {
  std::string key;  // room for the ids looked up
  std::string id;
  bool valid = false;     // id was looked up
  uint32_t trip = kNone;  // its trip; kNone when unknown
  bool left_out = false;  // not a trip: trips.txt left it out
};

class FeedReader {
 public:
  FeedReader(const TableSource& source, const ReadOptions& options)
      : source_(source),
        threads_(options.threads),
        numbers_(options.numbers),
        warnings_(&feed_.warnings) {
    feed_.name = source.feed();
  }

  /// Reads every table into `*feed`, in the order they refer to each
  /// other; the first failure ends the read, and `*feed` is left as it was.
  Status read(Feed* feed) {
    for (const char* table : {"agency.txt", "stops.txt", "routes.txt",
                              "trips.txt", "stop_times.txt"}) {
      if (!source_.has(table)) {
        return feed_error(feed_.name, std::string("missing table ") + table);
      }
    }
    const bool calendar = source_.has("calendar.txt");
    const bool calendar_dates = source_.has("calendar_dates.txt");
    if (!calendar && !calendar_dates) {
      return feed_error(feed_.name,
                        "missing table calendar.txt (or calendar_dates.txt)");
    }
    RAILGRID_RETURN_IF_ERROR(read_agencies());
    RAILGRID_RETURN_IF_ERROR(read_stops());
    RAILGRID_RETURN_IF_ERROR(read_routes());
    if (calendar) RAILGRID_RETURN_IF_ERROR(read_calendar());
    if (calendar_dates) RAILGRID_RETURN_IF_ERROR(read_calendar_dates());
    RAILGRID_RETURN_IF_ERROR(read_trips());
    RAILGRID_RETURN_IF_ERROR(read_stop_times());
    if (source_.has("feed_info.txt")) {
      RAILGRID_RETURN_IF_ERROR(read_feed_info());
    }
    warnings_.end_of_read();
    std::sort(left_out_numbers_.begin(), left_out_numbers_.end());
    left_out_numbers_.erase(
        std::unique(left_out_numbers_.begin(), left_out_numbers_.end()),
        left_out_numbers_.end());
    feed_.left_out_numbers = std::move(left_out_numbers_);
    *feed = std::move(feed_);
    return Status();
  }

 private:
  // Reads `table`, calls `after_rows`, then sums up its damaged rows not
  // shown one by one. A table is parsed on a thread of its own with one
  // thread to spare, and a zip entry inflated on another with two.
  Status read_table(const char* table, std::span<const Column> columns,
                    const TakeRow& take,
                    const std::function<void()>& after_rows = nullptr) {
    const std::string table_name = table;
    const bool inflate_ahead = threads_ >= 2;
    RAILGRID_RETURN_IF_ERROR(read_csv_table(
        table, columns,
        [&](const ChunkTake& chunk) {
          return source_.read(table_name, inflate_ahead, chunk);
        },
        take, threads_ >= 1));
    if (after_rows) after_rows();
    warnings_.end_of_rows(table);
    tell_bad_texts(table);
    return Status();
  }

  // A damaged row (RowDamage) of `table` whose `id` is left out with it.
  void note_row_damage(const char* table, const Row& row,
                       const LeftOut& left_out, std::string_view id) {
    warnings_.note_damage(
        table, row.line(), damage_kind(row.damage()),
        [&] { return damage_text(row.damage()); }, left_out, id);
  }

  // The name in `column` of `row`, what the table names `what`: each byte
  // of it that is not part of a UTF-8 character replaced by U+FFFD, so
  // that every page shows valid UTF-8 (counted, and told once a table and
  // column); then cut to kMaxNameBytes on a character boundary, a cut
  // noted among the feed's warnings, naming the row.
  std::string name(const char* table, const Row& row, size_t column,
                   const char* what) {
    std::string_view text = row[column];
    const size_t size = text.size();
    std::string valid;
    if (replace_bad_utf8(text, &valid)) {
      text = valid;
      count_bad_text(table, what);
    }
    if (text.size() <= kMaxNameBytes) return std::string(text);
    size_t end = kMaxNameBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (warnings_.keeps()) {
      std::string line = "Warning:  ";
      line += table;
      line += ':';
      line += std::to_string(row.line());
      line += ": ";
      line += what;
      line += " of " + std::to_string(size) + " bytes cut to " +
              std::to_string(end) + "\n";
      warnings_.add(line);
    }
    return std::string(text.substr(0, end));
  }

  // Counts a value of the column `what` of `table` that was not UTF-8.
  void count_bad_text(const char* table, const char* what) {
    for (BadText& bad : bad_texts_) {
      if (std::strcmp(bad.table, table) == 0 &&
          std::strcmp(bad.what, what) == 0) {
        ++bad.count;
        return;
      }
    }
    bad_texts_.push_back({table, what, 1});
  }

  // After the rows of `table`: one line for each of its columns with
  // values that were not UTF-8.
  void tell_bad_texts(const char* table) {
    for (const BadText& bad : bad_texts_) {
      if (std::strcmp(bad.table, table) != 0) continue;
      const bool one = bad.count == 1;
      warnings_.add("Warning:  " + std::string(table) + ": " +
                    std::to_string(bad.count) + " " + bad.what +
                    (one ? " value is" : " values are") + " not UTF-8; " +
                    (one ? "its" : "their") +
                    " bad bytes are shown as U+FFFD\n");
    }
  }

  // Sets `*index` to the index in Feed::zones of the time-zone name
  // `name`; false when the system's database lacks it.
  bool zone(std::string_view name, uint32_t* index) {
    const std::string key(name);
    auto it = zones_.find(key);
    if (it != zones_.end()) {
      *index = it->second;
      return true;
    }
    if (!known_zone(key)) return false;
    *index = static_cast<uint32_t>(feed_.zones.size());
    feed_.zones.push_back(key);
    zones_.emplace(key, *index);
    return true;
  }

  // An agency with an empty or unknown time zone is left out; a feed with
  // no agency left fails, with the fault of its first row when it had any.
  Status read_agencies() {
    Status first_fault;
    RAILGRID_RETURN_IF_ERROR(
        read_table("agency.txt", agency_txt::kColumns, [&](const Row& row) {
          take_agency(row, first_fault);
          return Status();
        }));
    if (feed_.agencies.empty()) {
      if (!first_fault.ok()) return first_fault;
      return feed_error(feed_.name, "agency.txt is empty");
    }
    return Status();
  }

  // `first_fault` keeps the failure of the first row left out.
  void take_agency(const Row& row, Status& first_fault) {
    using namespace agency_txt;
    auto leave_out = [&](const char* what, const std::string& fault) {
      if (first_fault.ok()) {
        first_fault = row_error("agency.txt", row.line(), fault);
      }
      warnings_.note_damage(
          "agency.txt", row.line(), what, [&] { return fault; }, kAgencyLeftOut,
          row[kAgencyId]);
    };
    if (row.damage() != RowDamage::kNone) {
      leave_out(damage_kind(row.damage()), damage_text(row.damage()));
      return;
    }
    const std::string_view zone_name = row[kAgencyTimezone];
    // A row blank but for the name and address names no agency: passed
    // over as a blank row is.
    if (zone_name.empty() && row[kAgencyId].empty()) return;
    if (zone_name.empty()) {
      leave_out("an empty agency_timezone", "agency_timezone is empty");
      return;
    }
    Agency agency{std::string(row[kAgencyId]), 0,
                  name("agency.txt", row, kAgencyName, "agency_name"),
                  name("agency.txt", row, kAgencyUrl, "agency_url")};
    if (!zone(zone_name, &agency.zone)) {
      leave_out("an unknown time zone",
                "unknown time zone " + quoted_escaped(zone_name));
      return;
    }
    agency_index_.emplace(agency.id,
                          static_cast<uint32_t>(feed_.agencies.size()));
    feed_.agencies.push_back(std::move(agency));
  }

  Status read_stops() {
    std::vector<ParentOf> parents;
    return read_table(
        "stops.txt", stops_txt::kColumns,
        [&](const Row& row) {
          take_stop(row, parents);
          return Status();
        },
        [&] { resolve_parents(parents); });
  }

  void take_stop(const Row& row, std::vector<ParentOf>& parents) {
    using namespace stops_txt;
    if (row.damage() != RowDamage::kNone) {
      note_row_damage("stops.txt", row, kStopLeftOut, row[kStopId]);
      return;
    }
    if (row[kStopId].empty()) {
      warnings_.note_damage(
          "stops.txt", row.line(), "an empty stop_id",
          [] { return std::string("empty stop_id"); }, kRowLeftOut, "");
      return;
    }
    Stop stop;
    const std::string_view zone_name = row[kStopTimezone];
    if (!zone_name.empty() && !zone(zone_name, &stop.zone)) {
      warnings_.note_damage(
          "stops.txt", row.line(), "an unknown time zone",
          [&] { return "unknown time zone " + quoted_escaped(zone_name); },
          kStopLeftOut, row[kStopId]);
      return;
    }
    stop.id = row[kStopId];
    const auto index = static_cast<uint32_t>(feed_.stops.size());
    if (!stop_index_.emplace(stop.id, index).second) {
      warnings_.note_damage(
          "stops.txt", row.line(), "a stop_id given before",
          [&] { return "stop_id " + quoted_escaped(stop.id) + " given twice"; },
          kRowLeftOut, "");
      return;
    }
    stop.code = row[kStopCode];
    stop.name = name("stops.txt", row, kStopName, "stop_name");
    parents.push_back({std::string(row[kParentStation]), row.line()});
    feed_.stops.push_back(std::move(stop));
  }

  // Sets each stop's parent station. A stop whose parent_station is not
  // a stop, or is itself, or whose parent is left out, is left out.
  void resolve_parents(const std::vector<ParentOf>& parents) {
    const std::vector<uint8_t> state = parent_states(parents);
    if (std::find(state.begin(), state.end(), kLeftOut) == state.end()) return;
    const size_t count = feed_.stops.size();
    std::vector<uint32_t> kept_index(count, kNone);
    std::vector<Stop> kept;
    for (size_t i = 0; i < count; ++i) {
      if (state[i] == kLeftOut) {
        warnings_.note_damage(
            "stops.txt", parents[i].line, "unknown parent_station",
            [&] { return "unknown stop_id " + quoted_escaped(parents[i].id); },
            kStopLeftOut, feed_.stops[i].id);
        continue;
      }
      kept_index[i] = static_cast<uint32_t>(kept.size());
      kept.push_back(std::move(feed_.stops[i]));
    }
    stop_index_.clear();
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].parent != kNone) kept[i].parent = kept_index[kept[i].parent];
      stop_index_.emplace(kept[i].id, static_cast<uint32_t>(i));
    }
    feed_.stops = std::move(kept);
  }

  // What resolve_parents finds of a stop.
  enum : uint8_t { kOpen, kOnPath, kKept, kLeftOut };

  // Sets each stop's parent and says which stops are kept: a stop whose
  // chain of parents meets one left out is left out; a chain that comes
  // round to itself is kept.
  std::vector<uint8_t> parent_states(const std::vector<ParentOf>& parents) {
    const size_t count = feed_.stops.size();
    std::vector<uint8_t> state(count, kOpen);
    for (size_t i = 0; i < count; ++i) {
      if (parents[i].id.empty()) {
        state[i] = kKept;
        continue;
      }
      const uint32_t parent = find_id(stop_index_, parents[i].id);
      if (parent == kNone || parent == i) {
        state[i] = kLeftOut;
      } else {
        feed_.stops[i].parent = parent;
      }
    }
    std::vector<uint32_t> path;
    for (size_t i = 0; i < count; ++i) {
      auto at = static_cast<uint32_t>(i);
      while (state[at] == kOpen) {
        state[at] = kOnPath;
        path.push_back(at);
        at = feed_.stops[at].parent;
      }
      const uint8_t decided = state[at] == kLeftOut ? kLeftOut : kKept;
      for (uint32_t stop : path) state[stop] = decided;
      path.clear();
    }
    return state;
  }

  Status read_routes() {
    return read_table("routes.txt", routes_txt::kColumns,
                      [&](const Row& row) { return take_route(row); });
  }

  Status take_route(const Row& row) {
    using namespace routes_txt;
    if (row.damage() != RowDamage::kNone) {
      note_row_damage("routes.txt", row, kRouteLeftOut, row[kRouteId]);
      return Status();
    }
    Route route;
    route.id = row[kRouteId];
    const std::string_view agency = row[kAgencyId];
    route.agency = agency.empty() ? 0 : find_id(agency_index_, agency);
    if (route.agency == kNone) {
      warnings_.note_damage(
          "routes.txt", row.line(), "unknown agency_id",
          [&] { return "unknown agency_id " + quoted_escaped(agency); },
          kRouteLeftOut, route.id);
      return Status();
    }
    uint32_t type = 0;
    if (!parse_unsigned(row[kRouteType], type)) {
      warnings_.note_damage(
          "routes.txt", row.line(), "a route_type not a number",
          [&] {
            return "route_type " + quoted_escaped(row[kRouteType]) +
                   " is not a number";
          },
          kRouteLeftOut, route.id);
      return Status();
    }
    route.type = static_cast<int>(type);
    if (!route_index_
             .emplace(route.id, static_cast<uint32_t>(feed_.routes.size()))
             .second) {
      warnings_.note_damage(
          "routes.txt", row.line(), "a route_id given before",
          [&] {
            return "route_id " + quoted_escaped(route.id) + " given twice";
          },
          kRowLeftOut, "");
      return Status();
    }
    route.long_name =
        name("routes.txt", row, kRouteLongName, "route_long_name");
    route.short_name =
        name("routes.txt", row, kRouteShortName, "route_short_name");
    feed_.routes.push_back(std::move(route));
    return Status();
  }

  Service& service(std::string_view id) {
    const std::string key(id);
    auto it = service_index_.find(key);
    if (it != service_index_.end()) return feed_.services[it->second];
    service_index_.emplace(key, static_cast<uint32_t>(feed_.services.size()));
    Service entry;
    entry.id = key;
    feed_.services.push_back(std::move(entry));
    return feed_.services.back();
  }

  Status read_calendar() {
    return read_table("calendar.txt", calendar_txt::kColumns,
                      [&](const Row& row) { return take_calendar(row); });
  }

  // A row that cannot be used is left out; a service it alone gave is
  // then unknown to the trips.
  Status take_calendar(const Row& row) {
    using namespace calendar_txt;
    auto leave_out = [&](const char* what, const auto& fault) {
      warnings_.note_damage("calendar.txt", row.line(), what, fault,
                            kRowLeftOut, "");
      return Status();
    };
    if (row.damage() != RowDamage::kNone) {
      return leave_out(damage_kind(row.damage()),
                       [&] { return damage_text(row.damage()); });
    }
    const uint32_t known = find_id(service_index_, row[kServiceId]);
    if (known != kNone && feed_.services[known].has_calendar) {
      return leave_out("a service_id given before", [&] {
        return "service_id " + quoted_escaped(row[kServiceId]) + " given twice";
      });
    }
    uint8_t weekdays = 0;
    for (size_t d = 0; d < 7; ++d) {
      const std::string_view flag = row[kSunday + d];
      if (flag != "0" && flag != "1") {
        return leave_out("a weekday not 0 or 1", [&] {
          return std::string(kColumns[kSunday + d].name) + " " +
                 quoted_escaped(flag) + " is not 0 or 1";
        });
      }
      if (flag == "1") weekdays |= static_cast<uint8_t>(1u << d);
    }
    Day start = 0;
    if (!parse_date(row[kStartDate], start)) {
      return leave_out("a start_date not YYYYMMDD", [&] {
        return "start_date " + quoted_escaped(row[kStartDate]) +
               " is not YYYYMMDD";
      });
    }
    Day end = 0;
    if (!parse_date(row[kEndDate], end)) {
      return leave_out("an end_date not YYYYMMDD", [&] {
        return "end_date " + quoted_escaped(row[kEndDate]) + " is not YYYYMMDD";
      });
    }
    Service& entry = service(row[kServiceId]);
    entry.has_calendar = true;
    entry.weekdays = weekdays;
    entry.start = start;
    entry.end = end;
    return Status();
  }

  Status read_calendar_dates() {
    return read_table("calendar_dates.txt", calendar_dates_txt::kColumns,
                      [&](const Row& row) { return take_calendar_date(row); });
  }

  Status take_calendar_date(const Row& row) {
    using namespace calendar_dates_txt;
    auto leave_out = [&](const char* what, const auto& fault) {
      warnings_.note_damage("calendar_dates.txt", row.line(), what, fault,
                            kRowLeftOut, "");
      return Status();
    };
    if (row.damage() != RowDamage::kNone) {
      return leave_out(damage_kind(row.damage()),
                       [&] { return damage_text(row.damage()); });
    }
    Day day = 0;
    if (!parse_date(row[kDate], day)) {
      return leave_out("a date not YYYYMMDD", [&] {
        return "date " + quoted_escaped(row[kDate]) + " is not YYYYMMDD";
      });
    }
    const std::string_view type = row[kExceptionType];
    if (type != "1" && type != "2") {
      return leave_out("an exception_type not 1 or 2", [&] {
        return "exception_type " + quoted_escaped(type) + " is not 1 or 2";
      });
    }
    Service& entry = service(row[kServiceId]);
    (type == "1" ? entry.added : entry.removed).push_back(day);
    return Status();
  }

  // The end of the feed's validity, from its first row that gives one.
  Status read_feed_info() {
    return read_table(
        "feed_info.txt", feed_info_txt::kColumns, [&](const Row& row) {
          using namespace feed_info_txt;
          const std::string_view end = row[kFeedEndDate];
          if (feed_.has_end || row.damage() != RowDamage::kNone ||
              end.empty()) {
            return Status();
          }
          if (!parse_date(end, feed_.end)) {
            warnings_.note_damage(
                "feed_info.txt", row.line(), "a date not YYYYMMDD",
                [&] {
                  return "feed_end_date " + quoted_escaped(end) +
                         " is not YYYYMMDD";
                },
                kRowLeftOut, "");
            return Status();
          }
          feed_.has_end = true;
          return Status();
        });
  }

  Status read_trips() {
    return read_table("trips.txt", trips_txt::kColumns,
                      [&](const Row& row) { return take_trip(row); });
  }

  // Leaves out the trip of the trips.txt row `row`, of the route `route`
  // (kNone when not known), for a fault of the kind `what`: its id is kept
  // as left out, and its number, as take_trip gives it (any trip's where
  // the route is not known), among the numbers left out.
  template <typename Fault>
  Status leave_out_trip(const Row& row, uint32_t route, const char* what,
                        const Fault& fault) {
    const std::string_view id = row[trips_txt::kTripId];
    warnings_.note_damage("trips.txt", row.line(), what, fault, kTripLeftOut,
                          id);
    if (!id.empty()) left_out_trips_.emplace(id);
    if (route == kNone || is_rail_route_type(feed_.routes[route].type)) {
      Trip fields{};
      RAILGRID_RETURN_IF_ERROR(take_number_fields(row, fields));
      if (!fields.number.empty()) {
        left_out_numbers_.push_back(std::move(fields.number));
      }
    }
    return Status();
  }

  // Sets the fields of `trip` that a number may come from, from its
  // trips.txt row, and its number by the read's rule; fails where the
  // rule's pattern gave up on the field.
  Status take_number_fields(const Row& row, Trip& trip) const {
    trip.id = row[trips_txt::kTripId];
    trip.short_name = row[trips_txt::kTripShortName];
    trip.block_id = row[trips_txt::kBlockId];
    trip.headsign = row[trips_txt::kTripHeadsign];
    const std::string_view field = field_of(trip, numbers_.field);
    bool stopped = false;
    trip.number = train_number(field, numbers_, &stopped);
    if (!stopped) return Status();
    return pattern_stopped(numbers_, row.line(), field_name(numbers_.field),
                           field);
  }

  Status take_trip(const Row& row) {
    using namespace trips_txt;
    if (row.damage() != RowDamage::kNone) {
      return leave_out_trip(row, kNone, damage_kind(row.damage()),
                            [&] { return damage_text(row.damage()); });
    }
    Trip trip;
    trip.route = find_id(route_index_, row[kRouteId]);
    if (trip.route == kNone) {
      return leave_out_trip(row, kNone, "unknown route_id", [&] {
        return "unknown route_id " + quoted_escaped(row[kRouteId]);
      });
    }
    trip.service = find_id(service_index_, row[kServiceId]);
    if (trip.service == kNone) {
      return leave_out_trip(row, trip.route, "unknown service_id", [&] {
        return "unknown service_id " + quoted_escaped(row[kServiceId]);
      });
    }
    trip.id = row[kTripId];
    const std::string_view direction = row[kDirectionId];
    if (direction == "0" || direction == "1") {
      trip.direction = direction == "1" ? 1 : 0;
    }
    if (is_rail_route_type(feed_.routes[trip.route].type)) {
      RAILGRID_RETURN_IF_ERROR(take_number_fields(row, trip));
      if (!trip.number.empty()) {
        // Only a trip without a number is asked for these again.
        trip.short_name = std::string();
        trip.headsign = std::string();
      }
    }
    if (!trip_index_.emplace(trip.id, static_cast<uint32_t>(feed_.trips.size()))
             .second) {
      // The first trip of the id keeps it, and the stop times of the id.
      if (!trip.number.empty()) left_out_numbers_.push_back(trip.number);
      warnings_.note_damage(
          "trips.txt", row.line(), "a trip_id given before",
          [&] { return "trip_id " + quoted_escaped(trip.id) + " given twice"; },
          kRowLeftOut, "");
      return Status();
    }
    feed_.trips.push_back(std::move(trip));
    return Status();
  }

  Status read_stop_times() {
    // Room for every row at once, guessed from the table's size: a row has
    // some 30 bytes or more. Pages not written to take no memory.
    feed_.stop_times.reserve(
        std::min<size_t>(source_.size("stop_times.txt") / 24, 1u << 26));
    TripCache cache;
    stop_rows_.assign(feed_.trips.size(), 0);
    return read_table(
        "stop_times.txt", stop_times_txt::kColumns,
        [&](const Row& row) { return take_stop_time(row, cache); },
        [&] { group_stop_times(); });
  }

  // Leaves out the trip `trip` for its stop_times.txt row that starts on
  // `line`: it keeps no stop times, and its number is among the numbers
  // left out.
  template <typename Fault>
  void drop_trip(size_t line, uint32_t trip, const char* what,
                 const Fault& fault) {
    Trip& left = feed_.trips[trip];
    left.damaged = true;
    any_damaged_ = true;
    if (!left.number.empty()) left_out_numbers_.push_back(left.number);
    warnings_.note_damage("stop_times.txt", line, what, fault, kTripLeftOut,
                          left.id);
  }

  // Sets `cache` to the trip of the stop_times.txt row `row`, looked up
  // only when the row's trip_id is not the one before.
  void find_trip(const Row& row, TripCache& cache) const {
    const std::string_view id = row[stop_times_txt::kTripId];
    if (cache.valid && id == cache.id) return;
    cache.key.assign(id);
    auto trip = trip_index_.find(cache.key);
    cache.trip = trip == trip_index_.end() ? kNone : trip->second;
    cache.left_out =
        cache.trip == kNone && left_out_trips_.count(cache.key) > 0;
    cache.id = cache.key;
    cache.valid = true;
  }

  Status take_stop_time(const Row& row, TripCache& cache) {
    using namespace stop_times_txt;
    find_trip(row, cache);
    // The other rows of a trip left out are passed over without a word.
    if (cache.left_out ||
        (cache.trip != kNone && feed_.trips[cache.trip].damaged)) {
      return Status();
    }
    if (row.damage() != RowDamage::kNone) {
      if (cache.trip == kNone) {
        note_row_damage("stop_times.txt", row, kRowLeftOut, "");
      } else {
        drop_trip(row.line(), cache.trip, damage_kind(row.damage()),
                  [&] { return damage_text(row.damage()); });
      }
      return Status();
    }
    if (cache.trip == kNone) {
      warnings_.note_damage(
          "stop_times.txt", row.line(), "unknown trip_id",
          [&] { return "unknown trip_id " + quoted_escaped(row[kTripId]); },
          kRowLeftOut, "");
      return Status();
    }
    StopTime stop_time{};
    stop_time.line = static_cast<uint32_t>(row.line());
    stop_time.trip = cache.trip;
    cache.key.assign(row[kStopId]);
    auto stop = stop_index_.find(cache.key);
    if (stop == stop_index_.end()) {
      drop_trip(row.line(), cache.trip, "unknown stop_id", [&] {
        return "unknown stop_id " + quoted_escaped(row[kStopId]);
      });
      return Status();
    }
    stop_time.stop = stop->second;
    if (!parse_unsigned(row[kStopSequence], stop_time.sequence)) {
      drop_trip(row.line(), cache.trip, "a stop_sequence not a number", [&] {
        return "stop_sequence " + quoted_escaped(row[kStopSequence]) +
               " is not a number";
      });
      return Status();
    }
    if (!read_time(row, cache.trip, kArrivalTime, "an arrival_time not H:MM:SS",
                   stop_time.arrival) ||
        !read_time(row, cache.trip, kDepartureTime,
                   "a departure_time not H:MM:SS", stop_time.departure)) {
      return Status();
    }
    stop_time.pickup = boarding_type(row[kPickupType]);
    stop_time.drop_off = boarding_type(row[kDropOffType]);
    if (!feed_.trips[stop_time.trip].number.empty()) {
      // No train calls at as many stops: such a trip is left out before
      // it takes more room.
      if (++stop_rows_[stop_time.trip] > kMaxTripStopRows) {
        static_assert(kMaxTripStopRows == 10000);
        constexpr const char* kTooMany = "more than 10000 stop rows in a trip";
        drop_trip(row.line(), stop_time.trip, kTooMany,
                  [&] { return std::string(kTooMany); });
        return Status();
      }
      feed_.stop_times.push_back(stop_time);
    }
    return Status();
  }

  // Groups the stop times by trip in trips.txt order, each trip's stops by
  // stop_sequence; stop times of one sequence number keep their file
  // order. Most feeds are in that order already. A trip left out keeps
  // none; so does one that gives a stop_sequence twice.
  void group_stop_times() {
    erase_damaged();
    auto before = [](const StopTime& a, const StopTime& b) {
      return a.trip != b.trip ? a.trip < b.trip : a.sequence < b.sequence;
    };
    if (!std::is_sorted(feed_.stop_times.begin(), feed_.stop_times.end(),
                        before)) {
      std::stable_sort(feed_.stop_times.begin(), feed_.stop_times.end(),
                       before);
    }
    drop_repeated_sequences();
    erase_damaged();
    for (size_t i = 0; i < feed_.stop_times.size(); ++i) {
      Trip& trip = feed_.trips[feed_.stop_times[i].trip];
      if (trip.stop_time_count == 0) {
        trip.first_stop_time = static_cast<uint32_t>(i);
      }
      ++trip.stop_time_count;
    }
  }

  // Takes out the stop times of the trips left out.
  void erase_damaged() {
    if (!any_damaged_) return;
    std::erase_if(feed_.stop_times, [&](const StopTime& stop_time) {
      return feed_.trips[stop_time.trip].damaged;
    });
    any_damaged_ = false;
  }

  // Leaves out each trip that gives a stop_sequence twice, a damaged row
  // for the first row that gives one again, the rows in table order.
  // REQUIRES: the stop times are grouped and ordered by sequence, stop
  // times of one sequence in table order.
  void drop_repeated_sequences() {
    const std::vector<StopTime>& stop_times = feed_.stop_times;
    std::vector<const StopTime*> again;  // the first of each trip
    for (size_t i = 1; i < stop_times.size(); ++i) {
      const StopTime& here = stop_times[i];
      if (here.trip == stop_times[i - 1].trip &&
          here.sequence == stop_times[i - 1].sequence &&
          (again.empty() || again.back()->trip != here.trip)) {
        again.push_back(&here);
      }
    }
    std::sort(
        again.begin(), again.end(),
        [](const StopTime* a, const StopTime* b) { return a->line < b->line; });
    for (const StopTime* repeated : again) {
      drop_trip(repeated->line, repeated->trip, "a stop_sequence given twice",
                [&] {
                  return "stop_sequence " +
                         quoted_escaped(std::to_string(repeated->sequence)) +
                         " given twice";
                });
    }
  }

  // Reads the time in the column `column` of the stop_times.txt row `row`
  // into `seconds`; a time that is not one leaves the row's trip `trip`
  // out (a fault of the kind `what`), and gives false.
  bool read_time(const Row& row, uint32_t trip, size_t column, const char* what,
                 int32_t& seconds) {
    const std::string_view text = row[column];
    if (text.empty()) {
      seconds = kNoTime;
    } else if (!parse_time(text, seconds)) {
      drop_trip(row.line(), trip, what, [&] {
        return std::string(stop_times_txt::kColumns[column].name) + " " +
               quoted_escaped(text) + " is not H:MM:SS";
      });
      return false;
    }
    return true;
  }

  const TableSource& source_;
  const unsigned threads_;
  const NumberRule numbers_;
  Feed feed_;
  Warnings warnings_;  // into feed_.warnings
  IdIndex zones_;
  IdIndex agency_index_;
  IdIndex stop_index_;
  IdIndex route_index_;
  IdIndex service_index_;
  IdIndex trip_index_;
  // The values of a table's column that were not UTF-8, by table and
  // column, in the order first met.
  struct BadText {
    const char* table;
    const char* what;
    size_t count;
  };
  std::vector<BadText> bad_texts_;
  std::unordered_set<std::string> left_out_trips_;  // by trips.txt, by id
  std::vector<std::string> left_out_numbers_;
  bool any_damaged_ = false;         // a trip left out for its stop times
  std::vector<uint32_t> stop_rows_;  // the stop times kept of each trip
};

}  // namespace

bool is_rail_route_type(int type) {
  return type == 2 || (type >= 100 && type <= 117);
}

std::string_view field_of(const Trip& trip, NumberField field) {
  switch (field) {
    case NumberField::kTripShortName:
      return trip.short_name;
    case NumberField::kTripId:
      return trip.id;
    case NumberField::kBlockId:
      return trip.block_id;
    case NumberField::kTripHeadsign:
      return trip.headsign;
  }
  return {};
}

bool parse_date(std::string_view text, Day& day) {
  if (text.size() != 8) return false;
  int value[3] = {0, 0, 0};
  const size_t ends[3] = {4, 6, 8};
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    for (; i < ends[part]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value[part] = value[part] * 10 + (text[i] - '0');
    }
  }
  const date::year_month_day ymd{date::year{value[0]},
                                 date::month{static_cast<unsigned>(value[1])},
                                 date::day{static_cast<unsigned>(value[2])}};
  if (!ymd.ok()) return false;
  day = date::sys_days(ymd).time_since_epoch().count();
  return true;
}

bool parse_time(std::string_view text, int32_t& seconds) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 3 ||
      text.size() != colon + 6 || text[colon + 3] != ':') {
    return false;
  }
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  int32_t hours = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (!digit(i)) return false;
    hours = hours * 10 + (text[i] - '0');
  }
  for (size_t i : {colon + 1, colon + 2, colon + 4, colon + 5}) {
    if (!digit(i)) return false;
  }
  const int32_t minutes =
      (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  const int32_t secs = (text[colon + 4] - '0') * 10 + (text[colon + 5] - '0');
  if (minutes > 59 || secs > 59) return false;
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

Status read_feed(const std::string& path, Feed* feed,
                 const ReadOptions& options) {
  std::unique_ptr<TableSource> source;
  RAILGRID_RETURN_IF_ERROR(TableSource::open(path, &source));
  return FeedReader(*source, options).read(feed);
}

}  // namespace railgrid::gtfs
