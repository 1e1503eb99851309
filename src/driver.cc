#include "driver.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "html.h"
#include "schedule.h"
#include "timetable.h"

namespace railgrid {

namespace {

ExitFunction installed_exit = nullptr;

constexpr std::string_view kUsage =
    "Usage:  railgrid left-train [right-train] "
    "{[-s] | [-o output-filename]}\n";

void write_error(std::string_view text) {
  std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cerr.flush();
}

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

void write_to_file(Timetable& timetable, const std::string& name) {
  std::ofstream out(name, std::ios::out | std::ios::trunc);
  if (!out.is_open()) fatal_exit("Can't create", name);
  write_timetable(timetable, out);
  close_page_file(out, name);
}

void write_to_standard_output(Timetable& timetable) {
  write_timetable(timetable, std::cout);
  if (!std::cout.good()) fatal_exit("Error writing", "standard output");
}

}  // namespace

void set_exit_function(ExitFunction exit_function) {
  installed_exit = exit_function;
}

void exit_run(int status) {
  if (installed_exit != nullptr) installed_exit(status);
  std::exit(status);
}

void fatal_exit(std::string_view message, std::string_view name) {
  std::string line;
  line.reserve(message.size() + name.size() + 2);
  line += message;
  line += ' ';
  line += name;
  line += '\n';
  write_error(line);
  exit_run(1);
}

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
  std::ios::sync_with_stdio(false);
  CommandLine command_line = scan_arguments(argc, argv);

  TrainSchedule left = read_schedule(command_line.left_file_name);
  TrainSchedule right = read_schedule(command_line.right_file_name);
  Timetable timetable;
  assemble_timetable(timetable, left, right);

  std::string output_name = command_line.output_file_name;
  bool default_name = output_name.empty();
  if (default_name) {
    output_name = schedule_file_name(timetable.left_number, ".html");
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
