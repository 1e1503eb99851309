/*
 * Turns the problems found in schedule files into lines of text, and compares two trains whose
 * stops should mirror each other. Each file is checked by itself first. When exactly two files are
 * given, both are held back until each one's unknown station codes have been matched against the
 * other's, and only then are their lines added and their stop lists paired. Text, error count and
 * the names of files with errors all gather in one CheckReport, which either stores the lines or
 * passes them on to an output as they come.
 */
#include "check_report.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "schedule_format.h"
#include "text.h"

namespace railgrid {

namespace {

using format::kCodeColumn;
using format::kZoneColumn;

// The place of a stop in a message: its file and line.
std::string place(const std::string& file_name, size_t line) {
  return file_name + ":" + std::to_string(line);
}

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

// The test for separate warnings comes first, so they are stored in warning_lines even when an
// output is set. Everything else goes to the output if there is one, otherwise to lines.
void CheckReport::append(std::string_view text, bool warning) {
  if (warning && warnings_apart) {
    warning_lines += text;
  } else if (out != nullptr) {
    out->append(text);
  } else {
    lines += text;
  }
}

void CheckReport::add(const std::string& file_name, const Problem& problem) {
  if (!problem.error && !keep_warnings) return;
  append(problem_line(file_name, problem), !problem.error);
  if (problem.error) count_errors(file_name, 1);
}

// A count of zero must return early, or a file without errors would be listed. Each name is listed
// once, in the order of its first error.
void CheckReport::count_errors(const std::string& file_name, size_t count) {
  if (count == 0) return;
  errors += count;
  if (std::find(files_with_errors.begin(), files_with_errors.end(),
                file_name) == files_with_errors.end()) {
    files_with_errors.push_back(file_name);
  }
}

void CheckReport::add_file(const std::string& file_name,
                           const CheckedSchedule& checked) {
  // These lines go through append and not add, which would count each error a second time. The
  // total comes from checked.errors, which also includes the errors that were counted but not
  // kept.
  for (const Problem& problem : checked.problems) {
    if (problem.error || keep_warnings) {
      append(problem_line(file_name, problem), !problem.error);
    }
  }
  count_errors(file_name, checked.errors);
  add_not_shown(file_name, checked.problems_not_shown);
  if (!keep_warnings) return;
  for (const Problem& warning : checked.warnings) {
    append(problem_line(file_name, warning), true);
  }
  add_not_shown(file_name, checked.warnings_not_shown, true);
}

void CheckReport::add_not_shown(const std::string& file_name, size_t more,
                                bool warnings) {
  if (more == 0) return;
  append(file_name + ": note: " + std::to_string(more) + " more problem" +
             (more == 1 ? "" : "s") + " not shown\n",
         warnings);
}

namespace {

// Two trains whose stops pair, as check_pair looks at them. A page run
// pairs stop i of the left train with stop i of the right train counted
// from its end.
struct Pairing {
  // The names and trains are held by reference, so they must outlive the pairing.
  const std::string& left_name;
  const CheckedSchedule& left;
  const std::string& right_name;
  const CheckedSchedule& right;

  const TrainSchedule& l() const { return left.train; }
  const TrainSchedule& r() const { return right.train; }
  // With five stops on the right, left stop 0 meets right stop 4 and left stop 4 meets right stop
  // 0. `i` must be below the right train's stop count, or the unsigned subtraction wraps.
  size_t partner(size_t i) const { return r().stop_count() - 1 - i; }
};

// A warning for each station whose time zone differs between the trains.
// REQUIRES: their stops pair.
void check_zones(const Pairing& p, CheckReport& report) {
  // As the loop runs, the left stops are asked for going forward and the right ones going
  // backward, so each StopLines only walks on from its last place and passes over the text once.
  StopLines left_lines(p.left);
  StopLines right_lines(p.right);
  size_t told = 0;
  size_t more = 0;
  for (size_t i = 0; i < p.l().stop_count(); ++i) {
    const size_t j = p.partner(i);
    const std::string_view zone = p.l().time_zone(i);
    const std::string_view right_zone = p.r().time_zone(j);
    if (zone == right_zone) continue;
    // Past the limit a difference is only counted: no message is made and no line looked up.
    if (told == kProblemsShown) {
      ++more;
      continue;
    }
    ++told;
    report.add(
        p.right_name,
        {right_lines.of(j),
         p.r().stop(j).line_length > kZoneColumn ? kZoneColumn : kWholeLine,
         false,
         "time zone " + quoted_escaped(right_zone) + " of " +
             quoted_escaped(p.r().code(j)) + " differs from " +
             quoted_escaped(zone) + " in " +
             place(p.left_name, left_lines.of(i)) + ": the page shows " +
             quoted_escaped(zone)});
  }
  report.add_not_shown(p.right_name, more, true);
}

// The error for stop lists that do not pair: the same order where the
// opposite was due, or the first stop that differs or has no counterpart;
// `same` stops pair before it.
void check_stop_lists(const Pairing& p, size_t same, CheckReport& report) {
  const TrainSchedule& l = p.l();
  const TrainSchedule& r = p.r();
  const size_t count = l.stop_count();
  const size_t right_count = r.stop_count();
  // Equal counts are needed before the codes are compared at the same index. A left A B C against
  // a right A B C fails to pair at once, since A meets C, and this finds the likelier cause.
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
        {StopLines(p.left).of(same), kCodeColumn, true,
         "stop " + std::to_string(same + 1) + " is " +
             quoted_escaped(l.code(same)) + " here but " +
             quoted_escaped(r.code(p.partner(same))) + " in " +
             place(p.right_name, StopLines(p.right).of(p.partner(same))) +
             ", counted from the right train's last stop: the two "
             "trains have different stops"});
  } else if (same < count) {
    report.add(p.left_name,
               {StopLines(p.left).of(same), kCodeColumn, true,
                "stop " + std::to_string(same + 1) + " " +
                    quoted_escaped(l.code(same)) + " has no counterpart in " +
                    p.right_name + ", which has " +
                    std::to_string(right_count) + " stops"});
  } else {
    // All left stops are matched here, so the extra ones stand at the start of the right list.
    // With three stops on the left and five on the right, `extra` is 5 - 1 - 3 = 1, the right
    // train's second stop.
    const size_t extra = p.partner(same);
    report.add(
        p.right_name,
        {StopLines(p.right).of(extra), kCodeColumn, true,
         "stop " + quoted_escaped(r.code(extra)) + " has no counterpart in " +
             p.left_name + ", which has " + std::to_string(count) + " stops"});
  }
}

}  // namespace

// Finds the line number by counting the line ends between the stop last asked for and this one,
// forward or backward. Adding the index to the first stop's line would not do, as a line of which
// no stop is made still takes up a number. The train must have at least one stop.
size_t StopLines::of(size_t stop) {
  const TrainSchedule& train = checked_.train;
  if (line_ == 0) line_ = checked_.first_stop_line;
  // A stop's `line` is an offset into the text; moving the base back by the first stop's offset
  // makes `text` plus any such offset point at that stop's line.
  const char* text = train.stop_lines().data() - train.stop(0).line;
  const uint32_t from = train.stop(stop_).line;
  const uint32_t to = train.stop(stop).line;
  const std::string_view between(text + std::min(from, to),
                                 from < to ? to - from : from - to);
  const auto ends =
      static_cast<size_t>(std::count(between.begin(), between.end(), '\n'));
  // line_ and stop_ must change together: the next call counts from this pair.
  line_ = from < to ? line_ + ends : line_ - ends;
  stop_ = stop;
  return line_;
}

bool check_pair(const std::string& left_name, const CheckedSchedule& left,
                const std::string& right_name, const CheckedSchedule& right,
                CheckReport& report) {
  const Pairing pairing{left_name, left, right_name, right};
  const size_t count = pairing.l().stop_count();
  const size_t right_count = pairing.r().stop_count();
  size_t same = 0;
  // Both bounds are tested before partner(same) is formed, which would wrap once the right stops
  // run out.
  while (
      same < count && same < right_count &&
      same_stop_code(pairing.l(), same, pairing.r(), pairing.partner(same))) {
    ++same;
  }
  if (same == count && same == right_count) {
    // Its findings are warnings: a report without them skips it.
    if (report.keep_warnings) check_zones(pairing, report);
    return true;
  }
  check_stop_lists(pairing, same, report);
  return false;
}

namespace {

// The code of three bytes whose key (unknown_code_key) is `key`.
std::string code_of_key(uint32_t key) {
  // The first character is in the lowest byte: key 0x434241 gives "ABC".
  std::string code(3, ' ');
  for (size_t i = 0; i < 3; ++i) {
    code[i] = static_cast<char>((key >> (8 * i)) & 0xFF);
  }
  return code;
}

// The check of the files `file_names`, into `report`. A pair's lines wait
// until both are read, so that each train's codes can be matched against
// the other's.
void check_files_into(const std::vector<std::string>& file_names,
                      const StationDirectory& stations, CheckReport& report) {
  // Only a pair is kept: each train holds its file's text.
  const bool pair = file_names.size() == 2;
  CheckedSchedule trains[2];
  for (size_t i = 0; i < file_names.size(); ++i) {
    CheckedSchedule train = check_schedule_file(file_names[i], stations);
    if (!pair) {
      report.add_file(file_names[i], train);
      continue;
    }
    trains[i] = std::move(train);
  }
  if (!pair) return;
  // This must come before add_file, which turns the messages into text. The order of the two calls
  // does not matter, as each rewrites one train's messages and reads only the stops of the other.
  match_partner_codes(trains[0], trains[1], stations);
  match_partner_codes(trains[1], trains[0], stations);
  report.add_file(file_names[0], trains[0]);
  report.add_file(file_names[1], trains[1]);
  // If either train is unfit for pairing, its own problems are still reported but the stops are
  // not compared.
  if (trains[0].pairs() && trains[1].pairs()) {
    check_pair(file_names[0], trains[0], file_names[1], trains[1], report);
  }
}

}  // namespace

void match_partner_codes(CheckedSchedule& checked,
                         const CheckedSchedule& partner,
                         const StationDirectory& stations) {
  std::vector<uint32_t> codes;
  bool codes_read = false;
  for (std::vector<Problem>* list : {&checked.problems, &checked.warnings}) {
    for (Problem& problem : *list) {
      if (problem.unknown_code == 0) continue;
      // The partner's codes are gathered at the first unknown code and reused for both lists, so a
      // schedule without unknown codes costs nothing here.
      if (!codes_read) {
        codes = station_code_keys(partner.train);
        codes_read = true;
      }
      const std::string code = code_of_key(problem.unknown_code);
      // Only the wording changes; line, column and severity stay, so the counts already made still
      // hold.
      problem.what =
          unknown_station_text(code, code_meant(code, stations, codes));
    }
  }
}

CheckReport check_files(const std::vector<std::string>& file_names,
                        const StationDirectory& stations) {
  CheckReport report;
  check_files_into(file_names, stations, report);
  return report;
}

Status run_check(const std::vector<std::string>& file_names,
                 const StationDirectory& stations) {
  PageOutput out(STDOUT_FILENO);
  CheckReport report;
  // The report only points at `out`, which therefore has to live until the last line is added.
  report.out = &out;
  check_files_into(file_names, stations, report);
  // A failed write is reported ahead of the result of the check, since the reader may not have
  // seen all the problems.
  if (!out.flush()) return Status::fatal("Error writing", "standard output");
  return report.error() ? Status::failure("") : Status();
}

}  // namespace railgrid
