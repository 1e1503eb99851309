/*
 * Checks the date texts against fixed examples, then a service's running days in two ways. A table
 * of chosen cases goes through the free functions. The last test builds one index per service and
 * compares it, day after day, with a plain linear reading of the same lists.
 */
#include "gtfs/service_dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gtfs/feed.h"
#include "gtfs_test_util.h"

namespace railgrid::gtfs {
namespace {

TEST(IsoDate, RoundTrip) {
  for (const char* text : {"1970-01-01", "2026-12-22", "2024-02-29"}) {
    EXPECT_EQ(text, iso_date(day_of(text)));
  }
  Day day = 0;
  // The first two have the right shape and fail only in parse_date; the others are stopped before
  // it by their length or separators.
  for (const char* text : {"2026-13-01", "2026-02-30", "20261222", "2026-1-01",
                           "2026/12/22", ""}) {
    EXPECT_FALSE(parse_iso_date(text, day)) << text;
  }
}

TEST(DateWords, Cases) {
  // The first element names std::pair, which gives the braced ones after it their type.
  for (const auto& [iso, words] : {std::pair{"2025-12-05", "5 Dec 2025"},
                                   {"2026-01-31", "31 Jan 2026"},
                                   {"2024-02-29", "29 Feb 2024"},
                                   {"1970-01-01", "1 Jan 1970"}}) {
    EXPECT_EQ(words, date_words(day_of(iso))) << iso;
  }
}

TEST(ServiceDates, Cases) {
  // Weekdays from Monday to Friday, December 2026; 2026-12-22 is a Tuesday.
  Service weekdays;
  weekdays.has_calendar = true;
  // Bits 1 to 5 are set; bit 0, Sunday, and bit 6, Saturday, are clear.
  weekdays.weekdays = 0x3e;
  weekdays.start = day_of("2026-12-01");
  weekdays.end = day_of("2026-12-31");
  Service holidays = weekdays;
  holidays.removed = {day_of("2026-12-24"), day_of("2026-12-25")};
  holidays.added = {day_of("2026-12-27")};
  Service dates_only;
  // Given out of order: the first run from 22 December is the 23rd only if the index sorts them.
  dates_only.added = {day_of("2026-12-30"), day_of("2026-12-23")};
  Service no_days = weekdays;
  // The calendar keeps its start and end but has no running weekday, so first_run skips its scan.
  no_days.weekdays = 0;
  const struct {
    const char* what;
    const Service& service;
    const char* from;
    bool runs;
    const char* first;  // nullptr: none
  } cases[] = {
      {"a weekday", weekdays, "2026-12-22", true, "2026-12-22"},
      {"from a Saturday", weekdays, "2026-12-26", false, "2026-12-28"},
      {"before the start", weekdays, "2026-11-20", false, "2026-12-01"},
      {"after the end", weekdays, "2027-01-01", false, nullptr},
      {"the last day", weekdays, "2026-12-31", true, "2026-12-31"},
      {"a removed day", holidays, "2026-12-24", false, "2026-12-27"},
      {"an added Sunday", holidays, "2026-12-27", true, "2026-12-27"},
      {"dates only", dates_only, "2026-12-22", false, "2026-12-23"},
      {"dates only, on one", dates_only, "2026-12-30", true, "2026-12-30"},
      {"dates only, after", dates_only, "2026-12-31", false, nullptr},
      {"no weekdays", no_days, "2026-12-01", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.runs, runs_on(c.service, day_of(c.from))) << c.what;
    Day first = 0;
    EXPECT_EQ(c.first != nullptr, first_run(c.service, day_of(c.from), first))
        << c.what;
    if (c.first != nullptr) {
      EXPECT_EQ(iso_date(day_of(c.first)), iso_date(first)) << c.what;
    }
  }
}

// The index answers as the dates' own definition does, whatever their
// order and however often a date is given: a date runs when it is not
// removed and is added or a calendar day; the first run is the least date
// on or after `from` that runs.
TEST(ServiceDates, AnswersAsTheDefinition) {
  const Day start = day_of("2026-12-01");
  Service calendar;
  calendar.has_calendar = true;
  calendar.weekdays = 0x41;  // Saturday and Sunday
  calendar.start = start;
  calendar.end = start + 40;
  // Day +3 is also removed, so it must not run. Day +10 is a Friday and runs only because it is
  // added. Day +45, given twice, lies past the calendar's end at +40, so only the added dates can
  // yield it.
  calendar.added = {start + 45, start + 3, start + 45, start + 10};
  calendar.removed = {start + 13, start + 6, start + 7, start + 3, start + 6};
  Service dates_only;
  // Day +20 is removed again, which leaves +2 and +30: from +3 on, the first run is +30.
  dates_only.added = {start + 30, start + 2, start + 20, start + 2};
  dates_only.removed = {start + 20, start + 1};
  for (const Service* service : {&calendar, &dates_only}) {
    auto defined_runs = [&](Day day) {
      auto has = [](const std::vector<Day>& days, Day d) {
        return std::find(days.begin(), days.end(), d) != days.end();
      };
      // The weekday comes from arithmetic, not from weekday_of, so a mistake there would show: day
      // 0 gives (0 + 4) % 7 = 4, a Thursday.
      const bool calendar_day =
          service->has_calendar && day >= service->start &&
          day <= service->end &&
          (service->weekdays >> ((day + 4) % 7) & 1) != 0;  // 1970-01-01: Th
      return !has(service->removed, day) &&
             (has(service->added, day) || calendar_day);
    };
    const ServiceDates dates(*service);
    // Starts before the calendar and goes past its end and the last added date, so from +46 on the
    // expected answer is that no run is left.
    for (Day from = start - 3; from < start + 50; ++from) {
      EXPECT_EQ(defined_runs(from), dates.runs_on(from)) << iso_date(from);
      EXPECT_EQ(defined_runs(from), runs_on(*service, from)) << iso_date(from);
      Day first = 0;
      const bool found = dates.first_run(from, first);
      Day defined = from;
      while (defined < start + 50 && !defined_runs(defined)) ++defined;
      EXPECT_EQ(defined < start + 50, found) << iso_date(from);
      if (found) {
        EXPECT_EQ(iso_date(defined), iso_date(first)) << iso_date(from);
      }
    }
  }
}

}  // namespace
}  // namespace railgrid::gtfs
