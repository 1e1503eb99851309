// Fuzz target: the schedule reader on arbitrary bytes, as a page run reads
// them and as the check reads them. A page run must end with a schedule of
// at least two stops or with a fatal exit, never a crash; the check must
// agree with it on whether the file is readable (a problem that ends a page
// run exactly when the page run ends), read the same stops, and pair the
// train with itself without a crash. Parsed with its messages kept for
// later, as a large file read ahead is, it must end and read as the page
// run does.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "check.h"
#include "fuzz_support.h"
#include "schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > railgrid::kMaxFuzzInput) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  railgrid::TrainSchedule train;
  bool read = railgrid::run_without_exit(
      [&] { train = railgrid::parse_schedule(text, "fuzz"); });
  if (read && train.stop_count() < 2) std::abort();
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

  // Parsed with its messages kept for later, it ends the run exactly when
  // the page run does, when they are written, and is the same train.
  railgrid::KeptMessages kept;
  const railgrid::TrainSchedule ahead =
      railgrid::parse_schedule_kept(text, "fuzz", kept);
  if (kept.ends == read) std::abort();
  if (railgrid::run_without_exit([&] { kept.replay(); }) == kept.ends) {
    std::abort();
  }
  if (read && (ahead.number != train.number || ahead.name != train.name ||
               ahead.service_days != train.service_days ||
               ahead.stop_count() != train.stop_count() ||
               ahead.stop_lines() != train.stop_lines())) {
    std::abort();
  }
  const railgrid::CheckedSchedule checked = railgrid::check_schedule_text(text);
  if (checked.ends_run() == read) std::abort();
  const railgrid::TrainSchedule& seen = checked.train;
  if (seen.stop_count() != checked.stop_line_numbers.size()) std::abort();
  if (read) {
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
  // Problems name lines of the file, in order, and say what they found.
  size_t last_line = 0;
  const size_t line_count = std::count(text.begin(), text.end(), '\n') + 1;
  for (const railgrid::Problem& problem : checked.problems) {
    const size_t line = problem.line == 0 ? SIZE_MAX : problem.line;
    if (problem.what.empty() || line < last_line ||
        (problem.line != 0 && problem.line > line_count) ||
        (problem.ends_run && !problem.error)) {
      std::abort();
    }
    last_line = line;
  }
  return 0;
}
