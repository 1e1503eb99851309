/*
 * Runs the argument scan on tables of command lines and checks what it leaves in a CommandLine, or
 * how it refuses them. The scan tests go through one helper, which returns the scanned fields and
 * reports through an ExitResult whether the scan was refused, with which status and message. The
 * last test needs no scan: it builds a fatal Status directly.
 */
#include "driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

// Takes `args` by value, so that the program name can be put in front without changing the
// caller's table. The line comes back even after a refusal, so look at `result` before relying on
// its fields.
CommandLine Scan(std::vector<const char*> args, ExitResult* result) {
  args.insert(args.begin(), "railgrid");
  CommandLine line;
  *result = capture_status([&] {
    // No null pointer follows the last argument here, as one would in main's argv, so the scan has
    // to stop by the count.
    return scan_arguments(static_cast<int>(args.size()), args.data(), &line);
  });
  return line;
}

// A bare number becomes a schedule name (48 gives 48sked.txt), but the name after -o stays as
// written (66). In "-o -s name 48" the waiting -o passes over -s and takes "name".
TEST(ArgumentScanTest, Accepted) {
  static const struct {
    std::vector<const char*> args;
    const char *left, *right, *output;
    bool standard_output;
  } cases[] = {
      {{"48"}, "48sked.txt", "", "", false},
      {{"48", "49"}, "48sked.txt", "49sked.txt", "", false},
      {{"-s", "48", "x/49.txt"}, "48sked.txt", "x/49.txt", "", true},
      {{"48", "-o", "66", "49"}, "48sked.txt", "49sked.txt", "66", false},
      {{"48", "-o"}, "48sked.txt", "", "", false},
      {{"-o", "-s", "name", "48"}, "48sked.txt", "", "name", true},
      {{"", "48"}, "48sked.txt", "", "", false},
      {{"48", "", "49"}, "48sked.txt", "49sked.txt", "", false},
      {{"48", "-o", "", "-o", "out"}, "48sked.txt", "", "out", false},
      {{"-O", "-S"}, "-O", "-S", "", false},
      {{"-os", "-"}, "-os", "-", "", false},
  };
  for (const auto& c : cases) {
    ExitResult result;
    CommandLine line = Scan(c.args, &result);
    EXPECT_FALSE(result.exited) << c.args.size() << " " << c.args[0];
    EXPECT_EQ(c.left, line.left_file_name);
    EXPECT_EQ(c.right, line.right_file_name);
    EXPECT_EQ(c.output, line.output_file_name);
    EXPECT_EQ(c.standard_output, line.use_standard_output);
  }
}

// --format and --stylesheet take the argument after them, wherever they
// stand; the arguments around them are scanned as without them.
TEST(ArgumentScanTest, Formats) {
  static const struct {
    std::vector<const char*> args;
    PageFormat format;
    // A value taken by an option fills no train slot: with "--stylesheet 49", the right train is
    // 50.
    const char *stylesheet, *left, *right, *output;
  } cases[] = {
      {{"48"}, PageFormat::kClassic, "", "48sked.txt", "", ""},
      {{"48", "--format", "classic"},
       PageFormat::kClassic,
       "",
       "48sked.txt",
       "",
       ""},
      {{"--format", "modern", "48"},
       PageFormat::kModern,
       "",
       "48sked.txt",
       "",
       ""},
      {{"48", "--stylesheet", "49", "--format", "modern", "50"},
       PageFormat::kModern,
       "49",
       "48sked.txt",
       "50sked.txt",
       ""},
      {{"-o", "--format", "modern", "66", "48"},
       PageFormat::kModern,
       "",
       "48sked.txt",
       "",
       "66"},
      {{"--format", "modern", "--stylesheet", "--format", "48"},
       PageFormat::kModern,
       "--format",
       "48sked.txt",
       "",
       ""},
      {{"./--format", "--format", "modern", "./--stylesheet"},
       PageFormat::kModern,
       "",
       "./--format",
       "./--stylesheet",
       ""},
  };
  for (const auto& c : cases) {
    ExitResult result;
    CommandLine line = Scan(c.args, &result);
    EXPECT_FALSE(result.exited) << c.args.size() << " " << c.args[0];
    EXPECT_EQ(c.format, line.page.format) << c.args.size() << " " << c.args[0];
    EXPECT_EQ(c.stylesheet, line.page.stylesheet);
    EXPECT_EQ(c.left, line.left_file_name);
    EXPECT_EQ(c.right, line.right_file_name);
    EXPECT_EQ(c.output, line.output_file_name);
  }
}

// The rows lack a left train, name a third one, repeat -s or -o, or give both -s and a named
// output.
TEST(ArgumentScanTest, Refused) {
  static const std::vector<const char*> cases[] = {
      {},
      {"-s"},
      {"-o", "out"},
      {"-o"},
      {""},
      {"1", "2", "3"},
      {"1", "-o", "-o", "x"},
      {"1", "-s", "-s"},
      {"1", "-s", "-o", "x"},
      {"1", "-o", "x", "-s"},
      {"1", "-o", "x", "-o", "y"},
  };
  for (const auto& args : cases) {
    ExitResult result;
    Scan(args, &result);
    // Only the count is printed, since the first row has no args[0].
    EXPECT_TRUE(result.exited) << args.size();
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(kRailgridUsage, result.err);
  }
}

TEST(ArgumentScanTest, StopsAtTheFirstRefusal) {
  // The scan never reaches the argument after the refused one.
  ExitResult result;
  Scan({"1", "2", "3", "-o"}, &result);
  EXPECT_EQ(kRailgridUsage, result.err);
}

// An empty name still leaves the space that separates it from the text.
TEST(FatalExitTest, MessageBlankName) {
  const Status status = Status::fatal("Can't create", "");
  EXPECT_EQ("Can't create \n", status.message());
  EXPECT_EQ(1, status.exit_status());
}

}  // namespace
}  // namespace railgrid
