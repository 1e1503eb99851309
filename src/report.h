// How a run reports and ends: warnings and fatal messages on standard error,
// and the one seam through which every early end leaves the process. Every
// other module may use this one; it uses none of them.

#ifndef RAILGRID_REPORT_H_
#define RAILGRID_REPORT_H_

#include <string_view>

namespace railgrid {

/// How the process ends after a fatal message: std::exit by default. Tests and
/// fuzzers may install one that unwinds instead; it must not return.
using ExitFunction = void (*)(int status);

/// Installs `exit_function` (nullptr restores std::exit).
void set_exit_function(ExitFunction exit_function);

/// Ends the run with `status` through the installed exit function.
[[noreturn]] void exit_run(int status);

/// Writes `text` to standard error at once (standard output is flushed
/// first, as the error stream is tied to it).
void write_error(std::string_view text);

/// Writes `message`, one blank, `name` and a newline to standard error and
/// ends the process with status 1. `name` may be empty; the line then ends in
/// the blank.
[[noreturn]] void fatal_exit(std::string_view message, std::string_view name);

/// Appends the warning line for an unrecognized `what` ("station code",
/// "frequency day") to `out`: "Warning:  unrecognized WHAT \"TEXT\"\n".
/// Templated on the string type so that callers may gather warnings.
template <typename String>
void append_warning(String& out, std::string_view what, std::string_view text) {
  out += "Warning:  unrecognized ";
  out += what;
  out += " \"";
  out += text;
  out += "\"\n";
}

/// Writes the warning line for an unrecognized `what` to standard error; the
/// run goes on.
void warn_unrecognized(std::string_view what, std::string_view text);

/// The number of warning lines a run writes in full.
constexpr int kWarningLinesShown = 1000;

/// Writes `lines`, whole warning lines each ended by a newline, to standard
/// error. Every warning of a run goes through here and is counted: the
/// first kWarningLinesShown lines are written as they are, then the one line
/// "Warning:  further warnings not shown", then nothing more.
void write_warning_lines(std::string_view lines);

}  // namespace railgrid

#endif  // RAILGRID_REPORT_H_
