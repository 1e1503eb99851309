// Helpers shared by the tests: schedule lines and files in the format's
// columns, the built-in station directory and the golden files, a step's
// Status and error stream caught in-process, lenient pages made in-process,
// self-removing temporary directories, runs of the built programs and of
// the shell, and the options that --help and the manual pages list.

#ifndef RAILGRID_TEST_UTIL_H_
#define RAILGRID_TEST_UTIL_H_

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "html.h"
#include "stations.h"

namespace railgrid {

/// A stop line with each field in its columns. `zone` is padded to three
/// characters only when `days` follow it, so a line without days ends at the
/// zone (and stays under 40 characters).
std::string stop_line(const std::string& code, const std::string& arrive_day,
                      const std::string& arrive_time,
                      const std::string& depart_day,
                      const std::string& depart_time, const std::string& zone,
                      const std::string& days = "");

/// `line` with the characters from `column` on overwritten by `by`.
std::string replaced(std::string line, size_t column, std::string_view by);

/// A heading line whose number text starts in column 21 and ends at a ".".
std::string heading_line(const std::string& number);

/// A whole schedule file: heading, name line with "(PDF", then `stop_lines`,
/// every line ended by "\n".
std::string schedule_text(const std::string& number, const std::string& name,
                          const std::vector<std::string>& stop_lines);

/// The tests' three-stop train: its stop lines, lines 3 to 5 of its file.
/// ABE leaves at 930A with the service days MoWeFr, BAL arrives at 1015A
/// and leaves at 1020A, WAS is reached at 1130A; all in ET.
inline const std::string kFirstStop =
    stop_line("ABE", "*", "*", "1", "930A", "ET", "MoWeFr");
inline const std::string kSecondStop =
    stop_line("BAL", "1", "1015A", "1", "1020A", "ET");
inline const std::string kLastStop =
    stop_line("WAS", "1", "1130A", "*", "*", "ET");

/// The file of the three-stop train `number`, named N, with `first`,
/// `second` and `last` for its stop lines.
std::string three_stop_train(const std::string& first = kFirstStop,
                             const std::string& second = kSecondStop,
                             const std::string& last = kLastStop,
                             const std::string& number = "7");

/// The usage line railgrid writes when it refuses its arguments.
inline constexpr char kRailgridUsage[] =
    "Usage:  railgrid left-train [right-train] {[-s] | [-o output-filename]}\n";

/// A train of `stops` stops (at least 2) whose cells run on for many rows:
/// its zone changes every `zone_run` stops and its day numbers every
/// `day_run`; every seventh stop departs a day after it arrives. With
/// `reversed` the train calls at the same stations the other way, as the
/// right train of a pair. Its last `marked` stops, the last lines of its
/// file, have the time "&" (markup the page escapes) on both sides.
std::string runs_schedule(const std::string& number, size_t stops,
                          size_t zone_run, size_t day_run, bool reversed,
                          size_t marked = 0);

/// The built-in station directory, for trains read in tests.
const StationDirectory& built_in_stations();

/// The contents of tests/golden/`name` in the source tree.
std::string golden_file(const std::string& name);

/// What a run's step wrote and how it ended.
struct ExitResult {
  bool exited = false;
  int status = 0;
  std::string err;
};

/// Runs `body`, standard error captured: what it wrote, then the message
/// of the Status it returned, and whether that ended the run.
ExitResult capture_status(const std::function<Status()>& body);

/// What a lenient run makes of the schedule texts `left` and, when not
/// empty, `right`, read as `left_name` and "r": the page that the reader
/// and the page writer make of them with `options`; or, where a read ends
/// the run, what it wrote and its status (`read.exited`), and no page.
struct LenientPage {
  ExitResult read;
  std::string page;
};
LenientPage lenient_page(const std::string& left, const std::string& right,
                         const PageOptions& options = {},
                         const std::string& left_name = "l");

/// Every line the check writes for the schedule text `text`, read as the
/// file "f", in the form of --check.
std::string check_lines(const std::string& text);

/// Whether a lenient page run reading `text` ends early.
bool page_run_ends(const std::string& text);

/// The lines a page run without --lenient refuses `text` with, as the file
/// "f": the errors its rules find, in the check's form, read as a page run
/// reads (warnings apart, CheckOptions::for_page_run); empty when it finds
/// none and writes the page.
std::string page_run_refusal(const std::string& text);

/// The error lines among `lines`.
std::string error_lines(const std::string& lines);

/// A fresh directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& contents) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  /// The names of the entries in the directory, or in its subdirectory
  /// `sub`, sorted.
  std::vector<std::string> list(const std::string& sub = "") const;

 private:
  std::string path_;
};

/// How a run of a binary ended, and what it wrote.
struct RunResult {
  int status = -1;  // exit status; -1 when the process did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

/// Runs the railgrid binary with `args` in `dir` (its working directory).
/// `redirect_out`, when given, replaces the capture of standard output (for
/// example "> /dev/full").
RunResult run_railgrid(const TempDir& dir, const std::vector<std::string>& args,
                       const std::string& redirect_out = "");

/// How run_process starts its process.
struct ProcessOptions {
  unsigned umask = 022;
  long long file_size_limit = -1;      // RLIMIT_FSIZE in bytes; -1: none
  long long address_space_limit = -1;  // RLIMIT_AS in bytes; -1: none
  long long open_files_limit = -1;     // RLIMIT_NOFILE; -1: none
  long long user = -1;  // a user and group id to run as (from root); -1: own
};

/// Runs `argv` (argv[0] the program's path) in `dir` without a shell, with
/// standard input empty, the signals at their default actions, and
/// `options` set in the child before it starts.
RunResult run_process(const TempDir& dir, const std::vector<std::string>& argv,
                      const ProcessOptions& options = {});

/// Runs `command` through the shell; returns its standard output, or nothing
/// when it cannot run. `status` receives its exit status as pclose gives it.
std::string run_shell(const std::string& command, int* status);

/// The permission bits of the file `path`, or -1 when it does not exist.
int file_mode(const std::string& path);

/// The option names ("-h", "--help") that a --help answer lists: those at
/// the start of each line that begins with two blanks and "-", up to the
/// first word that is no option.
std::set<std::string> help_options(const std::string& help);

/// The option names that the manual page `manual` lists in its DESCRIPTION
/// section, rendered by groff: those at the start of each line indented as
/// a tag (seven blanks, then "-"), up to the first word that is no option.
/// Empty when the page cannot be rendered or has no such section.
std::set<std::string> manual_options(const std::string& manual);

}  // namespace railgrid

#endif  // RAILGRID_TEST_UTIL_H_
