// The check's fast reading of a plain stop line: the common shape, every
// field where the format puts it, read eight columns at a time. Lines of
// any other shape are left to the rules one by one, which find what is
// wrong with them; the reading never takes a line they would fault.
// Internal to the check.

#ifndef RAILGRID_CHECK_PLAIN_LINE_H_
#define RAILGRID_CHECK_PLAIN_LINE_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "check_rules.h"
#include "schedule_format.h"

namespace railgrid {

namespace plain_internal {

using format::kArriveDayColumn;
using format::kArriveTimeColumn;
using format::kCodeColumn;
using format::kDepartDayColumn;
using format::kDepartTimeColumn;
using format::kMinStopLineLength;
using format::kZoneColumn;

// True when the `count` bytes at `text` are all blanks: eight at a time,
// as a stop line's gaps are long.
inline bool all_blanks(const char* text, size_t count) {
  constexpr uint64_t kBlanks = 0x2020202020202020u;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (word != kBlanks) return false;
  }
  for (; i < count; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// A plain line is read eight columns at a time, as words whose lowest
// byte is the first of their columns.
static_assert(std::endian::native == std::endian::little,
              "the plain reading takes a word's first column for its lowest "
              "byte");
constexpr size_t kWord = 8;
inline uint64_t load8(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, kWord);
  return word;
}
constexpr uint64_t kEightBlanks = 0x2020202020202020u;

// The bytes of the word of the columns from `word` on that stand in the
// columns [first, end).
constexpr uint64_t columns_mask(size_t word, size_t first, size_t end) {
  uint64_t mask = 0;
  for (size_t i = std::max(first, word); i < std::min(end, word + kWord); ++i) {
    mask |= uint64_t{0xFF} << (8 * (i - word));
  }
  return mask;
}

// The gaps of a stop line before the arrival time, in the word of the
// columns from `word` on.
constexpr uint64_t gaps_before_arrival(size_t word) {
  return columns_mask(word, 0, kCodeColumn) |
         columns_mask(word, kCodeColumn + format::kCodeWidth,
                      kArriveDayColumn) |
         columns_mask(word, kArriveDayColumn + 1, kArriveTimeColumn);
}

// The first two words hold the columns up to the departure day, the
// arrival time among them whatever its length; the gap after the time is
// the rest of the second word.
constexpr size_t kArrivalWord = kWord;
static_assert(kArrivalWord + kWord == kDepartDayColumn);
static_assert(kArrivalWord <= kArriveTimeColumn &&
              kArriveTimeColumn + format::kMaxTimeLength <= kDepartDayColumn);
static_assert(kDepartDayColumn <= kMinStopLineLength);
constexpr uint64_t kFirstGaps = gaps_before_arrival(0);
constexpr uint64_t kArrivalGaps = gaps_before_arrival(kArrivalWord);
// The two words before the zone hold the gap after a departure time (not
// "*"), from the end of the time on.
constexpr size_t kDepartureWord = kZoneColumn - 2 * kWord;
static_assert(kDepartureWord <= kDepartTimeColumn + format::kMinTimeLength &&
              kDepartTimeColumn + format::kMaxTimeLength <=
                  kDepartureWord + kWord);

// A byte of a stop line's code or zone that no rule says a word of: ASCII,
// printable and not a blank.
inline bool plain_byte(char c) {
  return static_cast<unsigned char>(c) - 0x21u < 0x7Fu - 0x21u;
}

// True when the columns [first, end) of the line at `c` are all blanks
// (or, with `plain`, plain bytes): a few at fixed places.
template <size_t kFirst, size_t kEnd, bool kPlain = false>
inline bool columns_hold(const char* c) {
  bool all = true;
  for (size_t i = kFirst; i < kEnd; ++i) {
    all = all && (kPlain ? plain_byte(c[i]) : c[i] == ' ');
  }
  return all;
}

// True when the line at `c`, of `size` bytes, holds only blanks from the
// end of its departure time, of `length` bytes, up to the zone.
inline bool blanks_after_departure(const char* c, size_t size,
                                   unsigned length) {
  const size_t gap = kDepartTimeColumn + length;
  if (size > kZoneColumn && length >= format::kMinTimeLength) {
    // The first word from the end of the time on, and the second whole.
    const uint64_t after = ~uint64_t{0} << (8 * (gap - kDepartureWord));
    return (load8(c + kDepartureWord) & after) == (kEightBlanks & after) &&
           load8(c + kDepartureWord + kWord) == kEightBlanks;
  }
  return gap >= size || all_blanks(c + gap, std::min(size, kZoneColumn) - gap);
}

// True when the stop line `line` is of the plain shape that no rule of a
// line by itself finds fault with: blanks between the fields, a day
// number or "*" with a 12-hour time or "*" (both "*" or neither), a code
// and a zone of printable ASCII, nothing past the zone unless `days` may
// stand there. Its events in `arrival` and `departure`. Any other line is
// left to the rules themselves, which say what is wrong with it. Words of
// eight columns are compared at once: this runs for every stop of a page.
inline bool plain_stop_line(std::string_view line, bool days,
                            PlainEvent& arrival, PlainEvent& departure) {
  const size_t size = line.size();
  if (size < kMinStopLineLength ||
      (size > format::kServiceDaysMinLength && !days)) {
    return false;
  }
  const char* c = line.data();
  const uint64_t first = load8(c);
  const uint64_t second = load8(c + kArrivalWord);
  arrival.day = c[kArriveDayColumn];
  departure.day = c[kDepartDayColumn];
  arrival.starred = c[kArriveTimeColumn] == '*';
  departure.starred = c[kDepartTimeColumn] == '*';
  const bool columns =
      ((first & kFirstGaps) == (kEightBlanks & kFirstGaps)) &&
      ((second & kArrivalGaps) == (kEightBlanks & kArrivalGaps)) &&
      columns_hold<kDepartDayColumn + 1, kDepartTimeColumn>(c) &&
      columns_hold<kCodeColumn, kCodeColumn + format::kCodeWidth, true>(c) &&
      format::is_day_column(arrival.day) &&
      format::is_day_column(departure.day) &&
      ((arrival.day == '*') == arrival.starred) &&
      ((departure.day == '*') == departure.starred);
  if (!columns) return false;
  // The arrival time, then blanks to the departure day: the rest of the
  // second word.
  unsigned arrival_length = 1;
  if (!arrival.starred) {
    arrival_length = format::twelve_hour_length(
        c + kArriveTimeColumn, size - kArriveTimeColumn, arrival.minutes);
    if (arrival_length == 0) return false;
  }
  const uint64_t after_arrival =
      ~uint64_t{0} << (8 * (kArriveTimeColumn - kArrivalWord + arrival_length));
  if ((second & after_arrival) != (kEightBlanks & after_arrival)) return false;
  // The departure time, then blanks to the zone.
  unsigned departure_length = 1;
  if (!departure.starred) {
    departure_length = format::twelve_hour_length(
        c + kDepartTimeColumn, size - kDepartTimeColumn, departure.minutes);
    if (departure_length == 0) return false;
  }
  if (!blanks_after_departure(c, size, departure_length)) return false;
  // The zone: printable, blanks only after its first column.
  const size_t zone_end = std::min(size, format::kServiceDaysMinLength);
  for (size_t i = kZoneColumn; i < zone_end; ++i) {
    if (!plain_byte(c[i]) && !(i > kZoneColumn && c[i] == ' ')) return false;
  }
  return true;
}

}  // namespace plain_internal

// The plain reading of the stop line `line`, which may end in the service
// days when `days`; with `plain_lines` false, every line is left to the
// rules one by one.
inline PlainLine read_plain(std::string_view line, bool days,
                            bool plain_lines) {
  PlainLine plain;
  plain.plain = plain_lines && plain_internal::plain_stop_line(
                                   line, days, plain.arrival, plain.departure);
  return plain;
}

}  // namespace railgrid

#endif  // RAILGRID_CHECK_PLAIN_LINE_H_
