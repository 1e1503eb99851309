// Train numbers from trips.txt: the fields a number may come from, the
// rule that finds it in a field's text, that rule made from the texts of
// --number-from and --number-pattern, and the options' texts that name the
// fields.

#ifndef RAILGRID_GTFS_NUMBER_RULE_H_
#define RAILGRID_GTFS_NUMBER_RULE_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "report.h"

namespace railgrid::gtfs {

/// The field of trips.txt a train number is taken from.
enum class NumberField : uint8_t {
  kTripShortName,
  kTripId,
  kBlockId,
  kTripHeadsign,
};
/// Every NumberField, in the order messages name them.
inline constexpr NumberField kNumberFields[] = {
    NumberField::kTripShortName, NumberField::kTripId, NumberField::kBlockId,
    NumberField::kTripHeadsign};
/// The field numbers come from unless --number-from names another.
inline constexpr NumberField kDefaultNumberField = NumberField::kTripShortName;

/// The field's column name in trips.txt ("trip_short_name", ...).
constexpr std::string_view field_name(NumberField field) {
  switch (field) {
    case NumberField::kTripShortName:
      return "trip_short_name";
    case NumberField::kTripId:
      return "trip_id";
    case NumberField::kBlockId:
      return "block_id";
    case NumberField::kTripHeadsign:
      return "trip_headsign";
  }
  return "";
}

/// The field of the column name `name`; false when it names none.
bool parse_number_field(std::string_view name, NumberField& field);

/// The longest train number, in bytes.
constexpr size_t kMaxNumberBytes = 32;
/// The longest field a number pattern is matched against, in bytes; a
/// longer one gives no number.
constexpr size_t kMaxPatternInput = 256;
/// The most steps the pattern's matcher takes on one field, each a look at
/// one of its bytes or at where it ends: a pattern that can match the same
/// text in many ways ("(a+)+$") would take steps without bound.
constexpr size_t kMaxPatternSteps = 1000000;

/// How a trip's train number is found.
struct NumberRule {
  NumberField field = kDefaultNumberField;
  /// Null for the word rule; else the number is the first group of the
  /// first match of this pattern in the field.
  std::shared_ptr<const std::regex> pattern;
  std::string pattern_text;  // the pattern as given, for messages
};

/// The train number `text` (a field of trips.txt) gives by `rule`, or an
/// empty text when it gives none. By the word rule, the first word that
/// holds a digit, where a word is a run of ASCII letters and digits
/// ("EC 120 Valašský expres" gives 120, "P301" gives P301). By a pattern,
/// the first group of its first match, when that is ASCII letters, digits,
/// "-" and "_" only; a match that takes more than kMaxPatternSteps steps is
/// given up, no number given, and `*stopped` (when given) set. Either way
/// a number longer than kMaxNumberBytes is none.
std::string train_number(std::string_view text, const NumberRule& rule,
                         bool* stopped = nullptr);

/// The failure for a pattern that train_number() gave up on, on the field
/// `field` of the trips.txt row that starts on `line`, whose text is
/// `text`: "trips.txt:LINE: --number-pattern "P" stopped after 1000000
/// steps on FIELD "TEXT": ...".
Status pattern_stopped(const NumberRule& rule, size_t line,
                       std::string_view field, std::string_view text);

/// Sets `*rule` from the value of --number-from, `field` (empty for the
/// default), and of --number-pattern, `pattern` (null for the word rule).
/// Fails with status 1 when `field` names no NumberField ("--number-from
/// "F": not trip_short_name, trip_id, block_id or trip_headsign", every
/// field named) or `pattern` is no ECMAScript regular expression or has no
/// group: that line, then `usage` (whole lines).
Status make_number_rule(std::string_view field, const std::string* pattern,
                        std::string_view usage, NumberRule* rule);

/// The longest line of an option's text in --help, in bytes.
inline constexpr size_t kOptionTextWidth = 48;

// How kNumberFromHelp is formed, here because the driver's table of
// options holds it as a constant; messages list the fields the same way.
namespace number_text {

// Writes `text` into `out` from `at` (nothing when `out` is null, to
// measure) and returns where it ends.
constexpr size_t put(char* out, size_t at, std::string_view text) {
  for (const char c : text) {
    if (out != nullptr) out[at] = c;
    ++at;
  }
  return at;
}

// Every NumberField's name, in order, as a list: "A, B, C or D", the
// default marked "A (default)" when `mark_default`.
constexpr size_t put_fields(char* out, size_t at, bool mark_default) {
  const size_t count = std::size(kNumberFields);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) at = put(out, at, i + 1 == count ? " or " : ", ");
    at = put(out, at, field_name(kNumberFields[i]));
    if (mark_default && kNumberFields[i] == kDefaultNumberField) {
      at = put(out, at, " (default)");
    }
  }
  return at;
}

// The help text of --number-from on one line.
constexpr size_t put_help(char* out) {
  size_t at = put(out, 0, "the field of trips.txt that gives train numbers: ");
  at = put_fields(out, at, true);
  return put(out, at, "; the number is its first word that holds a digit");
}

// Breaks `size` bytes of text into lines of at most `width` where it can:
// each blank after which the next word would pass `width` becomes a line
// end.
constexpr void wrap(char* text, size_t size, size_t width) {
  size_t line = 0;          // where the line starts
  size_t blank = SIZE_MAX;  // the last blank on it
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != ' ') continue;
    if (i - line > width && blank != SIZE_MAX && blank >= line) {
      text[blank] = '\n';
      line = blank + 1;
    }
    blank = i;
  }
}

template <size_t kSize>
struct Text {
  char bytes[kSize];
};

constexpr size_t kHelpSize = put_help(nullptr);

constexpr Text<kHelpSize> help() {
  Text<kHelpSize> text{};
  put_help(text.bytes);
  wrap(text.bytes, kHelpSize, kOptionTextWidth);
  return text;
}

inline constexpr Text<kHelpSize> kHelp = help();

}  // namespace number_text

/// The text of --number-from in --help: what it takes, every NumberField
/// named in their order, the default marked, in lines of at most
/// kOptionTextWidth bytes, the last without its newline.
inline constexpr std::string_view kNumberFromHelp(number_text::kHelp.bytes,
                                                  number_text::kHelpSize);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_NUMBER_RULE_H_
