#include "check.h"

#include <unistd.h>

#include <utility>

#include "page_output.h"
#include "report.h"
#include "text.h"

namespace railgrid {

namespace {

// The place of stop `i` of `train` in a message: its file and line.
std::string place(const std::string& file_name, const CheckedSchedule& train,
                  size_t i) {
  return file_name + ":" + std::to_string(train.stop_line_numbers[i]);
}

constexpr size_t kCodeColumn = 2;
constexpr size_t kZoneColumn = 37;

}  // namespace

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
  lines += problem_line(file_name, problem);
  error = error || problem.error;
}

void check_pair(const std::string& left_name, const CheckedSchedule& left,
                const std::string& right_name, const CheckedSchedule& right,
                CheckReport& report) {
  const TrainSchedule& l = left.train;
  const TrainSchedule& r = right.train;
  const size_t count = l.stop_count();
  const size_t right_count = r.stop_count();
  // A page run pairs stop i of the left train with stop i of the right
  // train counted from its end.
  auto partner = [&](size_t i) { return right_count - 1 - i; };
  size_t same = 0;
  while (same < count && same < right_count &&
         same_code(l.code(same), r.code(partner(same)))) {
    ++same;
  }
  if (same == count && same == right_count) {
    for (size_t i = 0; i < count; ++i) {
      const std::string_view zone = l.time_zone(i);
      const std::string_view right_zone = r.time_zone(partner(i));
      if (zone == right_zone) continue;
      const size_t j = partner(i);
      report.add(
          right_name,
          {right.stop_line_numbers[j],
           r.stop(j).line_length > kZoneColumn ? kZoneColumn : kWholeLine,
           false, false,
           "time zone " + quoted(right_zone) + " of " + quoted(r.code(j)) +
               " differs from " + quoted(zone) + " in " +
               place(left_name, left, i) + ": the page shows " + quoted(zone)});
    }
    return;
  }
  bool same_order = count == right_count;
  for (size_t i = 0; same_order && i < count; ++i) {
    same_order = same_code(l.code(i), r.code(i));
  }
  if (same_order) {
    report.add(right_name,
               {0, kWholeLine, true, true,
                "lists the stops in the same order as " + left_name +
                    ": the right train must list them in the opposite "
                    "order"});
  } else if (same < count && same < right_count) {
    report.add(
        left_name,
        {left.stop_line_numbers[same], kCodeColumn, true, true,
         "stop " + std::to_string(same + 1) + " is " + quoted(l.code(same)) +
             " here but " + quoted(r.code(partner(same))) + " in " +
             place(right_name, right, partner(same)) +
             ", counted from the right train's last stop: the two "
             "trains have different stops"});
  } else if (same < count) {
    report.add(
        left_name,
        {left.stop_line_numbers[same], kCodeColumn, true, true,
         "stop " + std::to_string(same + 1) + " " + quoted(l.code(same)) +
             " has no counterpart in " + right_name + ", which has " +
             std::to_string(right_count) + " stops"});
  } else {
    const size_t extra = partner(same);
    report.add(
        right_name,
        {right.stop_line_numbers[extra], kCodeColumn, true, true,
         "stop " + quoted(r.code(extra)) + " has no counterpart in " +
             left_name + ", which has " + std::to_string(count) + " stops"});
  }
}

CheckReport check_files(const std::vector<std::string>& file_names) {
  CheckReport report;
  // Only a pair is kept: each train holds its file's text.
  const bool pair = file_names.size() == 2;
  CheckedSchedule trains[2];
  for (size_t i = 0; i < file_names.size(); ++i) {
    CheckedSchedule train = check_schedule(file_names[i]);
    for (const Problem& problem : train.problems) {
      report.add(file_names[i], problem);
    }
    if (pair) trains[i] = std::move(train);
  }
  if (pair && !trains[0].ends_run() && !trains[1].ends_run()) {
    check_pair(file_names[0], trains[0], file_names[1], trains[1], report);
  }
  return report;
}

int run_check(const std::vector<std::string>& file_names) {
  const CheckReport report = check_files(file_names);
  PageOutput out(STDOUT_FILENO);
  out.append(report.lines);
  if (!out.flush()) fatal_exit("Error writing", "standard output");
  return report.error ? 1 : 0;
}

}  // namespace railgrid
