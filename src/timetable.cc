#include "timetable.h"

#include <algorithm>
#include <iostream>

#include "driver.h"
#include "html.h"

namespace railgrid {

namespace {

constexpr size_t kStoreBlock = 1 << 16;

bool starred(std::string_view text) { return !text.empty() && text[0] == '*'; }

// The day text of one event: the shifted service days, or the day column
// when the train has none.
std::string_view day_text(std::string_view shifted_days,
                          std::string_view day_column) {
  return shifted_days.empty() ? day_column : shifted_days;
}

// Exact comparison of two texts. Cells very often view the very same text
// (one train's shifted days, say), which needs no byte comparison; the
// others are short.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool needs_escaping(std::string_view text) {
  for (char c : text) {
    if (c == '&' || c == '<' || c == '>' || c == '"') return true;
  }
  return false;
}

// Writes the 24-hour form of `time` (at least 3 characters) into `out`,
// which has room for 5, and returns its length.
size_t format_24_hour(std::string_view time, char* out) {
  const size_t hour_digits = time.size() - 3;
  auto value = [&](size_t i) {
    return static_cast<int>(static_cast<unsigned char>(time[i])) - '0';
  };
  if (time.back() == 'A') {
    if (hour_digits == 1) {
      out[0] = '0';
      out[1] = time[0];
    } else if (time[1] == '2') {
      out[0] = out[1] = '0';
    } else {
      out[0] = time[0];
      out[1] = time[1];
    }
  } else {
    int hour = value(0);
    if (hour_digits == 2) hour = 10 * hour + value(1);
    hour += 12;
    if (hour == 24) hour = 12;
    out[0] = static_cast<char>('0' + hour / 10 % 10);
    out[1] = static_cast<char>('0' + hour % 10);
  }
  out[2] = ':';
  std::string_view minutes = time.substr(hour_digits, 2);
  std::copy(minutes.begin(), minutes.end(), out + 3);
  return 3 + minutes.size();
}

// `text` as the page shows it: itself when it holds nothing to escape.
std::string_view escaped(std::string_view text, TextStore& store) {
  if (!needs_escaping(text)) return text;
  std::string cell;
  append_html_escaped(cell, text);
  return store.keep(cell);
}

void append_time(std::string& cell, std::string_view time) {
  if (time.size() < 3) {
    append_html_escaped(cell, time);
    return;
  }
  char converted[5];
  std::string_view text(converted, format_24_hour(time, converted));
  if (needs_escaping(text)) {
    append_html_escaped(cell, text);
  } else {
    cell.append(text);
  }
}

// A single-event time cell: the time, or "&nbsp;" when there is none.
std::string_view single_time(std::string_view time, TextStore& store) {
  if (starred(time)) return "&nbsp;";
  std::string cell;
  append_time(cell, time);
  return store.keep(cell);
}

}  // namespace

std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) return {};
  if (blocks_.empty() || text.size() > capacity_ - used_) {
    capacity_ = std::max(kStoreBlock, text.size());
    blocks_.push_back(std::unique_ptr<char[]>(new char[capacity_]));
    used_ = 0;
  }
  char* kept = blocks_.back().get() + used_;
  std::copy(text.begin(), text.end(), kept);
  used_ += text.size();
  return {kept, text.size()};
}

std::string to_24_hour(std::string_view time) {
  if (time.size() < 3) return std::string(time);
  char converted[5];
  return std::string(converted, format_24_hour(time, converted));
}

void check_same_stops(const TrainSchedule& left, const TrainSchedule& right) {
  bool same = std::equal(left.stops.begin(), left.stops.end(),
                         right.stops.begin(), right.stops.end(),
                         [](const StopRecord& a, const StopRecord& b) {
                           return same_text(a.code, b.code);
                         });
  if (same) return;
  std::cerr << "The two trains have different stops.\n";
  exit_run(1);
}

void fill_side_cells(TimetableRow& row, const StopRecord& stop, bool read_up,
                     TextStore& store) {
  std::string_view first_day = day_text(stop.arrive_days, stop.arrive_day);
  std::string_view second_day = day_text(stop.depart_days, stop.depart_day);
  std::string_view first_time = stop.arrive_time;
  std::string_view second_time = stop.depart_time;
  if (read_up) {
    std::swap(first_day, second_day);
    std::swap(first_time, second_time);
  }
  std::string_view& day = read_up ? row.right_day : row.left_day;
  std::string_view& time = read_up ? row.right_time : row.left_time;

  if (starred(first_day)) {
    day = escaped(second_day, store);
    time = single_time(second_time, store);
  } else if (starred(second_day)) {
    day = escaped(first_day, store);
    time = single_time(first_time, store);
  } else {
    if (first_day == second_day) {
      day = escaped(first_day, store);
    } else {
      std::string cell;
      append_html_escaped(cell, first_day);
      cell += "<br>";
      append_html_escaped(cell, second_day);
      day = store.keep(cell);
    }
    std::string cell;
    append_time(cell, first_time);
    cell += "<br>";
    append_time(cell, second_time);
    time = store.keep(cell);
  }
}

void copy_station_cells(TimetableRow& row, const StopRecord& stop,
                        TextStore& store) {
  row.code = escaped(stop.code, store);
  row.name = stop.name;
  row.time_zone = escaped(stop.time_zone, store);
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
  for (const TrainSchedule* train : {&left, &right}) {
    if (train->storage) timetable.sources.push_back(train->storage);
  }

  // Each row starts as a copy of the one before, as one working row would:
  // the right cells of rows past the right train's last stop stay as they
  // were (empty with one train).
  TextStore& store = timetable.store;
  std::vector<TimetableRow>& rows = timetable.rows;
  rows.reserve(left.stops.size());
  const size_t paired = std::min(left.stops.size(), right.stops.size());
  for (size_t i = 0; i < left.stops.size(); ++i) {
    TimetableRow& row = rows.emplace_back();
    if (i >= paired && i > 0) {
      row.right_day = rows[i - 1].right_day;
      row.right_time = rows[i - 1].right_time;
    }
    fill_side_cells(row, left.stops[i], false, store);
    copy_station_cells(row, left.stops[i], store);
    if (i < paired) fill_side_cells(row, right.stops[i], true, store);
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
               std::string_view TimetableRow::*cell,
               int32_t TimetableRow::*span) {
  if (first == last) return;
  auto start = first;
  int32_t count = 1;
  for (auto it = std::next(first); it != last; ++it) {
    if (same_text((*it).*cell, (*start).*cell)) {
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
