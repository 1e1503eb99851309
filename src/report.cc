#include "report.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace railgrid {

namespace {

ExitFunction installed_exit = nullptr;

}  // namespace

void set_exit_function(ExitFunction exit_function) {
  installed_exit = exit_function;
}

void exit_run(int status) {
  if (installed_exit != nullptr) installed_exit(status);
  std::exit(status);
}

void write_error(std::string_view text) {
  std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cerr.flush();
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

void warn_unrecognized(std::string_view what, std::string_view text) {
  std::string line;
  append_warning(line, what, text);
  write_error(line);
}

}  // namespace railgrid
