#include "driver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "check.h"
#include "html.h"
#include "page_file.h"
#include "page_output.h"
#include "schedule.h"
#include "stations.h"
#include "timetable.h"
#include "workers.h"

namespace railgrid {

namespace {

constexpr std::string_view kUsage =
    "Usage:  railgrid left-train [right-train] "
    "{[-s] | [-o output-filename]}\n";

constexpr std::string_view kHelp =
    "Writes the HTML timetable page of one train, or of two trains that run\n"
    "one route in opposite directions.\n"
    "\n"
    "  left-train, right-train  a train number of 1 to 4 digits (66 reads\n"
    "                           66sked.txt), or a schedule file name\n"
    "  -s                       write the page to standard output\n"
    "  -o output-filename       write the page to that file; without -s or\n"
    "                           -o, to the left train's number followed by\n"
    "                           sked.html\n"
    "  --stations FILE          take station names from FILE, one station a\n"
    "                           line: a three-character code, a tab and the\n"
    "                           name; they replace or add to the built-in\n"
    "                           names (lines empty or starting with # are\n"
    "                           skipped)\n"
    "  --list-stations          print the built-in stations in that form and\n"
    "                           exit\n"
    "  --format classic|modern  the page's format: classic (the default), or\n"
    "                           modern, an HTML5 page for screens of any\n"
    "                           width and for print\n"
    "  --stylesheet HREF        with --format modern, link the style sheet\n"
    "                           HREF after the page's own style\n"
    "  --check TRAIN...         write no page: list every problem found in\n"
    "                           the schedules (and, for two, in their\n"
    "                           pairing) as FILE:LINE:COL: error: WHAT;\n"
    "                           status 1 when there is an error\n"
    "  --help                   show this help and exit\n"
    "  --version                show the version and exit\n";

// Writes `text` to standard output for --help and --version, and ends the
// run: status 0, or 1 when it cannot be written.
[[noreturn]] void answer(std::string_view text) {
  PageOutput out(STDOUT_FILENO);
  out.append(text);
  if (!out.flush()) fatal_exit("Error writing", "standard output");
  exit_run(0);
}

// True when `name` is one of the schedule files being read: the same file,
// also through a hard or a symbolic link.
bool is_schedule_being_read(const std::string& name,
                            const CommandLine& command_line) {
  std::error_code error;
  bool is_input = false;
  for (const std::string* input :
       {&command_line.left_file_name, &command_line.right_file_name}) {
    if (!input->empty() && std::filesystem::equivalent(name, *input, error)) {
      is_input = true;
    }
  }
  return is_input;
}

// A page never replaces a schedule being read. The default output name
// comes from inside a schedule file, so the file may not use it to write
// elsewhere than the current directory either. A NUL byte would end that
// name where the system reads it, so that it names another file.
void check_output_name(const std::string& name, bool default_name,
                       const CommandLine& command_line) {
  bool outside =
      default_name &&
      (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
       name == "." || name == "..");
  if (outside || is_schedule_being_read(name, command_line)) {
    fatal_exit("Can't create", name);
  }
}

// For "--stations" at argv[i]: the next argument names the file, whatever
// it is; a second --stations, there or later, is refused.
void take_station_file(CommandLine& line, int argc, const char* const* argv,
                       int& i) {
  if (line.station_file_given || i + 1 == argc ||
      std::string_view(argv[i + 1]) == "--stations") {
    usage_exit();
  }
  line.station_file_given = true;
  line.station_file_name = argv[++i];
}

// The arguments of a check: every one but "--check" and "--stations" with
// its file is a train; the page's options have no place in it. "--check"
// is never a file name, not even after "--stations".
CommandLine scan_check_arguments(int argc, const char* const* argv) {
  CommandLine line;
  line.check = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-s" || argument == "-o" || argument == "--format" ||
        argument == "--stylesheet") {
      usage_exit();
    }
    if (argument == "--check" || argument.empty()) continue;
    if (argument == "--stations") {
      if (i + 1 < argc && std::string_view(argv[i + 1]) == "--check") {
        usage_exit();
      }
      take_station_file(line, argc, argv, i);
      continue;
    }
    line.check_file_names.push_back(schedule_file_name(argument));
  }
  if (line.check_file_names.empty()) usage_exit();
  return line;
}

// The page replaces the file `name` whole, or leaves it as it was.
void write_to_file(const Timetable& timetable, const std::string& name,
                   const PageOptions& page) {
  PageFile file(name);
  PageOutput out(file.fd());
  if (file.replaces()) out.write_back_early();
  file.set_written(write_timetable(timetable, out, page));
  close_page_file(file, name);
  if (!file.put_in_place()) fatal_exit("Error writing", name);
}

void write_to_standard_output(const Timetable& timetable,
                              const PageOptions& page) {
  PageOutput out(STDOUT_FILENO);
  if (!write_timetable(timetable, out, page)) {
    fatal_exit("Error writing", "standard output");
  }
}

}  // namespace

void usage_exit() {
  write_error(kUsage);
  exit_run(1);
}

bool is_train_number(std::string_view text) {
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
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

CommandLine scan_arguments(int argc, const char* const* argv) {
  // --help, --version and --list-stations are never file names (./--help
  // is); the first of them answers, whatever else the command line holds.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      answer(std::string(kUsage) + std::string(kHelp));
    }
    if (argument == "--version") {
      answer("railgrid " RAILGRID_VERSION "\n");
    }
    if (argument == "--list-stations") answer(station_list());
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--check") {
      return scan_check_arguments(argc, argv);
    }
  }
  CommandLine line;
  bool format_given = false;
  bool stylesheet_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--format" || argument == "--stylesheet") {
      // An option with its value: never a file name, never the name -o
      // waits for.
      if (i + 1 == argc) usage_exit();
      const std::string_view value = argv[++i];
      if (argument == "--format") {
        if (format_given) usage_exit();
        format_given = true;
        if (value == "modern") {
          line.page.format = PageFormat::kModern;
        } else if (value != "classic") {
          usage_exit();
        }
      } else {
        if (stylesheet_given || value.empty()) usage_exit();
        stylesheet_given = true;
        line.page.stylesheet = value;
      }
    } else if (argument == "-o") {
      if (line.output_name_pending || !line.output_file_name.empty() ||
          line.use_standard_output) {
        usage_exit();
      }
      line.output_name_pending = true;
    } else if (argument == "-s") {
      if (line.use_standard_output || !line.output_file_name.empty()) {
        usage_exit();
      }
      line.use_standard_output = true;
    } else if (argument == "--stations") {
      take_station_file(line, argc, argv, i);
    } else if (line.output_name_pending) {
      line.output_file_name = argument;
      line.output_name_pending = false;
    } else if (line.left_file_name.empty()) {
      line.left_file_name = schedule_file_name(argument);
    } else if (line.right_file_name.empty()) {
      line.right_file_name = schedule_file_name(argument);
    } else {
      usage_exit();
    }
  }
  if (line.left_file_name.empty()) usage_exit();
  // The classic page is fixed: it takes no style sheet.
  if (stylesheet_given && line.page.format != PageFormat::kModern) {
    usage_exit();
  }
  return line;
}

int run(int argc, const char* const* argv) {
  CommandLine command_line = scan_arguments(argc, argv);
  // Station names come first: a bad station file ends the run before any
  // schedule is read or page touched.
  if (command_line.station_file_given) {
    read_station_file(command_line.station_file_name);
  }
  if (command_line.check) return run_check(command_line.check_file_names);
  // A file-size limit makes a write fail with its message, instead of
  // ending the run with no word.
  ::signal(SIGXFSZ, SIG_IGN);

  // A large right train's file is read and parsed on a thread while the
  // left train's is read and parsed here; what the parses found is written
  // only after, the left train's first, so that every message comes as it
  // does when one file is read after the other, and the run never ends
  // while the thread still works.
  ScheduleReadAhead left_file(command_line.left_file_name);
  ScheduleReadAhead right_file(command_line.right_file_name);
  {
    WorkerThreads reader(right_file.worth() && usable_cores() > 1 ? 1 : 0,
                         [&right_file] { right_file.read(); });
    left_file.read();
    reader.join();
  }
  const TrainSchedule left = left_file.take();
  const TrainSchedule right = right_file.take();
  const Timetable timetable(left, right);

  std::string output_name = command_line.output_file_name;
  bool default_name = output_name.empty();
  if (default_name) {
    output_name = schedule_file_name(timetable.left_number(), ".html");
  }

  if (command_line.use_standard_output) {
    write_to_standard_output(timetable, command_line.page);
  } else {
    check_output_name(output_name, default_name, command_line);
    write_to_file(timetable, output_name, command_line.page);
  }
  return 0;
}

}  // namespace railgrid
