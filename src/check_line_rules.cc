/*
 * Applies the check's rules to single lines of a schedule file: the heading line, the name line,
 * the line with the service days and a stop line. Each check takes a line already cut from the
 * text, with its number, and reports what it finds to the Problems object passed in; no state is
 * kept here between calls. Where a line has several possible faults, the tests run from the most
 * general to the most specific and mostly stop at the first hit, because later tests index bytes
 * or trust columns that the earlier ones have vouched for. The small helpers for shape, text and
 * UTF-8 only read the line, and the views they return point into it.
 */
#include "check_line_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "check_plain_line.h"
#include "schedule_format.h"
#include "text.h"

namespace railgrid {

namespace {

using format::is_day_column;
using format::kArriveDayColumn;
using format::kColumnsRead;
using format::kDepartDayColumn;
using format::kDepartTimeColumn;
using format::kMinStopLineLength;
using format::kNumberColumn;

// Compares against ASCII ranges only, so a byte of 0x80 or above never counts as a letter.
bool is_alphanumeric(char c) {
  return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z');
}

// The index of the first byte of `line` before `end` outside ASCII, or
// npos. Eight bytes at a time: this runs on every stop line.
size_t first_high_byte(std::string_view line, size_t end) {
  // Callers may pass a fixed column as `end` even for a shorter line; the clamp keeps both loops
  // inside the view.
  end = std::min(end, line.size());
  size_t i = 0;
  for (; i + 8 <= end; i += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + i, 8);
    // The mask tests the top bit of all eight bytes at once, whatever the byte order. A hit leaves
    // `i` at the start of the word, so the byte loop below finds the exact column; that loop also
    // handles the last bytes that fill no whole word.
    if ((word & 0x8080808080808080u) != 0) break;
  }
  for (; i < end; ++i) {
    if (static_cast<unsigned char>(line[i]) >= 0x80) return i;
  }
  return std::string_view::npos;
}

// False, with the error, when the first line is not a heading line at all
// but a line of another kind.
bool is_heading_line(std::string_view line, size_t line_number,
                     Problems& sink) {
  // Left unset only on the path that returns true, so the error below always has a reason to name.
  const char* what = nullptr;
  if (line.find(format::kNameEnd) != std::string_view::npos) {
    what = "heading line holds \"(PDF\", as a name line does";
  } else if (shaped_like_stop_line(line)) {
    what = "heading line looks like a stop line";
  } else {
    return true;
  }
  sink.error(line_number, kWholeLine,
             what +
                 std::string(": the heading line is missing (the first line "
                             "gives the train number in ") +
                 column_text(kNumberColumn) + ")");
  return false;
}

// Warns of a train number that no page can be named after: one that holds
// anything but ASCII letters, digits, "-" and "_".
void check_number_word(std::string_view number, size_t line_number,
                       Problems& sink) {
  // The test for kept warnings comes first, so neither the scan of the number nor the message is
  // paid for when warnings are dropped.
  if (!sink.keeps_warnings() || is_name_word(number)) return;
  sink.warning(line_number, kNumberColumn,
               "train number " + quoted_escaped(number) +
                   " holds a character other than ASCII letters, digits, "
                   "\"-\" and \"_\": no page is named after it; name the "
                   "page with -o");
}

// The first piece of `days` that is not a day abbreviation, or an empty
// view when every piece is one.
std::string_view first_unknown_day(std::string_view days) {
  // When the length of `days` is no multiple of the width, the last piece is shorter and is looked
  // up as it is. The returned piece is a view into `days`, which lets check_service_days work out
  // its column from the pointers.
  for (size_t i = 0; i < days.size(); i += format::kDayNameWidth) {
    const std::string_view piece = days.substr(i, format::kDayNameWidth);
    if (format::day_index(piece) < 0) return piece;
  }
  return {};
}

}  // namespace

// The length is tested first because the bytes up to index 7 are read. The shape is two blanks,
// three non-blank bytes, two blanks and a day column; the three bytes may be anything but blanks,
// so a misspelt or lower-case code still counts as a stop line.
bool shaped_like_stop_line(std::string_view line) {
  return line.size() > kArriveDayColumn && line[0] == ' ' && line[1] == ' ' &&
         line[2] != ' ' && line[3] != ' ' && line[4] != ' ' && line[5] == ' ' &&
         line[6] == ' ' && is_day_column(line[7]);
}

// The length test guards the read at kNumberColumn, and the "." must stand at or after that
// column. A name line or a stop line that happens to meet these conditions is ruled out by the
// last two tests.
bool looks_like_heading(std::string_view line) {
  return line.size() > kNumberColumn && line[0] != '*' &&
         line[kNumberColumn] != ' ' &&
         line.find('.', kNumberColumn) != std::string_view::npos &&
         line.find(format::kNameEnd) == std::string_view::npos &&
         !shaped_like_stop_line(line);
}

std::string characters(size_t count) {
  std::string text = std::to_string(count);
  text += count == 1 ? " character" : " characters";
  return text;
}

std::string column_text(size_t column) {
  std::string text = "column ";
  text += std::to_string(column);
  return text;
}

// Cuts blanks and tabs at the end only. Leading ones stay, so an index into the result is also a
// column of `line`.
std::string_view trimmed(std::string_view line) {
  const size_t last = line.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view()
                                        : line.substr(0, last + 1);
}

// Walks the text one character at a time and returns the index of the lead byte of the first bad
// sequence, even when a later byte of it is at fault. For "a" followed by E2 28 A1 the result is
// 1, not 2.
size_t first_invalid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    // These bounds apply to the second byte alone; any later byte may be anything from 0x80 to
    // 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes start at 0xC2 because C0 and C1 could only encode ASCII in two bytes. Those two,
    // stray continuation bytes and anything above 0xF4 fall through to the final else.
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      // The narrowed ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and
      // values above U+10FFFF (after F4). E0 80 80, for instance, fails because 0x80 is below
      // 0xA0.
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is invalid; testing this first keeps the loop
    // below from reading past the end.
    if (text.size() - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
        return i;
      }
    }
    i += length;
  }
  return std::string_view::npos;
}

// Gives at most one warning a line, for the first such byte before `end`; bytes from `end` on are
// not looked at.
void check_ascii(std::string_view line, size_t line_number, size_t end,
                 Problems& sink) {
  const size_t i = first_high_byte(line, end);
  if (i == std::string_view::npos || !sink.keeps_warnings()) return;
  // The text is handed over as a function, so building it is left to the sink.
  sink.warn(line_number, i, [&] {
    std::string what = "byte 0x";
    append_hex(what, static_cast<unsigned char>(line[i]));
    what += " in " + column_text(i) +
            " is not ASCII: columns count bytes, not characters";
    return what;
  });
}

// Returns false only when the line is of another kind altogether. A real heading line with a
// faulty number is reported and still returns true. The branches form one chain, so a heading gets
// one error at most.
bool check_heading(std::string_view line, std::string_view number,
                   size_t line_number, bool number_warning, Problems& sink) {
  // The heading's one field read by its column is the number: the bytes
  // before it.
  check_ascii(line, line_number, kNumberColumn, sink);
  if (!is_heading_line(line, line_number, sink)) return false;
  const std::string starts =
      "the number starts in " + column_text(kNumberColumn);
  // This test has to lead the chain, since later branches read the bytes at kNumberColumn - 1 and
  // kNumberColumn. A line that ends exactly at kNumberColumn passes it and is caught by the next
  // branch, as its number is empty.
  if (line.size() < kNumberColumn) {
    sink.error(line_number, kWholeLine,
               "heading line of " + characters(line.size()) +
                   ": the train number starts in " +
                   column_text(kNumberColumn));
  } else if (number.find_first_not_of(' ') == std::string_view::npos) {
    sink.error(line_number, kNumberColumn,
               "no train number in " + column_text(kNumberColumn) +
                   " of the heading line");
  } else if (is_alphanumeric(line[kNumberColumn - 1])) {
    // A number that starts one column early loses its first digit: "1234." placed so reads as
    // "234". The message therefore quotes both the byte before the column and the number as read.
    std::string what = column_text(kNumberColumn - 1);
    what += " holds " + quoted_escaped(line.substr(kNumberColumn - 1, 1)) +
            ", next to the train number " + quoted_escaped(number) + ": " +
            starts + ", so the train number reads " + quoted_escaped(number);
    sink.error(line_number, kNumberColumn - 1, std::move(what));
  } else if (line[kNumberColumn] == ' ') {
    sink.error(line_number, kNumberColumn,
               "train number " + quoted_escaped(number) +
                   " begins with a blank: " + starts);
  } else if (line.find('.', kNumberColumn) == std::string_view::npos) {
    sink.error(line_number, kNumberColumn,
               "no \".\" after the train number in " +
                   column_text(kNumberColumn) +
                   ": the number is read up to the first \".\", so the train "
                   "number reads " +
                   quoted_escaped(number));
  } else if (number_warning) {
    // Reached only when the number stands properly in its place, so an error about it is never
    // joined by this warning.
    check_number_word(number, line_number, sink);
  }
  return true;
}

void check_name_line(std::string_view line, size_t line_number,
                     Problems& sink) {
  static constexpr std::string_view kMissing =
      ": the name line is missing (the line after the heading line gives "
      "the train's name)";
  if (!line.empty() && line[0] == '*') {
    sink.error(line_number, kWholeLine,
               "name line is a note line (\"*\")" + std::string(kMissing));
  } else if (shaped_like_stop_line(line)) {
    sink.error(line_number, kWholeLine,
               "name line looks like a stop line" + std::string(kMissing));
  }
}

// `days` must be the last word of `line`, since the column of a bad piece is counted back from the
// end of the trimmed line.
void check_service_days(std::string_view line, std::string_view days,
                        size_t line_number, Problems& sink) {
  // The text after the zone: the days, as one word.
  const std::string_view text = trimmed(line);
  if (text.size() > format::kServiceDaysMinLength) {
    // Cannot come back as npos: the trimmed text is longer than the minimum and its last byte is
    // no blank.
    const size_t start =
        text.find_first_not_of(" \t", format::kServiceDaysMinLength);
    const std::string_view after = text.substr(start);
    if (after.find_first_of(" \t") != std::string_view::npos) {
      sink.error(line_number, start,
                 "service days " + quoted_escaped(after) +
                     " hold blanks: only the last word, " +
                     quoted_escaped(days) +
                     ", is read; write the days as one word, like SuMoWeFr");
      // Judging the last word alone after this would only add an error about a fragment, so the
      // check ends here.
      return;
    }
  }
  const std::string_view unknown = first_unknown_day(days);
  if (unknown.empty()) return;
  // If the last non-blank byte is in column 19 and `days` is "SuXxWe", the word starts at 19 + 1 -
  // 6 = 14, and "Xx", two bytes in, is reported in column 16.
  const size_t start = line.find_last_not_of(" \t") + 1 - days.size();
  sink.error(line_number, start + (unknown.data() - days.data()),
             "service days " + quoted_escaped(days) + ": " +
                 quoted_escaped(unknown) +
                 " is not one of the day abbreviations Su Mo Tu We Th Fr Sa");
}

namespace {

// The column of the first control byte of `line` (a tab is none: it has a
// rule of its own), or npos.
size_t first_control_byte(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return i;
  }
  return std::string_view::npos;
}

// The side to which every field of the stop line `line` stands one column
// off: 1 to the right, -1 to the left, 0 when the line, or neither of the
// two, reads as a plain stop line. A line of the right shape cannot read
// so moved: its code would move into the blanks around it.
int side_moved_to(std::string_view line, bool days) {
  // These only satisfy the signature of plain_stop_line; the values read are thrown away.
  PlainEvent arrival;
  PlainEvent departure;
  using plain_internal::plain_stop_line;
  // The line as it stands is tried first, so a correct line is never called moved and needs no
  // copy.
  if (plain_stop_line(line, days, arrival, departure)) return 0;
  // Dropping the first byte is tried only when it is a blank, so no content is lost by the shift.
  if (line[0] == ' ' &&
      plain_stop_line(line.substr(1), days, arrival, departure)) {
    return 1;
  }
  const std::string moved = " " + std::string(line);
  return plain_stop_line(moved, days, arrival, departure) ? -1 : 0;
}

// The error of a stop line whose fields all stand one column to `side`.
void moved_line(int side, size_t line_number, Problems& sink) {
  // With the code's place at column 2, as in shaped_like_stop_line, side 1 gives column 3 and side
  // -1 gives column 1.
  const size_t code =
      format::kCodeColumn + (side > 0 ? 1 : 0) - (side < 0 ? 1 : 0);
  sink.error(line_number, kWholeLine,
             std::string("every field of the line stands one column to the ") +
                 (side > 0 ? "right" : "left") +
                 " of its place (the station code in " + column_text(code) +
                 ", not " + std::to_string(format::kCodeColumn) + "): " +
                 (side > 0 ? "take one blank from the start of the line"
                           : "put one blank at the start of the line"));
}

}  // namespace

// Tells the caller how far the line can be used: kTooShort when it lacks the minimum length,
// kNotAStop when its columns cannot be relied on, kColumns when its fields can be read by column.
// Each of the first two comes with an error already reported.
StopLineCheck check_stop_line(std::string_view line, size_t line_number,
                              bool days, Problems& sink) {
  const bool short_line = line.size() < kMinStopLineLength;
  // True for an empty line as well, which keeps the read of line[0] in the next test within
  // bounds.
  const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
  if (blank || line[0] == '*') {
    sink.error(line_number, kWholeLine,
               blank ? "line of blanks among the stop lines: a stop line "
                       "holds a station code and times"
                     : "note line (\"*\") among the stop lines: notes come "
                       "only right after the name line");
    // The length still decides the result here, so a short note or blank line is classed like any
    // other short line.
    return short_line ? StopLineCheck::kTooShort : StopLineCheck::kNotAStop;
  }
  if (short_line) {
    // A control byte explains a short line better than its length does, so it is reported in place
    // of the length error, at its own column.
    const size_t control = first_control_byte(line);
    if (control != std::string_view::npos) {
      std::string what = "control byte 0x";
      append_hex(what, static_cast<unsigned char>(line[control]));
      what += " in " + column_text(control) + ", on a line of " +
              characters(line.size()) +
              ": a stop line holds a station code and times";
      sink.error(line_number, control, std::move(what));
      return StopLineCheck::kTooShort;
    }
    sink.error(line_number, kWholeLine,
               "stop line of " + characters(line.size()) +
                   ": a stop line reaches column " +
                   std::to_string(kDepartTimeColumn) + ", at least " +
                   characters(kMinStopLineLength));
    return StopLineCheck::kTooShort;
  }
  // Runs before the tests that return early, so a line can get this warning together with a tab or
  // moved-line error.
  check_ascii(line, line_number, kColumnsRead, sink);
  const size_t tab = line.substr(0, kColumnsRead).find('\t');
  if (tab != std::string_view::npos) {
    sink.error(line_number, tab,
               "tab in " + column_text(tab) +
                   ": columns are counted in characters, use spaces");
    return StopLineCheck::kNotAStop;
  }
  // Has to come before the day columns are tested: on a line moved by one column those would hold
  // neighbouring bytes, and the one real cause would show up as separate errors.
  const int side = side_moved_to(line, days);
  if (side != 0) {
    moved_line(side, line_number, sink);
    return StopLineCheck::kNotAStop;
  }
  // A page run stops on these only when the train has service days;
  // without them it shows the columns as they stand: an error all the same.
  for (size_t column : {kArriveDayColumn, kDepartDayColumn}) {
    // Both columns are tested, so one line can give two errors. The earlier length test is what
    // allows indexing them.
    if (!is_day_column(line[column])) {
      sink.error(line_number, column,
                 "day " + column_text(column) + " holds " +
                     quoted_escaped(line.substr(column, 1)) +
                     ": a day number or \"*\" expected");
    }
  }
  // Returned even when a day column was just reported, since the other fields still stand in their
  // places.
  return StopLineCheck::kColumns;
}

}  // namespace railgrid
