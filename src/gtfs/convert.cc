#include "gtfs/convert.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "report.h"
#include "schedule_format.h"
#include "stations.h"
#include "text.h"

namespace railgrid::gtfs {

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// How far up a chain of parent stations a stop is followed.
constexpr int kMaxParents = 8;

int weekday_of(Day day) {
  return static_cast<int>(
      date::weekday(date::sys_days(date::days(day))).c_encoding());
}

// REQUIRES: `days` is sorted.
bool has_day(const std::vector<Day>& days, Day day) {
  return std::binary_search(days.begin(), days.end(), day);
}

std::vector<Day> sorted(std::vector<Day> days) {
  std::sort(days.begin(), days.end());
  return days;
}

std::string one_line(std::string_view text) {
  std::string line(text);
  std::replace_if(
      line.begin(), line.end(),
      [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return line;
}

// The value of a train number of 1 to 4 digits.
int number_value(std::string_view number) {
  int value = 0;
  for (char c : number) value = 10 * value + (c - '0');
  return value;
}

// Numbers in ascending value; of equal value ("48", "048") the shorter.
// REQUIRES: both are 1 to 4 digits.
bool number_before(const std::string& a, const std::string& b) {
  const int x = number_value(a);
  const int y = number_value(b);
  if (x != y) return x < y;
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

Status stop_time_error(size_t line, std::string_view what) {
  return Status::failure("stop_times.txt:" + std::to_string(line) + ": " +
                         std::string(what) + "\n");
}

// A code for a station of `name` not taken yet, then taken: the first
// letter of the name with two later ones, in order; failing those, the
// first code free. REQUIRES: a code is free.
std::string made_code(std::string_view name, std::vector<bool>& taken) {
  std::string letters;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (is_capital(c) && letters.size() < 12) letters += c;
  }
  size_t code = kCapitalCodes;
  for (size_t j = 1; code == kCapitalCodes && j < letters.size(); ++j) {
    for (size_t k = j + 1; code == kCapitalCodes && k < letters.size(); ++k) {
      const std::string candidate = {letters[0], letters[j], letters[k]};
      if (!taken[capital_code_number(candidate)]) {
        code = capital_code_number(candidate);
      }
    }
  }
  for (size_t c = 0; code == kCapitalCodes && c < kCapitalCodes; ++c) {
    if (!taken[c]) code = c;
  }
  taken[code] = true;
  return capital_code(code);
}

}  // namespace

// The feed's zones as the database holds them, each with the last stretch
// of time looked up in it: a train's stops mostly fall in one stretch.
struct Conversion::Zones {
  struct Entry {
    const date::time_zone* zone;
    date::sys_info info;
  };
  std::vector<Entry> entries;

  const date::sys_info& at(uint32_t zone, date::sys_seconds instant) {
    Entry& entry = entries[zone];
    if (instant < entry.info.begin || instant >= entry.info.end) {
      entry.info = entry.zone->get_info(instant);
    }
    return entry.info;
  }
};

bool parse_iso_date(std::string_view text, Day& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  std::string compact;
  compact += text.substr(0, 4);
  compact += text.substr(5, 2);
  compact += text.substr(8, 2);
  return parse_date(compact, day);
}

std::string iso_date(Day day) {
  return date::format("%F", date::sys_days(date::days(day)));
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

std::string zone_text(std::string_view abbreviation) {
  std::string text(abbreviation);
  const size_t n = text.size();
  const bool letters = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 'A' && c <= 'Z'; });
  if (letters && n >= 3 && text[n - 1] == 'T' &&
      (text[n - 2] == 'S' || text[n - 2] == 'D')) {
    text.erase(n - 2, 1);
  }
  if (text.size() > 3) text.resize(3);
  return text;
}

namespace {

// The North American clocks that a schedule's zone texts can name: the
// exact text, its offset from UTC, and, for a zone's standard time, the
// generic text that counts at that offset.
constexpr struct {
  std::string_view text;
  int offset_minutes;
  std::string_view standard_of;
} kExactClocks[] = {
    {"NST", -210, "NT"}, {"NDT", -150, ""},   {"AST", -240, "AT"},
    {"ADT", -180, ""},   {"EST", -300, "ET"}, {"EDT", -240, ""},
    {"CST", -360, "CT"}, {"CDT", -300, ""},   {"MST", -420, "MT"},
    {"MDT", -360, ""},   {"PST", -480, "PT"}, {"PDT", -420, ""},
    {"HST", -600, "HT"},
};

// The offset a generic zone text counts at: its zone's standard time;
// `otherwise` for a text that names none of those zones.
int standard_offset(std::string_view generic, int otherwise) {
  for (const auto& clock : kExactClocks) {
    if (!clock.standard_of.empty() && clock.standard_of == generic) {
      return clock.offset_minutes;
    }
  }
  return otherwise;
}

}  // namespace

std::string_view exact_zone_text(std::string_view abbreviation,
                                 int offset_minutes) {
  for (const auto& clock : kExactClocks) {
    if (clock.text == abbreviation && clock.offset_minutes == offset_minutes) {
      return clock.text;
    }
  }
  return {};
}

std::string twelve_hour(int hour, int minute) {
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  std::string text = std::to_string(shown);
  text += static_cast<char>('0' + minute / 10);
  text += static_cast<char>('0' + minute % 10);
  text += hour < 12 ? 'A' : 'P';
  return text;
}

Conversion::Conversion(const Feed& feed)
    : feed_(feed), zones_(std::make_unique<Zones>()) {
  services_.reserve(feed.services.size());
  for (const Service& service : feed.services) services_.emplace_back(service);
}

Status Conversion::open(const Feed& feed,
                        std::unique_ptr<Conversion>* conversion) {
  std::unique_ptr<Conversion> opened(new Conversion(feed));
  // The reader has checked every name against the database; the database
  // may still fail to give one.
  try {
    for (const std::string& name : feed.zones) {
      const date::time_zone* zone = date::locate_zone(name);
      opened->zones_->entries.push_back(
          {zone, zone->get_info(date::sys_seconds{})});
    }
  } catch (const std::runtime_error& error) {
    return Status::failure(feed.name + ": " + error.what() + "\n");
  }
  RAILGRID_RETURN_IF_ERROR(opened->assign_codes());
  *conversion = std::move(opened);
  return {};
}

Conversion::~Conversion() = default;

uint32_t Conversion::station_of(uint32_t stop) const {
  for (int i = 0; i < kMaxParents && feed_.stops[stop].parent != kNone; ++i) {
    stop = feed_.stops[stop].parent;
  }
  return stop;
}

uint32_t Conversion::zone_of(uint32_t stop, uint32_t agency_zone) const {
  // The station a stop stands for, up its chain of parents.
  const Stop& station = feed_.stops[station_of(stop)];
  if (station.zone != kNone) return station.zone;
  const Stop& own = feed_.stops[stop];
  return own.zone != kNone ? own.zone : agency_zone;
}

Status Conversion::assign_codes() {
  // The stations trains call at, in stops.txt order.
  std::vector<bool> used(feed_.stops.size(), false);
  for (const StopTime& stop_time : feed_.stop_times) {
    used[station_of(stop_time.stop)] = true;
  }
  station_index_.assign(feed_.stops.size(), kNone);
  std::vector<uint32_t> order;
  for (uint32_t stop = 0; stop < feed_.stops.size(); ++stop) {
    if (used[stop]) order.push_back(stop);
  }
  if (order.size() > kCapitalCodes) {
    return Status::failure(feed_.name + ": trains call at more than " +
                           std::to_string(kCapitalCodes) + " stations\n");
  }
  std::vector<bool> taken(kCapitalCodes, false);
  stations_.resize(order.size());
  // First the stations whose stop_code or stop_id is a code not yet taken.
  for (size_t i = 0; i < order.size(); ++i) {
    const Stop& stop = feed_.stops[order[i]];
    station_index_[order[i]] = static_cast<uint32_t>(i);
    stations_[i].name = one_line(stop.name);
    for (const std::string* candidate : {&stop.code, &stop.id}) {
      if (is_capital_code(*candidate) &&
          !taken[capital_code_number(*candidate)]) {
        taken[capital_code_number(*candidate)] = true;
        stations_[i].code = *candidate;
        break;
      }
    }
  }
  // Then a code from the name's letters.
  for (Station& station : stations_) {
    if (station.code.empty()) station.code = made_code(station.name, taken);
  }
  return {};
}

std::vector<Train> Conversion::trains(Day from) const {
  // The first run of each service, found once for all of its trips.
  enum class Run : uint8_t { kUnknown, kNone, kFound };
  std::vector<Run> runs(services_.size(), Run::kUnknown);
  std::vector<Day> first_days(services_.size(), 0);
  std::vector<Train> found;
  for (uint32_t t = 0; t < feed_.trips.size(); ++t) {
    const Trip& trip = feed_.trips[t];
    if (trip.number.empty()) continue;
    size_t timed_stops = 0;
    for (uint32_t i = 0; i < trip.stop_time_count && timed_stops < 2; ++i) {
      if (timed(feed_.stop_times[trip.first_stop_time + i])) ++timed_stops;
    }
    if (timed_stops < 2) continue;
    Run& run = runs[trip.service];
    if (run == Run::kUnknown) {
      run = services_[trip.service].first_run(from, first_days[trip.service])
                ? Run::kFound
                : Run::kNone;
    }
    if (run == Run::kNone) continue;
    found.push_back({trip.number, t, first_days[trip.service]});
  }
  // Per number, the trip that runs first; of equal dates the first in
  // trips.txt, which stable sorting keeps first.
  std::stable_sort(found.begin(), found.end(),
                   [](const Train& a, const Train& b) {
                     if (a.number != b.number) {
                       return number_before(a.number, b.number);
                     }
                     return a.service_date < b.service_date;
                   });
  std::vector<Train> chosen;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!chosen.empty() && chosen.back().number == found[i].number) {
      if (found[i].service_date == chosen.back().service_date &&
          chosen.back().twin == kNone) {
        chosen.back().twin = found[i].trip;
      }
      continue;
    }
    chosen.push_back(found[i]);
  }
  return chosen;
}

std::vector<uint32_t> Conversion::station_sequence(const Train& train) const {
  const Trip& trip = feed_.trips[train.trip];
  std::vector<uint32_t> sequence;
  for (uint32_t i = 0; i < trip.stop_time_count; ++i) {
    const StopTime& stop_time = feed_.stop_times[trip.first_stop_time + i];
    if (timed(stop_time)) {
      sequence.push_back(station_index_[station_of(stop_time.stop)]);
    }
  }
  return sequence;
}

uint32_t Conversion::route_of(const Train& train) const {
  return feed_.trips[train.trip].route;
}

std::string Conversion::name_of(const Train& train) const {
  const Route& route = feed_.routes[route_of(train)];
  return one_line(route.long_name.empty() ? route.short_name : route.long_name);
}

uint32_t Conversion::agency_of(const Train& train) const {
  return feed_.routes[route_of(train)].agency;
}

uint32_t Conversion::agency_zone(const Train& train) const {
  return feed_.agencies[feed_.routes[feed_.trips[train.trip].route].agency]
      .zone;
}

int64_t Conversion::time_base(const Train& train) const {
  // On a day the clocks change, noon minus 12 hours is not midnight.
  const date::time_zone* agency = zones_->entries[agency_zone(train)].zone;
  const date::sys_seconds base =
      agency->to_sys(
          date::local_days(date::days(train.service_date)) + hours(12),
          date::choose::earliest) -
      hours(12);
  return base.time_since_epoch().count();
}

namespace {

// The weekdays, SuMoTuWeThFrSa, on which the service of `dates` runs the
// train, moved from the service date's weekdays to those of the first
// departure's local date `first_day`.
std::string weekdays_text(const ServiceDates& dates, Day service_date,
                          Day first_day) {
  const Service& service = dates.service();
  const auto shift = static_cast<int>(((first_day - service_date) % 7 + 7) % 7);
  std::string days;
  for (int d = 0; d < 7; ++d) {
    // Weekday d of the first departure is weekday d - shift of the service.
    const int service_day = (d - shift + 7) % 7;
    bool runs = false;
    if (service.has_calendar) {
      runs = (service.weekdays >> service_day & 1) != 0;
    } else {
      runs = dates.adds_weekday(service_date, service_date + 7, service_day);
    }
    if (runs) days += format::kDayNames[d];
  }
  return days;
}

}  // namespace

Status Conversion::schedule(const Train& train, Schedule* schedule) const {
  return convert(train, false, schedule);
}

std::string Conversion::service_days(const Train& train) const {
  Schedule schedule;
  // Only the first departure is converted, on day 1: nothing can fail.
  (void)convert(train, true, &schedule);
  return schedule.days;
}

Conversion::Local Conversion::local(int32_t time, uint32_t zone,
                                    int64_t base) const {
  const date::sys_seconds instant =
      date::sys_seconds{seconds(base)} + seconds(time);
  const date::sys_info& info = zones_->at(zone, instant);
  const auto local_time = instant + info.offset;
  const auto local_day = date::floor<date::days>(local_time);
  const date::hh_mm_ss<minutes> clock(
      date::floor<minutes>(local_time - local_day));
  const auto offset_minutes =
      static_cast<int>(date::floor<minutes>(info.offset).count());
  std::string text = zone_text(info.abbrev);
  const int standard = standard_offset(text, offset_minutes);
  // The instant the shown time gives, to the minute: at the clock's own
  // offset, and at the generic text's standard offset.
  const int64_t shown =
      date::floor<minutes>(local_time).time_since_epoch().count();
  return {twelve_hour(static_cast<int>(clock.hours().count()),
                      static_cast<int>(clock.minutes().count())),
          local_day.time_since_epoch().count(),
          std::move(text),
          exact_zone_text(info.abbrev, offset_minutes),
          offset_minutes,
          shown - offset_minutes,
          shown - standard};
}

namespace {

// The day number of `day` in a run that departs first on `first_day`, as a
// schedule's day column gives it; fails outside the days 1 to 9.
Status day_digit(Day day, Day first_day, const Train& train,
                 const StopTime& stop_time, char* digit) {
  const Day number = day - first_day + 1;
  if (number < 1 || number > 9) {
    return stop_time_error(stop_time.line,
                           "train " + train.number + " calls here on day " +
                               std::to_string(number) +
                               " of its run; a schedule shows days 1 to 9");
  }
  *digit = static_cast<char>('0' + number);
  return {};
}

}  // namespace

Status Conversion::convert(const Train& train, bool days_only,
                           Schedule* schedule) const {
  const Trip& trip = feed_.trips[train.trip];
  const uint32_t agency = agency_zone(train);
  const int64_t base = time_base(train);
  *schedule = Schedule();
  schedule->number = train.number;
  schedule->name = name_of(train);
  std::vector<const StopTime*> timed_stops;
  for (uint32_t i = 0; i < trip.stop_time_count; ++i) {
    const StopTime& stop_time = feed_.stop_times[trip.first_stop_time + i];
    if (timed(stop_time)) {
      timed_stops.push_back(&stop_time);
    } else {
      ++schedule->untimed;
    }
  }
  // What decides between the generic and the exact zone texts, gathered
  // time by time: per stop, the exact text of its shown time (empty when
  // none); whether a time of one generic text keeps a clock other than an
  // earlier time of that text; whether, read at the generic texts'
  // standard offsets, a time steps back from the one before where the
  // clocks themselves do not; whether a stop with an exact text changes
  // clocks between its arrival and departure.
  std::vector<std::string_view> exact;
  exact.reserve(timed_stops.size());
  std::vector<std::pair<std::string, int>> clocks;  // generic text, offset
  bool clocks_differ = false;
  bool generic_steps_back = false;
  bool stop_changes_clock = false;
  bool any_time = false;
  int64_t previous_utc = 0;
  int64_t previous_generic = 0;
  auto note_clock = [&](const Local& at) {
    if (any_time && at.generic_minute < previous_generic &&
        at.utc_minute >= previous_utc) {
      generic_steps_back = true;
    }
    any_time = true;
    previous_utc = at.utc_minute;
    previous_generic = at.generic_minute;
    for (const auto& [text, offset] : clocks) {
      if (text == at.zone) {
        if (offset != at.offset_minutes) clocks_differ = true;
        return;
      }
    }
    clocks.emplace_back(at.zone, at.offset_minutes);
  };
  Day first_day = 0;
  for (size_t i = 0; i < timed_stops.size(); ++i) {
    const StopTime& stop_time = *timed_stops[i];
    const uint32_t zone = zone_of(stop_time.stop, agency);
    TrainStop stop;
    stop.station = station_index_[station_of(stop_time.stop)];
    stop.arrive_day = stop.depart_day = '*';
    stop.arrive_time = stop.depart_time = "*";
    // A stop with one time has it as both.
    const int32_t arrival =
        stop_time.arrival != kNoTime ? stop_time.arrival : stop_time.departure;
    const int32_t departure = stop_time.departure != kNoTime
                                  ? stop_time.departure
                                  : stop_time.arrival;
    std::string_view stop_exact;
    int arrival_offset = 0;
    if (i > 0) {  // the first stop has no arrival
      Local at = local(arrival, zone, base);
      RAILGRID_RETURN_IF_ERROR(
          day_digit(at.day, first_day, train, stop_time, &stop.arrive_day));
      note_clock(at);
      arrival_offset = at.offset_minutes;
      stop.arrive_time = std::move(at.time);
      stop.zone = std::move(at.zone);
      stop_exact = at.exact;
    }
    if (i + 1 < timed_stops.size() || i == 0) {  // the last has no departure
      Local at = local(departure, zone, base);
      if (i == 0) first_day = at.day;
      RAILGRID_RETURN_IF_ERROR(
          day_digit(at.day, first_day, train, stop_time, &stop.depart_day));
      note_clock(at);
      if (i > 0 && at.offset_minutes != arrival_offset && !at.exact.empty()) {
        stop_changes_clock = true;
      }
      stop.depart_time = std::move(at.time);
      stop.zone = std::move(at.zone);
      stop_exact = at.exact;
    }
    if (i == 0) {
      schedule->days =
          weekdays_text(services_[trip.service], train.service_date, first_day);
      if (days_only) break;
    }
    exact.push_back(stop_exact);
    schedule->stops.push_back(std::move(stop));
  }
  if (clocks_differ && generic_steps_back && !stop_changes_clock) {
    for (size_t i = 0; i < exact.size(); ++i) {
      if (!exact[i].empty()) schedule->stops[i].zone = exact[i];
    }
  }
  return {};
}

bool Conversion::covered_dates(Day& first, Day& last) const {
  bool any = false;
  auto cover = [&](Day from, Day to) {
    if (from > to) return;
    if (!any || from < first) first = from;
    if (!any || to > last) last = to;
    any = true;
  };
  for (const Service& service : feed_.services) {
    if (service.has_calendar && service.weekdays != 0) {
      cover(service.start, service.end);
    }
    for (Day day : service.added) cover(day, day);
  }
  return any;
}

bool route_name_ends(std::string_view name, std::string_view* first,
                     std::string_view* last) {
  static constexpr std::string_view kSeparators[] = {
      " - ", " \u2013 ", " \u2014 ", "\u2013", "\u2014", "-", " to ", "<>"};
  auto trimmed = [](std::string_view text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string_view::npos) return std::string_view();
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
  };
  for (std::string_view separator : kSeparators) {
    const size_t at = name.find(separator);
    if (at == std::string_view::npos ||
        name.find(separator, at + 1) != std::string_view::npos) {
      continue;
    }
    const std::string_view before = trimmed(name.substr(0, at));
    const std::string_view after = trimmed(name.substr(at + separator.size()));
    if (before.empty() || after.empty()) return false;
    *first = before;
    *last = after;
    return true;
  }
  return false;
}

namespace {

// The weekdays of service days as SuMoTuWeThFrSa writes them: bit d for
// weekday d, 0 for Sunday.
uint8_t weekday_mask(std::string_view days) {
  uint8_t mask = 0;
  for (size_t i = 0; i + format::kDayNameWidth <= days.size();
       i += format::kDayNameWidth) {
    const int day = format::day_index(days.substr(i, format::kDayNameWidth));
    if (day >= 0) mask = static_cast<uint8_t>(mask | 1u << day);
  }
  return mask;
}

// Trains waiting for a partner, in ascending number, apart by their
// weekdays, each list with how many of its front ones are paired already.
class Waiting {
 public:
  void add(uint8_t days, size_t train) {
    for (auto& [mask, list] : lists_) {
      if (mask == days) {
        list.trains.push_back(train);
        return;
      }
    }
    lists_.push_back({days, {{train}, 0}});
  }

  // Makes `*best` (kNoTrain for none) the better of itself and the first
  // unpaired train here that runs on one of the weekdays `days`: the one
  // with more of them, then the lower number; `*common` is the best one's
  // count of them.
  void choose(uint8_t days, const std::vector<bool>& paired, size_t* best,
              int* common) {
    for (auto& [mask, list] : lists_) {
      const int shared = std::popcount(static_cast<unsigned>(mask & days));
      if (shared == 0 || shared < *common) continue;
      while (list.next < list.trains.size() && paired[list.trains[list.next]]) {
        ++list.next;
      }
      if (list.next == list.trains.size()) continue;
      const size_t train = list.trains[list.next];
      if (*best == kNoTrain || shared > *common ||
          (shared == *common && train < *best)) {
        *best = train;
        *common = shared;
      }
    }
  }

 private:
  struct List {
    std::vector<size_t> trains;
    size_t next = 0;
  };
  std::vector<std::pair<uint8_t, List>> lists_;
};

// The trains of one agency and one station sequence: by route, by the
// name keys of their route (see RouteKeys), and all of them.
struct SequenceTrains {
  std::map<uint32_t, Waiting> by_route;
  std::map<uint32_t, Waiting> by_name;
  Waiting all;
};

// What a route's name gives for pairing, as numbers that stand for texts:
// the name itself (kNone when empty), and its ends in order and reversed
// (kNone when it has none).
struct RouteKeys {
  uint32_t name = kNone;
  uint32_t ends = kNone;
  uint32_t reversed = kNone;
};

// The text that stands for a name's two ends, in this order; unlike the
// name's own text (see pair_trains), it begins with 'e'.
std::string ends_text(std::string_view first, std::string_view last) {
  std::string text = "e" + std::to_string(first.size()) + ":";
  text += first;
  text += last;
  return text;
}

}  // namespace

std::vector<TrainPair> pair_trains(const Conversion& conversion,
                                   const std::vector<Train>& trains) {
  // Each route's keys, from its first train's name; a name's own text
  // begins with 'n'.
  std::map<std::string, uint32_t> texts;
  auto number_of = [&texts](std::string text) {
    return texts.emplace(std::move(text), static_cast<uint32_t>(texts.size()))
        .first->second;
  };
  std::map<uint32_t, RouteKeys> routes;
  std::vector<uint32_t> route(trains.size());
  std::vector<uint8_t> days(trains.size());
  std::vector<std::vector<uint32_t>> sequences;
  sequences.reserve(trains.size());
  // The trains of each agency and station sequence.
  std::map<std::pair<uint32_t, std::vector<uint32_t>>, SequenceTrains> waiting;
  for (size_t i = 0; i < trains.size(); ++i) {
    route[i] = conversion.route_of(trains[i]);
    days[i] = weekday_mask(conversion.service_days(trains[i]));
    sequences.push_back(conversion.station_sequence(trains[i]));
    auto [entry, added] = routes.try_emplace(route[i]);
    RouteKeys& keys = entry->second;
    if (added) {
      const std::string name = conversion.name_of(trains[i]);
      if (!name.empty()) keys.name = number_of("n" + name);
      std::string_view first;
      std::string_view last;
      if (route_name_ends(name, &first, &last)) {
        keys.ends = number_of(ends_text(first, last));
        keys.reversed = number_of(ends_text(last, first));
      }
    }
    SequenceTrains& same =
        waiting[{conversion.agency_of(trains[i]), sequences.back()}];
    same.by_route[route[i]].add(days[i], i);
    for (uint32_t key : {keys.name, keys.ends}) {
      if (key != kNone) same.by_name[key].add(days[i], i);
    }
    same.all.add(days[i], i);
  }
  std::vector<bool> paired(trains.size(), false);
  std::vector<TrainPair> pairs;
  for (size_t i = 0; i < trains.size(); ++i) {
    if (paired[i]) continue;
    paired[i] = true;
    TrainPair pair{i, kNoTrain};
    const std::vector<uint32_t> reversed(sequences[i].rbegin(),
                                         sequences[i].rend());
    const auto it = waiting.find({conversion.agency_of(trains[i]), reversed});
    if (it != waiting.end()) {
      SequenceTrains& candidates = it->second;
      size_t best = kNoTrain;
      int common = 0;
      auto choose_in = [&](std::map<uint32_t, Waiting>& lists, uint32_t key) {
        const auto found = lists.find(key);
        if (found != lists.end()) {
          found->second.choose(days[i], paired, &best, &common);
        }
      };
      choose_in(candidates.by_route, route[i]);
      if (best == kNoTrain) {
        const RouteKeys& keys = routes[route[i]];
        for (uint32_t key : {keys.name, keys.reversed}) {
          if (key != kNone) choose_in(candidates.by_name, key);
        }
      }
      if (best == kNoTrain) {
        candidates.all.choose(days[i], paired, &best, &common);
      }
      if (best != kNoTrain) {
        pair.right = best;
        paired[best] = true;
      }
    }
    pairs.push_back(pair);
  }
  return pairs;
}

std::string schedule_text(const Schedule& schedule,
                          const std::vector<Station>& stations,
                          Day service_date) {
  std::string text;
  format::append_heading_line(text, "PASSENGER TRAIN NO.", schedule.number,
                              "Service of " + iso_date(service_date));
  text += '\n';
  format::append_name_line(text, schedule.name, "");
  text += '\n';
  for (size_t i = 0; i < schedule.stops.size(); ++i) {
    const TrainStop& stop = schedule.stops[i];
    format::append_stop_line(
        text,
        {stations[stop.station].code, std::string_view(&stop.arrive_day, 1),
         stop.arrive_time, std::string_view(&stop.depart_day, 1),
         stop.depart_time, stop.zone, i == 0, schedule.days});
    text += '\n';
  }
  return text;
}

}  // namespace railgrid::gtfs
