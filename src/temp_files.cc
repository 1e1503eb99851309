/*
 * Makes, locks and clears away the temporary files a run writes for a page, and opens scratch
 * files that have no name. A page's files share the start that temporary_prefix() builds, and
 * fresh_name() adds the changing end. The sweep in remove_dead_runs_files() first lists candidates
 * by name, owner and age, then opens each one and tries the flock that lock_temporary() takes, so
 * a file whose lock is still held elsewhere stays.
 */
#include "temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace railgrid {

namespace {

constexpr char kLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffix = 6;

// The attempt is mixed in so that two tries by one process within the same clock tick still start
// from different seeds.
uint64_t fresh_seed(uint64_t attempt) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(::getpid()) << 32) ^
         static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(now.tv_sec) << 20) ^
         (attempt * 0x9E3779B97F4A7C15u);
}

// True when `name` is that of a temporary file for a page whose names
// start with `prefix`: the prefix and six letters or digits.
bool is_temporary_name(const char* name, const std::string& prefix) {
  const std::string_view text(name);
  return text.size() == prefix.size() + kSuffix && text.starts_with(prefix) &&
         text.find_first_not_of(kLetters, prefix.size()) ==
             std::string_view::npos;
}

// The names in `directory` of the page `base`'s temporary files that look
// like a dead run's: regular files of the caller's, old enough.
std::vector<std::string> stale_names(int directory, const std::string& base) {
  std::vector<std::string> stale;
  // Opened anew because closedir() closes the descriptor the listing was given, while `directory`
  // stays the caller's. It also lets the caller pass an O_PATH descriptor, which can't be read
  // itself.
  const int listed =
      ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return stale;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return stale;
  }
  const std::string prefix = temporary_prefix(base);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent* entry = ::readdir(entries)) {
    if (!is_temporary_name(entry->d_name, prefix)) continue;
    struct stat status {};
    // A link is judged as itself and so is no regular file. Whole seconds are compared: a file
    // written at second 100 counts as stale from second 106 on.
    if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        status.st_mtim.tv_sec + kStaleSeconds < now.tv_sec) {
      stale.emplace_back(entry->d_name);
    }
  }
  ::closedir(entries);
  return stale;
}

}  // namespace

std::string fresh_name(const std::string& prefix, uint64_t attempt) {
  uint64_t seed = fresh_seed(attempt);
  std::string name = prefix;
  for (size_t i = 0; i < kSuffix; ++i) {
    // Takes the seed's digits in base 62, lowest first; the 1 taken off is the array's closing
    // NUL.
    name += kLetters[seed % (sizeof kLetters - 1)];
    seed /= sizeof kLetters - 1;
  }
  return name;
}

std::string temporary_prefix(const std::string& base) {
  std::string prefix(1, '.');
  // With the cut, a full name has at most 1 + 200 + 1 + 6 = 208 bytes. Pages that share their
  // first 200 bytes share a prefix too.
  prefix.append(base, 0, 200);
  prefix += '.';
  return prefix;
}

int lock_temporary(int fd) {
  // The duplicate shares the open file with `fd`, and a flock belongs to that open file, so the
  // lock outlasts a close of `fd` alone.
  const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock >= 0) ::flock(lock, LOCK_EX | LOCK_NB);
  return lock;
}

void remove_dead_runs_files(int directory, const std::string& base) {
  for (const std::string& name : stale_names(directory, base)) {
    // The name may lead elsewhere since the listing: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps the open from waiting on a FIFO.
    const int fd = ::openat(directory, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // `held` is the file that was locked, `named` what the name leads to now; a different device
    // or inode means the name has passed to another file, which stays.
    struct stat held {};
    struct stat named {};
    // Removed only while this run holds its lock, and only the file that
    // was locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlinkat(directory, name.c_str(), 0);
    }
    ::close(fd);
  }
}

int open_scratch(const std::string& directory) {
  const char* temporary = std::getenv("TMPDIR");
  for (const std::string& where :
       {directory,
        std::string(temporary != nullptr && *temporary != 0 ? temporary
                                                            : "/tmp")}) {
    // An empty directory would turn the pattern below into a path in the root directory.
    if (where.empty()) continue;
    const int unnamed =
        ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
    std::string pattern = where + "/.railgrid-scratch.XXXXXX";
    // For where O_TMPFILE fails: the file has a name only until the unlink, and lives on through
    // its descriptor.
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) {
      ::unlink(pattern.c_str());
      return named;
    }
  }
  return -1;
}

}  // namespace railgrid
