/*
 * Checks the option functions against small tables of cases, looping over each and streaming the
 * failing input into most messages. The closest-name and argument tests share kTestOptions, so a
 * row added or renamed there can change the expected suggestions as well as the ids. The help test
 * has a table of its own, because its expected text depends on the exact length of each row's
 * forms.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>

namespace railgrid {
namespace {

TEST(OptionTest, EditDistance) {
  static const struct {
    const char *a, *b;
    size_t distance;
  } cases[] = {
      {"", "", 0},
      {"format", "format", 0},
      {"", "dir", 3},
      {"dir", "", 3},
      {"fromat", "format", 2},
      {"formt", "format", 1},
      {"formats", "format", 1},
      {"Stations", "stations", 1},
      {"kitten", "sitting", 3},
      {"verbose", "version", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.distance, edit_distance(c.a, c.b)) << c.a << " " << c.b;
    // The distance is symmetric, but the code is not: with an empty first argument the answer
    // comes from the row's initial values, with an empty second from row[0] = i.
    EXPECT_EQ(c.distance, edit_distance(c.b, c.a)) << c.b << " " << c.a;
  }
}

// Each id equals its row's index. Row 0 has no long name and must never be suggested, and the two
// "number-" rows compete for the same beginnings.
constexpr OptionSpec kTestOptions[] = {
    {0, "", 's', false, "", ""},         {1, "format", 0, true, "", ""},
    {2, "stations", 0, true, "", ""},    {3, "list-stations", 0, false, "", ""},
    {4, "number-from", 0, true, "", ""}, {5, "number-pattern", 0, true, "", ""},
    {6, "help", 'h', false, "", ""},
};

// "number" is 5 edits from "number-from" and 8 from "number-pattern", so the former wins though
// both lie beyond the limit of 2. "hepl" counts as 2, since swapped letters cost two replacements.
TEST(OptionTest, ClosestOption) {
  static const struct {
    const char *name, *meant;
  } cases[] = {
      {"fromat", "format"},
      {"Stations", "stations"},
      {"station", "stations"},
      {"list", "list-stations"},
      // Of two the name begins, the nearer; of equals, the first.
      {"number", "number-from"},
      {"number-", "number-from"},
      {"stations-file", "stations"},
      {"help-", "help"},
      {"hepl", "help"},
      {"verbose", ""},
      {"", ""},
      {"s", "stations"},
      {"x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.meant, closest_option(c.name, kTestOptions)) << c.name;
  }
}

TEST(OptionTest, ReadOption) {
  static const struct {
    const char* argument;
    int id;  // -1 for no option
    bool has_value;
    const char* value;
  } accepted[] = {
      {"-s", 0, false, ""},
      {"-h", 6, false, ""},
      {"--help", 6, false, ""},
      {"--format", 1, false, ""},
      {"--format=modern", 1, true, "modern"},
      {"--format=", 1, true, ""},
      {"--stations=a=b", 2, true, "a=b"},
      {"--stations=--format", 2, true, "--format"},
      {"48", -1, false, ""},
      {"", -1, false, ""},
      {"-", -1, false, ""},
      {"-x", -1, false, ""},
      {"-sh", -1, false, ""},
      {"./--format", -1, false, ""},
  };
  for (const auto& c : accepted) {
    OptionArgument read;
    const Status status =
        read_option(c.argument, kTestOptions, "prog", "Usage: prog\n", &read);
    EXPECT_TRUE(status.ok()) << c.argument << status.message();
    // A null option maps to -1, as 0 is the id of a real row.
    EXPECT_EQ(c.id, read.option == nullptr ? -1 : read.option->id)
        << c.argument;
    EXPECT_EQ(c.has_value, read.has_value) << c.argument;
    EXPECT_EQ(c.value, read.value) << c.argument;
  }
  // "--" leaves an empty name, which gets no suggestion because the shortest long name here has
  // four letters, beyond the limit of 2.
  static const struct {
    const char *argument, *line;
  } refused[] = {
      {"--fromat", "unrecognized option '--fromat'; did you mean '--format'?"},
      {"--fromat=x",
       "unrecognized option '--fromat'; did you mean '--format'?"},
      {"--verbose", "unrecognized option '--verbose'"},
      {"--", "unrecognized option '--'"},
      {"--=x", "unrecognized option '--'"},
      {"--help=x", "option '--help' doesn't allow an argument"},
      {"--list-stations=",
       "option '--list-stations' doesn't allow an argument"},
  };
  for (const auto& c : refused) {
    OptionArgument read;
    const Status status =
        read_option(c.argument, kTestOptions, "prog", "Usage: prog\n", &read);
    EXPECT_EQ(1, status.exit_status()) << c.argument;
    // The expected message repeats the usage text and program name passed to read_option above, so
    // they must change together.
    EXPECT_EQ(std::string(c.line) +
                  "\nUsage: prog\nTry 'prog --help' for more information.\n",
              status.message());
  }
}

TEST(OptionTest, HelpLinesFromTheTable) {
  constexpr OptionSpec options[] = {
      {0, "", 's', false, "", "to standard output"},
      {1, "format", 0, true, "NAME", "the format:\nclassic or modern"},
      {2, "help", 'h', false, "", "this help"},
      {3, "number-pattern", 0, true, "REGEX", "the pattern"},
  };
  // With a width of 16, "--format NAME" takes 13 columns and gets 3 blanks, so the text starts
  // after 18 columns, counting the two leading blanks. "--number-pattern REGEX" takes 22 and
  // pushes its text to the next line.
  EXPECT_EQ(
      "  -s              to standard output\n"
      "  --format NAME   the format:\n"
      "                  classic or modern\n"
      "  -h, --help      this help\n"
      "  --number-pattern REGEX\n"
      "                  the pattern\n",
      option_help(options, 16));
}

}  // namespace
}  // namespace railgrid
