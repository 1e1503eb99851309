// How a run reports: the Status that a step of a run comes to and that
// travels up to the program's driver, the driver's one way to end with it,
// and the warning lines written as a run goes on. Every other module may use
// this one; it uses none of them but the text helpers.
//
// A step that fails returns its Status, and every caller passes it up
// unchanged: only a driver writes it and ends the run (finish()). The one
// other end of a run is a signal that stops it (see stop_signals.h).

#ifndef RAILGRID_REPORT_H_
#define RAILGRID_REPORT_H_

#include <functional>
#include <string>
#include <string_view>

#include "text.h"

namespace railgrid {

/// What a step of a run came to: done, or the message that ends the run
/// and the exit status it ends with. A failed Status always ends the run;
/// the message is whole lines, each ended by a newline.
class [[nodiscard]] Status {
 public:
  /// Done.
  Status() = default;

  /// Ends the run with status 1 after `lines` (whole lines, each ended by
  /// a newline, or empty for no message at all).
  static Status failure(std::string lines) {
    return Status(1, std::move(lines));
  }
  /// Ends the run with status 1 after the line "MESSAGE NAME": one blank
  /// between them, and a line that ends in the blank when `name` is empty.
  /// The shape of "Can't open FILE", "Error reading FILE" and the rest.
  static Status fatal(std::string_view message, std::string_view name);
  /// Ends the run with `exit_status` (not 0) after `lines`: a run stopped
  /// by a signal ends with 128 and the signal's number.
  static Status ended(int exit_status, std::string lines) {
    return Status(exit_status, std::move(lines));
  }

  bool ok() const { return exit_status_ == 0; }
  /// 0 when ok().
  int exit_status() const { return exit_status_; }
  /// The lines the driver writes to standard error; empty when ok().
  const std::string& message() const { return message_; }

 private:
  Status(int exit_status, std::string message)
      : exit_status_(exit_status), message_(std::move(message)) {}

  int exit_status_ = 0;
  std::string message_;
};

/// Passes a failed Status up to the caller.
#define RAILGRID_RETURN_IF_ERROR(expression) \
  do {                                       \
    Status status_ = (expression);           \
    if (!status_.ok()) return status_;       \
  } while (false)

/// The driver's end of a run: writes the message of `status` to standard
/// error and returns its exit status, for main() to return.
int finish(const Status& status);

/// The message for memory that ran out, written when a run ends on it.
inline constexpr std::string_view kOutOfMemory = "Out of memory\n";

/// The driver's whole run: the Status that `steps` returns, as finish()
/// ends with it. Memory that runs out on the way (std::bad_alloc, from
/// this thread or thrown again from a worker) ends the run with
/// kOutOfMemory, and any other exception a library throws with its own
/// word, both with status 1.
int finish_run(const std::function<Status()>& steps);

/// Writes `text` to standard error at once (standard output is flushed
/// first, as the error stream is tied to it).
void write_error(std::string_view text);

/// Appends the warning line for an unrecognized `what` ("station code",
/// "frequency day") to `out`: "Warning:  unrecognized WHAT \"TEXT\"\n",
/// the text as quoted_escaped() quotes it. Templated on the string type so
/// that callers may gather warnings.
template <typename String>
void append_warning(String& out, std::string_view what, std::string_view text) {
  out += "Warning:  unrecognized ";
  out += what;
  out += ' ';
  out += quoted_escaped(text);
  out += '\n';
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
