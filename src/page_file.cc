#include "page_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "report.h"

namespace railgrid {

namespace {

bool named_only = false;

// The temporary page file that has a name and is not in place yet: its
// name, and whether there is one. The signal handlers and the exit remove
// it; both are changed only while those signals are blocked.
char pending_name[PATH_MAX + 16];
volatile sig_atomic_t pending = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Safe in a signal handler: it calls unlink alone.
void remove_pending() {
  if (pending == 0) return;
  ::unlink(pending_name);
  pending = 0;
}

extern "C" void on_signal(int signal_number) {
  remove_pending();
  // SA_RESETHAND has restored the default action. The signal is blocked
  // while this handler runs, so it ends the process as the handler returns,
  // as the shell expects of it.
  ::raise(signal_number);
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kSignals) sigaddset(&set, signal_number);
  return set;
}

// From the first temporary file on, a signal that ends the run removes it
// first. A signal that is ignored (as under nohup) stays ignored.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_mask = handled_signals();
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : kSignals) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) == 0 &&
        old.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal_number, &action, nullptr);
  }
  std::atexit(remove_pending);
}

// Blocks the handled signals while it lives, so that the temporary file and
// the record of it change together.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = handled_signals();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a page named `name` goes to: `name` itself, or the file at
// the end of the chain of symbolic links that starts there.
std::string follow_links(const std::string& name) {
  std::string path = name;
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      break;
    }
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) == sizeof buffer) break;
    std::string target(buffer, static_cast<size_t>(length));
    if (target[0] != '/' && path.find('/') != std::string::npos) {
      target.insert(0, directory_of(path) + '/');
    }
    path = target;
  }
  return path;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes "DIRECTORY/.NAME." and six characters from `seed` into
// pending_name; false when that would not fit. The name is cut short where
// it would be too long for a file name.
bool set_temporary_name(const std::string& directory, const std::string& base,
                        uint64_t seed) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = directory + "/." + base.substr(0, 200) + ".";
  for (int i = 0; i < 6; ++i) {
    name += kLetters[seed % (sizeof kLetters - 1)];
    seed /= sizeof kLetters - 1;
  }
  if (name.size() >= sizeof pending_name) return false;
  std::memcpy(pending_name, name.c_str(), name.size() + 1);
  return true;
}

uint64_t fresh_seed(uint64_t attempt) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(::getpid()) << 32) ^
         static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(now.tv_sec) << 20) ^
         (attempt * 0x9E3779B97F4A7C15u);
}

}  // namespace

void PageFile::use_named_temporary_files() { named_only = true; }

PageFile::PageFile(const std::string& name) : target_(follow_links(name)) {
  struct stat status {};
  const bool exists = ::lstat(target_.c_str(), &status) == 0;
  in_place_ = exists ? !S_ISREG(status.st_mode) || status.st_nlink > 1
                     : errno != ENOENT;
  in_place_ = in_place_ || target_.empty() || target_.back() == '/';
  if (!in_place_) {
    mode_ = exists ? status.st_mode & 07777 : new_file_mode();
    replaces_ = exists;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    install_handlers();
    const std::string directory = directory_of(target_);
    if (!open_unnamed(directory) && !open_named(directory)) {
      const int error = errno;
      // A directory that takes no new file, beside a page that may still
      // be writable: that page is written in place.
      if (!exists || !(error == EACCES || error == EPERM || error == EROFS)) {
        fatal_exit("Can't create", name);
      }
      in_place_ = true;
    }
  }
  if (in_place_) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fatal_exit("Can't create", name);
  }
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
  SignalsBlocked blocked;
  remove_pending();
}

bool PageFile::open_unnamed(const std::string& directory) {
#ifdef O_TMPFILE
  if (named_only) return false;
  fd_ = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  // The file is named through /proc at the end; without /proc a named
  // temporary file is used from the start, so that the run cannot fail
  // only then.
  struct stat status {};
  if (::stat(self_path().c_str(), &status) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  unnamed_ = true;
  return true;
#else
  (void)directory;
  return false;
#endif
}

bool PageFile::open_named(const std::string& directory) {
  if (!set_temporary_name(directory, base_name_of(target_), 0)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // mkstemp puts its own characters in place of the last six.
  std::fill_n(pending_name + std::strlen(pending_name) - 6, 6, 'X');
  SignalsBlocked blocked;
  fd_ = ::mkstemp(pending_name);
  if (fd_ < 0) return false;
  pending = 1;
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  return true;
}

std::string PageFile::self_path() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

// Gives the unnamed temporary file a temporary name in the target's
// directory, from which put_in_place moves it.

bool PageFile::name_unnamed() {
  const std::string self = self_path();
  const std::string directory = directory_of(target_);
  const std::string base = base_name_of(target_);
  for (uint64_t attempt = 0; attempt < 100; ++attempt) {
    if (!set_temporary_name(directory, base, fresh_seed(attempt))) {
      return false;
    }
    SignalsBlocked blocked;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pending_name,
                 AT_SYMLINK_FOLLOW) == 0) {
      pending = 1;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void PageFile::close() {
  bool closed = true;
  if (!in_place_ && written_) {
    // The owner and group stay where the process may keep them; the mode
    // always does.
    if (replaces_ && ::fchown(fd_, owner_, group_) != 0) {
      (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
    }
    closed = ::fchmod(fd_, mode_) == 0;
    if (closed && unnamed_) closed = name_unnamed();
  }
  closed = ::close(fd_) == 0 && closed;
  fd_ = -1;
  closed_ = closed;
}

bool PageFile::put_in_place() {
  if (in_place_) return true;
  SignalsBlocked blocked;
  if (::rename(pending_name, target_.c_str()) != 0) {
    remove_pending();
    return false;
  }
  pending = 0;
  return true;
}

}  // namespace railgrid
