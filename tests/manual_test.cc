// The manual page renders without warnings, and its DIAGNOSTICS section
// names every message the tool writes: each message is produced by a run of
// the binary, and its fixed text must stand in that section.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace railgrid {
namespace {

const std::string kManual =
    std::string(RAILGRID_SOURCE_DIR) + "/man/railgrid.1";

// Runs of white space become one blank, so that line breaks and tabs of the
// rendering do not matter.
std::string Collapse(const std::string& text) {
  std::string collapsed;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n';
    if (blank && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += blank ? ' ' : c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

bool HaveGroff() {
  int status = -1;
  run_shell("command -v groff >/dev/null 2>&1", &status);
  return status == 0;
}

TEST(ManualTest, RendersWithoutWarnings) {
  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed";
  int status = -1;
  std::string warnings =
      run_shell("groff -man -Tascii -ww -z '" + kManual + "' 2>&1", &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("", warnings);
}

// The manual lists the options that --help lists, no more and no fewer.
TEST(ManualTest, ListsTheOptionsOfHelp) {
  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed";
  TempDir dir;
  const RunResult help = run_railgrid(dir, {"--help"});
  ASSERT_EQ(0, help.status);
  const std::set<std::string> options = help_options(help.out);
  for (const char* option : {"-s", "-o", "-h", "--help", "--version",
                             "--lenient", "--check", "--stations"}) {
    EXPECT_EQ(1u, options.count(option)) << option << " in " << help.out;
  }
  EXPECT_EQ(options, manual_options(kManual));
}

TEST(ManualTest, DiagnosticsNameEveryMessage) {
  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed";
  int status = -1;
  std::string page = run_shell(
      "groff -man -Tascii -P -cbou -rLL=1000n '" + kManual + "' 2>/dev/null",
      &status);
  size_t start = page.find("\nDIAGNOSTICS\n");
  size_t end = page.find("\nFILES\n");
  ASSERT_NE(std::string::npos, start);
  ASSERT_NE(std::string::npos, end);
  const std::string diagnostics = Collapse(page.substr(start, end - start));

  const std::string stops =
      stop_line("ABE", "*", "*", "1", "300A", "ET", "Mo") + "\n" +
      stop_line("BAL", "2", "200A", "*", "*", "ET") + "\n";
  const std::string good = heading_line("7") + "\n  N\n" + stops;
  // One station more than a directory holds, with the 557 built-in ones.
  constexpr int kTooMany = 65535 - 557 + 1;
  std::string many_stations;
  for (int i = 0; i < kTooMany; ++i) {
    many_stations += {static_cast<char>('a' + i / 4096),
                      static_cast<char>('0' + i / 64 % 64),
                      static_cast<char>('0' + i % 64), '\t', '\n'};
  }
  static const struct {
    std::string file;  // the schedule "7sked.txt"
    std::vector<std::string> args;
    std::string redirect;
    std::vector<std::string> variable;  // the parts of the message that vary
  } runs[] = {
      {good, {}, "", {}},
      {good, {"66"}, "", {"66sked.txt"}},
      // What a lenient run says of schedules the check refuses.
      {"", {"7", "--lenient"}, "", {"7sked.txt"}},
      {"short\n", {"7", "--lenient"}, "", {"7sked.txt", "1"}},
      {heading_line("7") + "\n  N\n  ABE\n",
       {"7", "--lenient"},
       "",
       {"7sked.txt", "3"}},
      {heading_line("7") + "\n  N\n" +
           stop_line("ABE", "x", "1A", "1", "1A", "ET", "Mo") + "\n",
       {"7", "--lenient"},
       "",
       {"7sked.txt", "3"}},
      {good, {"7", "7", "--lenient"}, "", {}},
      // And what a run that is not lenient says of them: the check's lines
      // (their texts are in CHECK), then the closing line.
      {"", {"7"}, "", {"7sked.txt", "the file is empty", "1", "7sked.txt"}},
      {good,
       {"7", "7"},
       "",
       {"7sked.txt",
        "lists the stops in the same order as 7sked.txt: the right train "
        "must list them in the opposite order",
        "1", "7sked.txt"}},
      // An unknown option, with the one meant and without; a value given
      // to an option that takes none.
      {good, {"7", "--fromat=modern"}, "", {"fromat", "format"}},
      {good, {"7", "--verbose"}, "", {"verbose"}},
      {good, {"7", "--lenient=yes"}, "", {"lenient"}},
      {good, {"7", "-o", "none/page"}, "", {"none/page"}},
      {good, {"7", "-o", "/dev/full"}, "", {"/dev/full"}},
      {good, {"7", "-s"}, "> /dev/full", {}},
      {good, {"7", "-s"}, ">> 7sked.txt", {}},
      // A station file that cannot be read; then 7sked.txt given as one.
      {good,
       {"--stations", "none.tsv", "7"},
       "",
       {"none.tsv", "No such file or directory"}},
      {good, {"--stations", ".", "7"}, "", {".", "Is a directory"}},
      {"CHI\n", {"--stations", "7sked.txt", "7"}, "", {"7sked.txt", "1"}},
      {"CHI\tA\nCHI\tA\n",
       {"--stations", "7sked.txt", "7"},
       "",
       {"7sked.txt", "2", "CHI", "1"}},
      {many_stations,
       {"--stations", "7sked.txt", "7"},
       "",
       {"7sked.txt", std::to_string(kTooMany), "65535"}},
      // Both warnings: an unknown code, and an unknown day on a day-2 stop.
      {heading_line("7") + "\n  N\n" +
           stop_line("QQQ", "*", "*", "1", "100A", "ET", "MoXy") + "\n" +
           stop_line("BAL", "2", "200A", "*", "*", "ET") + "\n",
       {"7", "-s", "--lenient"},
       "",
       {"QQQ", "Xy"}},
      // More warning lines than a run shows.
      {heading_line("7") + "\n  N\n" +
           [] {
             std::string lines;
             for (int i = 0; i < 1001; ++i) {
               lines += stop_line("QQQ", "1", "100A", "1", "101A", "ET") + "\n";
             }
             return lines;
           }(),
       {"7", "-s", "--lenient"},
       "",
       std::vector<std::string>(1000, "QQQ")},
  };
  size_t messages = 0;
  for (const auto& run : runs) {
    TempDir dir;
    dir.write("7sked.txt", run.file);
    RunResult result = run_railgrid(dir, run.args, run.redirect);
    ASSERT_FALSE(result.err.empty()) << run.args.size();
    // Every line the run wrote, with its varying parts cut out, must stand
    // piece by piece in the manual.
    size_t from = 0;
    std::vector<std::string> pieces;
    std::string rest = result.err;
    for (const std::string& part : run.variable) {
      size_t at = rest.find(part, from);
      ASSERT_NE(std::string::npos, at) << part << " in " << result.err;
      pieces.push_back(rest.substr(from, at - from));
      from = at + part.size();
    }
    pieces.push_back(rest.substr(from));
    for (const std::string& piece : pieces) {
      for (size_t line_start = 0; line_start < piece.size();) {
        size_t line_end = piece.find('\n', line_start);
        if (line_end == std::string::npos) line_end = piece.size();
        std::string text =
            Collapse(piece.substr(line_start, line_end - line_start));
        if (!text.empty()) {
          EXPECT_NE(std::string::npos, diagnostics.find(text))
              << "not in DIAGNOSTICS: [" << text << "] from " << result.err;
          ++messages;
        }
        line_start = line_end + 1;
      }
    }
  }
  EXPECT_GE(messages, 14u);
}

}  // namespace
}  // namespace railgrid

namespace railgrid {
namespace {

// The CHECK section names every message of --check: each is produced by a
// run of the binary, and its fixed text, with the parts that vary (quoted
// texts, numbers, codes, file names, the event) cut out, must stand in that
// section piece by piece.
TEST(ManualTest, CheckSectionNamesEveryCheckMessage) {
  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed";
  int status = -1;
  std::string page = run_shell(
      "groff -man -Tascii -P -cbou -rLL=1000n '" + kManual + "' 2>/dev/null",
      &status);
  size_t start = page.find("\nCHECK\n");
  size_t end = page.find("\nDIAGNOSTICS\n");
  ASSERT_NE(std::string::npos, start);
  ASSERT_NE(std::string::npos, end);
  const std::string section = Collapse(page.substr(start, end - start));

  auto stops = [](const std::vector<std::string>& codes,
                  const std::string& last_zone) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < codes.size(); ++i) {
      const bool last = i + 1 == codes.size();
      lines.push_back(i == 0 ? stop_line(codes[i], "*", "*", "1", "930A", "ET")
                             : stop_line(codes[i], "1", "1030A",
                                         last ? "*" : "1", last ? "*" : "1031A",
                                         last ? last_zone : "ET"));
    }
    return schedule_text("7", "N", lines);
  };
  TempDir dir;
  dir.write("faults.txt",
            stop_line("BAL", "1", "1015A", "1", "1020A", "ET") +
                "\n" +  // a heading that is a stop line
                stop_line("BAL", "1", "1015A", "1", "1020A", "ET") + "\n" +
                stop_line("ABE", "*", "*", "1", "930A", "ET", "MoXy") + "\n" +
                stop_line("chi", "1", "2145", "1", "105a", "ET") + "\n" +
                stop_line("QQQ", "1", "0210A", "1", "1375P", " ET") + "\n" +
                stop_line("BAL", "1", "960A", "1", "", "ET") + "\n" +
                stop_line("BAL", "*", "1015A", "1", "*", "ET") + "\n" +
                stop_line("BAL", "x", "1015A", "0", "1020A", "ET") + "\n" +
                "  BAL\t 1  1015A  1  1020A\n" +
                "  BAL  1  1015A  1  1020A \xC3\xA9\n" + "* note\n" +
                std::string(30, ' ') + "\n" + "  BAL\n");
  dir.write("short.txt", "Train 7\n  N\n");
  dir.write("number.txt", std::string(21, ' ') + ".\n  N\n");
  dir.write("named.txt", heading_line("7A") + "\n  N\n" +
                             stop_line("ABE", "*", "*", "1", "930A", "ET") +
                             "\n");
  dir.write("empty.txt", "");
  dir.write("left.txt", stops({"ABE", "BAL", "WAS"}, "ET"));
  dir.write("right.txt", stops({"ABE", "BAL", "WAS"}, "ET"));
  dir.write("other.txt", stops({"WAS", "BWI", "ABE"}, "ET"));
  dir.write("fewer.txt", stops({"BAL", "ABE"}, "ET"));
  dir.write("more.txt", stops({"NYP", "WAS", "BAL", "ABE"}, "ET"));
  dir.write("zone.txt", stops({"WAS", "BAL", "ABE"}, "CT"));
  const std::vector<std::string> runs[] = {
      {"faults.txt", "short.txt", "number.txt", "named.txt", "empty.txt",
       "missing.txt", "."},
      {"left.txt", "right.txt"},
      {"left.txt", "other.txt"},
      {"left.txt", "fewer.txt"},
      {"left.txt", "more.txt"},
      {"left.txt", "zone.txt"},
  };
  const std::regex variable(
      "\"[^\"]*\"|0x[0-9A-F]+|[0-9]+|\\b[A-Z]{3}\\b|arrival|departure|"
      "[a-z]+\\.txt|\\.:");
  std::set<std::string> forms;
  for (const std::vector<std::string>& files : runs) {
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult result = run_railgrid(dir, args);
    EXPECT_EQ(result.out.find(": error: ") != std::string::npos ? 1 : 0,
              result.status)
        << files[1];
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find(": error: ");
      if (at == std::string::npos) at = line.find(": warning: ");
      ASSERT_NE(std::string::npos, at) << line;
      std::string what = line.substr(line.find(": ", at + 2) + 2);
      // The system's reason varies too.
      if (what.starts_with("cannot ")) what.resize(what.find(':') + 1);
      const std::string form = std::regex_replace(what, variable, "|");
      forms.insert(form);
      std::istringstream pieces(form);
      for (std::string piece; std::getline(pieces, piece, '|');) {
        piece = Collapse(piece);
        if (piece.empty()) continue;
        EXPECT_NE(std::string::npos, section.find(piece))
            << "not in CHECK: [" << piece << "] from " << line;
      }
    }
  }
  // Every form the section lists.
  EXPECT_GE(forms.size(), 33u);
}

}  // namespace
}  // namespace railgrid
