#include "gtfs/number_rule.h"

#include <utility>

#include "text.h"

namespace railgrid::gtfs {

namespace {

// A usage error about one option's value: the line `line`, then `usage`.
Status usage_error(const std::string& line, std::string_view usage) {
  std::string message = line;
  message += '\n';
  message += usage;
  return Status::failure(std::move(message));
}

// Every field's name, as a message lists them: "A, B, C or D".
std::string field_list() {
  std::string list(number_text::put_fields(nullptr, 0, false), '\0');
  number_text::put_fields(list.data(), 0, false);
  return list;
}

}  // namespace

bool parse_number_field(std::string_view name, NumberField& field) {
  for (NumberField candidate : kNumberFields) {
    if (field_name(candidate) == name) {
      field = candidate;
      return true;
    }
  }
  return false;
}

std::string train_number(std::string_view text, const NumberRule& rule) {
  std::string_view number;
  if (rule.pattern == nullptr) {
    auto word_byte = [](char c) {
      return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z');
    };
    for (size_t i = 0; i < text.size() && number.empty();) {
      if (!word_byte(text[i])) {
        ++i;
        continue;
      }
      const size_t start = i;
      bool digit = false;
      for (; i < text.size() && word_byte(text[i]); ++i) {
        digit = digit || is_digit(text[i]);
      }
      if (digit) number = text.substr(start, i - start);
    }
  } else if (text.size() <= kMaxPatternInput) {
    // The library's matcher may give up on a pattern too hard for it: that
    // field gives no number.
    std::match_results<std::string_view::const_iterator> match;
    try {
      if (std::regex_search(text.begin(), text.end(), match, *rule.pattern) &&
          match.size() > 1 && match[1].matched) {
        number = std::string_view(&*match[1].first,
                                  static_cast<size_t>(match[1].length()));
      }
    } catch (const std::regex_error&) {
      number = {};
    }
    if (!is_name_word(number)) number = {};
  }
  if (number.size() > kMaxNumberBytes) number = {};
  return std::string(number);
}

Status make_number_rule(std::string_view field, const std::string* pattern,
                        std::string_view usage, NumberRule* rule) {
  if (!field.empty() && !parse_number_field(field, rule->field)) {
    return usage_error(
        "--number-from " + quoted_escaped(field) + ": not " + field_list(),
        usage);
  }
  if (pattern == nullptr) return Status();
  rule->pattern_text = *pattern;
  try {
    rule->pattern =
        std::make_shared<const std::regex>(*pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& error) {
    return usage_error("--number-pattern " + quoted_escaped(*pattern) +
                           ": not a regular expression (" + error.what() + ")",
                       usage);
  }
  if (rule->pattern->mark_count() == 0) {
    return usage_error("--number-pattern " + quoted_escaped(*pattern) +
                           ": no group ( ) to take the number from",
                       usage);
  }
  return Status();
}

}  // namespace railgrid::gtfs
