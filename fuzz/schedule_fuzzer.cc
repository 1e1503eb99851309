// Fuzz target: the schedule reader on arbitrary bytes, as a page run reads
// them and as the check reads them. A page run must end with a schedule of
// at least two stops or with a failure, never a crash; the check must
// agree with it on whether the file is readable (a fault that ends a page
// run exactly when the page run fails), read the same stops, and pair the
// train with itself without a crash.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "check.h"
#include "check_report.h"
#include "check_threads.h"
#include "fuzz_support.h"
#include "page_run.h"
#include "schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > railgrid::kMaxFuzzInput) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const railgrid::StationDirectory stations;
  railgrid::TrainSchedule train;
  railgrid::Status status;
  {
    const railgrid::QuietErrors quiet;
    status = railgrid::parse_schedule(text, "fuzz", stations, &train);
  }
  const bool read = status.ok();
  if (read && train.stop_count() < 2) std::abort();
  if (!read && (status.exit_status() != 1 ||
                !status.message().starts_with("Error reading fuzz"))) {
    std::abort();
  }
  // Every text of every stop lies inside the stop lines.
  const std::string_view lines = train.stop_lines();
  auto inside = [&](std::string_view text) {
    return text.data() >= lines.data() &&
           text.data() + text.size() <= lines.data() + lines.size();
  };
  for (size_t i = 0; i < train.stop_count(); ++i) {
    const railgrid::StopTexts stop = train.texts(i);
    if (stop.code.size() != 3 || stop.arrive_day.size() != 1 ||
        stop.depart_day.size() != 1 || stop.time_zone.size() > 3 ||
        !inside(stop.code) || !inside(stop.arrive_time) ||
        !inside(stop.depart_time) ||
        (!stop.time_zone.empty() && !inside(stop.time_zone))) {
      std::abort();
    }
  }

  const railgrid::CheckedSchedule checked =
      railgrid::check_schedule(text, stations);
  // A file that is not text in lines gets one error, and is not read; any
  // other ends the check's reading where it ends a lenient page run's.
  if (checked.unread) {
    if (checked.problems.size() != 1 || checked.errors != 1 ||
        checked.problems[0].line != 0 || checked.train.stop_count() != 0) {
      std::abort();
    }
  } else if (checked.ends_run == read) {
    std::abort();
  }
  const railgrid::TrainSchedule& seen = checked.train;
  // Every stop is on a line of the file, counted forward and back alike.
  if (seen.stop_count() > 0) {
    railgrid::StopLines lines(checked);
    const size_t last = lines.of(seen.stop_count() - 1);
    const auto line_ends =
        static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (last < checked.first_stop_line || last > 1 + line_ends ||
        lines.of(0) != checked.first_stop_line) {
      std::abort();
    }
  }
  if (read && !checked.unread) {
    if (seen.number != train.number || seen.name != train.name ||
        seen.service_days != train.service_days ||
        seen.stop_count() != train.stop_count()) {
      std::abort();
    }
    for (size_t i = 0; i < train.stop_count(); ++i) {
      if (seen.code(i) != train.code(i) ||
          seen.time_zone(i) != train.time_zone(i) ||
          seen.arrive_time(i) != train.arrive_time(i) ||
          seen.depart_time(i) != train.depart_time(i)) {
        std::abort();
      }
    }
    railgrid::CheckReport report;
    railgrid::check_pair("l", checked, "r", checked, report);
  }
  auto same_problems = [](const railgrid::CheckedSchedule& a,
                          const railgrid::CheckedSchedule& b) {
    if (a.errors != b.errors || a.problems.size() != b.problems.size() ||
        a.problems_not_shown != b.problems_not_shown ||
        a.ends_run != b.ends_run || a.unread != b.unread ||
        a.first_stop_line != b.first_stop_line) {
      return false;
    }
    for (size_t i = 0; i < a.problems.size(); ++i) {
      const railgrid::Problem& p = a.problems[i];
      const railgrid::Problem& q = b.problems[i];
      if (p.line != q.line || p.column != q.column || p.error != q.error ||
          p.what != q.what) {
        return false;
      }
    }
    return true;
  };
  // The reading of plain stop lines finds what the rules one by one find.
  railgrid::CheckOptions one_by_one;
  one_by_one.plain_lines = false;
  if (!same_problems(railgrid::check_schedule(text, stations, one_by_one),
                     checked)) {
    std::abort();
  }
  // So do the rules with their work spread over threads (none, one or
  // two beside the reader's), told the quiet stops in runs.
  railgrid::RuleThreads spread;
  spread.helpers = static_cast<unsigned>(size % 3);
  spread.every_file = true;
  railgrid::CheckedSchedule spread_checked;
  const std::unique_ptr<railgrid::ScheduleRules> rules =
      railgrid::make_threaded_rules(spread_checked, stations, {}, spread);
  railgrid::read_schedule_text(railgrid::FileText::copy_of(text), stations,
                               *rules, &spread_checked.train);
  rules->finish();
  if (!same_problems(spread_checked, checked)) std::abort();
  // Problems name lines of the file, in order, and say what they found.
  size_t last_line = 0;
  const size_t line_count = std::count(text.begin(), text.end(), '\n') + 1;
  for (const railgrid::Problem& problem : checked.problems) {
    const size_t line = problem.line == 0 ? SIZE_MAX : problem.line;
    if (problem.what.empty() || line < last_line ||
        (problem.line != 0 && problem.line > line_count)) {
      std::abort();
    }
    last_line = line;
  }
  return 0;
}
