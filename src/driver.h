// The driver of railgrid: the scan of its command line into a CommandLine,
// and the sequence of a run (an answer; the station file; then the check,
// the route table or the page), the one place that ends it.

#ifndef RAILGRID_DRIVER_H_
#define RAILGRID_DRIVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "html.h"
#include "page_file.h"
#include "report.h"

namespace railgrid {

/// What the argument scan found. A name is present only when non-empty.
struct CommandLine {
  std::string left_file_name;
  std::string right_file_name;
  std::string output_file_name;
  bool output_name_pending = false;
  bool use_standard_output = false;
  std::string station_file_name;  // with --stations
  bool station_file_given = false;
  PageOptions page;  // --format and --stylesheet
  // With --lenient: the page is written from whatever the columns hold,
  // without the check's rules, and named as the left train's number says.
  bool lenient = false;
  // With --route: the route table of these schedule files, the trains
  // given as left_file_name and right_file_name are not used.
  bool route = false;
  std::vector<std::string> route_file_names;
  // With --route and --format csv: the route table as CSV, in place of
  // its page.
  bool route_csv = false;
  // With --check: the check of these schedule files replaces the page.
  bool check = false;
  std::vector<std::string> check_file_names;
  // With --help, --version or --list-stations: the answer replaces the run.
  bool answer_given = false;
  std::string answer;
};

/// Scans the arguments after the program name, left to right, into `line`.
/// Fails with the usage line at the first argument refused, or when no left
/// train is given. Each argument is read against the table of options (see
/// read_option): an argument that begins with "--" and names no option, or
/// gives "=VALUE" to an option that takes none, fails there with its line,
/// the usage line and the line that points to --help. An option that takes
/// a value takes it after its "=" ("--format=modern"), or else the next
/// argument, whatever it is; with nothing after it, it is refused.
/// "--stations" names the station file; it is refused when given twice or
/// when the next argument, its file, is "--stations" again. "--format" and
/// "--stylesheet" take their value wherever they stand (a file of either
/// name is reached as ./--format); each may be given once, a format is
/// "classic" or "modern", and a style sheet needs a value that is not empty
/// and the modern format. "--lenient", wherever it stands, may be given
/// once; it is never the name -o waits for. An argument that is "--help"
/// (or "-h"), "--version" or "--list-stations", wherever it stands, comes
/// first: the first of them gives the answer that the run writes on
/// standard output instead, to end with status 0. Next, an argument that is
/// "--check", wherever it stands, makes every other argument but
/// "--stations" and its file a train to check (empty ones leave no slot); a
/// page's option ("-s", "-o", "--format", "--stylesheet", "--lenient") with
/// it, or no train, is refused. Otherwise, "--route", wherever it stands
/// (once), makes every train argument one of the route table's trains, in
/// their order, as many as are given (at least one); the page's options
/// apply as they do to a page, but the format is modern (a "--format
/// classic" is refused).
Status scan_arguments(int argc, const char* const* argv, CommandLine* line);

/// Faults that a test build of the tool puts into the writing of a page
/// file; the defaults put in none.
struct OutputFaults {
  PageFileOptions page_file;
  /// Called after each write of the page to its file.
  void (*after_write)() = nullptr;
};

/// The whole run: scan, read the station file, read both schedules (the
/// check's rules run on them as they are read, unless --lenient), pair,
/// write the page, the page file written with `faults`. Returns the exit
/// status: 0, or 1 after the one message of the failure that ended the run
/// (memory that ran out among them; the errors the rules found, with a
/// closing line, among them); with --check, the check's status.
int run(int argc, const char* const* argv, const OutputFaults& faults);
/// The run with no faults.
int run(int argc, const char* const* argv);

}  // namespace railgrid

#endif  // RAILGRID_DRIVER_H_
