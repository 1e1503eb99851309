#include "driver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "check.h"
#include "check_threads.h"
#include "html.h"
#include "page_file.h"
#include "page_output.h"
#include "schedule.h"
#include "stations.h"
#include "text.h"
#include "timetable.h"
#include "workers.h"

namespace railgrid {

namespace {

constexpr std::string_view kUsage =
    "Usage:  railgrid left-train [right-train] "
    "{[-s] | [-o output-filename]}\n";

constexpr std::string_view kProgram = "railgrid";

constexpr std::string_view kHelpIntro =
    "Writes the HTML timetable page of one train, or of two trains that run\n"
    "one route in opposite directions.\n"
    "\n"
    "  left-train, right-train  a train number of 1 to 4 digits (66 reads\n"
    "                           66sked.txt), or a schedule file name\n";

constexpr std::string_view kHelpEnd =
    "\n"
    "A long option's value may also be given as --option=VALUE.\n";

// The options, as the scan reads them and --help lists them.
enum Option : int {
  kToStandardOutput,
  kOutputName,
  kStationFile,
  kListStations,
  kFormat,
  kStylesheet,
  kCheck,
  kRoute,
  kLenient,
  kAskHelp,
  kAskVersion,
};

constexpr OptionSpec kOptions[] = {
    {kToStandardOutput, "", 's', false, "",
     "write the page to standard output"},
    {kOutputName, "", 'o', true, "output-filename",
     "write the page to that file; without -s or\n"
     "-o, to the left train's number followed by\n"
     "sked.html"},
    {kStationFile, "stations", 0, true, "FILE",
     "take station names from FILE, one station a\n"
     "line: a three-character code, a tab and the\n"
     "name (at most 512 bytes); they replace or add\n"
     "to the built-in names (lines empty or\n"
     "starting with # are skipped)"},
    {kListStations, "list-stations", 0, false, "",
     "print the built-in stations in that form and\n"
     "exit"},
    {kFormat, "format", 0, true, "classic|modern",
     "the page's format: classic (the default), or\n"
     "modern, an HTML5 page for screens of any\n"
     "width and for print"},
    {kStylesheet, "stylesheet", 0, true, "HREF",
     "with --format modern, link the style sheet\n"
     "HREF after the page's own style"},
    {kCheck, "check", 0, false, "TRAIN...",
     "write no page: list every problem found in\n"
     "the schedules (and, for two, in their\n"
     "pairing) as FILE:LINE:COL: error: WHAT;\n"
     "status 1 when there is an error"},
    {kRoute, "route", 0, false, "TRAIN...",
     "write one route table of all the trains\n"
     "given, in the modern format: the first and\n"
     "those that run its way read down, the others\n"
     "up; without -s or -o, to the first train's\n"
     "number followed by route.html"},
    {kLenient, "lenient", 0, false, "",
     "write the page even where the schedules\n"
     "hold errors, from whatever their columns\n"
     "hold; without it a page run that finds an\n"
     "error lists the errors and writes no page"},
    {kAskHelp, "help", 'h', false, "", "show this help and exit"},
    {kAskVersion, "version", 0, false, "", "show the version and exit"},
};

// The column of the options' texts in --help, less two.
constexpr size_t kHelpWidth = 25;

Status usage() { return Status::failure(std::string(kUsage)); }

// The files the run reads, the schedules and the station file: a page
// never replaces one of them, also through a hard or a symbolic link.
std::vector<FileIdentity> inputs_of(const CommandLine& command_line) {
  std::vector<FileIdentity> inputs;
  std::vector<const std::string*> names = {&command_line.left_file_name,
                                           &command_line.right_file_name,
                                           &command_line.station_file_name};
  for (const std::string& name : command_line.route_file_names) {
    names.push_back(&name);
  }
  for (const std::string* input : names) {
    FileIdentity identity;
    if (!input->empty() && identify_file(*input, &identity)) {
      inputs.push_back(identity);
    }
  }
  return inputs;
}

// The default output name comes from inside a schedule file, so the file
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

// Reads `argument` against the options; fails at an unknown one.
Status read_argument(std::string_view argument, OptionArgument* read) {
  return read_option(argument, kOptions, kProgram, kUsage, read);
}

// True when `argument` is the option `id` without a value after "=".
bool is_option(std::string_view argument, Option id) {
  OptionArgument read;
  return read_argument(argument, &read).ok() && read.option != nullptr &&
         read.option->id == id && !read.has_value;
}

// The value of the option at argv[i], `read`: after its "=", or else the
// next argument, whatever it is (then `i` moves on to it). Fails with the
// usage line when nothing follows.
Status take_value(const OptionArgument& read, int argc, const char* const* argv,
                  int& i, std::string_view* value) {
  if (read.has_value) {
    *value = read.value;
  } else if (i + 1 == argc) {
    return usage();
  } else {
    *value = argv[++i];
  }
  return {};
}

// For "--stations" at argv[i]: the file is named after its "=", or by the
// next argument, whatever it is; a second --stations, there or later, is
// refused.
Status take_station_file(CommandLine& line, const OptionArgument& read,
                         int argc, const char* const* argv, int& i) {
  if (line.station_file_given || (!read.has_value && i + 1 < argc &&
                                  is_option(argv[i + 1], kStationFile))) {
    return usage();
  }
  std::string_view name;
  RAILGRID_RETURN_IF_ERROR(take_value(read, argc, argv, i, &name));
  line.station_file_given = true;
  line.station_file_name = name;
  return {};
}

// The arguments of a check: every one but "--check" and "--stations" with
// its file is a train; the page's options have no place in it. "--check"
// is never a file name, not even after "--stations".
Status scan_check_arguments(int argc, const char* const* argv,
                            CommandLine& line) {
  line.check = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    OptionArgument read;
    RAILGRID_RETURN_IF_ERROR(read_argument(argument, &read));
    if (read.option == nullptr) {
      if (!argument.empty()) {
        line.check_file_names.push_back(schedule_file_name(argument));
      }
      continue;
    }
    switch (read.option->id) {
      case kCheck:
        break;
      case kStationFile:
        if (!read.has_value && i + 1 < argc && is_option(argv[i + 1], kCheck)) {
          return usage();
        }
        RAILGRID_RETURN_IF_ERROR(take_station_file(line, read, argc, argv, i));
        break;
      default:  // a page's option
        return usage();
    }
  }
  if (line.check_file_names.empty()) return usage();
  return {};
}

// "--format" or "--stylesheet" at argv[i] with its value: never a file
// name, never the name -o waits for.
Status take_page_option(CommandLine& line, const OptionArgument& read, int argc,
                        const char* const* argv, int& i, bool& format_given,
                        bool& stylesheet_given) {
  std::string_view value;
  RAILGRID_RETURN_IF_ERROR(take_value(read, argc, argv, i, &value));
  if (read.option->id == kFormat) {
    if (format_given) return usage();
    format_given = true;
    if (value == "modern") {
      line.page.format = PageFormat::kModern;
    } else if (value != "classic") {
      return usage();
    }
  } else {
    if (stylesheet_given || value.empty()) return usage();
    stylesheet_given = true;
    line.page.stylesheet = value;
  }
  return {};
}

// -o and -s, as the usage line has them.
Status take_output_option(CommandLine& line, int id) {
  if (id == kOutputName) {
    if (line.output_name_pending || !line.output_file_name.empty() ||
        line.use_standard_output) {
      return usage();
    }
    line.output_name_pending = true;
  } else {
    if (line.use_standard_output || !line.output_file_name.empty()) {
      return usage();
    }
    line.use_standard_output = true;
  }
  return {};
}

// An argument that is no option: the name -o waits for, or a train.
Status take_page_argument(CommandLine& line, std::string_view argument) {
  if (line.output_name_pending) {
    line.output_file_name = argument;
    line.output_name_pending = false;
  } else if (line.route) {
    line.route_file_names.push_back(schedule_file_name(argument));
  } else if (line.left_file_name.empty()) {
    line.left_file_name = schedule_file_name(argument);
  } else if (line.right_file_name.empty()) {
    line.right_file_name = schedule_file_name(argument);
  } else {
    return usage();
  }
  return {};
}

// --help, --version and --list-stations are never file names (./--help
// is); the first of them answers, whatever else the command line holds.
bool find_answer(int argc, const char* const* argv, std::string& answer) {
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i], kAskHelp)) {
      answer = std::string(kUsage) + std::string(kHelpIntro) +
               option_help(kOptions, kHelpWidth) + std::string(kHelpEnd);
    } else if (is_option(argv[i], kAskVersion)) {
      answer = "railgrid " RAILGRID_VERSION "\n";
    } else if (is_option(argv[i], kListStations)) {
      answer = station_list();
    } else {
      continue;
    }
    return true;
  }
  return false;
}

// The page that `write` writes into its output (true when every write
// succeeded) goes to standard output with -s; otherwise it replaces the
// file `name` whole, or leaves it as it was, and is never one of the run's
// inputs.
template <typename Write>
Status write_page(const std::string& name, const CommandLine& command_line,
                  const OutputFaults& faults, Write write) {
  if (command_line.use_standard_output) {
    PageOutput out(STDOUT_FILENO);
    if (!write(out)) return Status::fatal("Error writing", "standard output");
    return {};
  }
  const std::vector<FileIdentity> inputs = inputs_of(command_line);
  PageFileOptions options = faults.page_file;
  options.inputs = inputs;
  std::unique_ptr<PageFile> file;
  RAILGRID_RETURN_IF_ERROR(PageFile::open(name, options, &file));
  PageOutput out(file->fd());
  out.set_write_hook(faults.after_write);
  if (file->replaces()) out.write_back_early();
  return file->commit(write(out));
}

}  // namespace

Status scan_arguments(int argc, const char* const* argv, CommandLine* line) {
  *line = CommandLine();
  if (find_answer(argc, argv, line->answer)) {
    line->answer_given = true;
    return {};
  }
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i], kCheck)) {
      return scan_check_arguments(argc, argv, *line);
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i], kRoute)) {
      if (line->route) return usage();
      line->route = true;
    }
  }
  bool format_given = false;
  bool stylesheet_given = false;
  for (int i = 1; i < argc; ++i) {
    OptionArgument read;
    RAILGRID_RETURN_IF_ERROR(read_argument(argv[i], &read));
    if (read.option == nullptr) {
      RAILGRID_RETURN_IF_ERROR(take_page_argument(*line, argv[i]));
      continue;
    }
    switch (read.option->id) {
      case kFormat:
      case kStylesheet:
        RAILGRID_RETURN_IF_ERROR(take_page_option(
            *line, read, argc, argv, i, format_given, stylesheet_given));
        break;
      case kLenient:
        if (line->lenient) return usage();
        line->lenient = true;
        break;
      case kStationFile:
        RAILGRID_RETURN_IF_ERROR(take_station_file(*line, read, argc, argv, i));
        break;
      case kToStandardOutput:
      case kOutputName:
        RAILGRID_RETURN_IF_ERROR(take_output_option(*line, read.option->id));
        break;
      case kRoute:  // taken before this loop
        break;
      default:  // an answer or --check: taken before this scan
        return usage();
    }
  }
  if (line->route) {
    // A route table is a modern page alone.
    if (format_given && line->page.format != PageFormat::kModern) {
      return usage();
    }
    line->page.format = PageFormat::kModern;
    if (line->route_file_names.empty() || line->output_name_pending) {
      return usage();
    }
    return {};
  }
  if (line->left_file_name.empty()) return usage();
  // The classic page is fixed: it takes no style sheet.
  if (stylesheet_given && line->page.format != PageFormat::kModern) {
    return usage();
  }
  return {};
}

namespace {

// Reads both trains' files: a large right train's file is read and parsed
// on a thread while the left train's is read and parsed here. What the
// parses found is given out only by take(), the left train's first, so
// that every message comes as it does when one file is read after the
// other, and the run never ends while the thread still works. With
// `rules`, the check's rules of each train ride along in the same reads.
void read_ahead(ScheduleReadAhead& left_file, ScheduleReadAhead& right_file) {
  WorkerThreads reader(right_file.worth() && usable_cores() > 1 ? 1 : 0,
                       [&right_file] { right_file.read(); });
  left_file.read();
  reader.join();
}

Status read_trains(const CommandLine& command_line,
                   const StationDirectory& stations, TrainSchedule* left,
                   TrainSchedule* right) {
  ScheduleReadAhead left_file(command_line.left_file_name, stations);
  ScheduleReadAhead right_file(command_line.right_file_name, stations);
  read_ahead(left_file, right_file);
  RAILGRID_RETURN_IF_ERROR(left_file.take(left));
  return right_file.take(right);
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

// The helper threads the check's rules may take for each of the `files`
// read at once: up to two a file, where the cores hold every file's reader
// and its helpers (for two files, none on a machine of two cores).
unsigned rule_helpers(unsigned files) {
  const unsigned cores = usable_cores();
  return std::min(2u, cores > files ? (cores - files) / files : 0u);
}

// Takes the train `file` read under `rules` into `checked`, warnings kept
// in `warnings`, and adds its problems to `report`. A failure of the read in
// which the rules found no error ends the run (see unchecked_failure),
// after the warnings when no file before had an error.
Status take_checked_file(ScheduleReadAhead& file, ScheduleRules& rules,
                         const std::string& name, CheckedSchedule* checked,
                         std::string* warnings, CheckReport* report) {
  Status read = file.take(&checked->train, warnings);
  rules.finish();
  if (!read.ok() && checked->errors == 0) {
    if (!report->error() && !warnings->empty()) write_warning_lines(*warnings);
    return unchecked_failure(read, *report);
  }
  report->add_file(name, *checked);
  return {};
}

// Reads both trains as read_trains does, the check's rules run on each
// file in the same read. Ends with the errors they found, in the check's
// form and in file order, then those of the pairing, and a closing line;
// or, when there is none, writes the warnings a lenient run writes.
// `paired` tells whether the pairing found the two trains' stops the same
// (then check_same_stops need not look again).
Status read_checked_trains(const CommandLine& command_line,
                           const StationDirectory& stations,
                           CheckedSchedule* left, CheckedSchedule* right,
                           bool* paired) {
  *paired = false;
  const std::string& left_name = command_line.left_file_name;
  const std::string& right_name = command_line.right_file_name;
  // A modern page declares UTF-8: names that are not are errors there.
  CheckOptions options;
  options.keep_warnings = false;
  options.utf8_names = command_line.page.format == PageFormat::kModern;
  const RuleThreads threads{rule_helpers(right_name.empty() ? 1 : 2)};
  const std::unique_ptr<ScheduleRules> left_rules =
      make_threaded_rules(*left, stations, options, threads);
  const std::unique_ptr<ScheduleRules> right_rules =
      make_threaded_rules(*right, stations, options, threads);
  ScheduleReadAhead left_file(left_name, stations, left_rules.get());
  ScheduleReadAhead right_file(right_name, stations, right_rules.get());
  read_ahead(left_file, right_file);

  std::string warnings;
  CheckReport report;
  report.keep_warnings = false;
  // Where no error is found, the warnings come out as a lenient run writes
  // them: before what ends the run, or before the page.
  RAILGRID_RETURN_IF_ERROR(take_checked_file(left_file, *left_rules, left_name,
                                             left, &warnings, &report));
  if (!right_name.empty()) {
    RAILGRID_RETURN_IF_ERROR(take_checked_file(
        right_file, *right_rules, right_name, right, &warnings, &report));
    if (left->pairs() && right->pairs()) {
      *paired = check_pair(left_name, *left, right_name, *right, report);
    }
  }
  if (report.error()) return Status::failure(report.lines + refusal(report));
  if (!warnings.empty()) write_warning_lines(warnings);
  return {};
}

// The name of the page of the left train `number` when no -o names it:
// the number and "sked.html". Made only of letters, digits, "-" and "_",
// so that a schedule cannot name a file of its choosing; any other number
// ends the run with "Can't create NAME". Lenient, any number of 1 to 4
// digits is followed by "sked.html" and any other is the name itself,
// refused only when it leads out of the current directory.
Status default_page_name(std::string_view number, bool lenient,
                         std::string* name) {
  if (lenient) {
    *name = schedule_file_name(number, ".html");
    return check_output_name(*name);
  }
  *name = std::string(number) + "sked.html";
  return is_name_word(number) ? Status() : Status::fatal("Can't create", *name);
}

Status run_page(const CommandLine& command_line,
                const StationDirectory& stations, const OutputFaults& faults) {
  CheckedSchedule left;
  CheckedSchedule right;
  bool paired = false;
  if (command_line.lenient) {
    RAILGRID_RETURN_IF_ERROR(
        read_trains(command_line, stations, &left.train, &right.train));
  } else {
    RAILGRID_RETURN_IF_ERROR(
        read_checked_trains(command_line, stations, &left, &right, &paired));
  }
  // The pairing's check has compared the stops already.
  if (!paired) {
    RAILGRID_RETURN_IF_ERROR(check_same_stops(left.train, right.train));
  }
  const Timetable timetable(left.train, right.train);

  std::string output_name = command_line.output_file_name;
  if (output_name.empty() && !command_line.use_standard_output) {
    RAILGRID_RETURN_IF_ERROR(default_page_name(
        timetable.left_number(), command_line.lenient, &output_name));
  }
  return write_page(output_name, command_line, faults,
                    [&timetable, &command_line](PageOutput& out) {
                      return write_timetable(timetable, out, command_line.page);
                    });
}

// The route table's trains, read one after the other, the check's rules
// running on each unless --lenient; errors end the run as they end a page
// run, after every file is read. `trains` gets one entry a file.
Status read_route_trains(const CommandLine& command_line,
                         const StationDirectory& stations,
                         std::vector<CheckedSchedule>* trains) {
  const std::vector<std::string>& names = command_line.route_file_names;
  *trains = std::vector<CheckedSchedule>(names.size());
  CheckOptions options;
  options.keep_warnings = false;
  options.utf8_names = true;
  std::string warnings;
  CheckReport report;
  report.keep_warnings = false;
  for (size_t i = 0; i < names.size(); ++i) {
    CheckedSchedule& checked = (*trains)[i];
    if (command_line.lenient) {
      ScheduleReadAhead file(names[i], stations);
      RAILGRID_RETURN_IF_ERROR(file.take(&checked.train));
      continue;
    }
    // One file read at a time.
    const std::unique_ptr<ScheduleRules> rules =
        make_threaded_rules(checked, stations, options, {rule_helpers(1)});
    ScheduleReadAhead file(names[i], stations, rules.get());
    RAILGRID_RETURN_IF_ERROR(take_checked_file(file, *rules, names[i], &checked,
                                               &warnings, &report));
  }
  if (report.error()) return Status::failure(report.lines + refusal(report));
  if (!warnings.empty()) write_warning_lines(warnings);
  return {};
}

Status run_route(const CommandLine& command_line,
                 const StationDirectory& stations, const OutputFaults& faults) {
  std::vector<CheckedSchedule> trains;
  RAILGRID_RETURN_IF_ERROR(read_route_trains(command_line, stations, &trains));
  std::vector<const TrainSchedule*> schedules;
  for (const CheckedSchedule& checked : trains) {
    if (checked.train.stop_count() == 0) {
      return Status::failure("Train " + checked.train.number +
                             " has no stops.\n");
    }
    schedules.push_back(&checked.train);
  }
  RouteTable table;
  RAILGRID_RETURN_IF_ERROR(RouteTable::make(schedules, &table));
  std::string output_name = command_line.output_file_name;
  if (output_name.empty() && !command_line.use_standard_output) {
    const std::string& number = trains[0].train.number;
    output_name = number + "route.html";
    if (!is_name_word(number)) {
      return Status::fatal("Can't create", output_name);
    }
  }
  return write_page(output_name, command_line, faults,
                    [&table, &command_line](PageOutput& out) {
                      return write_route_table(table, out, command_line.page);
                    });
}

Status run_steps(int argc, const char* const* argv,
                 const OutputFaults& faults) {
  // A file-size limit makes a write fail with its message, instead of
  // ending the run with no word: a page's, a check's or an answer's.
  ::signal(SIGXFSZ, SIG_IGN);
  CommandLine command_line;
  RAILGRID_RETURN_IF_ERROR(scan_arguments(argc, argv, &command_line));
  if (command_line.answer_given) {
    return write_standard_output(command_line.answer);
  }
  // Station names come first: a bad station file ends the run before any
  // schedule is read or page touched.
  StationDirectory stations;
  if (command_line.station_file_given) {
    RAILGRID_RETURN_IF_ERROR(
        StationDirectory::from_file(command_line.station_file_name, &stations));
  }
  if (command_line.check) {
    return run_check(command_line.check_file_names, stations);
  }
  if (command_line.route) return run_route(command_line, stations, faults);
  return run_page(command_line, stations, faults);
}

}  // namespace

int run(int argc, const char* const* argv) {
  return run(argc, argv, OutputFaults());
}

int run(int argc, const char* const* argv, const OutputFaults& faults) {
  return finish_run([&] { return run_steps(argc, argv, faults); });
}

}  // namespace railgrid
