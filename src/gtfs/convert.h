// The conversion: which trips of a feed are trains and which of them runs
// on a date, station codes and names, and a train's schedule in railgrid's
// fixed-column format, with local times, day numbers, zone texts and
// service days. Time zones come from the system's database.

#ifndef RAILGRID_GTFS_CONVERT_H_
#define RAILGRID_GTFS_CONVERT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/feed.h"
#include "gtfs/service_dates.h"
#include "report.h"
#include "schedule_format.h"

namespace railgrid::gtfs {

/// The zone text of a time-zone abbreviation, in capitals: EST and EDT
/// give ET, CEST gives CET (the standard or daylight letter before the
/// final T dropped), ChST gives CHT; the result is cut to three characters.
std::string zone_text(std::string_view abbreviation);

/// Train numbers in natural order: runs of digits by their value, of equal
/// value the shorter run first ("48" before "048"), every other byte as it
/// is; so 9, 48, 048, 120, P9, P301.
bool number_before(std::string_view a, std::string_view b);

/// A station: the stop that stands for itself, with its code.
struct Station {
  std::string code;  // three capital letters, one station each
  std::string name;  // stop_name, tabs and line breaks turned into blanks
};

/// A train that runs: the trip its number means on or after the date, and
/// the trips of a through train joined after it.
struct Train {
  std::string number;
  uint32_t trip;
  Day service_date;
  /// Another trip of the number on that date that could not be joined, if
  /// any.
  uint32_t twin = kNone;
  /// The trips joined after `trip`, in order: each begins at the station
  /// where the one before ends.
  std::vector<uint32_t> through;
};

/// One stop line of a schedule.
struct TrainStop {
  uint32_t station;         // index in Conversion::stations()
  char arrive_day;          // '*' or a digit
  std::string arrive_time;  // 12-hour text or "*"
  char depart_day;
  std::string depart_time;
  std::string zone;
  format::StopKind kind = format::StopKind::kOrdinary;  // from the feed's
                                                        // pickup and drop-off
};

/// A train as its schedule shows it.
struct Schedule {
  std::string number;
  std::string name;
  std::string days;  // service days as SuMoTuWeThFrSa writes them
  /// The local date of the first departure less the service date: 1 for a
  /// train of a day's service that leaves after midnight; its days are
  /// the service's weekdays moved on by as many.
  int32_t days_after_service = 0;
  std::vector<TrainStop> stops;
  size_t untimed = 0;  // stop times without any time, left out
};

class Conversion {
 public:
  /// Looks up the feed's time zones and gives every station that a train
  /// calls at its code, in `conversion`. Fails with "FEED: trains call at
  /// more than 17576 stations" when there are more stations than codes, or
  /// with the database's word when it cannot give a zone. `feed` must
  /// outlive the conversion.
  static Status open(const Feed& feed, std::unique_ptr<Conversion>* conversion);
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  /// The trains that run on or after `from`, in ascending number
  /// (number_before): for each number the trips whose service runs first.
  /// Trips of one number on that date are one through train where each
  /// begins at the station (the same stop, or the same parent station)
  /// where the one before ends, no earlier than that one arrived there,
  /// calls at no station the train called at before, and their block_ids
  /// do not differ (both given and not the same): the
  /// train is the chain that starts with the first trip, in trips.txt
  /// order, that no other can be joined before, each next trip the one
  /// that can be joined and departs first. Trips of the date left over
  /// stay out; Train::twin names the first of them.
  std::vector<Train> trains(Day from) const;

  /// The trains that run on `day` itself, as trains(day) gives them but of
  /// the trips whose service runs that day alone.
  std::vector<Train> trains_on(Day day) const;

  /// The route's name as name_of gives a train's.
  std::string route_name(uint32_t route) const;

  /// The station of each timed stop of the train's trips, in order; the
  /// station where a through train's trips meet once.
  std::vector<uint32_t> station_sequence(const Train& train) const;

  /// The train's whole schedule, in `schedule`. Fails with
  /// "stop_times.txt:LINE: ..." when a stop falls outside the days 1 to 9
  /// of the first departure.
  ///
  /// Each stop's zone is the generic zone_text() of the abbreviation at its
  /// shown time (its departure; the arrival at the last stop), unless
  ///  - the train's times of one generic text keep different clocks (have
  ///    different UTC offsets: a train into a region without daylight
  ///    time, or through the night the clocks change), and
  ///  - read at the generic texts' standard offsets (ET at -5, CT at -6,
  ///    ...), a time steps back from the one before where the clocks
  ///    themselves do not.
  /// Then every stop whose abbreviation has a format::exact_zone_text() gets
  /// that instead, so that each of its times counts at its own offset; the
  /// others keep the generic text. A train with a stop whose arrival and
  /// departure keep different clocks keeps the generic texts: one zone
  /// text per stop cannot name both.
  Status schedule(const Train& train, Schedule* schedule) const;

  /// The service days alone, as schedule() gives them; only the first
  /// departure is converted.
  std::string service_days(const Train& train) const;

  /// The route the train's (first) trip belongs to.
  uint32_t route_of(const Train& train) const;
  /// The train's name: route_long_name, else route_short_name, with tabs
  /// and line breaks turned into blanks.
  std::string name_of(const Train& train) const;
  /// The agency of the train's route, as an index in Feed::agencies.
  uint32_t agency_of(const Train& train) const;

  /// Every station, indexed by TrainStop::station.
  const std::vector<Station>& stations() const { return stations_; }

  /// The feed it converts.
  const Feed& feed() const { return feed_; }

  /// The first and last dates on which any service of the feed runs;
  /// false when it runs on none.
  bool covered_dates(Day& first, Day& last) const;

  /// Why trains(from) gives no train, with counts, as the text after
  /// "FEED: ": the feed has no rail route ("no rail route: 12 routes, all
  /// buses"); its rail routes have no trips; no rail trip runs on or after
  /// `from` ("the feed covers A to B", and "--date chooses another date"
  /// only when trains run on another date); the rail trips that run have
  /// no number by `numbers` (naming each other field of trips.txt that
  /// holds digits, with one value of it, and the --number-from to try); or
  /// none has two timed stops.
  std::string why_no_train(Day from, const NumberRule& numbers) const;

 private:
  struct Zones;
  // A time as a stop shows it: the 12-hour text, the local date, the
  // generic and exact zone texts, the clock's offset from UTC, and the
  // instant the shown time gives (in minutes since the epoch) at that
  // offset and at the generic text's standard offset.
  struct Local {
    std::string time;
    Day day = 0;
    std::string zone;
    std::string_view exact;
    int offset_minutes = 0;
    int64_t utc_minute = 0;
    int64_t generic_minute = 0;
  };

  // A timed stop of a train: the stop, the zone its times are shown in,
  // the instants of its arrival and departure (in seconds since the epoch;
  // a stop with one time has it as both) and the lines of stop_times.txt
  // they come from. Where a through train's trips meet, the arrival is the
  // one trip's and the departure the next's.
  struct Call {
    uint32_t stop;
    uint32_t zone;
    int64_t arrival;
    int64_t departure;
    uint32_t arrival_line;
    uint32_t departure_line;
    uint8_t drop_off;  // of the arrival's stop time
    uint8_t pickup;    // of the departure's
  };

  explicit Conversion(const Feed& feed);
  // The local time of the instant `instant_seconds` (seconds since the
  // epoch) in the zone `zone`.
  Local local(int64_t instant_seconds, uint32_t zone) const;
  // The instant the GTFS times of `trip` on `service_date` count from, in
  // seconds since the epoch: noon minus 12 hours in the agency's zone.
  int64_t time_base(uint32_t trip, Day service_date) const;
  // The agency's zone for the trip.
  uint32_t agency_zone(uint32_t trip) const;
  // Calls `visit(trip, stop_time, meets)` for each timed stop of the
  // train's trips, in order, while it returns true; `meets` is true for
  // the first stop of a trip joined to the one before, where the two meet.
  // A stop between a trip's first and last timed stops where riders may
  // neither get on nor off (pickup_type and drop_off_type 1) is passed
  // over: the train passes there. `*untimed` (when not null) counts the stop
  // times without any time passed on the way.
  template <typename Visit>
  void each_timed_stop(const Train& train, size_t* untimed,
                       const Visit& visit) const;
  // The timed stops of the train, in order, or with `first_only` the first
  // alone; `*untimed` counts the stop times without any time before the
  // last one given.
  std::vector<Call> calls(const Train& train, size_t* untimed,
                          bool first_only = false) const;
  // The trains of the trips whose service `run_of(dates, day)` says runs,
  // on the day it sets: per number, the trips of its first such day, joined
  // (see trains()).
  template <typename RunOf>
  std::vector<Train> trains_of_runs(const RunOf& run_of) const;
  // The train of the trips of one number that run first on one date,
  // `trips` in trips.txt order (see trains()).
  Train joined(const std::string& number, Day service_date,
               const std::vector<uint32_t>& trips) const;
  // The station `stop` stands for: the top of its chain of parents.
  uint32_t station_of(uint32_t stop) const;
  class Clocks;
  // The schedule, or with `days_only` its days alone.
  Status convert(const Train& train, bool days_only, Schedule* schedule) const;
  // Stop `call` of `train` as its schedule shows it, in `*stop`: its
  // arrival unless it is the first stop, its departure unless it is the
  // last and not the first. The first stop's departure sets
  // `*first_day`, the local date its day numbers count from; each time is
  // noted in `clocks`; `*exact` becomes the exact zone text of the stop's
  // shown time, empty when it has none.
  Status convert_stop(const Train& train, const Call& call, bool first,
                      bool last, Day* first_day, Clocks& clocks,
                      TrainStop* stop, std::string_view* exact) const;
  // The zone a stop's times are shown in: its station's stop_timezone,
  // else its own, else the agency's.
  uint32_t zone_of(uint32_t stop, uint32_t agency_zone) const;
  Status assign_codes();
  bool timed(const StopTime& stop_time) const {
    return stop_time.arrival != kNoTime || stop_time.departure != kNoTime;
  }

  const Feed& feed_;
  std::vector<ServiceDates> services_;  // per Feed::services
  std::unique_ptr<Zones> zones_;
  std::vector<uint32_t> station_index_;  // per stop: kNone, or its station
  std::vector<Station> stations_;
};

/// The schedule file text of `schedule`, in the fixed-column format that
/// railgrid reads; `stations` gives the codes. `service_date` goes into
/// the heading line.
std::string schedule_text(const Schedule& schedule,
                          const std::vector<Station>& stations,
                          Day service_date);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_CONVERT_H_
