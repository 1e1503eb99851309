/*
 * Resolves command-line arguments against a table of options supplied by the caller, and builds
 * help text from the same table. read_option handles one argument at a time; when a long name
 * matches no row it asks closest_option for a suggestion, which ranks the rows by edit_distance,
 * and option_failure turns the resulting line into the final message. Nothing is remembered
 * between calls. The matched row, the value and the suggested name are views into the caller's
 * data, so the table and the argument must outlive them.
 */
#include "options.h"

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "page_output.h"

namespace railgrid {

namespace {

// How near a mistyped long option must be to an option's name to be taken
// for it.
constexpr size_t kCloseDistance = 2;

// `usage` must be empty or end in a newline, because the "Try" line is appended straight after it.
Status option_failure(std::string line, std::string_view program,
                      std::string_view usage) {
  line += '\n';
  line += usage;
  line += "Try '";
  line += program;
  line += " --help' for more information.\n";
  return Status::failure(std::move(line));
}

}  // namespace

size_t edit_distance(std::string_view a, std::string_view b) {
  // One row of the table of distances between the prefixes of a and b.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the distance for the first i - 1 bytes of a and j - 1 of b, which the single row would
    // otherwise lose when row[j - 1] is overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view closest_option(std::string_view name,
                                std::span<const OptionSpec> options) {
  std::string_view closest;
  size_t closest_distance = 0;
  for (const OptionSpec& option : options) {
    // Every string starts with the empty string, so a row with only a short form would otherwise
    // count as close to any name.
    if (option.name.empty()) continue;
    // The distance is at least the gap in length, and is that gap when one
    // name begins with the other: a long argument costs no table.
    const size_t gap = name.size() > option.name.size()
                           ? name.size() - option.name.size()
                           : option.name.size() - name.size();
    // The gap may fall short of the true distance here, but it is then used only if one name
    // begins with the other, where it is exact.
    const size_t distance =
        gap > kCloseDistance ? gap : edit_distance(name, option.name);
    const bool close = distance <= kCloseDistance ||
                       (!name.empty() && option.name.starts_with(name)) ||
                       name.starts_with(option.name);
    // The strict comparison keeps the earlier row on a tie.
    if (close && (closest.empty() || distance < closest_distance)) {
      closest = option.name;
      closest_distance = distance;
    }
  }
  return closest;
}

Status read_option(std::string_view argument,
                   std::span<const OptionSpec> options,
                   std::string_view program, std::string_view usage,
                   OptionArgument* read) {
  *read = OptionArgument();
  if (argument.size() == 2 && argument[0] == '-' && argument[1] != '-') {
    for (const OptionSpec& option : options) {
      if (option.short_name == argument[1]) read->option = &option;
    }
    return {};
  }
  if (!argument.starts_with("--")) return {};
  std::string_view name = argument.substr(2);
  // Only the first '=' splits, so "--stations=a=b" gives the value "a=b".
  const size_t equals = name.find('=');
  if (equals != std::string_view::npos) {
    read->has_value = true;
    read->value = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  for (const OptionSpec& option : options) {
    if (option.name.empty() || option.name != name) continue;
    if (read->has_value && !option.takes_value) {
      return option_failure(
          "option '--" + std::string(name) + "' doesn't allow an argument",
          program, usage);
    }
    read->option = &option;
    return {};
  }
  std::string line = "unrecognized option '--" + std::string(name) + "'";
  const std::string_view meant = closest_option(name, options);
  if (!meant.empty()) line += "; did you mean '--" + std::string(meant) + "'?";
  return option_failure(std::move(line), program, usage);
}

std::string option_help(std::span<const OptionSpec> options, size_t width) {
  std::string help;
  for (const OptionSpec& option : options) {
    std::string forms;
    if (option.short_name != 0) forms = {'-', option.short_name};
    if (!option.name.empty()) {
      if (!forms.empty()) forms += ", ";
      forms += "--";
      forms += option.name;
    }
    if (!option.shown.empty()) {
      forms += ' ';
      forms += option.shown;
    }
    help += "  " + forms;
    const std::string indent(width + 2, ' ');
    // Forms exactly `width` long also go on their own line, since no blank would be left before
    // the text.
    if (forms.size() < width) {
      help += std::string(width - forms.size(), ' ');
    } else {
      help += "\n" + indent;
    }
    // The text's lines, each after the first indented to its column.
    for (size_t start = 0; start < option.help.size();) {
      // A final newline in the text is optional: with or without it, the last line is ended once
      // and no blank line follows.
      size_t end = option.help.find('\n', start);
      if (end == std::string_view::npos) end = option.help.size();
      if (start > 0) help += indent;
      help += option.help.substr(start, end - start);
      help += '\n';
      start = end + 1;
    }
  }
  return help;
}

Status write_standard_output(std::string_view text) {
  PageOutput out(STDOUT_FILENO);
  out.append(text);
  if (!out.flush()) return Status::fatal("Error writing", "standard output");
  return {};
}

}  // namespace railgrid
