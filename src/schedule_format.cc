/*
 * Writes the lines of a fixed-column schedule and reads back the service days, which are found as
 * the last word of a line rather than by column. The writers append to the caller's string without
 * clearing it and leave the line end to the caller. Their gaps are differences between column
 * constants, so moving a column moves the padding with it.
 */
#include "schedule_format.h"

namespace railgrid::format {

namespace {

// Appends `text`, then blanks up to `width` characters of it.
void append_padded(std::string& out, std::string_view text, size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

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
  // The search runs backwards from the last character of the word, so trailing blanks do not
  // count: "CT MoWeFr " gives "MoWeFr". A line without a blank before that is one word, starting
  // at 0.
  const size_t blank = line.find_last_of(" \t", last);
  const size_t first = blank == std::string_view::npos ? 0 : blank + 1;
  days.assign(line.substr(first, last - first + 1));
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
  append_padded(out, fields.depart_time, kZoneColumn - kDepartTimeColumn);
  // The zone is left unpadded here, so a line without days ends at its last zone character.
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
  out += rest;
}

}  // namespace railgrid::format
