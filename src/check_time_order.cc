#include "check_time_order.h"

#include <string_view>

#include "text.h"

namespace railgrid {

namespace {

using format::kDaylightShift;
using format::kMinutesPerDay;
using format::kMinutesPerHalfDay;

// Clocks go back an hour at night: steps back of up to an hour in all,
// between 1200A and 400A, within one zone text that names no exact clock,
// may be that.
constexpr int kClockChange = 60;
constexpr int kNightEnd = 4 * 60;

// A step back of more than this on one day number is taken for half a day
// slipped (a half-day letter swapped, a day number
// that does not go up after midnight) rather than for a time mistyped.
constexpr int kHalfDaySlip = 6 * 60;

// "(line N)", as a message points to another line.
std::string line_text(size_t line) {
  std::string text = "(line ";
  text += std::to_string(line);
  text += ')';
  return text;
}

const char* kind_of(const TimedEvent& event) {
  return event.departure ? "departure" : "arrival";
}

size_t day_column(const TimedEvent& event) {
  return event.departure ? format::kDepartDayColumn : format::kArriveDayColumn;
}

size_t time_column(const TimedEvent& event) {
  return event.departure ? format::kDepartTimeColumn
                         : format::kArriveTimeColumn;
}

// The text of the time of `event`.
std::string_view time_of(const TrainSchedule& train, const TimedEvent& event) {
  return event.departure ? train.depart_time(event.stop)
                         : train.arrive_time(event.stop);
}

// The time of `event` as a message that compares it with another shows
// it: with its day number when the days of the two differ, with its zone
// when their zones do.
std::string described(const TrainSchedule& train, const TimedEvent& event,
                      bool same_day, bool same_zone) {
  std::string text = quoted_escaped(time_of(train, event));
  if (!same_day) {
    text += " day ";
    text += event.day;
  }
  if (!same_zone) {
    text += ' ';
    append_shown(text, train.time_zone(event.stop), false);
  }
  return text;
}

// The 12-hour time `time` with its other half-day letter.
std::string swapped(std::string_view time) {
  std::string text(time);
  text.back() = text.back() == 'A' ? 'P' : 'A';
  return text;
}

// "write the zones as CDT, then CST" for the zone of `clock`; empty for a
// zone without a daylight clock, or for no zone.
std::string exact_texts(const format::ZoneClock& clock) {
  if (clock.zone < 0) return {};
  const format::Zone& zone = format::kZones[clock.zone];
  if (zone.daylight.empty()) return {};
  std::string text = "write the zones as ";
  text += zone.daylight;
  text += ", then ";
  text += zone.standard;
  return text;
}

}  // namespace

uint8_t TimeOrder::odd_step(const TrainSchedule& train,
                            const TimedEvent& event) {
  if (event.instant > last_.instant) {
    // Back within a day of the event before a step back that was told: the
    // event stepped back to is the odd one, and its message says so.
    if (last_.stepped_back && event.instant >= stepped_from_ &&
        event.instant - stepped_from_ <= kMinutesPerDay) {
      return 0;
    }
    more_than_a_day(train, event);
    return kDayHigh;
  }
  if (!step_back(train, event)) return 0;
  stepped_from_ = last_.instant;
  return kSteppedBack;
}

void TimeOrder::more_than_a_day(const TrainSchedule& train,
                                const TimedEvent& event) {
  const bool same_zone = event.zone_key == last_.zone_key;
  std::string what = kind_of(event);
  what += " time " + described(train, event, false, same_zone) +
          " is more than a day after ";
  if (event.stop == last_.stop) {
    what += "the arrival " + described(train, last_, false, same_zone) +
            " on its line";
  } else {
    what += described(train, last_, false, same_zone) + " before it " +
            line_text(last_.line);
  }
  what += ": a day number may be one too high";
  problems_.error(event.line, day_column(event), std::move(what));
}

// An event earlier than the one before it: the message fits the case.
bool TimeOrder::step_back(const TrainSchedule& train, const TimedEvent& event) {
  const TimedEvent& last = last_;
  // The day of the event before, one too high, explains a step back of up
  // to a day; that event's message says so.
  if (last.day_high && event.instant + kMinutesPerDay >= last.instant) {
    return false;
  }
  const bool same_day = event.day == last.day;
  const bool same_zone = event.zone_key == last.zone_key;
  if (same_zone && event.day < last.day) {
    day_goes_back(event);
    return true;
  }
  std::string what = kind_of(event);
  what += " time " + described(train, event, same_day, same_zone) +
          " is earlier than ";
  if (event.stop == last.stop) {
    what += "the arrival " + described(train, last, same_day, same_zone) +
            " on its line";
  } else {
    what += described(train, last, same_day, same_zone) + " before it " +
            line_text(last.line);
  }
  if (night_step(train, event, same_zone, what)) return true;
  if (!same_zone && into_standard_region(event, what)) return true;
  if (same_day && half_day_slip(train, event, what)) return true;
  if (event.stop == last.stop) {
    what += ": a train departs no earlier than it arrives";
  } else if (same_day) {
    what += ", on the same day number: times go forward along the train";
  } else {
    what +=
        ": counted through the time zones it is earlier; times go forward "
        "along the train";
  }
  problems_.error(event.line, time_column(event), std::move(what));
  return true;
}

// A day number lower than the one before it within one zone text.
void TimeOrder::day_goes_back(const TimedEvent& event) {
  std::string what = kind_of(event);
  what += " day ";
  what += event.day;
  what += " is earlier than day ";
  what += last_.day;
  what += " before it " + line_text(last_.line) +
          " in the same time zone: a day number goes back only west across "
          "a zone line after midnight";
  problems_.error(event.line, day_column(event), std::move(what));
}

// A step back of up to an hour at night: the clocks going back. Within one
// text that names no exact clock it is right while the night's steps back
// add up to an hour at most; between texts of one zone's clocks, the
// exact texts say how the clocks went. True when the case is this one.
bool TimeOrder::night_step(const TrainSchedule& /*train*/,
                           const TimedEvent& event, bool same_zone,
                           std::string& what) {
  const TimedEvent& last = last_;
  const int32_t back = last.instant - event.instant;
  if (event.minutes > kNightEnd || last.minutes > kNightEnd ||
      back > kClockChange) {
    return false;
  }
  const bool exact = event.clock.zone >= 0 && !event.clock.generic;
  if (same_zone && !exact) {
    // Counted from the latest time the train reached before them.
    if (latest_ > night_latest_) {
      night_latest_ = latest_;
      night_back_ = 0;
    }
    night_back_ += back;
    if (night_back_ > kClockChange) {
      what += ": with the steps back before it, the times go back " +
              std::to_string(night_back_) +
              " minutes in all, more than the hour the clocks go back";
      problems_.error(event.line, time_column(event), std::move(what));
      return true;
    }
    problems_.warn(event.line, time_column(event), [&] {
      std::string text =
          what + ": right if the clocks went back an hour between them";
      const std::string clocks = exact_texts(event.clock);
      if (!clocks.empty()) text += "; to say so, " + clocks;
      return text;
    });
    return true;
  }
  if (event.clock.zone < 0 || event.clock.zone != last.clock.zone) {
    return false;
  }
  const std::string clocks = exact_texts(event.clock);
  const bool daylight_then_standard =
      last.clock.daylight && !event.clock.generic && !event.clock.daylight;
  if (event.stop == last.stop || clocks.empty() || daylight_then_standard) {
    return false;
  }
  what += ": if the clocks went back an hour between them, " + clocks;
  problems_.error(event.line, time_column(event), std::move(what));
  return true;
}

// A step back of up to an hour from the generic text of a zone into that
// of the zone east of it where a region keeps standard time all year: in
// summer the two clocks there are one. True when the case is this one.
bool TimeOrder::into_standard_region(const TimedEvent& event,
                                     std::string& what) {
  const TimedEvent& last = last_;
  if (event.clock.zone < 0 || last.clock.zone != event.clock.zone + 1 ||
      format::kZones[event.clock.zone].standard_region.empty() ||
      !event.clock.generic || !last.clock.generic ||
      last.instant - event.instant > kDaylightShift) {
    return false;
  }
  problems_.warn(event.line, time_column(event), [&] {
    const format::Zone& east = format::kZones[event.clock.zone];
    const format::Zone& west = format::kZones[last.clock.zone];
    std::string text = what;
    text += ": right in summer if the stop is where ";
    text += east.generic;
    text += " keeps standard time all year (";
    text += east.standard_region;
    text += "); to say so, write the zones as ";
    text += west.daylight;
    text += ", then ";
    text += east.standard;
    return text;
  });
  return true;
}

// A step back of more than kHalfDaySlip on one day number: the time
// before it with its half-day letter swapped, where that fits between its
// neighbours, or the two times of its line so (told at that line); this
// one so, where it follows; or a day that does not go up after midnight.
// True when one of them is told.
bool TimeOrder::half_day_slip(const TrainSchedule& train,
                              const TimedEvent& event, std::string& what) {
  const TimedEvent& last = last_;
  const std::string_view time = time_of(train, event);
  if (event.minutes < 60 && last.minutes >= 60 &&
      last.minutes < kMinutesPerHalfDay) {
    // A morning time followed by one of the hour after midnight: the
    // 12-hour clock's noon mistaken.
    what += ": ";
    what += time;
    what += event.minutes == 0 ? " is midnight; noon is "
                               : " is after midnight; after noon it is ";
    what += swapped(time);
    problems_.error(event.line, time_column(event), std::move(what));
    return true;
  }
  if (last.instant - event.instant <= kHalfDaySlip) return false;
  if (line_before_slipped(train, event)) return true;
  if (event.minutes >= kMinutesPerHalfDay) return false;
  if (event.instant + kMinutesPerHalfDay >= last.instant) {
    what += ": ";
    what += time;
    what += " is before noon; after noon it is " + swapped(time);
    problems_.error(event.line, time_column(event), std::move(what));
    return true;
  }
  if (last.minutes < kMinutesPerHalfDay) return false;
  what += ": after midnight the day number goes up";
  problems_.error(event.line, day_column(event), std::move(what));
  return true;
}

// The last time, or the two times of its line, after noon where before
// noon they fit between the time before them and `event`: told at their
// line. True when so.
bool TimeOrder::line_before_slipped(const TrainSchedule& train,
                                    const TimedEvent& event) {
  const TimedEvent& last = last_;
  if (!last_linked_ || last.minutes < kMinutesPerHalfDay ||
      last.instant - kMinutesPerHalfDay > event.instant) {
    return false;
  }
  const Prev& before = prev_;
  const bool alone = before.instant <= last.instant - kMinutesPerHalfDay;
  const bool with_arrival =
      !alone && before.stop == last.stop &&
      before.minutes >= kMinutesPerHalfDay &&
      (!before.linked ||
       before_instant_ <= before.instant - kMinutesPerHalfDay);
  if (!alone && !with_arrival) return false;
  const std::string_view time = time_of(train, event);
  const std::string_view last_time = time_of(train, last);
  std::string what;
  size_t column = time_column(last);
  if (alone) {
    what = kind_of(last);
    what += " time " + quoted_escaped(last_time) + " is later than ";
    what += event.stop == last.stop
                ? "the departure " + quoted_escaped(time) + " on its line"
                : quoted_escaped(time) + " after it " + line_text(event.line);
    what += ": ";
    what += last_time;
    what += " is after noon; before noon it is " + swapped(last_time);
  } else {
    const std::string_view arrival = train.arrive_time(last.stop);
    column = format::kArriveTimeColumn;
    what = "arrival time " + quoted_escaped(arrival) + " and departure time " +
           quoted_escaped(last_time) + " are later than " +
           quoted_escaped(time) + " after them " + line_text(event.line) +
           ": both are after noon; before noon they are " + swapped(arrival) +
           " and " + swapped(last_time);
  }
  problems_.error(last.line, column, std::move(what));
  return true;
}

}  // namespace railgrid
