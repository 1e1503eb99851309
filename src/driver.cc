#include "driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "html.h"
#include "page_output.h"
#include "schedule.h"
#include "timetable.h"

namespace railgrid {

namespace {

constexpr std::string_view kUsage =
    "Usage:  railgrid left-train [right-train] "
    "{[-s] | [-o output-filename]}\n";

// The default output name comes from inside a schedule file, so the file may
// not use it to write elsewhere than the current directory, nor to replace
// one of the schedules being read.
void check_default_output_name(const std::string& name,
                               const CommandLine& command_line) {
  bool outside = name.find_first_of("/\\") != std::string::npos ||
                 name == "." || name == "..";
  std::error_code error;
  bool is_input = false;
  for (const std::string* input :
       {&command_line.left_file_name, &command_line.right_file_name}) {
    if (!input->empty() && std::filesystem::equivalent(name, *input, error)) {
      is_input = true;
    }
  }
  if (outside || is_input) fatal_exit("Can't create", name);
}

// A page file open for writing, as close_page_file expects it.
class PageFile {
 public:
  explicit PageFile(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  void set_written(bool written) { written_ = written; }
  bool good() const { return written_; }
  void close() { closed_ = ::close(fd_) == 0; }
  bool fail() const { return !written_ || !closed_; }

 private:
  int fd_;
  bool written_ = false;
  bool closed_ = false;
};

void write_to_file(const Timetable& timetable, const std::string& name) {
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fatal_exit("Can't create", name);
  PageFile file(fd);
  PageOutput out(fd);
  file.set_written(write_timetable(timetable, out));
  close_page_file(file, name);
}

void write_to_standard_output(const Timetable& timetable) {
  PageOutput out(STDOUT_FILENO);
  if (!write_timetable(timetable, out)) {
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
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "-o") {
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
  return line;
}

int run(int argc, const char* const* argv) {
  CommandLine command_line = scan_arguments(argc, argv);

  const TrainSchedule left = read_schedule(command_line.left_file_name);
  const TrainSchedule right = read_schedule(command_line.right_file_name);
  const Timetable timetable(left, right);

  std::string output_name = command_line.output_file_name;
  bool default_name = output_name.empty();
  if (default_name) {
    output_name = schedule_file_name(timetable.left_number(), ".html");
  }

  if (command_line.use_standard_output) {
    write_to_standard_output(timetable);
  } else {
    if (default_name) check_default_output_name(output_name, command_line);
    write_to_file(timetable, output_name);
  }
  return 0;
}

}  // namespace railgrid
