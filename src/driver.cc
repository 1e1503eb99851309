#include "driver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "check.h"
#include "check_report.h"
#include "check_threads.h"
#include "html.h"
#include "options.h"
#include "page_file.h"
#include "page_output.h"
#include "page_run.h"
#include "route_csv.h"
#include "route_table.h"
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
    {kFormat, "format", 0, true, "classic|modern|csv",
     "the page's format: classic (the default), or\n"
     "modern, an HTML5 page for screens of any\n"
     "width and for print; with --route also csv,\n"
     "the route table as CSV, by default named\n"
     "NUMBERroute.csv"},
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

// The usage line after the line that says why options or a value were
// refused.
Status usage_because(std::string_view reason) {
  std::string lines(reason);
  lines += '\n';
  lines += kUsage;
  return Status::failure(std::move(lines));
}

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
  for (const std::string& name : command_line.check_file_names) {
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

// True when the command line names a train: an argument that is no
// option, nor an option's value, nor the name -o waits for.
bool gives_train(int argc, const char* const* argv) {
  bool name_pending = false;
  for (int i = 1; i < argc; ++i) {
    OptionArgument read;
    if (!read_argument(argv[i], &read).ok()) continue;
    if (read.option == nullptr) {
      if (name_pending) {
        name_pending = false;
      } else if (argv[i][0] != '\0') {
        return true;
      }
    } else if (read.option->id == kOutputName) {
      name_pending = true;
    } else if (read.option->takes_value && !read.has_value) {
      ++i;
    }
  }
  return false;
}

// The option `read` names, as the command line gives it: "-s", "--format".
std::string option_text(const OptionArgument& read) {
  return read.option->name.empty() ? std::string("-") + read.option->short_name
                                   : "--" + std::string(read.option->name);
}

// A refusal of options that do not go together, or of a value: where the
// command line names no train, the usage line alone would say only that
// one is missing, and a line before it says why; with a train, the usage
// line alone.
Status refused(bool says_why, std::string_view reason) {
  return says_why ? usage_because(reason) : usage();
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
        line.check_file_names.push_back(train_argument_file(argument));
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
        return refused(!gives_train(argc, argv),
                       "--check writes no page: " + option_text(read) +
                           " does not go with it");
    }
  }
  if (line.check_file_names.empty()) return usage();
  return {};
}

// How the page's options were given: whether each was, and whether its
// value followed an "=".
struct PageOptionsGiven {
  bool format = false;
  bool stylesheet = false;
};

// "--format" or "--stylesheet" at argv[i] with its value: never a file
// name, never the name -o waits for.
Status take_page_option(CommandLine& line, const OptionArgument& read, int argc,
                        const char* const* argv, int& i,
                        PageOptionsGiven& given) {
  std::string_view value;
  RAILGRID_RETURN_IF_ERROR(take_value(read, argc, argv, i, &value));
  // A train number for a value is a value left out: the usage line alone.
  const bool says_why = !is_train_number(value) && !gives_train(argc, argv);
  if (read.option->id == kFormat) {
    if (given.format) return usage();
    given.format = true;
    if (value == "modern") {
      line.page.format = PageFormat::kModern;
    } else if (value == "csv") {
      line.route_csv = true;
    } else if (value != "classic") {
      return refused(says_why, "--format is classic or modern, not " +
                                   quoted_escaped(value));
    }
  } else {
    if (given.stylesheet) return usage();
    if (value.empty()) {
      return refused(says_why,
                     "--stylesheet needs the address of a style "
                     "sheet, not an empty one");
    }
    given.stylesheet = true;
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
    line.route_file_names.push_back(train_argument_file(argument));
  } else if (line.left_file_name.empty()) {
    line.left_file_name = train_argument_file(argument);
  } else if (line.right_file_name.empty()) {
    line.right_file_name = train_argument_file(argument);
  } else {
    return usage();
  }
  return {};
}

// The scan of a page's or a route table's arguments is over: the trains
// they need are given, and the options fit the page.
Status end_page_scan(CommandLine& line, const PageOptionsGiven& given) {
  const bool no_train =
      line.route ? line.route_file_names.empty() : line.left_file_name.empty();
  if (line.route) {
    // A route table is a modern page alone, or its CSV.
    if (given.format && line.page.format != PageFormat::kModern &&
        !line.route_csv) {
      return refused(no_train,
                     "--route writes a modern page: --format classic does "
                     "not go with it");
    }
    if (line.route_csv && given.stylesheet) return usage();
    line.page.format = PageFormat::kModern;
    if (no_train || line.output_name_pending) return usage();
    return {};
  }
  if (line.route_csv) return usage();
  // The classic page is fixed: it takes no style sheet.
  if (given.stylesheet && line.page.format != PageFormat::kModern) {
    return refused(no_train, "--stylesheet goes with --format modern only");
  }
  if (no_train) return usage();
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
// file `name` whole, or leaves it as it was. Either way it is never written
// into one of the run's inputs.
template <typename Write>
Status write_page(const std::string& name, const CommandLine& command_line,
                  const OutputFaults& faults, Write write) {
  const std::vector<FileIdentity> inputs = inputs_of(command_line);
  if (command_line.use_standard_output) {
    if (is_input_descriptor(STDOUT_FILENO, inputs)) {
      return Status::fatal("Can't create", "standard output");
    }
    PageOutput out(STDOUT_FILENO);
    if (!write(out)) return Status::fatal("Error writing", "standard output");
    return {};
  }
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
  PageOptionsGiven given;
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
        RAILGRID_RETURN_IF_ERROR(
            take_page_option(*line, read, argc, argv, i, given));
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
  return end_page_scan(*line, given);
}

namespace {

// The helper threads the check's rules may take for each of the `files`
// read at once: up to two a file, where the cores hold every file's reader
// and its helpers (for two files, none on a machine of two cores).
unsigned rule_helpers(unsigned files) {
  const unsigned cores = usable_cores();
  return std::min(2u, cores > files ? (cores - files) / files : 0u);
}

// How the page's trains are read: a modern page, and so every route
// table, declares UTF-8. A page's two files are read at once, a route
// table's one after the other.
PageReadOptions read_options(const CommandLine& command_line) {
  PageReadOptions options;
  options.lenient = command_line.lenient;
  options.utf8_names = command_line.page.format == PageFormat::kModern;
  const bool two_at_once =
      !command_line.route && !command_line.right_file_name.empty();
  options.rule_helpers = rule_helpers(two_at_once ? 2 : 1);
  return options;
}

Status run_page(const CommandLine& command_line,
                const StationDirectory& stations, const OutputFaults& faults) {
  TrainSchedule left;
  TrainSchedule right;
  RAILGRID_RETURN_IF_ERROR(read_page_trains(
      command_line.left_file_name, command_line.right_file_name, stations,
      read_options(command_line), &left, &right));
  const Timetable timetable(left, right);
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

Status run_route(const CommandLine& command_line,
                 const StationDirectory& stations, const OutputFaults& faults) {
  std::vector<TrainSchedule> trains;
  RAILGRID_RETURN_IF_ERROR(
      read_route_trains(command_line.route_file_names, stations,
                        read_options(command_line), &trains));
  std::vector<const TrainSchedule*> schedules;
  for (const TrainSchedule& train : trains) {
    if (train.stop_count() == 0) {
      return Status::failure("Train " + shown_escaped(train.number) +
                             " has no stops.\n");
    }
    schedules.push_back(&train);
  }
  RouteTable table;
  RAILGRID_RETURN_IF_ERROR(RouteTable::make(schedules, &table));
  std::string output_name = command_line.output_file_name;
  if (output_name.empty() && !command_line.use_standard_output) {
    RAILGRID_RETURN_IF_ERROR(
        default_route_page_name(trains[0].number, &output_name));
    if (command_line.route_csv) output_name = route_csv_name(output_name);
  }
  return write_page(output_name, command_line, faults,
                    [&table, &command_line](PageOutput& out) {
                      return command_line.route_csv
                                 ? write_route_csv(table, out)
                                 : write_route_table(table, out,
                                                     command_line.page);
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
    // The check's lines never go into a file it reads.
    if (is_input_descriptor(STDOUT_FILENO, inputs_of(command_line))) {
      return Status::fatal("Can't create", "standard output");
    }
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
