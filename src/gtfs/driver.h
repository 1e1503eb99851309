// The run of railgrid-gtfs: its command line, and the order of its steps:
// read the feed, open the conversion, find the trains, then either list
// them, or write the station file, with --routes the route tables, each
// page's schedule files and page, and the index page, and put them in
// place all together.

#ifndef RAILGRID_GTFS_DRIVER_H_
#define RAILGRID_GTFS_DRIVER_H_

#include <string>
#include <vector>

#include "gtfs/feed.h"
#include "page_file.h"
#include "report.h"

namespace railgrid::gtfs {

/// What the argument scan found.
struct CommandLine {
  // With --help or --version: the answer replaces the run.
  bool answer_given = false;
  std::string answer;
  bool list = false;
  /// With --routes: a route table per line and service pattern besides.
  bool routes = false;
  /// With --csv (and --routes): each route table's CSV beside its page.
  bool csv = false;
  std::string date;  // as given; empty for today
  std::string directory = ".";
  std::string feed;
  /// As given: each ASCII letters, digits, "-" and "_", up to
  /// kMaxNumberBytes.
  std::vector<std::string> trains;
  NumberRule numbers;  // --number-from and --number-pattern
};

/// Scans the arguments after the program name into `line`. "--help" (or
/// "-h") or "--version" anywhere gives the answer the run writes on
/// standard output instead, to end with status 0. Each argument is read
/// against the table of options (see read_option): an argument that begins
/// with "--" and names no option, or gives "=VALUE" to an option that takes
/// none, fails there with its line, the usage lines and the line that
/// points to --help. An option that takes a value ("--date", "-d" or
/// "--dir", "--number-from", "--number-pattern") takes it after its "="
/// ("--date=2026-12-22", not for "-d"), or else the next argument; each may
/// be given once. A command line that fits neither form fails with the
/// usage lines; so does a train argument that no train number can be. A
/// --number-from that names no NumberField, or a
/// --number-pattern that does not compile or has no group, fails with a
/// line naming it before the usage lines.
Status scan_arguments(int argc, const char* const* argv, CommandLine* line);

/// The whole run, its files written as `options` say (see OutputFiles).
/// Returns 0 when every file is in place; 1 after the message of a file
/// that cannot be written or put in place; 128 and the signal's number when
/// a SIGINT, SIGTERM or SIGHUP stopped the run while the files were put in
/// place, after the file in hand, with "Stopped: N of M files replaced".
/// Every other failure ends the run with status 1 after its one message
/// (memory that ran out among them). A run that ends before the files are
/// put in place leaves the output directory as it was, and makes none. One
/// that fails or is stopped while they are puts every old file back and
/// removes each new one where no file was, N counting the files it could
/// not put back (a device, a FIFO, a file it may write but not read keeps
/// what it took of its new contents), and removes the directories it made
/// where nothing else was put in them.
int run(int argc, const char* const* argv, const PageFileOptions& options);
/// The run with the page-file writer's own options.
int run(int argc, const char* const* argv);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_DRIVER_H_
