// railgrid-gtfs as the tests drive it where no input can. The first
// argument is the count of the file (1 for the first) as whose new contents
// are put in place the tool acts, the second a signal number to raise then
// (0: none), the third a path to make then a directory that holds a file,
// in place of any file there, so that the move onto it fails ("-": none), or
// "hold:DIR" to hold the run there: it writes a byte into the FIFO DIR/ready,
// then waits until a writer has opened and closed the FIFO DIR/go, or
// "fail:write", "fail:sync" or "fail:rename" to make that step fail, as on
// a full disk, for that file (counted among the files that take the step).
// The rest are the program's own arguments.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "gtfs/driver.h"

namespace {

int file_to_act_at = 0;
int files_seen = 0;
int signal_to_raise = 0;
std::string path_to_block;
std::string hold_directory;
railgrid::PageFileStep step_to_fail = railgrid::PageFileStep::kWrite;
bool failing = false;
int steps_seen = 0;

bool fail_the_chosen_step(railgrid::PageFileStep step, const std::string&) {
  return failing && step == step_to_fail && ++steps_seen == file_to_act_at;
}

void hold() {
  const int ready = ::open((hold_directory + "/ready").c_str(), O_WRONLY);
  if (ready >= 0) {
    if (::write(ready, "h", 1) != 1) std::abort();
    ::close(ready);
  }
  const int go = ::open((hold_directory + "/go").c_str(), O_RDONLY);
  if (go < 0) return;
  char byte = 0;
  while (::read(go, &byte, 1) > 0) {
  }
  ::close(go);
}

void act_at_the_chosen_file() {
  if (++files_seen != file_to_act_at) return;
  if (!hold_directory.empty()) hold();
  if (!path_to_block.empty()) {
    ::unlink(path_to_block.c_str());
    ::mkdir(path_to_block.c_str(), 0755);
    std::ofstream(path_to_block + "/in the way") << "x\n";
  }
  if (signal_to_raise != 0) std::raise(signal_to_raise);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  file_to_act_at = std::atoi(argv[1]);
  signal_to_raise = std::atoi(argv[2]);
  const std::string_view act = argv[3];
  if (act.starts_with("hold:")) {
    hold_directory = act.substr(5);
  } else if (act.starts_with("fail:")) {
    failing = true;
    const std::string_view step = act.substr(5);
    step_to_fail = step == "sync"     ? railgrid::PageFileStep::kSync
                   : step == "rename" ? railgrid::PageFileStep::kRename
                                      : railgrid::PageFileStep::kWrite;
  } else if (act != "-") {
    path_to_block = act;
  }
  railgrid::PageFileOptions options;
  options.at_replace = act_at_the_chosen_file;
  options.fail_step = fail_the_chosen_step;
  // The program's arguments start after argv[3], which stands in for its
  // name.
  return railgrid::gtfs::run(argc - 3, argv + 3, options);
}
