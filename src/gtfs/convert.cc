#include "gtfs/convert.h"

#include <date/date.h>
#include <date/tz.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <new>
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

std::string one_line(std::string_view text) {
  std::string line(text);
  std::replace_if(
      line.begin(), line.end(),
      [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return line;
}

Status stop_time_error(size_t line, std::string_view what) {
  return Status::failure("stop_times.txt:" + std::to_string(line) + ": " +
                         std::string(what) + "\n");
}

// `name` with the accents taken off its letters: decomposed, the marks
// dropped (Ž gives Z, ř gives r). A name that is not valid UTF-8 is
// returned as it is.
std::string without_accents(std::string_view name) {
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t size = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
      static_cast<utf8proc_ssize_t>(name.size()), &folded,
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK));
  if (size < 0) {
    if (size == UTF8PROC_ERROR_NOMEM) throw std::bad_alloc();
    return std::string(name);
  }
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(
      folded, &std::free);
  return std::string(reinterpret_cast<const char*>(folded),
                     static_cast<size_t>(size));
}

// A code for a station of `name` not taken yet, then taken: the first
// letter of the name (its accents taken off) with two later ones, in
// order; failing those, the first code free. REQUIRES: a code is free.
std::string made_code(std::string_view name, std::vector<bool>& taken) {
  std::string letters;
  for (char c : without_accents(name)) {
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

std::string zone_text(std::string_view abbreviation) {
  std::string text(abbreviation);
  // Zone texts are written in capitals, as the check asks: the database's
  // few in small letters too (ChST gives CHT).
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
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

// The end of the run of digits that starts at `i` in `text`.
size_t digits_end(std::string_view text, size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

}  // namespace

bool number_before(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (!is_digit(a[i]) || !is_digit(b[j])) {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
      continue;
    }
    const size_t a_end = digits_end(a, i);
    const size_t b_end = digits_end(b, j);
    size_t a_value = i;  // the run's value, without its leading zeros
    while (a_value + 1 < a_end && a[a_value] == '0') ++a_value;
    size_t b_value = j;
    while (b_value + 1 < b_end && b[b_value] == '0') ++b_value;
    const std::string_view x = a.substr(a_value, a_end - a_value);
    const std::string_view y = b.substr(b_value, b_end - b_value);
    if (x.size() != y.size()) return x.size() < y.size();
    if (x != y) return x < y;
    if (a_end - i != b_end - j) return a_end - i < b_end - j;
    i = a_end;
    j = b_end;
  }
  return a.size() - i < b.size() - j;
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
  return trains_of_runs([from](const ServiceDates& dates, Day& day) {
    return dates.first_run(from, day);
  });
}

std::vector<Train> Conversion::trains_on(Day day) const {
  return trains_of_runs([day](const ServiceDates& dates, Day& runs) {
    runs = day;
    return dates.runs_on(day);
  });
}

template <typename RunOf>
std::vector<Train> Conversion::trains_of_runs(const RunOf& run_of) const {
  // The run of each service, found once for all of its trips.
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
      run = run_of(services_[trip.service], first_days[trip.service])
                ? Run::kFound
                : Run::kNone;
    }
    if (run == Run::kNone) continue;
    found.push_back({trip.number, t, first_days[trip.service], kNone, {}});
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
  std::vector<uint32_t> trips;
  for (size_t i = 0; i < found.size();) {
    // The trips of the number on its first date, then those of later dates.
    trips.clear();
    size_t end = i;
    for (; end < found.size() && found[end].number == found[i].number; ++end) {
      if (found[end].service_date == found[i].service_date) {
        trips.push_back(found[end].trip);
      }
    }
    chosen.push_back(trips.size() == 1 ? std::move(found[i])
                                       : joined(found[i].number,
                                                found[i].service_date, trips));
    i = end;
  }
  return chosen;
}

namespace {

// Where and when a trip begins and ends (its first and last timed stops),
// the stations it calls at, and its block_id.
struct TripEnds {
  std::vector<uint32_t> stations;
  int64_t departs;
  int64_t arrives;
  std::string_view block;
};

// Whether trip `b` goes on from trip `a`, calling nowhere `a` or the chain
// before it (`stations`) called: a train that comes back is two trains.
bool goes_on(const std::vector<TripEnds>& ends, size_t a, size_t b,
             const std::vector<uint32_t>& stations) {
  if (a == b || ends[a].stations.back() != ends[b].stations.front() ||
      ends[b].departs < ends[a].arrives ||
      (!ends[a].block.empty() && !ends[b].block.empty() &&
       ends[a].block != ends[b].block)) {
    return false;
  }
  return std::none_of(ends[b].stations.begin() + 1, ends[b].stations.end(),
                      [&](uint32_t station) {
                        return std::find(stations.begin(), stations.end(),
                                         station) != stations.end();
                      });
}

// The trip a chain starts with: the first that no other goes on from.
size_t chain_start(const std::vector<TripEnds>& ends) {
  for (size_t b = 0; b < ends.size(); ++b) {
    bool after_another = false;
    for (size_t a = 0; a < ends.size() && !after_another; ++a) {
      after_another = goes_on(ends, a, b, ends[a].stations);
    }
    if (!after_another) return b;
  }
  return 0;
}

}  // namespace

Train Conversion::joined(const std::string& number, Day service_date,
                         const std::vector<uint32_t>& trips) const {
  std::vector<TripEnds> ends;
  ends.reserve(trips.size());
  for (uint32_t t : trips) {
    const Train alone{number, t, service_date, kNone, {}};
    size_t untimed = 0;
    const std::vector<Call> stops = calls(alone, &untimed);
    ends.push_back({station_sequence(alone), stops.front().departure,
                    stops.back().arrival, feed_.trips[t].block_id});
  }
  const size_t start = chain_start(ends);
  std::vector<bool> used(trips.size(), false);
  used[start] = true;
  std::vector<uint32_t> stations = ends[start].stations;
  Train train{number, trips[start], service_date, kNone, {}};
  for (size_t at = start;;) {
    // The next trip: of those that go on from this one, the first to
    // depart.
    size_t next = trips.size();
    for (size_t b = 0; b < trips.size(); ++b) {
      if (!used[b] && goes_on(ends, at, b, stations) &&
          (next == trips.size() || ends[b].departs < ends[next].departs)) {
        next = b;
      }
    }
    if (next == trips.size()) break;
    used[next] = true;
    stations.insert(stations.end(), ends[next].stations.begin() + 1,
                    ends[next].stations.end());
    train.through.push_back(trips[next]);
    at = next;
  }
  for (size_t b = 0; b < trips.size() && train.twin == kNone; ++b) {
    if (!used[b]) train.twin = trips[b];
  }
  return train;
}

template <typename Visit>
void Conversion::each_timed_stop(const Train& train, size_t* untimed,
                                 const Visit& visit) const {
  auto walk = [&](uint32_t t, bool joining) {
    const Trip& trip = feed_.trips[t];
    const StopTime* stop_times = feed_.stop_times.data() + trip.first_stop_time;
    uint32_t last_timed = trip.stop_time_count;
    while (last_timed > 0 && !timed(stop_times[last_timed - 1])) --last_timed;
    bool first = true;
    for (uint32_t i = 0; i < trip.stop_time_count; ++i) {
      const StopTime& stop_time = stop_times[i];
      if (!timed(stop_time)) {
        if (untimed != nullptr) ++*untimed;
        continue;
      }
      if (!first && i + 1 < last_timed && stop_time.pickup == 1 &&
          stop_time.drop_off == 1) {
        continue;
      }
      first = false;
      if (!visit(t, stop_time, joining)) return false;
      joining = false;
    }
    return true;
  };
  if (!walk(train.trip, false)) return;
  for (uint32_t t : train.through) {
    if (!walk(t, true)) return;
  }
}

std::vector<Conversion::Call> Conversion::calls(const Train& train,
                                                size_t* untimed,
                                                bool first_only) const {
  std::vector<Call> calls;
  uint32_t trip = kNone;
  int64_t base = 0;
  uint32_t agency = 0;
  each_timed_stop(
      train, untimed, [&](uint32_t t, const StopTime& stop_time, bool meets) {
        if (t != trip) {
          trip = t;
          base = time_base(t, train.service_date);
          agency = agency_zone(t);
        }
        const int32_t arrival = stop_time.arrival != kNoTime
                                    ? stop_time.arrival
                                    : stop_time.departure;
        const int32_t departure = stop_time.departure != kNoTime
                                      ? stop_time.departure
                                      : stop_time.arrival;
        if (meets) {
          // Where the trips meet: the arrival of the one, the departure of the
          // next.
          calls.back().departure = base + departure;
          calls.back().departure_line = stop_time.line;
          calls.back().pickup = stop_time.pickup;
        } else {
          calls.push_back({stop_time.stop, zone_of(stop_time.stop, agency),
                           base + arrival, base + departure, stop_time.line,
                           stop_time.line, stop_time.drop_off,
                           stop_time.pickup});
        }
        return !first_only;
      });
  return calls;
}

std::vector<uint32_t> Conversion::station_sequence(const Train& train) const {
  std::vector<uint32_t> sequence;
  each_timed_stop(
      train, nullptr, [&](uint32_t, const StopTime& stop_time, bool meets) {
        // Where the trips meet, the station is shown once.
        if (!meets) {
          sequence.push_back(station_index_[station_of(stop_time.stop)]);
        }
        return true;
      });
  return sequence;
}

uint32_t Conversion::route_of(const Train& train) const {
  return feed_.trips[train.trip].route;
}

std::string Conversion::name_of(const Train& train) const {
  return route_name(route_of(train));
}

uint32_t Conversion::agency_of(const Train& train) const {
  return feed_.routes[route_of(train)].agency;
}

uint32_t Conversion::agency_zone(uint32_t trip) const {
  return feed_.agencies[feed_.routes[feed_.trips[trip].route].agency].zone;
}

int64_t Conversion::time_base(uint32_t trip, Day service_date) const {
  // On a day the clocks change, noon minus 12 hours is not midnight.
  const date::time_zone* agency = zones_->entries[agency_zone(trip)].zone;
  const date::sys_seconds base =
      agency->to_sys(date::local_days(date::days(service_date)) + hours(12),
                     date::choose::earliest) -
      hours(12);
  return base.time_since_epoch().count();
}

namespace {

// The weekdays, SuMoTuWeThFrSa, on which the service of `dates` runs the
// train, moved from the service date's weekdays to those of the first
// departure's local date `first_day`: those of its calendar.txt row, or,
// for a service without one or whose row runs on no weekday, those of the
// dates calendar_dates.txt adds in the week from the service date. Never
// empty: the service date's own weekday where none is found.
std::string weekdays_text(const ServiceDates& dates, Day service_date,
                          Day first_day) {
  const Service& service = dates.service();
  const bool by_calendar = service.has_calendar && service.weekdays != 0;
  const auto shift = static_cast<int>(((first_day - service_date) % 7 + 7) % 7);
  std::string days;
  for (int d = 0; d < 7; ++d) {
    // Weekday d of the first departure is weekday d - shift of the service.
    const int service_day = (d - shift + 7) % 7;
    const bool runs =
        by_calendar
            ? (service.weekdays >> service_day & 1) != 0
            : dates.adds_weekday(service_date, service_date + 7, service_day);
    if (runs) days += format::kDayNames[d];
  }
  if (days.empty()) days = format::kDayNames[weekday_of(first_day)];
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

Conversion::Local Conversion::local(int64_t instant_seconds,
                                    uint32_t zone) const {
  const date::sys_seconds instant{seconds(instant_seconds)};
  const date::sys_info& info = zones_->at(zone, instant);
  const auto local_time = instant + info.offset;
  const auto local_day = date::floor<date::days>(local_time);
  const date::hh_mm_ss<minutes> clock(
      date::floor<minutes>(local_time - local_day));
  const auto offset_minutes =
      static_cast<int>(date::floor<minutes>(info.offset).count());
  std::string text = zone_text(info.abbrev);
  const int standard = format::standard_offset(text, offset_minutes);
  // The instant the shown time gives, to the minute: at the clock's own
  // offset, and at the generic text's standard offset.
  const int64_t shown =
      date::floor<minutes>(local_time).time_since_epoch().count();
  return {format::twelve_hour(static_cast<int>(clock.hours().count()),
                              static_cast<int>(clock.minutes().count())),
          local_day.time_since_epoch().count(),
          std::move(text),
          format::exact_zone_text(info.abbrev, offset_minutes),
          offset_minutes,
          shown - offset_minutes,
          shown - standard};
}

namespace {

// The day number of `day` in a run that departs first on `first_day`, as a
// schedule's day column gives it; fails outside the days 1 to 9.
Status day_digit(Day day, Day first_day, const Train& train, uint32_t line,
                 char* digit) {
  const Day number = day - first_day + 1;
  if (number < 1 || number > 9) {
    return stop_time_error(line,
                           "train " + train.number + " calls here on day " +
                               std::to_string(number) +
                               " of its run; a schedule shows days 1 to 9");
  }
  *digit = static_cast<char>('0' + number);
  return {};
}

}  // namespace

// What decides between a train's generic and exact zone texts (see
// Conversion::schedule), gathered time by time: whether a time of one
// generic text keeps a clock other than an earlier time of that text;
// whether, read at the generic texts' standard offsets, a time steps back
// from the one before where the clocks themselves do not; whether a stop
// with an exact text changes clocks between its arrival and departure.
class Conversion::Clocks {
 public:
  // Notes the time `at`, the train's next.
  void note(const Local& at) {
    if (any_time_ && at.generic_minute < previous_generic_ &&
        at.utc_minute >= previous_utc_) {
      generic_steps_back_ = true;
    }
    any_time_ = true;
    previous_utc_ = at.utc_minute;
    previous_generic_ = at.generic_minute;
    for (const auto& [text, offset] : clocks_) {
      if (text == at.zone) {
        if (offset != at.offset_minutes) clocks_differ_ = true;
        return;
      }
    }
    clocks_.emplace_back(at.zone, at.offset_minutes);
  }
  // Notes a stop whose departure has an exact text and another clock than
  // its arrival.
  void note_stop_changes_clock() { stop_changes_clock_ = true; }

  // True when the stops get their exact texts.
  bool exact() const {
    return clocks_differ_ && generic_steps_back_ && !stop_changes_clock_;
  }

 private:
  std::vector<std::pair<std::string, int>> clocks_;  // generic text, offset
  bool clocks_differ_ = false;
  bool generic_steps_back_ = false;
  bool stop_changes_clock_ = false;
  bool any_time_ = false;
  int64_t previous_utc_ = 0;
  int64_t previous_generic_ = 0;
};

namespace {

// The kind of a stop whose riders get on as `pickup` and off as `drop_off`
// say (pickup_type and drop_off_type): at the first stop only the pickup
// tells, at the last only the drop-off (a train that arrives nowhere sets
// no one down). A stop where neither is possible is passed over before
// (see each_timed_stop).
format::StopKind stop_kind(uint8_t pickup, uint8_t drop_off, bool first,
                           bool last) {
  if (first) drop_off = 0;
  if (last) pickup = 0;
  if (first && pickup == 1) pickup = 0;
  if (last && drop_off == 1) drop_off = 0;
  if (pickup == 1) return format::StopKind::kSetsDownOnly;
  if (drop_off == 1) return format::StopKind::kPicksUpOnly;
  if (pickup >= 2 || drop_off >= 2) return format::StopKind::kOnRequest;
  return format::StopKind::kOrdinary;
}

}  // namespace

Status Conversion::convert_stop(const Train& train, const Call& call,
                                bool first, bool last, Day* first_day,
                                Clocks& clocks, TrainStop* stop,
                                std::string_view* exact) const {
  stop->station = station_index_[station_of(call.stop)];
  stop->arrive_day = stop->depart_day = '*';
  stop->arrive_time = stop->depart_time = "*";
  stop->kind = stop_kind(call.pickup, call.drop_off, first, last);
  int arrival_offset = 0;
  if (!first) {
    Local at = local(call.arrival, call.zone);
    RAILGRID_RETURN_IF_ERROR(day_digit(at.day, *first_day, train,
                                       call.arrival_line, &stop->arrive_day));
    clocks.note(at);
    arrival_offset = at.offset_minutes;
    stop->arrive_time = std::move(at.time);
    stop->zone = std::move(at.zone);
    *exact = at.exact;
  }
  if (!last || first) {
    Local at = local(call.departure, call.zone);
    if (first) *first_day = at.day;
    RAILGRID_RETURN_IF_ERROR(day_digit(at.day, *first_day, train,
                                       call.departure_line, &stop->depart_day));
    clocks.note(at);
    if (!first && at.offset_minutes != arrival_offset && !at.exact.empty()) {
      clocks.note_stop_changes_clock();
    }
    stop->depart_time = std::move(at.time);
    stop->zone = std::move(at.zone);
    *exact = at.exact;
  }
  return {};
}

Status Conversion::convert(const Train& train, bool days_only,
                           Schedule* schedule) const {
  *schedule = Schedule();
  schedule->number = train.number;
  schedule->name = name_of(train);
  const std::vector<Call> timed_stops =
      calls(train, &schedule->untimed, days_only);
  // Per stop, the exact text of its shown time (empty when none).
  std::vector<std::string_view> exact;
  exact.reserve(timed_stops.size());
  Clocks clocks;
  Day first_day = 0;
  for (size_t i = 0; i < timed_stops.size(); ++i) {
    TrainStop stop;
    std::string_view stop_exact;
    RAILGRID_RETURN_IF_ERROR(
        convert_stop(train, timed_stops[i], i == 0, i + 1 == timed_stops.size(),
                     &first_day, clocks, &stop, &stop_exact));
    if (i == 0) {
      schedule->days = weekdays_text(services_[feed_.trips[train.trip].service],
                                     train.service_date, first_day);
      schedule->days_after_service =
          static_cast<int32_t>(first_day - train.service_date);
      if (days_only) break;
    }
    exact.push_back(stop_exact);
    schedule->stops.push_back(std::move(stop));
  }
  if (clocks.exact()) {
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

namespace {

// What a route of `type` carries, in the singular and the plural: the
// basic route types and the extended ones, by their hundreds.
struct RouteKind {
  const char* one;
  const char* many;
};

RouteKind route_kind(int type) {
  struct Range {
    int first;
    int last;
    RouteKind kind;
  };
  static constexpr Range kKinds[] = {
      {0, 0, {"tram", "trams"}},
      {1, 1, {"metro", "metros"}},
      {3, 3, {"bus", "buses"}},
      {4, 4, {"ferry", "ferries"}},
      {5, 5, {"cable tram", "cable trams"}},
      {6, 6, {"aerial lift", "aerial lifts"}},
      {7, 7, {"funicular", "funiculars"}},
      {11, 11, {"trolleybus", "trolleybuses"}},
      {12, 12, {"monorail", "monorails"}},
      {200, 299, {"coach", "coaches"}},
      {400, 499, {"metro", "metros"}},
      {700, 799, {"bus", "buses"}},
      {800, 899, {"trolleybus", "trolleybuses"}},
      {900, 999, {"tram", "trams"}},
      {1000, 1099, {"ferry", "ferries"}},
      {1100, 1199, {"air service", "air services"}},
      {1200, 1299, {"ferry", "ferries"}},
      {1300, 1399, {"aerial lift", "aerial lifts"}},
      {1400, 1499, {"funicular", "funiculars"}},
      {1500, 1599, {"taxi", "taxis"}},
  };
  for (const Range& range : kKinds) {
    if (type >= range.first && type <= range.last) return range.kind;
  }
  return {"route of another type", "routes of other types"};
}

// "1 bus", "12 buses".
std::string counted(size_t count, const RouteKind& kind) {
  return std::to_string(count) + " " + (count == 1 ? kind.one : kind.many);
}

// Why a feed none of whose routes is rail gives no train: what its routes
// carry, each kind with its count, in the order first met.
std::string no_rail_route(const std::vector<Route>& routes) {
  if (routes.empty()) return "no rail route: routes.txt has none";
  std::vector<std::pair<RouteKind, size_t>> kinds;
  for (const Route& route : routes) {
    const RouteKind kind = route_kind(route.type);
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& known) {
      return std::string_view(known.first.one) == kind.one;
    });
    if (it == kinds.end()) it = kinds.insert(kinds.end(), {kind, 0});
    ++it->second;
  }
  const size_t count = routes.size();
  std::string text = "no rail route: " + std::to_string(count) +
                     (count == 1 ? " route" : " routes");
  if (kinds.size() == 1) {
    return text + (count == 1 ? ", a " : ", all ") +
           (count == 1 ? kinds[0].first.one : kinds[0].first.many);
  }
  text += ": ";
  for (size_t k = 0; k < kinds.size(); ++k) {
    text += k == 0 ? "" : k + 1 == kinds.size() ? " and " : ", ";
    text += counted(kinds[k].second, kinds[k].first);
  }
  return text;
}

// Why the rail trips `running` of `feed`, none with a number, give no
// train: the field or pattern of `numbers` that finds none in them, then
// each other field that holds digits, with its first value that does, and
// the --number-from to try.
std::string no_number(const Feed& feed, const std::vector<uint32_t>& running,
                      const NumberRule& numbers) {
  const std::string_view field = field_name(numbers.field);
  std::string text =
      numbers.pattern == nullptr
          ? "none has a digit in " + std::string(field)
          : "no " + std::string(field) + " matches --number-pattern " +
                quoted_escaped(numbers.pattern_text) + " with a number";
  const NumberRule words;
  std::string try_field;
  bool any = false;
  for (NumberField other : kNumberFields) {
    if (other == numbers.field && numbers.pattern == nullptr) continue;
    for (uint32_t t : running) {
      const std::string_view value = field_of(feed.trips[t], other);
      if (train_number(value, words).empty()) continue;
      text += any ? ", and " : "; ";
      text += std::string(field_name(other)) + " holds digits, for example " +
              shown_escaped(value);
      if (try_field.empty() && other != numbers.field) {
        try_field = field_name(other);
      }
      any = true;
      break;
    }
  }
  if (!any) return text + "; no other field of trips.txt holds digits";
  return try_field.empty() ? text : text + ": try --number-from " + try_field;
}

// The rail trips of `feed` as why_no_train tells of them: those that run
// on or after `from` (by `services`, per Feed::services), whether any is
// not left out, how many are, and whether a numbered trip of two stop
// times or more ran before `from`.
struct RailTrips {
  std::vector<uint32_t> running;
  bool any = false;
  size_t left_out = 0;
  bool trains_ran = false;
};

RailTrips rail_trips(const Feed& feed,
                     const std::vector<ServiceDates>& services, Day from) {
  RailTrips rail;
  for (uint32_t t = 0; t < feed.trips.size(); ++t) {
    const Trip& trip = feed.trips[t];
    if (!is_rail_route_type(feed.routes[trip.route].type)) continue;
    if (trip.damaged) {
      ++rail.left_out;
      continue;
    }
    rail.any = true;
    const ServiceDates& dates = services[trip.service];
    Day day = 0;
    if (dates.first_run(from, day)) {
      rail.running.push_back(t);
    } else if (!trip.number.empty() && trip.stop_time_count >= 2 &&
               dates.last_run(day)) {
      rail.trains_ran = true;
    }
  }
  return rail;
}

}  // namespace

std::string Conversion::why_no_train(Day from,
                                     const NumberRule& numbers) const {
  const auto rail_routes = static_cast<size_t>(
      std::count_if(feed_.routes.begin(), feed_.routes.end(),
                    [](const Route& r) { return is_rail_route_type(r.type); }));
  if (rail_routes == 0) return no_rail_route(feed_.routes);
  const RailTrips rail = rail_trips(feed_, services_, from);
  const std::vector<uint32_t>& running = rail.running;
  if (!rail.any) {
    const std::string routes =
        std::to_string(rail_routes) +
        (rail_routes == 1 ? " rail route" : " rail routes");
    return rail.left_out == 0
               ? "the " + routes + (rail_routes == 1 ? " has" : " have") +
                     " no trips"
               : "every trip of the " + routes +
                     " is left out for a damaged row";
  }
  const std::string date = iso_date(from);
  if (running.empty()) {
    Day first = 0;
    Day last = 0;
    std::string text =
        (rail.trains_ran ? "no train runs on or after "
                         : "no rail trip runs on or after ") +
        date + "; " +
        (covered_dates(first, last)
             ? "the feed covers " + iso_date(first) + " to " + iso_date(last)
             : "the feed covers no dates");
    return rail.trains_ran ? text + "; --date chooses another date" : text;
  }
  const std::string count =
      std::to_string(running.size()) +
      (running.size() == 1 ? " rail trip runs" : " rail trips run") +
      " on or after " + date;
  if (std::any_of(running.begin(), running.end(),
                  [&](uint32_t t) { return !feed_.trips[t].number.empty(); })) {
    return count + "; none with a number has two timed stops";
  }
  return count + "; " + no_number(feed_, running, numbers);
}

std::string Conversion::route_name(uint32_t route) const {
  const Route& r = feed_.routes[route];
  return one_line(r.long_name.empty() ? r.short_name : r.long_name);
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
         stop.depart_time, stop.zone, i == 0, schedule.days, stop.kind});
    text += '\n';
  }
  return text;
}

}  // namespace railgrid::gtfs
