#include "gtfs/number_rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace railgrid::gtfs {
namespace {

TEST(TrainNumber, Words) {
  static const struct {
    const char* text;
    const char* number;
  } cases[] = {
      {"48", "48"},
      {"0048", "0048"},
      {"Train 400", "400"},
      {"Train 4 8", "4"},
      {"P301", "P301"},
      {"10300", "10300"},
      {"EC 120 Valašský expres", "120"},
      {"Os 1301", "1301"},
      {"REX 11900", "11900"},
      {"Train\t48", "48"},
      {"IC-48", "48"},
      {"Weekday-Southbound_T01", "T01"},
      {"20250627-MI-2722", "20250627"},
      {"Ž7", "7"},
      {"", ""},
      {"Train", ""},
      {"R", ""},
      {"123456789012345678901234567890123", ""},
      {"12345678901234567890123456789012", "12345678901234567890123456789012"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.number, train_number(c.text, NumberRule())) << c.text;
  }
}

TEST(TrainNumber, Patterns) {
  static const struct {
    const char* pattern;
    const char* text;
    const char* number;
  } cases[] = {
      {"-([0-9]+)$", "20250627-MI-2722", "2722"},
      {"-([0-9]+)$", "20250627-MI-2722x", ""},
      {"^ACE([0-9]+)", "ACE04", "04"},
      // A group that matched nothing, or text that may not name a file.
      {"(x)?([0-9]+)", "48", ""},
      {"(.*)", "48/49", ""},
      {"(.*)", "4 8", ""},
      {"(.*)", "T-48_b", "T-48_b"},
  };
  for (const auto& c : cases) {
    NumberRule rule;
    rule.pattern = std::make_shared<const std::regex>(c.pattern);
    EXPECT_EQ(c.number, train_number(c.text, rule))
        << c.pattern << " on " << c.text;
  }
  // A field too long for the matcher gives no number.
  NumberRule rule;
  rule.pattern = std::make_shared<const std::regex>("([0-9]+)$");
  EXPECT_EQ("", train_number(std::string(kMaxPatternInput, 'a') + "1", rule));
  EXPECT_EQ("1",
            train_number(std::string(kMaxPatternInput - 1, 'a') + "1", rule));
}

// The matcher's work on one field is bounded: a pattern that can match
// the same text in many ways gives up on a short field that would take it
// exponential time, saying so; on text it matches at once, and for the
// usual patterns on the longest field matched, it finds the number.
TEST(TrainNumber, PatternWorkIsBounded) {
  const std::string thirty(30, 'a');
  const std::string longest = std::string(kMaxPatternInput - 5, '-') + "-2722";
  static const struct {
    const char* pattern;
    std::string text;
    const char* number;
    bool stopped;
  } cases[] = {
      {"(a+)+$", thirty + "!", "", true},
      {"(a|aa)*b([0-9])", thirty + "1", "", true},
      {"((a*)*)*c", thirty, "", true},
      {"(a+)+$", thirty, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"-([0-9]+)$", longest, "2722", false},
      {".*-([0-9]+)$", longest, "2722", false},
      {"^(?:[^-]*-)*([0-9]+)$", longest, "2722", false},
  };
  for (const auto& c : cases) {
    NumberRule rule;
    rule.pattern = std::make_shared<const std::regex>(c.pattern);
    bool stopped = !c.stopped;
    EXPECT_EQ(c.number, train_number(c.text, rule, &stopped))
        << c.pattern << " on " << c.text;
    EXPECT_EQ(c.stopped, stopped) << c.pattern << " on " << c.text;
  }
}

TEST(NumberField, Names) {
  for (NumberField field : kNumberFields) {
    NumberField parsed = NumberField::kTripShortName;
    EXPECT_TRUE(parse_number_field(field_name(field), parsed));
    EXPECT_EQ(field, parsed);
  }
  NumberField parsed = NumberField::kTripId;
  EXPECT_FALSE(parse_number_field("route_id", parsed));
  EXPECT_FALSE(parse_number_field("", parsed));
}

// The help of --number-from names every field, in order, the default
// marked, as --help has always shown it.
TEST(NumberRule, NumberFromHelp) {
  EXPECT_EQ(
      "the field of trips.txt that gives train numbers:\n"
      "trip_short_name (default), trip_id, block_id or\n"
      "trip_headsign; the number is its first word that\n"
      "holds a digit",
      kNumberFromHelp);
}

// The rule from the options' texts: the field named, the pattern compiled
// and kept as given; or the line that names what is wrong, then the usage.
TEST(NumberRule, MadeFromTheOptions) {
  const struct {
    const char* field;
    const char* pattern;  // nullptr: no --number-pattern
    const char* line;     // the message's first line; "" when made
    NumberField made = NumberField::kTripShortName;
  } cases[] = {
      {"", nullptr, "", NumberField::kTripShortName},
      {"trip_id", nullptr, "", NumberField::kTripId},
      {"trip_headsign", nullptr, "", NumberField::kTripHeadsign},
      {"block_id", "-([0-9]+)$", "", NumberField::kBlockId},
      {"", "(.*)", "", NumberField::kTripShortName},
      {"route_id", nullptr,
       "--number-from \"route_id\": not trip_short_name, trip_id, block_id "
       "or trip_headsign\n"},
      {"TRIP_ID", "([0-9]+)",
       "--number-from \"TRIP_ID\": not trip_short_name, trip_id, block_id "
       "or trip_headsign\n"},
      {"", "[0-9]+",
       "--number-pattern \"[0-9]+\": no group ( ) to take the number from\n"},
      {"trip_id", "",
       "--number-pattern \"\": no group ( ) to take the number "
       "from\n"},
      {"", "([0-9]+",
       "--number-pattern \"([0-9]+\": not a regular expression ("},
  };
  for (const auto& c : cases) {
    const std::string pattern = c.pattern == nullptr ? "" : c.pattern;
    NumberRule rule;
    const Status status = make_number_rule(
        c.field, c.pattern == nullptr ? nullptr : &pattern, "USAGE\n", &rule);
    const std::string what = std::string(c.field) + " " + pattern;
    if (*c.line == '\0') {
      ASSERT_TRUE(status.ok()) << what << ": " << status.message();
      EXPECT_EQ(c.made, rule.field) << what;
      EXPECT_EQ(c.pattern != nullptr, rule.pattern != nullptr) << what;
      EXPECT_EQ(pattern, rule.pattern_text) << what;
      continue;
    }
    // One line, then the usage.
    const std::string& message = status.message();
    EXPECT_EQ(1, status.exit_status()) << what;
    EXPECT_EQ(0u, message.find(c.line)) << message;
    EXPECT_EQ(message.size() - 7, message.find('\n')) << message;
    EXPECT_TRUE(message.ends_with("\nUSAGE\n")) << message;
  }
}

}  // namespace
}  // namespace railgrid::gtfs
