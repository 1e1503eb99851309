#include "check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "file_text.h"
#include "page_output.h"
#include "schedule_format.h"
#include "text.h"

namespace railgrid {

namespace {

using format::kArriveDayColumn;
using format::kArriveTimeColumn;
using format::kCodeColumn;
using format::kColumnsRead;
using format::kDepartDayColumn;
using format::kDepartTimeColumn;
using format::kMinStopLineLength;
using format::kNumberColumn;
using format::kZoneColumn;

bool is_day_column(char c) { return c == '*' || is_digit(c); }

// Where the rules put what they find.
// Past kProblemsShown problems, those of later lines are only counted:
// the rules meet the lines in order, so what is kept is what is shown.
class Problems {
 public:
  Problems(CheckedSchedule& checked, bool keep_warnings)
      : checked_(checked), keep_warnings_(keep_warnings) {}

  void error(size_t line, size_t column, std::string what) {
    add({line, column, true, std::move(what)});
  }
  void warning(size_t line, size_t column, std::string what) {
    add({line, column, false, std::move(what)});
  }

 private:
  void add(Problem problem) {
    if (!problem.error && !keep_warnings_) return;
    std::vector<Problem>& problems = checked_.problems;
    checked_.any_error = checked_.any_error || problem.error;
    if (problem.error) ++checked_.errors;
    if (problems.size() >= kProblemsShown &&
        (problem.line == 0 || problem.line > problems.back().line)) {
      ++checked_.problems_not_shown;
      return;
    }
    problems.push_back(std::move(problem));
  }

  CheckedSchedule& checked_;
  const bool keep_warnings_;
};

std::string characters(size_t count) {
  return std::to_string(count) + (count == 1 ? " character" : " characters");
}

// True when `line` has the columns of a stop line: blanks in columns 0-1
// and 5-6, a code of capitals in 2-4, and day columns 7 and 16.
bool looks_like_stop_line(std::string_view line) {
  if (line.size() < kMinStopLineLength) return false;
  const std::string_view before_code = line.substr(0, kCodeColumn);
  const std::string_view after_code =
      line.substr(kCodeColumn + format::kCodeWidth,
                  kArriveDayColumn - kCodeColumn - format::kCodeWidth);
  return before_code.find_first_not_of(' ') == std::string_view::npos &&
         is_capital_code(line.substr(kCodeColumn, format::kCodeWidth)) &&
         after_code.find_first_not_of(' ') == std::string_view::npos &&
         is_day_column(line[kArriveDayColumn]) &&
         is_day_column(line[kDepartDayColumn]);
}

// Warns of the first byte outside ASCII among the columns read.
void check_ascii(std::string_view line, size_t line_number, Problems& sink) {
  const size_t end = std::min(line.size(), kColumnsRead);
  for (size_t i = 0; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x80) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string what = "byte 0x";
    what += kHex[byte >> 4];
    what += kHex[byte & 0xF];
    what += " in column " + std::to_string(i) +
            " is not ASCII: columns count bytes, not characters";
    sink.warning(line_number, i, std::move(what));
    return;
  }
}

void check_heading(std::string_view line, std::string_view number,
                   size_t line_number, Problems& sink) {
  if (line.size() < kNumberColumn) {
    sink.error(line_number, kWholeLine,
               "heading line of " + characters(line.size()) +
                   ": the train number starts in column " +
                   std::to_string(kNumberColumn));
  } else if (number.find_first_not_of(' ') == std::string_view::npos) {
    sink.error(line_number, kNumberColumn,
               "no train number in column " + std::to_string(kNumberColumn) +
                   " of the heading line");
  } else if (number.size() > 4 ||
             number.find_first_not_of("0123456789") != std::string_view::npos) {
    sink.warning(line_number, kNumberColumn,
                 "train number " + quoted(number) +
                     " is not 1 to 4 digits: the page will be named " +
                     quoted(number));
  }
  check_ascii(line, line_number, sink);
  if (looks_like_stop_line(line)) {
    sink.warning(line_number, kWholeLine,
                 "heading line looks like a stop line: is the heading line "
                 "missing?");
  }
}

// The first piece of `days` that is not a day abbreviation, or an empty
// view when every piece is one.
std::string_view first_unknown_day(std::string_view days) {
  for (size_t i = 0; i < days.size(); i += format::kDayNameWidth) {
    const std::string_view piece = days.substr(i, format::kDayNameWidth);
    if (format::day_index(piece) < 0) return piece;
  }
  return {};
}

void check_service_days(std::string_view line, std::string_view days,
                        size_t line_number, Problems& sink) {
  const std::string_view unknown = first_unknown_day(days);
  if (unknown.empty()) return;
  const size_t start = line.find_last_not_of(" \t") + 1 - days.size();
  sink.error(line_number, start + (unknown.data() - days.data()),
             "service days " + quoted(days) + ": " + quoted(unknown) +
                 " is not one of the day abbreviations Su Mo Tu We Th Fr Sa");
}

// The last day number met along the train, and its line.
struct DayOrder {
  char last = 0;
  size_t line = 0;
};

// The day and time of one event (arrival or departure) of a stop.
struct Event {
  const char* kind;  // "arrival" or "departure"
  char day;
  size_t day_column;
  std::string_view time;
  size_t time_column;
};

void check_event(const Event& event, size_t line_number, DayOrder& order,
                 Problems& sink) {
  const std::string kind = event.kind;
  if (is_digit(event.day)) {
    if (order.last != 0 && event.day < order.last) {
      sink.error(line_number, event.day_column,
                 kind + " day " + event.day + " is earlier than day " +
                     order.last + " before it (line " +
                     std::to_string(order.line) +
                     "): day numbers never go back along the train");
    }
    order.last = event.day;
    order.line = line_number;
  }
  const bool day_starred = event.day == '*';
  const bool time_starred = event.time == "*";
  if (day_starred != time_starred && (day_starred || is_digit(event.day))) {
    sink.error(line_number, event.day_column,
               kind + " day " + quoted(std::string_view(&event.day, 1)) +
                   " with time " + quoted(event.time) +
                   ": both or neither must be \"*\"");
    return;
  }
  if (time_starred) return;
  if (event.time.empty()) {
    sink.error(line_number, event.time_column,
               "no " + kind + " time in column " +
                   std::to_string(event.time_column) +
                   ": a 12-hour time like 930P or \"*\" expected");
    return;
  }
  const std::string_view fault = twelve_hour_fault(event.time);
  if (!fault.empty()) {
    sink.error(line_number, event.time_column,
               kind + " time " + quoted(event.time) + std::string(fault));
  }
}

// How far the check trusts the columns of a stop line.
enum class StopLineCheck {
  kTooShort,  // shorter than 20 characters: no stop is made of it
  kNotAStop,  // a stop is made of it, as a page run does, but its columns
              // mean nothing (blanks, a note, a tab among them)
  kColumns,   // its fields are checked
};

// The checks of a stop line that come before its fields: what the line is,
// its length, a tab or a byte outside ASCII among the columns read, and
// the day columns.
StopLineCheck check_stop_line(std::string_view line, size_t line_number,
                              Problems& sink) {
  const bool short_line = line.size() < kMinStopLineLength;
  const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
  if (blank || line[0] == '*') {
    sink.error(line_number, kWholeLine,
               blank ? "line of blanks among the stop lines: a stop line "
                       "holds a station code and times"
                     : "note line (\"*\") among the stop lines: notes come "
                       "only right after the name line");
    return short_line ? StopLineCheck::kTooShort : StopLineCheck::kNotAStop;
  }
  if (short_line) {
    sink.error(line_number, kWholeLine,
               "stop line of " + characters(line.size()) +
                   ": a stop line reaches column " +
                   std::to_string(kDepartTimeColumn) + ", at least " +
                   characters(kMinStopLineLength));
    return StopLineCheck::kTooShort;
  }
  check_ascii(line, line_number, sink);
  const size_t tab = line.substr(0, kColumnsRead).find('\t');
  if (tab != std::string_view::npos) {
    sink.error(line_number, tab,
               "tab in column " + std::to_string(tab) +
                   ": columns are counted in characters, use spaces");
    return StopLineCheck::kNotAStop;
  }
  // A page run stops on these only when the train has service days;
  // without them it shows the columns as they stand: an error all the same.
  for (size_t column : {kArriveDayColumn, kDepartDayColumn}) {
    if (!is_day_column(line[column])) {
      sink.error(line_number, column,
                 "day column " + std::to_string(column) + " holds " +
                     quoted(line.substr(column, 1)) +
                     ": a day number or \"*\" expected");
    }
  }
  return StopLineCheck::kColumns;
}

// The checks of the fields of stop `i` of `train`, read from `line`.
void check_stop(const TrainSchedule& train, size_t i, std::string_view line,
                size_t line_number, DayOrder& order, Problems& sink) {
  check_event({"arrival", train.arrive_day(i), kArriveDayColumn,
               train.arrive_time(i), kArriveTimeColumn},
              line_number, order, sink);
  check_event({"departure", train.depart_day(i), kDepartDayColumn,
               train.depart_time(i), kDepartTimeColumn},
              line_number, order, sink);
  if (line.size() > kZoneColumn && line[kZoneColumn] == ' ') {
    sink.error(line_number, kZoneColumn,
               "time zone " + quoted(train.time_zone(i)) +
                   " begins with a blank: the zone starts in column " +
                   std::to_string(kZoneColumn));
  }
}

// The check's sink: the rules of each line the reader takes, and every
// problem kept. A page run's faults are found by the same rules, worded
// for the check; the sink only notes that a page run would end.
class CheckSink final : public ScheduleSink {
 public:
  CheckSink(CheckedSchedule& checked, const StationDirectory& stations,
            bool keep_warnings)
      : checked_(checked),
        problems_(checked, keep_warnings),
        stations_(stations) {}

  bool fault(ReadFault fault, size_t /*line_number*/) override {
    checked_.ends_run = true;
    if (fault == ReadFault::kTooFewStops) {
      if (!any_line_) {
        problems_.error(0, kWholeLine, "the file is empty");
      } else if (stop_lines_ < 2) {
        problems_.error(0, kWholeLine,
                        std::string(stop_lines_ == 0 ? "no stop lines"
                                                     : "only one stop line") +
                            ": a schedule needs at least two");
      }
    }
    return true;
  }
  void unknown_station(std::string_view code, size_t line_number) override;
  void day_warnings(std::string_view /*warnings*/) override {}

  bool wants_lines() const override { return true; }
  void heading_line(std::string_view line, size_t line_number,
                    const TrainSchedule& train) override {
    any_line_ = true;
    check_heading(line, train.number, line_number, problems_);
  }
  void name_line(std::string_view line, size_t line_number) override {
    if (looks_like_stop_line(line)) {
      problems_.warning(line_number, kWholeLine,
                        "name line looks like a stop line: is the name line "
                        "missing?");
    }
  }
  void first_stop_line(std::string_view line, size_t line_number,
                       const TrainSchedule& train) override {
    check_service_days(line, train.service_days, line_number, problems_);
  }
  void stop_line(std::string_view line, size_t line_number,
                 const TrainSchedule& /*train*/) override {
    ++stop_lines_;
    line_check_ = check_stop_line(line, line_number, problems_);
  }
  void stop_made(const TrainSchedule& train, size_t stop,
                 size_t line_number) override {
    checked_.stop_line_numbers.push_back(line_number);
    if (line_check_ != StopLineCheck::kColumns) return;
    check_stop(train, stop, train.line_text(stop), line_number, order_,
               problems_);
  }

 private:
  CheckedSchedule& checked_;
  Problems problems_;
  const StationDirectory& stations_;
  bool any_line_ = false;
  size_t stop_lines_ = 0;
  StopLineCheck line_check_ = StopLineCheck::kColumns;
  DayOrder order_;
};

// A code the directory lacks is worth a word only where the line's columns
// mean something; one in the wrong case may be a code that it has.
void CheckSink::unknown_station(std::string_view code, size_t line_number) {
  if (line_check_ != StopLineCheck::kColumns) return;
  std::string what =
      "station code " + quoted(code) + " is not in the station directory";
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stations_.find(upper) != kUnknownStation) {
    what += "; did you mean " + upper + "?";
  }
  problems_.warning(line_number, kCodeColumn, std::move(what));
}

// Problems of a file in line order; on one line, the whole-line ones first,
// then by column; the whole-file ones last.
void sort_problems(std::vector<Problem>& problems) {
  auto key = [](const Problem& p) {
    return std::pair(p.line == 0 ? SIZE_MAX : p.line,
                     p.column == kWholeLine ? 0 : p.column + 1);
  };
  std::stable_sort(
      problems.begin(), problems.end(),
      [&](const Problem& a, const Problem& b) { return key(a) < key(b); });
}

CheckedSchedule check_text(FileText text, const StationDirectory& stations) {
  CheckedSchedule checked;
  CheckSink sink(checked, stations, true);
  read_schedule_text(std::move(text), stations, sink, &checked.train);
  finish_check(checked);
  return checked;
}

// A file the check cannot read: one whole-file problem.
CheckedSchedule unreadable(std::string what) {
  CheckedSchedule checked;
  checked.problems.push_back({0, kWholeLine, true, std::move(what)});
  checked.ends_run = true;
  checked.any_error = true;
  checked.errors = 1;
  return checked;
}

// The place of stop `i` of `train` in a message: its file and line.
std::string place(const std::string& file_name, const CheckedSchedule& train,
                  size_t i) {
  return file_name + ":" + std::to_string(train.stop_line_numbers[i]);
}

}  // namespace

std::unique_ptr<ScheduleSink> make_check_sink(CheckedSchedule& checked,
                                              const StationDirectory& stations,
                                              bool keep_warnings) {
  return std::make_unique<CheckSink>(checked, stations, keep_warnings);
}

void finish_check(CheckedSchedule& checked) {
  sort_problems(checked.problems);
  // The last line kept may have brought a few more than are shown.
  if (checked.problems.size() > kProblemsShown) {
    checked.problems_not_shown += checked.problems.size() - kProblemsShown;
    checked.problems.resize(kProblemsShown);
  }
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
  if (digits[0] == '0') return ": the hour is written without a leading zero";
  const int hour = digits.size() == 3
                       ? digits[0] - '0'
                       : 10 * (digits[0] - '0') + (digits[1] - '0');
  if (hour > 12) return ": the hour must be 1 to 12";
  if (digits[digits.size() - 2] > '5') return ": the minutes must be 00 to 59";
  return {};
}

CheckedSchedule check_schedule(std::string_view text,
                               const StationDirectory& stations) {
  FileText copy;
  if (text.size() <= kMaxScheduleSize) copy = FileText::copy_of(text);
  if (copy.data() == nullptr) return unreadable("cannot read: File too large");
  return check_text(std::move(copy), stations);
}

CheckedSchedule check_schedule_file(const std::string& file_name,
                                    const StationDirectory& stations) {
  FileText text;
  int error = 0;
  const FileRead read = read_file(file_name, kMaxScheduleSize, &text, &error);
  if (read == FileRead::kRead) return check_text(std::move(text), stations);
  return unreadable(std::string(read == FileRead::kNotOpened
                                    ? "cannot open: "
                                    : "cannot read: ") +
                    std::strerror(error));
}

std::string problem_line(const std::string& file_name, const Problem& problem) {
  std::string line = file_name;
  if (problem.line != 0) {
    line += ':';
    line += std::to_string(problem.line);
    if (problem.column != kWholeLine) {
      line += ':';
      line += std::to_string(problem.column + 1);
    }
  }
  line += problem.error ? ": error: " : ": warning: ";
  line += problem.what;
  line += '\n';
  return line;
}

void CheckReport::add(const std::string& file_name, const Problem& problem) {
  if (!problem.error && !keep_warnings) return;
  lines += problem_line(file_name, problem);
  if (problem.error) count_errors(file_name, 1);
}

void CheckReport::count_errors(const std::string& file_name, size_t count) {
  if (count == 0) return;
  error = true;
  errors += count;
  if (std::find(files_with_errors.begin(), files_with_errors.end(),
                file_name) == files_with_errors.end()) {
    files_with_errors.push_back(file_name);
  }
}

void CheckReport::add_file(const std::string& file_name,
                           const CheckedSchedule& checked) {
  for (const Problem& problem : checked.problems) {
    if (problem.error || keep_warnings)
      lines += problem_line(file_name, problem);
  }
  count_errors(file_name, checked.errors);
  if (checked.problems_not_shown == 0) return;
  const size_t more = checked.problems_not_shown;
  lines += file_name + ": note: " + std::to_string(more) + " more problem" +
           (more == 1 ? "" : "s") + " not shown\n";
}

namespace {

// Two trains whose stops pair, as check_pair looks at them. A page run
// pairs stop i of the left train with stop i of the right train counted
// from its end.
struct Pairing {
  const std::string& left_name;
  const CheckedSchedule& left;
  const std::string& right_name;
  const CheckedSchedule& right;

  const TrainSchedule& l() const { return left.train; }
  const TrainSchedule& r() const { return right.train; }
  size_t partner(size_t i) const { return r().stop_count() - 1 - i; }
};

// A warning for each station whose time zone differs between the trains.
// REQUIRES: their stops pair.
void check_zones(const Pairing& p, CheckReport& report) {
  for (size_t i = 0; i < p.l().stop_count(); ++i) {
    const size_t j = p.partner(i);
    const std::string_view zone = p.l().time_zone(i);
    const std::string_view right_zone = p.r().time_zone(j);
    if (zone == right_zone) continue;
    report.add(
        p.right_name,
        {p.right.stop_line_numbers[j],
         p.r().stop(j).line_length > kZoneColumn ? kZoneColumn : kWholeLine,
         false,
         "time zone " + quoted(right_zone) + " of " + quoted(p.r().code(j)) +
             " differs from " + quoted(zone) + " in " +
             place(p.left_name, p.left, i) + ": the page shows " +
             quoted(zone)});
  }
}

// The error for stop lists that do not pair: the same order where the
// opposite was due, or the first stop that differs or has no counterpart;
// `same` stops pair before it.
void check_stop_lists(const Pairing& p, size_t same, CheckReport& report) {
  const TrainSchedule& l = p.l();
  const TrainSchedule& r = p.r();
  const size_t count = l.stop_count();
  const size_t right_count = r.stop_count();
  bool same_order = count == right_count;
  for (size_t i = 0; same_order && i < count; ++i) {
    same_order = same_code(l.code(i), r.code(i));
  }
  if (same_order) {
    report.add(p.right_name,
               {0, kWholeLine, true,
                "lists the stops in the same order as " + p.left_name +
                    ": the right train must list them in the opposite "
                    "order"});
  } else if (same < count && same < right_count) {
    report.add(
        p.left_name,
        {p.left.stop_line_numbers[same], kCodeColumn, true,
         "stop " + std::to_string(same + 1) + " is " + quoted(l.code(same)) +
             " here but " + quoted(r.code(p.partner(same))) + " in " +
             place(p.right_name, p.right, p.partner(same)) +
             ", counted from the right train's last stop: the two "
             "trains have different stops"});
  } else if (same < count) {
    report.add(
        p.left_name,
        {p.left.stop_line_numbers[same], kCodeColumn, true,
         "stop " + std::to_string(same + 1) + " " + quoted(l.code(same)) +
             " has no counterpart in " + p.right_name + ", which has " +
             std::to_string(right_count) + " stops"});
  } else {
    const size_t extra = p.partner(same);
    report.add(
        p.right_name,
        {p.right.stop_line_numbers[extra], kCodeColumn, true,
         "stop " + quoted(r.code(extra)) + " has no counterpart in " +
             p.left_name + ", which has " + std::to_string(count) + " stops"});
  }
}

}  // namespace

void check_pair(const std::string& left_name, const CheckedSchedule& left,
                const std::string& right_name, const CheckedSchedule& right,
                CheckReport& report) {
  const Pairing pairing{left_name, left, right_name, right};
  const size_t count = pairing.l().stop_count();
  const size_t right_count = pairing.r().stop_count();
  size_t same = 0;
  while (same < count && same < right_count &&
         same_code(pairing.l().code(same),
                   pairing.r().code(pairing.partner(same)))) {
    ++same;
  }
  if (same == count && same == right_count) {
    check_zones(pairing, report);
  } else {
    check_stop_lists(pairing, same, report);
  }
}

CheckReport check_files(const std::vector<std::string>& file_names,
                        const StationDirectory& stations) {
  CheckReport report;
  // Only a pair is kept: each train holds its file's text.
  const bool pair = file_names.size() == 2;
  CheckedSchedule trains[2];
  for (size_t i = 0; i < file_names.size(); ++i) {
    CheckedSchedule train = check_schedule_file(file_names[i], stations);
    report.add_file(file_names[i], train);
    if (pair) trains[i] = std::move(train);
  }
  if (pair && !trains[0].ends_run && !trains[1].ends_run) {
    check_pair(file_names[0], trains[0], file_names[1], trains[1], report);
  }
  return report;
}

Status run_check(const std::vector<std::string>& file_names,
                 const StationDirectory& stations) {
  const CheckReport report = check_files(file_names, stations);
  PageOutput out(STDOUT_FILENO);
  out.append(report.lines);
  if (!out.flush()) return Status::fatal("Error writing", "standard output");
  return report.error ? Status::failure("") : Status();
}

}  // namespace railgrid
