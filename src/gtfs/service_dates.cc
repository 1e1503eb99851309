/*
 * Turns day counts since 1970-01-01 into text and back, and tells on which days a service runs.
 * The constructor sorts its own copies of the added and removed dates, and the queries depend on
 * that order. A removal wins over an addition and over the weekly calendar. The free functions at
 * the end sort the dates anew for a single question.
 */
#include "gtfs/service_dates.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace railgrid::gtfs {

namespace {

// REQUIRES: `days` is sorted.
bool has_day(const std::vector<Day>& days, Day day) {
  return std::binary_search(days.begin(), days.end(), day);
}

std::vector<Day> sorted(std::vector<Day> days) {
  std::sort(days.begin(), days.end());
  return days;
}

}  // namespace

bool parse_iso_date(std::string_view text, Day& day) {
  // The length is tested first, so the indexing and the substr calls stay in range. Digits, month
  // and day are left to parse_date, which gets 20261222 for 2026-12-22.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  std::string compact;
  compact += text.substr(0, 4);
  compact += text.substr(5, 2);
  compact += text.substr(8, 2);
  return parse_date(compact, day);
}

int weekday_of(Day day) {
  return static_cast<int>(
      date::weekday(date::sys_days(date::days(day))).c_encoding());
}

std::string iso_date(Day day) {
  return date::format("%F", date::sys_days(date::days(day)));
}

std::string date_words(Day day) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  const date::year_month_day date{date::sys_days(date::days(day))};
  return std::to_string(static_cast<unsigned>(date.day())) + " " +
         kMonths[static_cast<unsigned>(date.month()) - 1] + " " +
         std::to_string(static_cast<int>(date.year()));
}

Day today() {
  const auto now = std::chrono::system_clock::now();
  try {
    const auto local = date::make_zoned(date::current_zone(), now);
    return date::floor<date::days>(local.get_local_time())
        .time_since_epoch()
        .count();
  } catch (const std::runtime_error&) {
    return date::floor<date::days>(now).time_since_epoch().count();
  }
}

ServiceDates::ServiceDates(const Service& service)
    : service_(service),
      added_(sorted(service.added)),
      removed_(sorted(service.removed)) {}

bool ServiceDates::runs_on(Day day) const {
  if (has_day(removed_, day)) return false;
  if (has_day(added_, day)) return true;
  // Bit 0 is Sunday: with weekdays 0x3e, a Tuesday shifts by 2 to 0xf, whose low bit is 1, and a
  // Saturday shifts by 6 to 0.
  return service_.has_calendar && day >= service_.start &&
         day <= service_.end && (service_.weekdays >> weekday_of(day) & 1) != 0;
}

bool ServiceDates::first_run(Day from, Day& day) const {
  bool found = false;
  // The first date added on or after `from` that is not removed.
  for (auto it = std::lower_bound(added_.begin(), added_.end(), from);
       it != added_.end() && !found; ++it) {
    if (!has_day(removed_, *it)) {
      day = *it;
      found = true;
    }
  }
  // A calendar day matters only if it comes before the added date found. With Monday to Friday
  // set, 24 and 25 December 2026 removed and Sunday the 27th added, a search from the 24th passes
  // three days and stops at the 27th, keeping the addition.
  if (service_.has_calendar && service_.weekdays != 0) {
    // A date on a running weekday turns up within a week of every date
    // that calendar_dates.txt does not remove, so this ends soon.
    for (Day d = std::max(from, service_.start);
         d <= service_.end && (!found || d < day); ++d) {
      if (runs_on(d)) {
        day = d;
        found = true;
        break;
      }
    }
  }
  return found;
}

bool ServiceDates::last_run(Day& day) const {
  bool found = false;
  for (auto it = added_.rbegin(); it != added_.rend() && !found; ++it) {
    if (!has_day(removed_, *it)) {
      day = *it;
      found = true;
    }
  }
  // Mirrors first_run: the walk goes back from the end, and only a day later than the added date
  // found can replace it.
  if (service_.has_calendar && service_.weekdays != 0) {
    for (Day d = service_.end; d >= service_.start && (!found || d > day);
         --d) {
      if (runs_on(d)) {
        day = d;
        found = true;
        break;
      }
    }
  }
  return found;
}

// Reads added_ alone, so a date that is also in removed_ still counts.
bool ServiceDates::adds_weekday(Day from, Day to, int weekday) const {
  for (auto it = std::lower_bound(added_.begin(), added_.end(), from);
       it != added_.end() && *it < to; ++it) {
    if (weekday_of(*it) == weekday) return true;
  }
  return false;
}

bool runs_on(const Service& service, Day day) {
  return ServiceDates(service).runs_on(day);
}

bool first_run(const Service& service, Day from, Day& day) {
  return ServiceDates(service).first_run(from, day);
}

}  // namespace railgrid::gtfs
