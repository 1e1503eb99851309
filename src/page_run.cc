#include "page_run.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "check.h"
#include "check_report.h"
#include "check_threads.h"
#include "file_text.h"
#include "schedule_format.h"
#include "text.h"
#include "timetable.h"
#include "workers.h"

namespace railgrid {

bool is_train_number(std::string_view text) {
  // The empty test is needed because all_of is true of an empty range.
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(), is_digit);
}

std::string schedule_file_name(std::string_view argument,
                               std::string_view extension) {
  std::string name(argument);
  if (is_train_number(argument)) {
    name += "sked";
    name += extension;
  }
  return name;
}

std::string train_argument_file(std::string_view argument) {
  if (is_train_number(argument) || !is_name_word(argument) ||
      std::none_of(argument.begin(), argument.end(), is_digit)) {
    return schedule_file_name(argument);
  }
  std::string name(argument);
  struct stat status;
  if (::lstat(name.c_str(), &status) == 0 || errno != ENOENT) return name;
  return train_schedule_name(argument);
}

std::string train_schedule_name(std::string_view number) {
  return std::string(number) + "sked.txt";
}

namespace {

// What a page's name adds to its train's number.
constexpr std::string_view kPageEnd = "sked.html";
constexpr std::string_view kRoutePageEnd = "route.html";

}  // namespace

std::string train_page_name(std::string_view number) {
  std::string name(number);
  name += kPageEnd;
  return name;
}

std::string route_page_name(std::string_view number) {
  std::string name(number);
  name += kRoutePageEnd;
  return name;
}

std::string route_csv_name(std::string_view page) {
  std::string name(page);
  if (name.ends_with(".html")) name.resize(name.size() - 5);
  name += ".csv";
  return name;
}

namespace {

// A lenient run's page name comes from inside a schedule file, so the file
// may not use it to write elsewhere than the current directory. A NUL byte
// would end that name where the system reads it, so that it names another
// file.
Status check_output_name(const std::string& name) {
  const bool outside =
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      name == "." || name == "..";
  if (outside) return Status::fatal("Can't create", name);
  return {};
}

}  // namespace

namespace {

// A page named after the number text of a schedule, `number` and `end`:
// made only of letters, digits, "-" and "_", and short enough to be a
// file's name; else refused, the name shown as messages show what they
// found in a file (and not made whole: the number may be long).
Status check_number_name(std::string_view number, std::string_view end) {
  if (is_name_word(number) && number.size() + end.size() <= NAME_MAX) {
    return {};
  }
  return Status::fatal("Can't create", shown_escaped(number, end));
}

}  // namespace

Status default_page_name(std::string_view number, bool lenient,
                         std::string* name) {
  if (lenient) {
    *name = schedule_file_name(number, ".html");
    return check_output_name(*name);
  }
  RAILGRID_RETURN_IF_ERROR(check_number_name(number, kPageEnd));
  *name = train_page_name(number);
  return {};
}

Status default_route_page_name(std::string_view number, std::string* name) {
  RAILGRID_RETURN_IF_ERROR(check_number_name(number, kRoutePageEnd));
  *name = route_page_name(number);
  return {};
}

std::string route_name_word(std::string_view name) {
  std::string word;
  for (char c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9');
    if (kept) {
      word += c;
    } else if (!word.empty() && word.back() != '-') {
      word += '-';
    }
    if (word.size() >= 40) break;
  }
  while (!word.empty() && word.back() == '-') word.pop_back();
  return word;
}

std::string route_table_page_name(std::string_view word, std::string_view days,
                                  std::set<std::string>* taken) {
  std::string stem = "route-";
  if (!word.empty()) {
    stem += word;
    stem += '-';
  }
  stem += days;
  std::string page = stem + ".html";
  for (int n = 2; !taken->insert(page).second; ++n) {
    page = stem;
    page += '-';
    page += std::to_string(n);
    page += ".html";
  }
  return page;
}

namespace {

// What a page run says of a fault: "Error reading FILE: line N: reason",
// or "Error reading FILE" for a file without two stops.
Status page_run_failure(const std::string& file_name, ReadFault fault,
                        size_t line_number) {
  std::string reason;
  switch (fault) {
    case ReadFault::kShortHeading:
      reason = "heading line shorter than " +
               std::to_string(format::kNumberColumn) + " characters";
      break;
    case ReadFault::kShortStopLine:
      reason = "stop line shorter than " +
               std::to_string(format::kMinStopLineLength) + " characters";
      break;
    case ReadFault::kBadDayColumn:
      reason = "day column " + std::to_string(format::kArriveDayColumn) +
               " or " + std::to_string(format::kDepartDayColumn) +
               " is neither a digit nor \"*\"";
      break;
    case ReadFault::kTooFewStops:
      return Status::fatal("Error reading", file_name);
  }
  return Status::fatal(
      "Error reading",
      file_name + ": line " + std::to_string(line_number) + ": " + reason);
}

// A page run's sink: the first fault ends the run, and the warnings are
// kept, as many as a run shows, to be written when the file is read. With
// the check's rules beside it, every event goes to them too, and the read
// goes on past the fault for them to see the whole file.
class PageRunSink final : public ScheduleSink {
 public:
  /// With `kinds`, the stops' marks are read; without, the stop lines
  /// are read as a lenient run always read them.
  PageRunSink(const std::string& file_name, ScheduleSink* rules, bool kinds)
      : file_name_(file_name), rules_(rules), kinds_(kinds) {}

  bool file_text(std::string_view text) override {
    return rules_ == nullptr || rules_->file_text(text);
  }
  bool fault(ReadFault fault, size_t line_number) override {
    if (status_.ok()) {
      status_ = page_run_failure(file_name_, fault, line_number);
    }
    return rules_ != nullptr && rules_->fault(fault, line_number);
  }
  void unknown_station(std::string_view code, size_t line_number) override {
    if (rules_ != nullptr) rules_->unknown_station(code, line_number);
    if (!keeps_more()) return;
    append_warning(warnings_, "station code", code);
    ++warning_lines_;
  }
  void day_warnings(std::string_view warnings) override {
    if (rules_ != nullptr) rules_->day_warnings(warnings);
    if (!keeps_more()) return;
    warnings_ += warnings;
    warning_lines_ +=
        static_cast<size_t>(std::count(warnings.begin(), warnings.end(), '\n'));
  }

  bool reads_stop_kinds() const override { return kinds_; }
  LineEvents line_events() const override {
    return rules_ == nullptr ? LineEvents::kNone : rules_->line_events();
  }
  void heading_line(std::string_view line, size_t line_number,
                    const TrainSchedule& train) override {
    rules_->heading_line(line, line_number, train);
  }
  void name_line(std::string_view line, size_t line_number) override {
    rules_->name_line(line, line_number);
  }
  void first_stop_line(std::string_view line, size_t line_number,
                       const TrainSchedule& train) override {
    rules_->first_stop_line(line, line_number, train);
  }
  void stop_line(std::string_view line, size_t line_number,
                 const TrainSchedule& train) override {
    rules_->stop_line(line, line_number, train);
  }
  void stop_made(const TrainSchedule& train, size_t stop,
                 size_t line_number) override {
    rules_->stop_made(train, stop, line_number);
  }
  void quiet_stops(const TrainSchedule& train, size_t end) override {
    rules_->quiet_stops(train, end);
  }
  void end_of_read() override {
    if (rules_ != nullptr) rules_->end_of_read();
  }

  /// The warnings, whole lines; how the read ended.
  std::string& warnings() { return warnings_; }
  Status& status() { return status_; }

 private:
  // A run shows kWarningLinesShown warning lines in all, and then one more
  // line if there are more: lines beyond that many of one file are never
  // shown.
  bool keeps_more() const {
    return warning_lines_ <= static_cast<size_t>(kWarningLinesShown);
  }

  const std::string& file_name_;
  ScheduleSink* const rules_;  // the check's rules, or none
  const bool kinds_;           // the stops' marks are read
  std::string warnings_;
  size_t warning_lines_ = 0;
  Status status_;
};

// Writes the warnings of a read, or keeps them in `*held` when given.
void give_warnings(std::string_view warnings, std::string* held) {
  if (held != nullptr) {
    *held += warnings;
  } else if (!warnings.empty()) {
    write_warning_lines(warnings);
  }
}

// Reads `text` as a page run does, the rules (when given) told of every
// event, the stops' marks read with `kinds`: keeps the warnings in
// `*warnings`, and returns how the read ended.
Status read_keeping_warnings(FileText text, const std::string& file_name,
                             const StationDirectory& stations,
                             ScheduleSink* rules, bool kinds,
                             TrainSchedule* train, std::string* warnings) {
  PageRunSink sink(file_name, rules, kinds);
  read_schedule_text(std::move(text), stations, sink, train);
  *warnings = std::move(sink.warnings());
  return std::move(sink.status());
}

// Reads `text` as a page run does: gives the warnings, and returns how the
// read ended.
Status read_as_page_run(FileText text, const std::string& file_name,
                        const StationDirectory& stations, ScheduleSink* rules,
                        bool kinds, TrainSchedule* train,
                        std::string* warnings) {
  std::string kept;
  Status status = read_keeping_warnings(std::move(text), file_name, stations,
                                        rules, kinds, train, &kept);
  give_warnings(kept, warnings);
  return status;
}

}  // namespace

Status parse_schedule(std::string_view text, const std::string& file_name,
                      const StationDirectory& stations, TrainSchedule* train,
                      ScheduleSink* rules, std::string* warnings) {
  *train = TrainSchedule();
  FileText copy;
  if (text.size() <= kMaxScheduleSize) copy = FileText::copy_of(text);
  if (copy.data() == nullptr) return Status::fatal("Error reading", file_name);
  return read_as_page_run(std::move(copy), file_name, stations, rules, true,
                          train, warnings);
}

Status parse_checked_schedule(std::string_view text,
                              const std::string& file_name,
                              const StationDirectory& stations, bool utf8_names,
                              TrainSchedule* train, std::string* warnings,
                              std::string* error) {
  CheckOptions options;
  options.keep_warnings = false;
  options.utf8_names = utf8_names;
  CheckedSchedule checked;
  const std::unique_ptr<ScheduleRules> rules =
      ScheduleRules::make(checked, stations, options);
  Status status =
      parse_schedule(text, file_name, stations, train, rules.get(), warnings);
  rules->finish();
  error->clear();
  if (!checked.problems.empty()) {
    *error = problem_line(file_name, checked.problems.front());
    error->pop_back();
  }
  return status;
}

Status read_schedule(const std::string& file_name,
                     const StationDirectory& stations, TrainSchedule* train,
                     ScheduleSink* rules, std::string* warnings) {
  *train = TrainSchedule();
  if (file_name.empty()) return {};
  FileText text;
  int error = 0;
  // The check's rules refuse a file with a NUL byte whole: a checked read
  // of one that has no end stops there.
  const ReadEnd end = rules != nullptr ? ReadEnd::kAtNul : ReadEnd::kEnd;
  switch (read_file(file_name, kMaxScheduleSize, &text, &error, end)) {
    case FileRead::kNotOpened:
      return Status::fatal("Can't open", file_name);
    case FileRead::kNotRead:
      return Status::fatal("Error reading", file_name);
    case FileRead::kRead:
      break;
  }
  return read_as_page_run(std::move(text), file_name, stations, rules,
                          rules != nullptr, train, warnings);
}

ScheduleReadAhead::ScheduleReadAhead(const std::string& file_name,
                                     const StationDirectory& stations,
                                     ScheduleSink* rules)
    : file_name_(file_name), stations_(stations), rules_(rules) {
  struct stat status;
  worth_ = !file_name.empty() && ::stat(file_name.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode) &&
           static_cast<size_t>(status.st_size) >= kMinSize;
}

void ScheduleReadAhead::read() {
  if (!worth_) return;
  // Without blocking: should the name stand for something else by now (a
  // pipe that waits for a writer), it is left for the run to read.
  const int file =
      ::open(file_name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return;
  struct stat status;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    return;
  }
  FileText text;
  int error = 0;
  if (read_open_file(file, kMaxScheduleSize, &text, &error,
                     rules_ != nullptr ? ReadEnd::kAtNul : ReadEnd::kEnd) !=
      FileRead::kRead) {
    return;
  }
  status_ =
      read_keeping_warnings(std::move(text), file_name_, stations_, rules_,
                            rules_ != nullptr, &train_, &warnings_);
  read_ = true;
}

Status ScheduleReadAhead::take(TrainSchedule* train, std::string* warnings) {
  if (!read_) {
    return read_schedule(file_name_, stations_, train, rules_, warnings);
  }
  read_ = false;
  give_warnings(warnings_, warnings);
  *train = std::move(train_);
  return std::move(status_);
}

namespace {

// Reads both trains' files: a large right train's file is read and parsed
// on a thread while the left train's is read and parsed here. What the
// parses found is given out only by take(), the left train's first, so
// that every message comes as it does when one file is read after the
// other, and the run never ends while the thread still works.
void read_ahead(ScheduleReadAhead& left_file, ScheduleReadAhead& right_file) {
  WorkerThreads reader(right_file.worth() && usable_cores() > 1 ? 1 : 0,
                       [&right_file] { right_file.read(); });
  left_file.read();
  reader.join();
}

// The closing line of a page run that found errors: where, how many, and
// the two ways on.
std::string refusal(const CheckReport& report) {
  std::string line = "No page written: " + std::to_string(report.errors) +
                     (report.errors == 1 ? " error in " : " errors in ");
  const std::vector<std::string>& files = report.files_with_errors;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) line += i + 1 == files.size() ? " and " : ", ";
    line += files[i];
  }
  line +=
      ". Run railgrid --check to list every problem, or add --lenient to "
      "write the page anyway\n";
  return line;
}

// A failure of a read in which the rules found no error is no matter of
// the schedule's content (a file that cannot be opened or read): it ends
// the run as it ends a lenient one, after the errors of the file before.
Status unchecked_failure(const Status& read, const CheckReport& report) {
  if (!report.error()) return read;
  return Status::failure(report.lines + read.message());
}

// The check's side of a page run's read: the rules for each file, the
// errors they find in file order, and the warnings (the page run's own and
// the check's), held until every file is read. The check's warnings are
// kept apart from its errors, so that a refusal lists the errors as it
// would without them; those that the page run's own messages say, or that
// speak of another run, are left out (CheckOptions::for_page_run).
class CheckedRead {
 public:
  CheckedRead(const StationDirectory& stations, const PageReadOptions& read)
      : stations_(stations), threads_{read.rule_helpers} {
    options_.warnings_apart = true;
    options_.for_page_run = true;
    options_.utf8_names = read.utf8_names;
    report_.warnings_apart = true;
  }

  // The rules of the train to be read into `checked`.
  std::unique_ptr<ScheduleRules> rules(CheckedSchedule& checked) const {
    return make_threaded_rules(checked, stations_, options_, threads_);
  }

  // Takes the train `file` read under `rules` into `checked`, and adds its
  // problems to the report. A failure of the read in which the rules found
  // no error ends the run (see unchecked_failure), after the warnings when
  // no file before had an error.
  Status take(ScheduleReadAhead& file, ScheduleRules& rules,
              const std::string& name, CheckedSchedule* checked) {
    Status read = file.take(&checked->train, &warnings_);
    rules.finish();
    if (!read.ok() && checked->errors == 0) {
      if (!report_.error() && !warnings_.empty()) {
        write_warning_lines(warnings_);
      }
      return unchecked_failure(read, report_);
    }
    report_.add_file(name, *checked);
    return {};
  }

  CheckReport& report() { return report_; }

  // After every file: the errors found and the closing line, or else the
  // warnings written as a lenient run writes them, then the check's.
  Status end() const {
    if (report_.error()) {
      return Status::failure(report_.lines + refusal(report_));
    }
    if (!warnings_.empty()) write_warning_lines(warnings_);
    if (!report_.warning_lines.empty()) write_error(report_.warning_lines);
    return {};
  }

 private:
  const StationDirectory& stations_;
  const RuleThreads threads_;
  CheckOptions options_;
  CheckReport report_;
  std::string warnings_;
};

// Reads both trains as read_page_trains does, the check's rules on each.
// `paired` tells whether the pairing found the two trains' stops the same
// (then check_same_stops need not look again).
Status read_checked_pair(const std::string& left_name,
                         const std::string& right_name,
                         const StationDirectory& stations,
                         const PageReadOptions& options, CheckedSchedule* left,
                         CheckedSchedule* right, bool* paired) {
  *paired = false;
  CheckedRead checked(stations, options);
  const std::unique_ptr<ScheduleRules> left_rules = checked.rules(*left);
  const std::unique_ptr<ScheduleRules> right_rules = checked.rules(*right);
  ScheduleReadAhead left_file(left_name, stations, left_rules.get());
  ScheduleReadAhead right_file(right_name, stations, right_rules.get());
  read_ahead(left_file, right_file);
  RAILGRID_RETURN_IF_ERROR(
      checked.take(left_file, *left_rules, left_name, left));
  if (!right_name.empty()) {
    RAILGRID_RETURN_IF_ERROR(
        checked.take(right_file, *right_rules, right_name, right));
    if (left->pairs() && right->pairs()) {
      *paired =
          check_pair(left_name, *left, right_name, *right, checked.report());
    }
  }
  return checked.end();
}

}  // namespace

Status read_page_trains(const std::string& left_name,
                        const std::string& right_name,
                        const StationDirectory& stations,
                        const PageReadOptions& options, TrainSchedule* left,
                        TrainSchedule* right) {
  if (options.lenient) {
    ScheduleReadAhead left_file(left_name, stations);
    ScheduleReadAhead right_file(right_name, stations);
    read_ahead(left_file, right_file);
    RAILGRID_RETURN_IF_ERROR(left_file.take(left));
    RAILGRID_RETURN_IF_ERROR(right_file.take(right));
    return check_same_stops(*left, *right);
  }
  CheckedSchedule left_checked;
  CheckedSchedule right_checked;
  bool paired = false;
  RAILGRID_RETURN_IF_ERROR(read_checked_pair(left_name, right_name, stations,
                                             options, &left_checked,
                                             &right_checked, &paired));
  *left = std::move(left_checked.train);
  *right = std::move(right_checked.train);
  // The pairing's check has compared the stops already.
  return paired ? Status() : check_same_stops(*left, *right);
}

Status read_route_trains(const std::vector<std::string>& names,
                         const StationDirectory& stations,
                         const PageReadOptions& options,
                         std::vector<TrainSchedule>* trains) {
  *trains = std::vector<TrainSchedule>(names.size());
  CheckedRead checked(stations, options);
  for (size_t i = 0; i < names.size(); ++i) {
    if (options.lenient) {
      ScheduleReadAhead file(names[i], stations);
      RAILGRID_RETURN_IF_ERROR(file.take(&(*trains)[i]));
      continue;
    }
    CheckedSchedule train;
    const std::unique_ptr<ScheduleRules> rules = checked.rules(train);
    ScheduleReadAhead file(names[i], stations, rules.get());
    RAILGRID_RETURN_IF_ERROR(checked.take(file, *rules, names[i], &train));
    (*trains)[i] = std::move(train.train);
  }
  return checked.end();
}

}  // namespace railgrid
