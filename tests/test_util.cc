/*
 * Builds schedule texts, runs the railgrid binary or its parsing code on them, and hands back what
 * came out in a form that tests can compare. The text builders go through the format functions, so
 * a test states fields and not columns. A run works inside a TempDir, its output goes to capture
 * files beside that directory, and these are read into a RunResult and removed once the process
 * has ended. The in-process helpers call the parser directly, with the built-in stations and
 * mostly the file name "f". The last functions collect option names from the help and the manual,
 * so that the two can be compared.
 */
#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "check.h"
#include "check_report.h"
#include "page_output.h"
#include "page_run.h"
#include "report.h"
#include "schedule.h"
#include "schedule_format.h"
#include "timetable.h"

namespace railgrid {

namespace {

// A file that can't be opened reads as an empty string, not as a failure. A run whose output was
// redirected elsewhere relies on this, as its capture file may not exist.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Within single quotes the shell takes every character as it is except the quote itself, so that
// one closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Where a run's standard output and error are captured: beside the working
// directory, so that they never show among the files a run leaves.
struct Captures {
  // The names depend on the directory alone, so two runs in one TempDir must follow each other: at
  // the same time they would write to the same captures.
  explicit Captures(const TempDir& dir)
      : out(dir.path() + ".out"), err(dir.path() + ".err") {}

  // Reads both captures into `result` and removes them.
  void collect(RunResult& result) const {
    result.out = read_file(out);
    result.err = read_file(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
  }

  std::string out;
  std::string err;
};

}  // namespace

std::string stop_line(const std::string& code, const std::string& arrive_day,
                      const std::string& arrive_time,
                      const std::string& depart_day,
                      const std::string& depart_time, const std::string& zone,
                      const std::string& days) {
  std::string line;
  // Empty `days` also clears the flag before it, so the line is written as one without service
  // days.
  format::append_stop_line(line, {code, arrive_day, arrive_time, depart_day,
                                  depart_time, zone, !days.empty(), days});
  return line;
}

// Overwrites as many characters as `by` has, so that the columns after it stay where they are:
// "ABCDE" with "xy" at column 1 gives "AxyDE". The column counts from 0 and must not lie past the
// end of the line, or std::string throws.
std::string replaced(std::string line, size_t column, std::string_view by) {
  line.replace(column, by.size(), by);
  return line;
}

std::string heading_line(const std::string& number) {
  std::string line;
  format::append_heading_line(line, "Train number", number, "Schedule");
  return line;
}

std::string schedule_text(const std::string& number, const std::string& name,
                          const std::vector<std::string>& stop_lines) {
  std::string text = heading_line(number) + "\n";
  format::append_name_line(text, name, " (PDF 1 page)");
  text += '\n';
  for (const std::string& line : stop_lines) text += line + "\n";
  return text;
}

const StationDirectory& built_in_stations() {
  static const StationDirectory stations;
  return stations;
}

// The stops are whole lines, as stop_line() returns them, so a test can pass a damaged one.
std::string three_stop_train(const std::string& first,
                             const std::string& second, const std::string& last,
                             const std::string& number) {
  return schedule_text(number, "N", {first, second, last});
}

// Zone and day change in runs counted by k, the stop's place before any reversal. With zone_run 3,
// k 0 to 2 are ET and 3 to 5 are CT; with day_run 2, k 0 and 1 are day 1, 2 and 3 day 2, 4 and 5
// day 3, and 6 is day 1 again. Both run lengths must be above 0, since they divide.
std::string runs_schedule(const std::string& number, size_t stops,
                          size_t zone_run, size_t day_run, bool reversed,
                          size_t marked) {
  static const char* const kCodes[] = {"CHI", "NYP", "WAS", "BAL", "PHL"};
  std::vector<std::string> lines;
  lines.reserve(stops);
  for (size_t i = 0; i < stops; ++i) {
    const size_t k = reversed ? stops - 1 - i : i;
    const std::string zone = k / zone_run % 2 ? "CT" : "ET";
    const std::string day = std::to_string(1 + k / day_run % 3);
    // Every seventh stop departs the day after it arrives: with day_run 2, k = 3 arrives on day 2
    // and departs on day 3.
    const std::string next_day =
        k % 7 == 3 ? std::to_string(2 + k / day_run % 3) : day;
    // Counts by i and not k, so the marked stops are the last ones of the text also when it is
    // reversed: 10 stops with 2 marked gives "&" at i = 8 and 9.
    const std::string time = i + marked >= stops ? "&" : "1015P";
    const bool first = i == 0, last = i + 1 == stops;
    lines.push_back(stop_line(kCodes[k % 5], first ? "*" : day,
                              first ? "*" : time, last ? "*" : next_day,
                              last ? "*" : time, zone, first ? "MoWeFr" : ""));
  }
  return schedule_text(number, "Runs", lines);
}

std::string golden_file(const std::string& name) {
  return read_file(std::string(RAILGRID_SOURCE_DIR) + "/tests/golden/" + name);
}

// The result's text is what `body` wrote to standard error, followed by the message of the status
// it returned. Googletest allows one such capture at a time, so `body` must not start another.
ExitResult capture_status(const std::function<Status()>& body) {
  ExitResult result;
  testing::internal::CaptureStderr();
  const Status status = body();
  result.err = testing::internal::GetCapturedStderr() + status.message();
  result.exited = !status.ok();
  result.status = status.exit_status();
  return result;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "railgrid-test-XXXXXX")
          .string();
  // mkdtemp replaces the X's in the pattern itself, which is why the string is the directory's
  // path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // A test may have taken permissions away from the directory, and its entries can't be removed
  // without them. The overloads with an error code are used so that the destructor doesn't throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

void TempDir::write(const std::string& name,
                    const std::string& contents) const {
  std::ofstream out(file(name), std::ios::binary);
  out << contents;
}

std::string TempDir::read(const std::string& name) const {
  return read_file(file(name));
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

std::vector<std::string> TempDir::list(const std::string& sub) const {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(sub.empty() ? path_ : file(sub))) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no set order; sorting lets tests compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

RunResult run_railgrid(const TempDir& dir, const std::vector<std::string>& args,
                       const std::string& redirect_out) {
  const Captures captures(dir);
  const std::string& out_file = captures.out;
  const std::string& err_file = captures.err;
  std::string command =
      "cd " + shell_quote(dir.path()) + " && " + shell_quote(RAILGRID_BINARY);
  for (const std::string& arg : args) {
    command += ' ';
    command += shell_quote(arg);
  }
  if (redirect_out.empty()) {
    command += " >";
    command += shell_quote(out_file);
  } else {
    // Goes in unquoted because it is shell syntax, such as "> /dev/full". Standard output is then
    // not captured, and result.out is empty.
    command += " ";
    command += redirect_out;
  }
  command += " 2>" + shell_quote(err_file) + " </dev/null";

  RunResult result;
  int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  captures.collect(result);
  return result;
}

// Unlike run_railgrid(), starts the program without a shell, so argv[0] must be a path to it and a
// death by signal shows in result.signal. Exit status 127 can also mean that the child failed to
// set itself up.
RunResult run_process(const TempDir& dir, const std::vector<std::string>& argv,
                      const ProcessOptions& options) {
  const Captures captures(dir);
  const std::string& out_file = captures.out;
  const std::string& err_file = captures.err;
  std::vector<char*> args;
  // The argument array is complete before the fork, as allocating memory in the child is not safe
  // if another thread held the allocator's lock.
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  RunResult result;
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe between fork and exec.
    const int in = open("/dev/null", O_RDONLY);
    // The captures are opened before the user, umask and limits change, so none of these can keep
    // them from being created.
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) {
      _exit(127);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.user >= 0) {
      const auto id = static_cast<uid_t>(options.user);
      // The groups go first: after setuid() the process no longer has the privilege to change
      // them.
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
        _exit(127);
      }
    }
    umask(static_cast<mode_t>(options.umask));
    if (options.address_space_limit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.address_space_limit),
                            static_cast<rlim_t>(options.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.open_files_limit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.open_files_limit),
                            static_cast<rlim_t>(options.open_files_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.file_size_limit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                            static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Ignored signals and the signal mask survive exec, so both are reset; otherwise the program
    // would inherit them from whatever started the tests.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
      signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int raw = 0;
  if (child > 0 && waitpid(child, &raw, 0) == child) {
    if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
  }
  captures.collect(result);
  return result;
}

// `*status` gets the wait status from pclose(), not a bare exit code, though 0 means success in
// both. It is left alone when the pipe can't be opened.
std::string run_shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  *status = pclose(pipe);
  return out;
}

int file_mode(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, and
  // drops the file type.
  return static_cast<int>(status.st_mode & 07777);
}

std::string check_lines(const std::string& text) {
  std::string lines;
  for (const Problem& problem :
       check_schedule(text, built_in_stations()).problems) {
    lines += problem_line("f", problem);
  }
  return lines;
}

bool page_run_ends(const std::string& text) {
  TrainSchedule train;
  return capture_status([&] {
           return parse_schedule(text, "f", built_in_stations(), &train);
         })
      .exited;
}

// The rules are made on the same `checked` whose train the parser fills, and finish() must come
// before the report is built from it. The parser's status is dropped because the result is the
// report's lines.
std::string page_run_refusal(const std::string& text) {
  CheckOptions options;
  options.warnings_apart = true;
  options.for_page_run = true;
  CheckedSchedule checked;
  const std::unique_ptr<ScheduleRules> rules =
      ScheduleRules::make(checked, built_in_stations(), options);
  std::string warnings;
  (void)parse_schedule(text, "f", built_in_stations(), &checked.train,
                       rules.get(), &warnings);
  rules->finish();
  CheckReport report;
  report.warnings_apart = true;
  report.add_file("f", checked);
  return report.lines;
}

std::string error_lines(const std::string& lines) {
  std::string errors;
  for (size_t start = 0; start < lines.size();) {
    // Each line must end in a newline, since the position after it is where the next one starts.
    const size_t end = lines.find('\n', start) + 1;
    const std::string line = lines.substr(start, end - start);
    if (line.find(": error: ") != std::string::npos) errors += line;
    start = end;
  }
  return errors;
}

LenientPage lenient_page(const std::string& left, const std::string& right,
                         const PageOptions& options,
                         const std::string& left_name) {
  LenientPage lenient;
  TrainSchedule left_train;
  TrainSchedule right_train;
  lenient.read = capture_status([&] {
    RAILGRID_RETURN_IF_ERROR(
        parse_schedule(left, left_name, built_in_stations(), &left_train));
    // With no right text, right_train stays as constructed and the timetable is made from the left
    // train alone. If either text is refused, the page stays empty.
    if (right.empty()) return Status();
    return parse_schedule(right, "r", built_in_stations(), &right_train);
  });
  if (lenient.read.exited) return lenient;
  const Timetable timetable(left_train, right_train);
  PageOutput out(lenient.page);
  EXPECT_TRUE(write_timetable(timetable, out, options));
  return lenient;
}

namespace {

// The option words at the start of `line`, from `from` on: each word that
// begins with "-", a trailing comma dropped, up to the first that does not.
void add_leading_options(const std::string& line, size_t from,
                         std::set<std::string>& options) {
  std::istringstream words(line.substr(from));
  for (std::string word; words >> word && word[0] == '-';) {
    if (word.back() == ',') word.pop_back();
    options.insert(word);
  }
}

}  // namespace

std::set<std::string> help_options(const std::string& help) {
  std::set<std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -")) continue;
    // The forms end where two blanks part them from the option's text.
    add_leading_options(line.substr(0, line.find("  ", 2)), 2, options);
  }
  return options;
}

std::set<std::string> manual_options(const std::string& manual) {
  int status = -1;
  // The very long line length keeps groff from wrapping an option's forms, and the -P flags turn
  // off the escapes and overstriking that would split the words.
  const std::string page = run_shell(
      "groff -man -Tascii -P -cbou -rLL=1000n '" + manual + "' 2>/dev/null",
      &status);
  std::set<std::string> options;
  const size_t start = page.find("\nDESCRIPTION\n");
  if (status != 0 || start == std::string::npos) return options;
  // The section ends at the next heading, a line that starts in column 0.
  size_t end = start + 1;
  // Text lines of the section are indented or empty, so both are passed over. At the end of the
  // page `end` may be npos, and substr() then takes all that is left.
  do {
    end = page.find('\n', end + 1);
  } while (end != std::string::npos && end + 1 < page.size() &&
           (page[end + 1] == ' ' || page[end + 1] == '\n'));
  std::istringstream lines(page.substr(start, end - start));
  for (std::string line; std::getline(lines, line);) {
    // Exactly seven blanks before the dash: a line indented deeper is an option's text and not its
    // forms.
    if (line.starts_with("       -")) add_leading_options(line, 7, options);
  }
  return options;
}

}  // namespace railgrid
