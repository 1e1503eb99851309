#include "gtfs/number_rule.h"

#include <cstddef>
#include <iterator>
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

// An iterator over a field's bytes that counts the matcher's steps on
// them, each look at a byte or at where the field ends, and throws
// TooManySteps past kMaxPatternSteps: the library's matcher has no bound
// of its own, and every way it tries to match passes through such looks.
struct TooManySteps {};

class StepIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  StepIterator() = default;
  StepIterator(const char* at, size_t* steps) : at_(at), steps_(steps) {}

  /// Where it stands, without a step.
  const char* base() const { return at_; }

  reference operator*() const {
    step();
    return *at_;
  }
  StepIterator& operator++() {
    ++at_;
    return *this;
  }
  StepIterator operator++(int) {
    StepIterator before = *this;
    ++at_;
    return before;
  }
  StepIterator& operator--() {
    --at_;
    return *this;
  }
  StepIterator operator--(int) {
    StepIterator before = *this;
    --at_;
    return before;
  }
  bool operator==(const StepIterator& other) const {
    step();
    return at_ == other.at_;
  }

 private:
  void step() const {
    if (steps_ != nullptr && ++*steps_ > kMaxPatternSteps) {
      throw TooManySteps();
    }
  }

  const char* at_ = nullptr;
  size_t* steps_ = nullptr;
};

// The first group of the first match of `pattern` in `text`, or an empty
// view; `*stopped` set when the matcher took too many steps.
std::string_view first_group(std::string_view text, const std::regex& pattern,
                             bool* stopped) {
  size_t steps = 0;
  const StepIterator begin(text.data(), &steps);
  const StepIterator end(text.data() + text.size(), &steps);
  std::match_results<StepIterator> match;
  try {
    if (std::regex_search(begin, end, match, pattern) && match.size() > 1 &&
        match[1].matched) {
      const char* first = match[1].first.base();
      return {first, static_cast<size_t>(match[1].second.base() - first)};
    }
  } catch (const TooManySteps&) {
    *stopped = true;
  } catch (const std::regex_error&) {
    // The library's matcher may give up on a pattern too hard for it: that
    // field gives no number.
  }
  return {};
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

std::string train_number(std::string_view text, const NumberRule& rule,
                         bool* stopped) {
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
    bool gave_up = false;
    number = first_group(text, *rule.pattern, &gave_up);
    if (stopped != nullptr) *stopped = gave_up;
    if (!is_name_word(number)) number = {};
  }
  if (number.size() > kMaxNumberBytes) number = {};
  return std::string(number);
}

Status pattern_stopped(const NumberRule& rule, size_t line,
                       std::string_view field, std::string_view text) {
  std::string message = "trips.txt:" + std::to_string(line) +
                        ": --number-pattern " +
                        quoted_escaped(rule.pattern_text) + " stopped after " +
                        std::to_string(kMaxPatternSteps) + " steps on ";
  message += field;
  message += ' ';
  message += quoted_escaped(text);
  message +=
      ": its repeats can match the same text in too many ways; write a "
      "pattern that tries fewer\n";
  return Status::failure(std::move(message));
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
