// End-to-end cases as a table: the files a run starts with, its arguments,
// and everything it must leave behind, checked in a fresh directory each.

#ifndef RAILGRID_RUN_CASE_H_
#define RAILGRID_RUN_CASE_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace railgrid {

/// File names and their contents.
using Files = std::map<std::string, std::string>;

struct Case {
  const char* what;
  Files files;  // written into the directory before the run
  std::vector<std::string> args;
  int status;
  std::string err;
  std::string out;
  Files after;  // every file in the directory afterwards, with its contents
  std::string redirect_out{};
  // For pages too large to spell out: the file of this name must be in the
  // directory afterwards and satisfy `page_ok`; it is left out of `after`.
  std::string page_name{};
  std::function<bool(const std::string&)> page_ok = nullptr;
};

/// Runs the built binary for `c` in a fresh directory and checks the exit
/// status, both output streams whole, and every file left behind.
void Check(const Case& c);

/// A two-stop schedule whose heading line ends with `number` (no "." ends
/// it, so the number may hold dots).
std::string TwoStops(const std::string& number,
                     const std::string& first = "ABE",
                     const std::string& second = "BAL");

}  // namespace railgrid

#endif  // RAILGRID_RUN_CASE_H_
