/*
 * Ends a run by writing its Status message and returning the exit status, and caps the warnings
 * written before that. Exceptions from the steps become failed Statuses. The warning count and
 * flag last for the whole process and take no lock, so calls must not overlap.
 */
#include "report.h"

#include <exception>
#include <iostream>
#include <new>
#include <string>

namespace railgrid {

namespace {

// The warning lines written so far, and whether the line that ends them was.
int warning_lines = 0;
bool warnings_cut = false;

}  // namespace

Status Status::fatal(std::string_view message, std::string_view name) {
  std::string line;
  line.reserve(message.size() + name.size() + 2);
  line += message;
  line += ' ';
  line += name;
  line += '\n';
  return failure(std::move(line));
}

int finish(const Status& status) {
  if (!status.message().empty()) write_error(status.message());
  return status.exit_status();
}

int finish_run(const std::function<Status()>& steps) {
  try {
    return finish(steps());
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise report what() instead.
    return finish(Status::failure(std::string(kOutOfMemory)));
  } catch (const std::exception& error) {
    return finish(Status::failure(std::string(error.what()) + "\n"));
  }
}

void write_error(std::string_view text) {
  std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cerr.flush();
}

void warn_unrecognized(std::string_view what, std::string_view text) {
  std::string line;
  append_warning(line, what, text);
  write_warning_lines(line);
}

void write_warning_lines(std::string_view lines) {
  if (warnings_cut || lines.empty()) return;
  size_t shown = 0;
  // With 998 lines written, a batch of five stops here after two, and `shown` is the offset of the
  // third.
  while (shown < lines.size() && warning_lines < kWarningLinesShown) {
    const size_t newline = lines.find('\n', shown);
    shown = newline == std::string_view::npos ? lines.size() : newline + 1;
    ++warning_lines;
  }
  // A batch ending exactly on the limit adds no notice; the next non-empty one does, with `shown`
  // still 0.
  if (shown == lines.size()) {
    write_error(lines);
    return;
  }
  std::string text(lines.substr(0, shown));
  text += "Warning:  further warnings not shown\n";
  warnings_cut = true;
  write_error(text);
}

}  // namespace railgrid
