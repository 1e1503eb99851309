// The tool as the tests drive it where no input can: the first argument is
// a signal number to raise after the first write of the page (0: none), the
// second "named" to write page files through named temporary files (or
// anything else to leave the choice to the tool); with "late" in it the
// signal is raised instead as the new page is put in place; with
// "fail-reserve" reserving the size of a page written over a file in place
// fails as on a full disk. The rest are the tool's own arguments.

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver.h"

namespace {

int signal_to_raise = 0;

void raise_once() {
  if (signal_to_raise == 0) return;
  const int signal_number = signal_to_raise;
  signal_to_raise = 0;
  std::raise(signal_number);
}

bool fail_reserve(railgrid::PageFileStep step, const std::string&) {
  return step == railgrid::PageFileStep::kReserve;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  signal_to_raise = std::atoi(argv[1]);
  const std::string_view mode = argv[2];
  railgrid::OutputFaults faults;
  faults.page_file.named_temporary_files =
      mode == "named" || mode == "named,late";
  if (mode.find("fail-reserve") != std::string_view::npos) {
    faults.page_file.fail_step = fail_reserve;
  }
  if (mode.find("late") != std::string_view::npos) {
    faults.page_file.at_replace = raise_once;
  } else {
    faults.after_write = raise_once;
  }
  // The tool's arguments start after argv[2], which stands in for its name.
  return railgrid::run(argc - 2, argv + 2, faults);
}
