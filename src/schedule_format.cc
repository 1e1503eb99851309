/*
 * Turns the fixed-column schedule text into values and back: times, zone texts, service days and
 * stop-kind marks are read, and stop, heading and name lines are written. Times are read in two
 * ways: read_twelve_hour and twelve_hour_fault validate, while to_24_hour and minutes_of take
 * whatever stands there. minutes_of counts from the text that to_24_hour forms, and stop_kind maps
 * the letter that kind_letter accepts. Nothing is kept between calls; the line writers append to
 * the caller's string.
 */
#include "schedule_format.h"

#include <iterator>

namespace railgrid::format {

namespace {

// True when the zone texts `a` and `b` are the same: their sizes and first
// bytes compared first, as a conversion asks of each time it converts.
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

// Appends `text`, then blanks up to `width` characters of it.
void append_padded(std::string& out, std::string_view text, size_t width) {
  out += text;
  // Without the test the unsigned subtraction would wrap for a text longer than `width`; such a
  // text is kept whole and pushes what follows to the right.
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

bool read_twelve_hour(std::string_view time, int& minutes) {
  const size_t n = time.size();
  if (n < kMinTimeLength || n > kMaxTimeLength) return false;
  const char letter = time[n - 1];
  if (letter != 'A' && letter != 'P') return false;
  const unsigned m1 = digit_value(time[n - 3]);
  const unsigned m2 = digit_value(time[n - 2]);
  const unsigned h1 = digit_value(time[0]);
  const unsigned h2 = n == kMaxTimeLength ? digit_value(time[1]) : 0;
  // digit_value wraps a byte below '0' to a huge unsigned number, so these upper bounds alone also
  // reject non-digits.
  if (h1 == 0 || h1 > 9 || h2 > 9 || m1 > 5 || m2 > 9) return false;
  const unsigned hour = n == kMaxTimeLength ? 10 * h1 + h2 : h1;
  if (hour > 12) return false;
  // hour % 12 turns 12 into 0, so 1215A gives 15 and 1215P 735, while 930P gives 570 + 720 = 1290.
  // `minutes` is assigned only here, past all the checks.
  minutes = static_cast<int>((hour % 12) * 60 + 10 * m1 + m2) +
            (letter == 'P' ? kMinutesPerHalfDay : 0);
  return true;
}

std::string_view twelve_hour_fault(std::string_view time) {
  if (time == "*") return {};
  static constexpr std::string_view kNotATime =
      " is not a 12-hour time like 930P or 1215A";
  if (time.empty()) return kNotATime;
  const char letter = time.back();
  if (letter == 'a' || letter == 'p') {
    return ": the half-day letter must be a capital A or P";
  }
  const std::string_view digits = time.substr(0, time.size() - 1);
  if ((letter != 'A' && letter != 'P') || digits.size() < 3 ||
      digits.size() > 4 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return kNotATime;
  }
  // From here on there are three or four decimal digits, so the arithmetic needs no further
  // checks. The first rule broken is the one reported: 1375P is told about its hour, not its
  // minutes.
  if (digits[0] == '0') return ": the hour is written without a leading zero";
  const int hour = digits.size() == 3
                       ? digits[0] - '0'
                       : 10 * (digits[0] - '0') + (digits[1] - '0');
  if (hour > 12) return ": the hour must be 1 to 12";
  if (digits[digits.size() - 2] > '5') return ": the minutes must be 00 to 59";
  return {};
}

namespace {

// Writes the 24-hour form of `time` into `out`. REQUIRES: `time` has at
// least 3 characters; `out` has room for 5.
void format_24_hour(std::string_view time, char* out) {
  const size_t hour_digits = time.size() - 3;
  auto value = [&](size_t i) {
    return static_cast<int>(static_cast<unsigned char>(time[i])) - '0';
  };
  if (time.back() == 'A') {
    if (hour_digits == 1) {
      out[0] = '0';
      out[1] = time[0];
    } else if (time[1] == '2') {
      // Of the two-digit hours 10, 11 and 12 only 12 ends in 2, and with an A it is hour 00.
      out[0] = out[1] = '0';
    } else {
      out[0] = time[0];
      out[1] = time[1];
    }
  } else {
    int hour = value(0);
    if (hour_digits == 2) hour = 10 * hour + value(1);
    hour += 12;
    // 12 with a P comes to 24 here but is noon, so it goes back to 12; 9 stays 21.
    if (hour == 24) hour = 12;
    // The % 10 keeps this to one digit when unvalidated text gives an hour of 100 or more: 99
    // becomes 111, shown as 11.
    out[0] = static_cast<char>('0' + hour / 10 % 10);
    out[1] = static_cast<char>('0' + hour % 10);
  }
  out[2] = ':';
  out[3] = time[hour_digits];
  out[4] = time[hour_digits + 1];
}

}  // namespace

std::string_view to_24_hour(std::string_view time, char (&buffer)[5]) {
  // A text such as "*" leaves here, before format_24_hour subtracts 3 from its size.
  if (time.size() < 3) return time;
  format_24_hour(time, buffer);
  return {buffer, sizeof buffer};
}

std::string to_24_hour(std::string_view time) {
  char buffer[5];
  return std::string(to_24_hour(time, buffer));
}

int32_t minutes_of(char day, std::string_view time) {
  char buffer[5];
  // For "*" the view is that one character, so the digits below read as 0 and only the day counts.
  const std::string_view clock = to_24_hour(time, buffer);
  const auto digit = [&clock](size_t i) {
    return i < clock.size() && clock[i] >= '0' && clock[i] <= '9'
               ? clock[i] - '0'
               : 0;
  };
  const int32_t days = day >= '1' && day <= '9' ? day - '1' : 0;
  return days * kMinutesPerDay + (digit(0) * 10 + digit(1)) * 60 +
         digit(3) * 10 + digit(4);
}

std::string twelve_hour(int hour, int minute) {
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  std::string text = std::to_string(shown);
  text += static_cast<char>('0' + minute / 10);
  text += static_cast<char>('0' + minute % 10);
  text += hour < 12 ? 'A' : 'P';
  return text;
}

ZoneClock zone_clock(std::string_view text) {
  ZoneClock clock;
  for (size_t i = 0; i < std::size(kZones); ++i) {
    const Zone& zone = kZones[i];
    // An empty text (a stop with no zone) is no zone's, though a zone
    // without an exact clock has an empty text for it.
    const bool standard =
        !zone.standard.empty() && same_text(text, zone.standard);
    const bool daylight =
        !zone.daylight.empty() && same_text(text, zone.daylight);
    const bool generic = same_text(text, zone.generic);
    if (generic || standard || daylight) {
      clock.zone = static_cast<int8_t>(i);
      clock.generic = generic;
      clock.daylight = daylight;
      // EDT gives -300 + 60 = -240; the generic ET stays at -300.
      clock.offset = static_cast<int16_t>(zone.standard_offset +
                                          (daylight ? kDaylightShift : 0));
      break;
    }
  }
  return clock;
}

std::string_view exact_zone_text(std::string_view abbreviation,
                                 int offset_minutes) {
  if (abbreviation.empty()) return {};
  for (const Zone& zone : kZones) {
    if (same_text(abbreviation, zone.standard) &&
        offset_minutes == zone.standard_offset) {
      // The view returned is of the table's own text, so it does not depend on how long
      // `abbreviation` lives.
      return zone.standard;
    }
    if (same_text(abbreviation, zone.daylight) &&
        offset_minutes == zone.standard_offset + kDaylightShift) {
      return zone.daylight;
    }
  }
  return {};
}

int standard_offset(std::string_view generic, int otherwise) {
  for (const Zone& zone : kZones) {
    // A zone with no standard text, such as AKT or CET, falls through to `otherwise` although the
    // table holds an offset for it.
    if (same_text(generic, zone.generic) && !zone.standard.empty()) {
      return zone.standard_offset;
    }
  }
  return otherwise;
}

int day_index(std::string_view name) {
  for (int i = 0; i < kDaysInWeek; ++i) {
    if (kDayNames[i] == name) return i;
  }
  return -1;
}

void read_service_days(std::string& days, std::string_view line) {
  if (line.size() < kServiceDaysMinLength) return;
  const size_t last = line.find_last_not_of(" \t");
  if (last == std::string_view::npos) {
    days.clear();
    return;
  }
  // The word is sought from the end, not at kDaysColumn, so days moved along by an overlong field
  // are still found. Trailing blanks count towards the length tested above but not towards the
  // word.
  const size_t blank = line.find_last_of(" \t", last);
  const size_t first = blank == std::string_view::npos ? 0 : blank + 1;
  days.assign(line.substr(first, last - first + 1));
}

char kind_letter(std::string_view line) {
  if (line.size() <= kKindColumn) return 0;
  const char c = line[kKindColumn];
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (!letter ||
      (line.size() > kKindColumn + 1 && line[kKindColumn + 1] != ' ')) {
    return 0;
  }
  // Any ASCII letter is returned here, even one that is no mark; stop_kind then treats such a
  // letter as an ordinary stop.
  if (line[kKindColumn - 1] == ' ') return c;
  // Right after the time: a mark only, and only after a time field of the
  // longest form.
  const std::string_view time =
      line.substr(kDepartTimeColumn, kKindColumn - kDepartTimeColumn);
  // A blank in these five columns means the letter does not follow a time of full length. With
  // 1030P before it, D is returned as a mark, while X gives 0.
  if (time.find(' ') != std::string_view::npos) return 0;
  for (const KindMark& mark : kKindMarks) {
    if (mark.letter == c) return c;
  }
  return 0;
}

StopKind stop_kind(std::string_view line) {
  const char c = kind_letter(line);
  if (c == 0) return StopKind::kOrdinary;
  for (const KindMark& mark : kKindMarks) {
    if (mark.letter == c) return mark.kind;
  }
  return StopKind::kOrdinary;
}

void append_stop_line(std::string& out, const StopFields& fields) {
  // Each field, then the blanks up to the next field's column.
  out.append(kCodeColumn, ' ');
  append_padded(out, fields.code, kCodeWidth);
  out.append(kArriveDayColumn - kCodeColumn - kCodeWidth, ' ');
  append_padded(out, fields.arrive_day, 1);
  out.append(kArriveTimeColumn - kArriveDayColumn - 1, ' ');
  append_padded(out, fields.arrive_time, kDepartDayColumn - kArriveTimeColumn);
  append_padded(out, fields.depart_day, 1);
  out.append(kDepartTimeColumn - kDepartDayColumn - 1, ' ');
  if (fields.kind == StopKind::kOrdinary) {
    // The padding runs over kKindColumn, so a time of up to 5 bytes leaves it blank and stop_kind
    // reads the line back as ordinary.
    append_padded(out, fields.depart_time, kZoneColumn - kDepartTimeColumn);
  } else {
    append_padded(out, fields.depart_time, kKindColumn - kDepartTimeColumn);
    // kind_mark indexes kKindMarks with the kind less one, which kOrdinary would take out of
    // range; the branch above keeps it away.
    out += kind_mark(fields.kind).letter;
    out.append(kZoneColumn - kKindColumn - 1, ' ');
  }
  if (!fields.with_days) {
    out += fields.zone;
    return;
  }
  append_padded(out, fields.zone, kZoneWidth);
  out.append(kDaysColumn - kZoneColumn - kZoneWidth, ' ');
  out += fields.days;
}

void append_heading_line(std::string& out, std::string_view title,
                         std::string_view number, std::string_view rest) {
  append_padded(out, title, kNumberColumn);
  out += number;
  out += ". ";
  out += rest;
}

void append_name_line(std::string& out, std::string_view name,
                      std::string_view rest) {
  out.append(kNameColumn, ' ');
  out += name;
  // Nothing is put between the two, so a blank after the name has to come with `rest`.
  out += rest;
}

}  // namespace railgrid::format
