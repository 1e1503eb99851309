#include "timetable.h"

#include <algorithm>
#include <iostream>

#include "driver.h"
#include "html.h"

namespace railgrid {

namespace {

bool starred(std::string_view text) { return !text.empty() && text[0] == '*'; }

// The day text of one event: the shifted service days, or the day column
// when the train has none.
const std::string& day_text(const std::string& shifted_days,
                            const std::string& day_column) {
  return shifted_days.empty() ? day_column : shifted_days;
}

void append_time(std::string& cell, std::string_view time) {
  append_html_escaped(cell, to_24_hour(time));
}

// A single-event time cell: the time, or "&nbsp;" when there is none.
void set_single_time(std::string& cell, std::string_view time) {
  cell.clear();
  if (starred(time)) {
    cell = "&nbsp;";
  } else {
    append_time(cell, time);
  }
}

}  // namespace

std::string to_24_hour(std::string_view time) {
  if (time.size() < 3) return std::string(time);
  const size_t hour_digits = time.size() - 3;
  auto value = [&](size_t i) {
    return static_cast<int>(static_cast<unsigned char>(time[i])) - '0';
  };
  std::string result;
  result.reserve(5);
  if (time.back() == 'A') {
    if (hour_digits == 1) {
      result += '0';
      result += time[0];
    } else if (time[1] == '2') {
      result += "00";
    } else {
      result += time.substr(0, 2);
    }
  } else {
    int hour = value(0);
    if (hour_digits == 2) hour = 10 * hour + value(1);
    hour += 12;
    if (hour == 24) {
      result += "12";
    } else {
      result += static_cast<char>('0' + hour / 10 % 10);
      result += static_cast<char>('0' + hour % 10);
    }
  }
  result += ':';
  result += time.substr(hour_digits, 2);
  return result;
}

void check_same_stops(const TrainSchedule& left, const TrainSchedule& right) {
  bool same = std::equal(left.stops.begin(), left.stops.end(),
                         right.stops.begin(), right.stops.end(),
                         [](const StopRecord& a, const StopRecord& b) {
                           return a.code == b.code;
                         });
  if (same) return;
  std::cerr << "The two trains have different stops.\n";
  exit_run(1);
}

void fill_side_cells(TimetableRow& row, const StopRecord& stop, bool read_up) {
  const std::string* first_day = &day_text(stop.arrive_days, stop.arrive_day);
  const std::string* second_day = &day_text(stop.depart_days, stop.depart_day);
  const std::string* first_time = &stop.arrive_time;
  const std::string* second_time = &stop.depart_time;
  if (read_up) {
    std::swap(first_day, second_day);
    std::swap(first_time, second_time);
  }
  std::string& day = read_up ? row.right_day : row.left_day;
  std::string& time = read_up ? row.right_time : row.left_time;

  day.clear();
  if (starred(*first_day)) {
    append_html_escaped(day, *second_day);
    set_single_time(time, *second_time);
  } else if (starred(*second_day)) {
    append_html_escaped(day, *first_day);
    set_single_time(time, *first_time);
  } else {
    append_html_escaped(day, *first_day);
    if (*first_day != *second_day) {
      day += "<br>";
      append_html_escaped(day, *second_day);
    }
    time.clear();
    append_time(time, *first_time);
    time += "<br>";
    append_time(time, *second_time);
  }
}

void copy_station_cells(TimetableRow& row, const StopRecord& stop) {
  row.code.clear();
  append_html_escaped(row.code, stop.code);
  row.name = stop.name;
  row.time_zone.clear();
  append_html_escaped(row.time_zone, stop.time_zone);
}

void build_rows(Timetable& timetable, const TrainSchedule& left,
                const TrainSchedule& right) {
  timetable.left_number = left.number;
  timetable.right_number = right.number;
  timetable.names.clear();
  append_html_escaped(timetable.names, left.name);
  if (!right.name.empty() && right.name != left.name) {
    timetable.names += "<br>and ";
    append_html_escaped(timetable.names, right.name);
  }

  timetable.rows.reserve(left.stops.size());
  TimetableRow row;
  size_t paired = std::min(left.stops.size(), right.stops.size());
  for (size_t i = 0; i < left.stops.size(); ++i) {
    fill_side_cells(row, left.stops[i], false);
    copy_station_cells(row, left.stops[i]);
    if (i < paired) fill_side_cells(row, right.stops[i], true);
    timetable.rows.push_back(row);
  }
}

void assemble_timetable(Timetable& timetable, const TrainSchedule& left,
                        TrainSchedule& right) {
  if (!right.stops.empty()) {
    std::reverse(right.stops.begin(), right.stops.end());
    check_same_stops(left, right);
  }
  build_rows(timetable, left, right);
}

void span_runs(std::vector<TimetableRow>::iterator first,
               std::vector<TimetableRow>::iterator last,
               std::string TimetableRow::*cell, int32_t TimetableRow::*span) {
  if (first == last) return;
  auto start = first;
  int32_t count = 1;
  for (auto it = std::next(first); it != last; ++it) {
    if ((*it).*cell == (*start).*cell) {
      (*it).*span = 0;
      ++count;
    } else {
      (*start).*span = count;
      start = it;
      count = 1;
    }
  }
  (*start).*span = count;
}

void Timetable::compute_spans(bool two_trains) {
  span_runs(rows.begin(), rows.end(), &TimetableRow::left_day,
            &TimetableRow::left_day_span);
  span_runs(rows.begin(), rows.end(), &TimetableRow::time_zone,
            &TimetableRow::zone_span);
  if (two_trains) {
    span_runs(rows.begin(), rows.end(), &TimetableRow::right_day,
              &TimetableRow::right_day_span);
  }
}

}  // namespace railgrid
