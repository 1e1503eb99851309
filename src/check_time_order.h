// The check's time-order rule: along the train each arrival and departure,
// with its day number and its stop's zone, is an instant, and no instant
// may be earlier than the one before it, nor more than a day after it. A
// step that breaks the rule is worded at its cause where the times show
// one: a half-day letter that fits when swapped, a day number one too high,
// a day that should go up after midnight, the night the clocks go back, a
// region that keeps standard time all year. Internal to the check
// (check.cc, check_time_order.cc).

#ifndef RAILGRID_CHECK_TIME_ORDER_H_
#define RAILGRID_CHECK_TIME_ORDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check_line_rules.h"
#include "schedule.h"
#include "schedule_format.h"

namespace railgrid {

/// One arrival or departure whose day number and time the rule counts.
struct TimedEvent {
  size_t line = 0;
  size_t stop = 0;
  bool departure = false;
  char day = 0;
  int minutes = 0;      // after midnight, by the stop's clock
  int32_t instant = 0;  // minutes, counted through the zone's offset when
                        // the zone is known, else by the clock
  uint32_t zone_key = 0;
  format::ZoneClock clock;
  /// Told as more than a day after the event before it, or on the line of
  /// such an event with the same day number: its day may be one too high.
  bool day_high = false;
  /// Told as earlier than the event before it, or on the line of such an
  /// event.
  bool stepped_back = false;
};

class TimeOrder {
 public:
  /// The rule, its problems put into `problems`, which must outlive it.
  explicit TimeOrder(Problems& problems) : problems_(problems) {}

  /// The event of stop `stop` of `train` (its departure or arrival) on the
  /// day `day` (a digit) at `minutes` past midnight by its stop's clock,
  /// whose zone text has the key `zone_key` and the clock `clock`. Events
  /// come in the train's order. Inline: this runs for every time of a
  /// check.
  void event(const TrainSchedule& train, size_t stop, bool departure, char day,
             int minutes, size_t line_number, uint32_t zone_key,
             const format::ZoneClock& clock) {
    const int32_t local = (day - '1') * format::kMinutesPerDay + minutes;
    const int32_t instant = clock.zone >= 0 ? local - clock.offset : local;
    // Times are compared where both zones are known, or the texts are one.
    const bool linked =
        have_last_ && ((clock.zone >= 0 && last_.clock.zone >= 0) ||
                       zone_key == last_.zone_key);
    uint8_t told = 0;
    if (linked) {
      const int32_t step = instant - last_.instant;
      if (step < 0 || step > format::kMinutesPerDay) [[unlikely]] {
        TimedEvent event;
        set(event, stop, departure, day, minutes, instant, line_number,
            zone_key, clock);
        told = odd_step(train, event);
      } else if (last_.stop == stop) {
        // The line's departure goes with its arrival's day and step.
        if (last_.day_high && last_.day == day) told |= kDayHigh;
        if (last_.stepped_back) told |= kSteppedBack;
      }
    }
    latest_ = linked ? std::max(latest_, instant) : instant;
    // Field by field, as `set` stores them: a whole record read back just
    // after its parts were stored waits for them.
    before_instant_ = prev_.instant;
    prev_.instant = last_.instant;
    prev_.minutes = last_.minutes;
    prev_.stop = last_.stop;
    prev_.linked = last_linked_;
    last_linked_ = linked;
    set(last_, stop, departure, day, minutes, instant, line_number, zone_key,
        clock);
    last_.day_high = (told & kDayHigh) != 0;
    last_.stepped_back = (told & kSteppedBack) != 0;
    have_last_ = true;
  }

 private:
  // Sets `event` field by field: an event made whole and copied would be
  // read back before its parts are stored.
  static void set(TimedEvent& event, size_t stop, bool departure, char day,
                  int minutes, int32_t instant, size_t line_number,
                  uint32_t zone_key, const format::ZoneClock& clock) {
    event.line = line_number;
    event.stop = stop;
    event.departure = departure;
    event.day = day;
    event.minutes = minutes;
    event.instant = instant;
    event.zone_key = zone_key;
    event.clock = clock;
    event.day_high = false;
    event.stepped_back = false;
  }

  // What odd_step told of an event.
  static constexpr uint8_t kDayHigh = 1;
  static constexpr uint8_t kSteppedBack = 2;

  // A step back from the last event to `event`, or one of more than a
  // day: the problem it is, if any; kDayHigh when `event`'s day may be one
  // too high, kSteppedBack when it was told as a step back.
  [[gnu::noinline, gnu::cold]] uint8_t odd_step(const TrainSchedule& train,
                                                const TimedEvent& event);
  void more_than_a_day(const TrainSchedule& train, const TimedEvent& event);
  // True when the step back was told.
  bool step_back(const TrainSchedule& train, const TimedEvent& event);
  // The parts of step_back: true when the case is theirs and told.
  bool night_step(const TrainSchedule& train, const TimedEvent& event,
                  bool same_zone, std::string& what);
  bool into_standard_region(const TimedEvent& event, std::string& what);
  bool half_day_slip(const TrainSchedule& train, const TimedEvent& event,
                     std::string& what);
  bool line_before_slipped(const TrainSchedule& train, const TimedEvent& event);
  void day_goes_back(const TimedEvent& event);

  // Of the event before the last: what the half-day rules ask of it, and
  // whether it was compared with the one before it.
  struct Prev {
    int32_t instant = 0;
    int minutes = 0;
    size_t stop = 0;
    bool linked = false;
  };

  Problems& problems_;
  // The last event counted, if `have_last_`, whether it was compared with
  // the one before it, that one (`prev_`) and the instant of the one before
  // that.
  bool have_last_ = false;
  TimedEvent last_;
  bool last_linked_ = false;
  Prev prev_;
  int32_t before_instant_ = 0;
  // The instant of the event before the last step back told.
  int32_t stepped_from_ = 0;
  // The latest instant of the events compared in a row; the minutes the
  // night's steps back took the times back since `night_latest_` (the
  // latest instant when the first of them was told).
  int32_t latest_ = 0;
  int32_t night_latest_ = INT32_MIN;
  int32_t night_back_ = 0;
};

}  // namespace railgrid

#endif  // RAILGRID_CHECK_TIME_ORDER_H_
