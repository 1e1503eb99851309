#include "page_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "report.h"

namespace railgrid {

namespace {

// Every temporary page file of the process that has a name and is not in
// place yet, as the signal handler sees it: the directory that holds it and
// its name there. An entry is claimed and released only while the signals
// that end a run are blocked (every other thread blocks them for good), so
// the handler never meets one half made.
struct PendingFile {
  volatile sig_atomic_t in_use;
  int directory;
  char name[NAME_MAX + 1];
};
constexpr int kPendingFiles = 64;
PendingFile pending_files[kPendingFiles];

// Set by defer_stops(); then the first signal that came, or 0.
volatile sig_atomic_t stops_deferred = 0;
volatile sig_atomic_t kept_signal = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Safe in a signal handler: it calls unlinkat alone.
void remove_pending_files() {
  for (PendingFile& file : pending_files) {
    if (file.in_use == 0) continue;
    ::unlinkat(file.directory, file.name, 0);
    file.in_use = 0;
  }
}

extern "C" void on_signal(int signal_number) {
  if (stops_deferred != 0) {
    if (kept_signal == 0) kept_signal = signal_number;
    return;
  }
  remove_pending_files();
  // With the default action back, and the signal blocked while this
  // handler runs, it ends the process as the handler returns, as the shell
  // expects of it.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kSignals) sigaddset(&set, signal_number);
  return set;
}

// From the first temporary file on, a signal that ends the run removes it
// first. A signal that is ignored (as under nohup) stays ignored. A call
// that a kept signal interrupts goes on where it was.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_mask = handled_signals();
  action.sa_flags = SA_RESTART;
  for (int signal_number : kSignals) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) == 0 &&
        old.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal_number, &action, nullptr);
  }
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

// Once the new page is in place the run has done its work: a signal that
// came while it was put in place, or comes later, is dropped (setting the
// action to ignore discards one that is pending), so that the run still
// ends with status 0. Where stops are deferred the signal is the caller's.
void ignore_handled_signals() {
  if (stops_deferred != 0) return;
  for (int signal_number : kSignals) ::signal(signal_number, SIG_IGN);
}

// Puts `name` in `directory` into a free entry of the record; its index, or
// -1 when every entry is taken. REQUIRES: the handled signals are blocked.
int claim_pending(int directory, const std::string& name) {
  for (int slot = 0; slot < kPendingFiles; ++slot) {
    PendingFile& file = pending_files[slot];
    if (file.in_use != 0) continue;
    file.directory = directory;
    std::memcpy(file.name, name.c_str(), name.size() + 1);
    file.in_use = 1;
    return slot;
  }
  return -1;
}

// Puts the names that `path` passes through in front of `names`. A path
// that ends in a slash names a directory: it ends in "." here.
void push_names(std::string_view path, std::deque<std::string>& names) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (!path.empty() && path.back() == '/') parts.emplace_back(".");
  names.insert(names.begin(), parts.begin(), parts.end());
}

// A symbolic link in a directory that is sticky and writable by others is
// followed only when it belongs to the caller or to the directory's owner:
// the rule the system keeps where it protects such links, kept here whether
// or not the system does.
bool may_follow(int directory, const struct stat& link) {
  struct stat status {};
  if (::fstat(directory, &status) != 0) return false;
  const bool shared =
      (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

// True when `directory` is the process's own list of open descriptors, in
// which each name is a descriptor's number.
bool is_descriptor_directory(int directory) {
  struct stat here {};
  if (::fstat(directory, &here) != 0) return false;
  for (const char* path : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat status {};
    if (::stat(path, &status) == 0 && status.st_dev == here.st_dev &&
        status.st_ino == here.st_ino) {
      return true;
    }
  }
  return false;
}

// A copy of the open descriptor whose number is `number`, when it is open
// for writing and is not `directory`, the one the search holds; else -1.
int open_descriptor(const std::string& number, int directory) {
  if (number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const int descriptor = std::stoi(number);
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (descriptor == directory || flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    return -1;
  }
  return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

// The text of the symbolic link `name` in `directory`, `size` bytes long
// when it was looked at; empty when it cannot be read.
std::string read_link(int directory, const std::string& name, off_t size) {
  std::string text(static_cast<size_t>(size > 0 ? size : 64) + 1, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t length =
        ::readlinkat(directory, name.c_str(), text.data(), text.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < text.size()) {
      text.resize(static_cast<size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);
  }
  return {};
}

int open_root(std::string_view path) {
  const char* start = !path.empty() && path[0] == '/' ? "/" : ".";
  return ::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

constexpr char kLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffix = 6;

uint64_t fresh_seed(uint64_t attempt) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(::getpid()) << 32) ^
         static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(now.tv_sec) << 20) ^
         (attempt * 0x9E3779B97F4A7C15u);
}

// ".NAME.": what the name of a temporary file for the page NAME starts
// with, cut short where it would be too long for a file name.
std::string temporary_prefix(const std::string& base) {
  std::string prefix(1, '.');
  prefix.append(base, 0, 200);
  prefix += '.';
  return prefix;
}

// The end of a walk along a path: the directory that holds its last name,
// or an open descriptor that the path stands for.
struct WalkEnd {
  int directory = -1;
  std::string name;
  int descriptor = -1;
};

// Walks `path` name by name from `start` (owned here) or, for an absolute
// path, from /. Links are followed here rather than by the system, each by
// the rule of may_follow(). Where `made` is given, a missing directory on
// the way is made and recorded. False when the walk cannot go on.
bool walk(const std::string& path, int start, std::vector<MadeDirectory>* made,
          WalkEnd* end) {
  std::deque<std::string> names;
  push_names(path, names);
  int directory = start;
  if (!path.empty() && path[0] == '/') {
    if (directory >= 0) ::close(directory);
    directory = open_root(path);
  }
  int links = 0;
  while (directory >= 0 && !names.empty()) {
    std::string next = std::move(names.front());
    names.pop_front();
    struct stat status {};
    const bool found =
        ::fstatat(directory, next.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && S_ISLNK(status.st_mode)) {
      if (++links > 40 || !may_follow(directory, status)) {
        errno = EACCES;
        break;
      }
      // /dev/stdout, /dev/fd/N, /proc/self/fd/N: the page goes through the
      // descriptor as the shell set it up (appending under >>), and the
      // file behind it is never replaced.
      if (names.empty() && is_descriptor_directory(directory)) {
        end->descriptor = open_descriptor(next, directory);
        break;
      }
      const std::string text = read_link(directory, next, status.st_size);
      if (text.empty()) break;
      push_names(text, names);
      if (text[0] == '/') {
        ::close(directory);
        directory = open_root(text);
      }
      continue;
    }
    if (names.empty()) {
      end->directory = directory;
      end->name = std::move(next);
      return true;
    }
    if (!found && errno == ENOENT && made != nullptr) {
      if (::mkdirat(directory, next.c_str(), 0777) == 0) {
        made->push_back({::fcntl(directory, F_DUPFD_CLOEXEC, 0), next});
      } else if (errno != EEXIST) {
        break;
      }
    }
    const int inner = ::openat(directory, next.c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(directory);
    directory = inner;
    errno = error;
  }
  const int error = errno;
  if (directory >= 0) ::close(directory);
  errno = error;
  return end->descriptor >= 0;
}

bool same_device(int one, int other) {
  struct stat a {};
  struct stat b {};
  return ::fstat(one, &a) == 0 && ::fstat(other, &b) == 0 &&
         a.st_dev == b.st_dev;
}

// The extended attributes of a page, read through a descriptor open for
// reading or, when the page may not be read, through its name under /proc:
// the list needs no permission there, a value may still be refused.
class AttributeSource {
 public:
  AttributeSource(int directory, const char* base)
      : fd_(::openat(directory, base,
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) return;
    fd_ = ::openat(directory, base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~AttributeSource() {
    if (fd_ >= 0) ::close(fd_);
  }
  AttributeSource(const AttributeSource&) = delete;
  AttributeSource& operator=(const AttributeSource&) = delete;

  bool open() const { return fd_ >= 0; }
  /// All the attribute names, each ended by a NUL; false when they cannot
  /// be listed.
  bool list(std::string& names) const {
    return read_sized(names, [this](char* buffer, size_t size) {
      return path_.empty() ? ::flistxattr(fd_, buffer, size)
                           : ::listxattr(path_.c_str(), buffer, size);
    });
  }
  /// The value of the attribute `name`.
  bool get(const char* name, std::string& value) const {
    return read_sized(value, [this, name](char* buffer, size_t size) {
      return path_.empty() ? ::fgetxattr(fd_, name, buffer, size)
                           : ::getxattr(path_.c_str(), name, buffer, size);
    });
  }

 private:
  // Asks `read` for the size, then reads into a buffer of that size; again
  // when the thing read grew in between.
  template <typename Read>
  static bool read_sized(std::string& buffer, Read read) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      const ssize_t size = read(nullptr, 0);
      if (size < 0) return false;
      buffer.resize(static_cast<size_t>(size));
      const ssize_t length = read(buffer.data(), buffer.size());
      if (length >= 0) {
        buffer.resize(static_cast<size_t>(length));
        return true;
      }
      if (errno != ERANGE) return false;
    }
    return false;
  }

  int fd_;
  std::string path_;
};

constexpr char kAccessAcl[] = "system.posix_acl_access";

// True when `name` is that of a temporary file for a page whose names
// start with `prefix`: the prefix and six letters or digits.
bool is_temporary_name(const char* name, const std::string& prefix) {
  const std::string_view text(name);
  return text.size() == prefix.size() + kSuffix && text.starts_with(prefix) &&
         text.find_first_not_of(kLetters, prefix.size()) ==
             std::string_view::npos;
}

}  // namespace

std::string fresh_name(const std::string& prefix, uint64_t attempt) {
  uint64_t seed = fresh_seed(attempt);
  std::string name = prefix;
  for (size_t i = 0; i < kSuffix; ++i) {
    name += kLetters[seed % (sizeof kLetters - 1)];
    seed /= sizeof kLetters - 1;
  }
  return name;
}

bool open_directory(const std::string& path, std::vector<MadeDirectory>* made,
                    int* directory) {
  *directory = -1;
  WalkEnd end;
  if (!walk(path + "/", open_root(path), made, &end)) {
    if (end.descriptor >= 0) ::close(end.descriptor);
    return false;
  }
  // A directory that may not be read is still written; it takes no lock.
  *directory = ::openat(end.directory, end.name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*directory < 0) {
    *directory = ::openat(end.directory, end.name.c_str(),
                          O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  const int error = errno;
  ::close(end.directory);
  errno = error;
  return *directory >= 0;
}

int open_scratch(const std::string& directory) {
  const char* temporary = std::getenv("TMPDIR");
  for (const std::string& where :
       {directory,
        std::string(temporary != nullptr && *temporary != 0 ? temporary
                                                            : "/tmp")}) {
    if (where.empty()) continue;
    const int unnamed =
        ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
    std::string pattern = where + "/.railgrid-scratch.XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) {
      ::unlink(pattern.c_str());
      return named;
    }
  }
  return -1;
}

bool identify_file(const std::string& path, FileIdentity* identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  *identity = {status.st_dev, status.st_ino};
  return true;
}

Status PageFile::check_inputs(const std::string& name,
                              const PageFileOptions& options) {
  PageFile page(options);
  if (page.find_target(name, open_root(name)) && page.is_input()) {
    return Status::fatal("Can't create", name);
  }
  return Status();
}

bool PageFile::is_input() const {
  if (options_.inputs.empty()) return false;
  struct stat status {};
  const int looked = fd_ >= 0 ? ::fstat(fd_, &status)
                              : ::fstatat(directory_, base_.c_str(), &status,
                                          AT_SYMLINK_NOFOLLOW);
  if (looked != 0) return false;
  const FileIdentity target = {status.st_dev, status.st_ino};
  return std::find(options_.inputs.begin(), options_.inputs.end(), target) !=
         options_.inputs.end();
}

bool PageFile::is_others_in_sticky_directory() const {
  struct stat directory {};
  struct stat target {};
  if (::fstat(directory_, &directory) != 0 ||
      ::fstatat(directory_, base_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const uid_t caller = ::geteuid();
  return (directory.st_mode & S_ISVTX) != 0 && target.st_uid != caller &&
         directory.st_uid != caller;
}

namespace {

Status sticky_refusal(const std::string& name) {
  return Status::failure("Can't create " + name +
                         ": it belongs to another user in a shared sticky "
                         "directory\n");
}

}  // namespace

Status PageFile::open(const std::string& name, const PageFileOptions& options,
                      std::unique_ptr<PageFile>* file) {
  std::unique_ptr<PageFile> page(new PageFile(options));
  file->reset();
  page->name_ = name;
  bool sticky = false;
  if (!page->find_target(name, open_root(name)) || !page->start(&sticky)) {
    return sticky ? sticky_refusal(name) : Status::fatal("Can't create", name);
  }
  *file = std::move(page);
  return Status();
}

Status PageFile::open_at(int directory, const std::string& base,
                         const std::string& name, int staging,
                         const PageFileOptions& options,
                         std::unique_ptr<PageFile>* file) {
  std::unique_ptr<PageFile> page(new PageFile(options));
  file->reset();
  page->name_ = name;
  page->in_set_ = true;
  page->staging_ = staging;
  struct stat status {};
  bool found = false;
  if (base.find('/') == std::string::npos && base != "." && base != ".." &&
      !(::fstatat(directory, base.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))) {
    // The common case: a plain name in the output directory itself, which
    // the page file then shares rather than holding a descriptor of its own.
    page->directory_ = directory;
    page->owns_directory_ = false;
    page->base_ = base;
    found = true;
  } else {
    found = page->find_target(base, ::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  }
  bool sticky = false;
  if (!found || !page->start(&sticky)) {
    return sticky ? sticky_refusal(name) : Status::fatal("Can't create", name);
  }
  *file = std::move(page);
  return Status();
}

bool PageFile::start(bool* sticky) {
  *sticky = false;
  if (is_input()) return false;
  if (fd_ >= 0) {  // an open descriptor, written as it is
    descriptor_ = true;
    if (!in_set_) {
      way_ = Way::kStream;
      return true;
    }
    way_ = Way::kOverwrite;
    target_ = fd_;
    fd_ = -1;
    return open_buffer();
  }
  struct stat status {};
  exists_ =
      ::fstatat(directory_, base_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  const int looked = errno;
  if (exists_) {
    old_ = {status.st_dev, status.st_ino};
    regular_ = S_ISREG(status.st_mode);
  }
  if ((exists_ && !regular_) || (!exists_ && looked != ENOENT)) {
    // Not a regular file: written as a shell's > would write it.
    if (!in_set_) {
      way_ = Way::kStream;
      fd_ =
          ::openat(directory_, base_.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
      return fd_ >= 0;
    }
    way_ = Way::kOverwrite;
    return ::faccessat(directory_, base_.c_str(), W_OK, AT_EACCESS) == 0 &&
           open_buffer();
  }
  if (exists_) {
    // A page the caller may not write is not replaced, as a shell's >
    // would not write it.
    if (::faccessat(directory_, base_.c_str(), W_OK, AT_EACCESS) != 0) {
      return false;
    }
    // Writing a file drops its set-user-ID and set-group-ID bits; the new
    // content of a replaced page does not get them either.
    mode_ = status.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
  } else {
    mode_ = new_file_mode();
  }
  install_handlers();
  // A page with more than one link is written over in place, so that
  // every name shows the new page.
  if (exists_ && status.st_nlink == 1) {
    if (is_others_in_sticky_directory()) {
      // The system lets no one but the owner replace it by a move.
      *sticky = true;
      return false;
    }
    if (!open_temporary()) {
      const int error = errno;
      // A directory that takes no new file, beside a page that may still
      // be writable: that page is written over in place.
      if (error != EACCES && error != EPERM && error != EROFS) return false;
    } else if (keep_owner_and_attributes(status)) {
      replaces_ = true;
      return true;
    }
    // Else what the page has and a new file could not get stays with the
    // page: the new page is formed in the temporary file and written over
    // it.
  } else if (!exists_) {
    return open_temporary();
  }
  way_ = Way::kOverwrite;
  if (fd_ < 0 && !open_buffer()) return false;
  target_ = ::openat(directory_, base_.c_str(),
                     O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  readable_ = target_ >= 0;
  if (target_ < 0) {
    target_ = ::openat(directory_, base_.c_str(),
                       O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  return target_ >= 0;
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
  if (target_ >= 0) ::close(target_);
  if (saved_ >= 0) ::close(saved_);
  if (aside_ && aside_name_ != temporary_) {
    ::unlinkat(temporary_dir_, aside_name_.c_str(), 0);
  }
  if (staged_ && !temporary_.empty()) {
    ::unlinkat(temporary_dir_, temporary_.c_str(), 0);
  }
  remove_temporary_name();
  // The lock goes once the file is gone, so that no other run takes it
  // for a dead run's meanwhile.
  if (lock_ >= 0) ::close(lock_);
  if (owns_directory_ && directory_ >= 0) ::close(directory_);
}

// Every name is looked up from a descriptor of the directory it is in, so
// that a path of any length the system accepts works, and links are
// followed here rather than by the system, so that the page replaces the
// file at the end of them by a move in that file's directory.
bool PageFile::find_target(const std::string& name, int directory) {
  WalkEnd end;
  const bool found = walk(name, directory, nullptr, &end);
  if (!found) return false;
  if (end.descriptor >= 0) {
    fd_ = end.descriptor;
    return true;
  }
  directory_ = end.directory;
  base_ = std::move(end.name);
  return true;
}

bool PageFile::open_temporary() {
  if (in_set_ && staging_ >= 0 && same_device(staging_, directory_)) {
    temporary_dir_ = staging_;
    staged_ = true;
    return open_named();
  }
  temporary_dir_ = directory_;
  remove_stale_temporaries();
  return open_unnamed(directory_) || open_named();
}

bool PageFile::open_unnamed(int directory) {
#ifdef O_TMPFILE
  if (options_.named_temporary_files) return false;
  fd_ = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
  // Locked from the start, for the name it gets at the end.
  lock_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (lock_ >= 0) ::flock(lock_, LOCK_EX | LOCK_NB);
  return true;
#else
  (void)directory;
  return false;
#endif
}

bool PageFile::open_named() {
  return claim_temporary_name([this](const char* name) {
    fd_ = ::openat(temporary_dir_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                   0600);
    if (fd_ < 0) return false;
    if (!staged_) {
      lock_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
      if (lock_ >= 0) ::flock(lock_, LOCK_EX | LOCK_NB);
    }
    return true;
  });
}

bool PageFile::open_buffer() {
  fd_ = open_scratch("");
  return fd_ >= 0;
}

bool PageFile::name_unnamed() {
  const std::string self = self_path();
  return claim_temporary_name([this, &self](const char* name) {
    return ::linkat(AT_FDCWD, self.c_str(), temporary_dir_, name,
                    AT_SYMLINK_FOLLOW) == 0;
  });
}

void PageFile::remove_stale_temporaries() const {
  const int listed =
      ::openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  const std::string prefix = temporary_prefix(base_);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(entries)) {
    if (!is_temporary_name(entry->d_name, prefix)) continue;
    struct stat status {};
    if (::fstatat(directory_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        status.st_mtim.tv_sec + kStaleSeconds < now.tv_sec) {
      stale.emplace_back(entry->d_name);
    }
  }
  ::closedir(entries);
  for (const std::string& name : stale) {
    const int fd = ::openat(directory_, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // Removed only while this run holds its lock, and only the file that
    // was locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::fstatat(directory_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlinkat(directory_, name.c_str(), 0);
    }
    ::close(fd);
  }
}

template <typename Make>
bool PageFile::claim_temporary_name(Make make) {
  const std::string prefix = temporary_prefix(base_);
  for (uint64_t attempt = 0; attempt < 100; ++attempt) {
    std::string name = fresh_name(prefix, attempt);
    const SignalsBlocked blocked;
    // A file in the run's staging directory needs no entry: the directory
    // goes whole.
    const int slot =
        staged_ ? kPendingFiles : claim_pending(temporary_dir_, name);
    if (slot < 0) {
      errno = EMFILE;
      return false;
    }
    if (make(name.c_str())) {
      temporary_ = std::move(name);
      if (!staged_) slot_ = slot;
      return true;
    }
    const int error = errno;
    if (!staged_) pending_files[slot].in_use = 0;
    errno = error;
    if (error != EEXIST) return false;
  }
  return false;
}

void PageFile::remove_temporary_name() {
  if (slot_ < 0) return;
  const SignalsBlocked blocked;
  ::unlinkat(temporary_dir_, temporary_.c_str(), 0);
  pending_files[slot_].in_use = 0;
  slot_ = -1;
  temporary_.clear();
}

void PageFile::discard_temporary() {
  ::close(fd_);
  fd_ = -1;
  unnamed_ = false;
  remove_temporary_name();
}

// The owner and group stay, or the page is written over in place. Every
// extended attribute is copied (the ACL is the attribute
// system.posix_acl_access), so that the page's access stays what it was.
bool PageFile::keep_owner_and_attributes(const struct stat& page) {
  if (::fchown(fd_, page.st_uid, page.st_gid) != 0) return false;
  const AttributeSource source(directory_, base_.c_str());
  if (!source.open()) return false;
  std::string names;
  if (!source.list(names)) return errno == ENOTSUP;
  bool has_acl = false;
  std::string value;
  for (size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    const char* attribute = &names[at];
    has_acl = has_acl || std::strcmp(attribute, kAccessAcl) == 0;
    if (!source.get(attribute, value) ||
        ::fsetxattr(fd_, attribute, value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  // A new file may take an ACL from its directory's default one; a page
  // that had none keeps having none.
  return has_acl || ::fremovexattr(fd_, kAccessAcl) == 0 || errno == ENODATA ||
         errno == ENOTSUP;
}

std::string PageFile::self_path() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

bool PageFile::fails(PageFileStep step) const {
  if (options_.fail_step == nullptr || !options_.fail_step(step, name_)) {
    return false;
  }
  errno = ENOSPC;
  return true;
}

Status PageFile::commit(bool written) {
  written_ = written;
  if (way_ == Way::kOverwrite) {
    if (!written) return Status::fatal("Error writing", name_);
    const SignalsBlocked blocked;
    if (options_.at_replace != nullptr) options_.at_replace();
    const bool done = overwrite();
    const bool closed = ::close(target_) == 0;
    target_ = -1;
    if (!done || !closed) return Status::fatal("Error writing", name_);
    ignore_handled_signals();
    return Status();
  }
  // The close comes first, whatever the writes came to.
  const bool closed = close();
  if (!written || !closed) return Status::fatal("Error writing", name_);
  const int error = move_in_place();
  if (error == EPERM && is_others_in_sticky_directory()) {
    return sticky_refusal(name_);
  }
  if (error != 0) return Status::fatal("Error writing", name_);
  return Status();
}

bool PageFile::close() {
  bool closed = true;
  if (way_ == Way::kMove && written_) {
    closed = ::fchmod(fd_, mode_) == 0;
    if (closed && unnamed_) closed = name_unnamed();
  }
  closed = ::close(fd_) == 0 && closed;
  fd_ = -1;
  return closed;
}

int PageFile::move_in_place() {
  if (way_ != Way::kMove) return 0;
  const SignalsBlocked blocked;
  if (options_.at_replace != nullptr) options_.at_replace();
  if (fails(PageFileStep::kRename) ||
      ::renameat(temporary_dir_, temporary_.c_str(), directory_,
                 base_.c_str()) != 0) {
    const int error = errno;
    remove_temporary_name();
    return error;
  }
  pending_files[slot_].in_use = 0;
  slot_ = -1;
  temporary_.clear();
  ignore_handled_signals();
  return 0;
}

bool PageFile::copy_bytes(int from, off_t start, off_t end, int to,
                          off_t at) const {
  if (fails(PageFileStep::kWrite)) return false;
  char buffer[1 << 16];
  while (start < end) {
    const auto size = std::min(sizeof buffer, static_cast<size_t>(end - start));
    const ssize_t got = ::pread(from, buffer, size, start);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      const auto left = static_cast<size_t>(got - done);
      const ssize_t put = at < 0 ? ::write(to, buffer + done, left)
                                 : ::pwrite(to, buffer + done, left, at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
      if (at >= 0) at += put;
    }
    start += got;
  }
  return true;
}

bool PageFile::overwrite() {
  struct stat page {};
  if (::fstat(fd_, &page) != 0) return false;
  const off_t length = page.st_size;
  if (target_ < 0) {
    target_ = ::openat(directory_, base_.c_str(),
                       O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (target_ < 0) return false;
  }
  if (!regular_ || descriptor_) {
    // A device, a FIFO or a descriptor: written as it stands.
    return copy_bytes(fd_, 0, length, target_, -1);
  }
  struct stat old {};
  if (::fstat(target_, &old) != 0) return false;
  if (in_set_ && readable_) {
    saved_ = open_scratch("");
    if (saved_ < 0 || !copy_bytes(target_, 0, old.st_size, saved_, 0)) {
      // The target is still whole: a copy cut short must never be put back
      // over it.
      if (saved_ >= 0) ::close(saved_);
      saved_ = -1;
      return false;
    }
  }
  if (length > old.st_size) {
    if (fails(PageFileStep::kReserve)) return false;
    if (::fallocate(target_, FALLOC_FL_KEEP_SIZE, 0, length) != 0) {
      if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
      // No reserving here: the part past the old end is written first,
      // and taken back when that fails.
      if (!copy_bytes(fd_, old.st_size, length, target_, old.st_size)) {
        const int error = errno;
        (void)::ftruncate(target_, old.st_size);
        errno = error;
        return false;
      }
    }
  }
  if (!copy_bytes(fd_, 0, length, target_, 0) ||
      ::ftruncate(target_, length) != 0) {
    return false;
  }
  return !in_set_ || (!fails(PageFileStep::kSync) && ::fsync(target_) == 0);
}

Status PageFile::finish(bool written) {
  written_ = written;
  if (way_ == Way::kOverwrite) {
    return written ? Status() : Status::fatal("Error writing", name_);
  }
  // A page that replaces a file starts on its way to the disk here, and
  // the set waits for all such at once, so that the old file never gives
  // way to one the disk does not hold yet; a new file is written as any
  // file is.
  bool done =
      written && !fails(PageFileStep::kSync) &&
      (!replaces_ || ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0);
  struct stat status {};
  if (done && ::fstat(fd_, &status) == 0) {
    new_ = {status.st_dev, status.st_ino};
  }
  done = close() && done;
  return done ? Status() : Status::fatal("Error writing", name_);
}

bool PageFile::restorable() const {
  return way_ == Way::kMove || (regular_ && readable_ && !descriptor_);
}

Status PageFile::put_in_place() {
  const SignalsBlocked blocked;
  if (options_.at_replace != nullptr) options_.at_replace();
  if (way_ != Way::kMove) {
    placed_ = overwrite();
    // A regular file that the writing left torn gets its old contents back.
    if (!placed_ && saved_ >= 0) {
      placed_ = true;
      restore();
    }
    if (!placed_) return Status::fatal("Error writing", name_);
    return Status();
  }
  // The target must still be the file that was there, or still be missing.
  struct stat now {};
  const bool there =
      ::fstatat(directory_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (there != exists_ ||
      (there && (!S_ISREG(now.st_mode) ||
                 FileIdentity{now.st_dev, now.st_ino} != old_)) ||
      fails(PageFileStep::kRename)) {
    return Status::fatal("Error writing", name_);
  }
  const char* from = temporary_.c_str();
  const char* to = base_.c_str();
  if (!exists_) {
    int moved =
        ::renameat2(temporary_dir_, from, directory_, to, RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      moved = ::renameat(temporary_dir_, from, directory_, to);
    }
    if (moved != 0) return Status::fatal("Error writing", name_);
  } else if (::renameat2(temporary_dir_, from, directory_, to,
                         RENAME_EXCHANGE) == 0) {
    // The old file is now where the new one was: kept aside there.
    struct stat kept {};
    if (::fstatat(temporary_dir_, from, &kept, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(kept.st_mode) ||
        FileIdentity{kept.st_dev, kept.st_ino} != old_) {
      (void)::renameat2(temporary_dir_, from, directory_, to, RENAME_EXCHANGE);
      return Status::fatal("Error writing", name_);
    }
    aside_ = true;
    aside_name_ = temporary_;
    placed_ = true;
    return Status();
  } else if (errno == EINVAL && staged_) {
    // No exchange here: the old file is kept by a second link to it.
    aside_name_ = "old" + temporary_;
    if (::linkat(directory_, to, temporary_dir_, aside_name_.c_str(), 0) != 0) {
      return Status::fatal("Error writing", name_);
    }
    aside_ = true;
    if (::renameat(temporary_dir_, from, directory_, to) != 0) {
      return Status::fatal("Error writing", name_);
    }
  } else if (errno == EINVAL) {
    if (::renameat(temporary_dir_, from, directory_, to) != 0) {
      return Status::fatal("Error writing", name_);
    }
  } else if (errno == EPERM && is_others_in_sticky_directory()) {
    return sticky_refusal(name_);
  } else {
    return Status::fatal("Error writing", name_);
  }
  // The new file has no name of its own any longer.
  if (slot_ >= 0) {
    pending_files[slot_].in_use = 0;
    slot_ = -1;
  }
  temporary_.clear();
  placed_ = true;
  return Status();
}

bool PageFile::restore() {
  if (!placed_) return true;
  const SignalsBlocked blocked;
  placed_ = false;
  if (way_ != Way::kMove) {
    if (saved_ < 0) return false;
    struct stat old {};
    return ::fstat(saved_, &old) == 0 &&
           copy_bytes(saved_, 0, old.st_size, target_, 0) &&
           ::ftruncate(target_, old.st_size) == 0 && ::fsync(target_) == 0;
  }
  if (!exists_) {
    struct stat now {};
    return ::fstatat(directory_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           FileIdentity{now.st_dev, now.st_ino} == new_ &&
           ::unlinkat(directory_, base_.c_str(), 0) == 0;
  }
  if (!aside_ || ::renameat(temporary_dir_, aside_name_.c_str(), directory_,
                            base_.c_str()) != 0) {
    return false;
  }
  aside_ = false;
  // The name that held the old file is gone with the move.
  if (aside_name_ == temporary_) {
    if (slot_ >= 0) pending_files[slot_].in_use = 0;
    slot_ = -1;
    temporary_.clear();
  }
  return true;
}

void defer_stops() {
  const SignalsBlocked blocked;
  install_handlers();
  stops_deferred = 1;
}

int stop_signal() { return kept_signal; }

}  // namespace railgrid
