// The tables of options both programs read their arguments against: an
// argument read as the option it names ("-c", "--name", "--name=VALUE"),
// the option a mistyped name most likely means, the lines of --help made
// from the table, and the answer an option gives in place of a run.

#ifndef RAILGRID_OPTIONS_H_
#define RAILGRID_OPTIONS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "report.h"

namespace railgrid {

/// One option of a program, as its table of options lists it: the scan
/// reads each argument against the table, a mistyped option is matched to
/// the name meant among its names, and --help lists it from its row.
struct OptionSpec {
  int id;                  // the program's own name for the option
  std::string_view name;   // the long form without "--"; empty for none
  char short_name;         // the short form without "-"; 0 for none
  bool takes_value;        // a long form may then be given "--name=VALUE"
  std::string_view shown;  // what --help shows after the forms: "FILE"
  std::string_view help;   // its text in --help, lines ended by "\n"
};

/// An argument as read against a program's options.
struct OptionArgument {
  /// The option it names; null when it is no option (a train, a file, a
  /// value).
  const OptionSpec* option = nullptr;
  /// The argument was "--name=VALUE": the value is `value`, not the next
  /// argument.
  bool has_value = false;
  std::string_view value;
};

/// Reads `argument` against `options`: "-c" is the option of the short
/// form c; "--name" and "--name=VALUE" the option of the long form name.
/// Any other argument that does not begin with "--" is no option. Fails
/// with status 1 when an argument that begins with "--" names no option
/// ("unrecognized option '--NAME'", with "; did you mean '--OTHER'?" when
/// closest_option finds one), or gives "=VALUE" to an option that takes
/// none ("option '--NAME' doesn't allow an argument"): that line, then
/// `usage` (whole lines), then "Try 'PROGRAM --help' for more information.".
/// `read` views `argument` and `options`.
Status read_option(std::string_view argument,
                   std::span<const OptionSpec> options,
                   std::string_view program, std::string_view usage,
                   OptionArgument* read);

/// The long name of `options` that the mistyped `name` most likely means:
/// of those within an edit distance of 2, that begin with `name` (when it
/// is not empty) or that `name` begins with, the nearest, the first in the
/// table of equals. Empty when there is none.
std::string_view closest_option(std::string_view name,
                                std::span<const OptionSpec> options);

/// The number of characters inserted, removed or replaced that turn `a`
/// into `b` (Levenshtein distance), counted in bytes.
size_t edit_distance(std::string_view a, std::string_view b);

/// The lines of --help for `options`, in their order: two blanks, the
/// option's forms ("-h, --help", "--stations FILE", "-s") padded to
/// `width` columns, and its text, each further line of the text indented as
/// far; forms too wide for `width` stand on a line of their own.
std::string option_help(std::span<const OptionSpec> options, size_t width);

/// Writes `text`, the answer of an option that replaces the run (--help,
/// --version, a list), to standard output; fails with "Error writing
/// standard output" when it cannot.
Status write_standard_output(std::string_view text);

}  // namespace railgrid

#endif  // RAILGRID_OPTIONS_H_
