/*
 * Runs the tool, or the test tool, in a prepared directory as the test's own user or another one.
 * Prepare fills the directory and can hand it over, CannotRunAs screens out cases that need root,
 * and Run builds the argument list and starts the process. A negative user means the test's own.
 */
#include "page_file_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace railgrid {

namespace fs = std::filesystem;

bool IsRoot() { return geteuid() == 0; }

ino_t Inode(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

void Own(const std::string& path, long long user) {
  // A failed ASSERT returns from this function only, so the caller carries on.
  ASSERT_EQ(0, lchown(path.c_str(), static_cast<uid_t>(user),
                      static_cast<gid_t>(user)))
      << path;
}

RunResult PageFileTest::Run(const TempDir& dir,
                            const std::vector<std::string>& args,
                            long long user, int signal_number,
                            const std::string& mode) {
  std::vector<std::string> argv;
  const bool test_tool = signal_number != 0 || !mode.empty();
  std::string binary = test_tool ? RAILGRID_TEST_TOOL : RAILGRID_BINARY;
  ProcessOptions options;
  if (user >= 0 && static_cast<uid_t>(user) != geteuid()) {
    const std::string copy = bin_.file(fs::path(binary).filename());
    // One copy serves later runs of the same binary within a test.
    if (!fs::exists(copy)) fs::copy_file(binary, copy);
    chmod(bin_.path().c_str(), 0755);
    binary = copy;
    options.user = user;
  }
  argv.push_back(binary);
  if (test_tool) {
    argv.push_back(std::to_string(signal_number));
    // Signal 9 without a mode puts "9" and "any" ahead of args.
    argv.push_back(mode.empty() ? "any" : mode);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(dir, argv, options);
}

void PageFileTest::Prepare(const TempDir& dir, long long user) {
  dir.write("21sked.txt", left_);
  dir.write("22sked.txt", right_);
  chmod(dir.file("21sked.txt").c_str(), 0644);
  chmod(dir.file("22sked.txt").c_str(), 0644);
  chmod(dir.path().c_str(), 0755);
  if (user >= 0) Own(dir.path(), user);
}

bool PageFileTest::CannotRunAs(long long caller) {
  if (caller < 0 || IsRoot()) return false;
  // Counts once per call, so ask once per case.
  ++skipped_;
  return true;
}

}  // namespace railgrid
