// The tool as the tests drive it where no input can: the first argument is
// a signal number to raise after the first write of the page (0: none), the
// second "named" to write page files through named temporary files (or
// anything else to leave the choice to the tool). The rest are the tool's
// own arguments.

#include <csignal>
#include <cstdlib>

#include "driver.h"
#include "page_file.h"
#include "page_output.h"

namespace {

int signal_to_raise = 0;

void raise_once() {
  if (signal_to_raise == 0) return;
  const int signal_number = signal_to_raise;
  signal_to_raise = 0;
  std::raise(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  signal_to_raise = std::atoi(argv[1]);
  if (std::string_view(argv[2]) == "named") {
    railgrid::PageFile::use_named_temporary_files();
  }
  railgrid::PageOutput::set_write_hook(raise_once);
  // The tool's arguments start after argv[2], which stands in for its name.
  return railgrid::run(argc - 2, argv + 2);
}
