// The run of railgrid-gtfs: its command line, and the order of the stages:
// read the feed, choose the trains, then either list them or write their
// schedule files, the station file, their pages and the index page.

#ifndef RAILGRID_GTFS_DRIVER_H_
#define RAILGRID_GTFS_DRIVER_H_

#include <string>
#include <vector>

#include "page_file.h"

namespace railgrid::gtfs {

/// What the argument scan found.
struct CommandLine {
  bool list = false;
  std::string date;  // as given; empty for today
  std::string directory = ".";
  std::string feed;
  std::vector<std::string> trains;  // as given, each 1 to 4 digits
};

/// Scans the arguments after the program name. "--help" or "--version"
/// anywhere is answered on standard output and ends the run, status 0. A
/// command line that fits neither form ends the run with the usage lines,
/// status 1; so does a train argument that is not 1 to 4 digits.
CommandLine scan_arguments(int argc, const char* const* argv);

/// The whole run, its files written as `options` say. Returns 0 when every
/// file is in place. A failure ends the run with status 1: one met before
/// the files are put in place leaves the output directory as it was; one
/// met while they are leaves those before it replaced, and removes the
/// output directory only when the run made it and put nothing in it. A
/// SIGINT, SIGTERM or SIGHUP while the files are put in place stops the
/// run after the file in hand with "Stopped: N of M files replaced" and
/// 128 and the signal's number (see OutputFiles). Returns 1 when the files
/// cannot be written; other failures still end the process from where they
/// are met.
int run(int argc, const char* const* argv, const PageFileOptions& options);
/// The run with the page-file writer's own options.
int run(int argc, const char* const* argv);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_DRIVER_H_
