// The dates of a feed's services: dates as railgrid-gtfs reads and writes
// them, and the dates on which a service runs, indexed once.

#ifndef RAILGRID_GTFS_SERVICE_DATES_H_
#define RAILGRID_GTFS_SERVICE_DATES_H_

#include <string>
#include <string_view>
#include <vector>

#include "gtfs/feed.h"

namespace railgrid::gtfs {

/// Parses `text` as YYYY-MM-DD; false when it is not a date.
bool parse_iso_date(std::string_view text, Day& day);
/// The date as YYYY-MM-DD.
std::string iso_date(Day day);
/// The date as a page shows it: "5 Dec 2025".
std::string date_words(Day day);
/// The weekday of `day`: 0 for Sunday to 6 for Saturday.
int weekday_of(Day day);
/// Today in the system's local time zone (UTC where it has none).
Day today();

/// A service's dates, indexed once: the dates calendar_dates.txt adds and
/// removes, each sorted, so that every question about a date is a binary
/// search. REQUIRES: `service` outlives it.
class ServiceDates {
 public:
  explicit ServiceDates(const Service& service);

  /// True when the service runs on `day`: calendar.txt runs it that
  /// weekday within its dates, or calendar_dates.txt adds it, and
  /// calendar_dates.txt does not remove it.
  bool runs_on(Day day) const;
  /// The first date on or after `from` on which the service runs; false
  /// when there is none. Takes time in proportion to the dates removed
  /// after `from`, not to the span of the calendar.
  bool first_run(Day from, Day& day) const;
  /// The last date on which the service runs; false when there is none.
  bool last_run(Day& day) const;
  /// True when calendar_dates.txt adds a date in [from, to) that falls on
  /// `weekday` (0 for Sunday).
  bool adds_weekday(Day from, Day to, int weekday) const;

  const Service& service() const { return service_; }

 private:
  const Service& service_;
  std::vector<Day> added_;
  std::vector<Day> removed_;
};

/// ServiceDates(service).runs_on(day), indexing the dates for this call.
bool runs_on(const Service& service, Day day);
/// ServiceDates(service).first_run(from, day), indexing the dates for this
/// call.
bool first_run(const Service& service, Day from, Day& day);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_SERVICE_DATES_H_
