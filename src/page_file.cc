#include "page_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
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
constexpr int kPendingFiles = 16;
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

// ".NAME." and six characters from `seed`: a name for a temporary file,
// cut short where it would be too long for a file name.
std::string temporary_name(const std::string& base, uint64_t seed) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(1, '.');
  name.append(base, 0, 200);
  name += '.';
  for (int i = 0; i < 6; ++i) {
    name += kLetters[seed % (sizeof kLetters - 1)];
    seed /= sizeof kLetters - 1;
  }
  return name;
}

uint64_t fresh_seed(uint64_t attempt) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(::getpid()) << 32) ^
         static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(now.tv_sec) << 20) ^
         (attempt * 0x9E3779B97F4A7C15u);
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

}  // namespace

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
  if (page.find_target(name) && page.is_input()) {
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

Status PageFile::open(const std::string& name, const PageFileOptions& options,
                      std::unique_ptr<PageFile>* file) {
  std::unique_ptr<PageFile> page(new PageFile(options));
  file->reset();
  if (!page->start(name)) return Status::fatal("Can't create", name);
  page->name_ = name;
  *file = std::move(page);
  return Status();
}

bool PageFile::start(const std::string& name) {
  if (!find_target(name) || is_input()) return false;
  if (fd_ >= 0) {  // an open descriptor, written as it is
    in_place_ = true;
    return true;
  }
  struct stat status {};
  const bool exists =
      ::fstatat(directory_, base_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  in_place_ = exists ? !S_ISREG(status.st_mode) || status.st_nlink > 1
                     : errno != ENOENT;
  if (!in_place_) {
    // A page the caller may not write is not replaced, as a shell's >
    // would not write it.
    if (exists &&
        ::faccessat(directory_, base_.c_str(), W_OK, AT_EACCESS) != 0) {
      return false;
    }
    // Writing a file drops its set-user-ID and set-group-ID bits; the new
    // content of a replaced page does not get them either.
    mode_ = exists ? status.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}
                   : new_file_mode();
    install_handlers();
    if (!open_unnamed() && !open_named()) {
      const int error = errno;
      // A directory that takes no new file, beside a page that may still
      // be writable: that page is written in place.
      if (!exists || !(error == EACCES || error == EPERM || error == EROFS)) {
        return false;
      }
      in_place_ = true;
    } else if (exists && !keep_owner_and_attributes(status)) {
      // What the page has and the new file could not get stays with the
      // page: it is written in place.
      discard_temporary();
      in_place_ = true;
    } else {
      replaces_ = exists;
    }
  }
  if (in_place_) {
    fd_ = ::openat(directory_, base_.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  return fd_ >= 0;
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
  remove_temporary_name();
  if (directory_ >= 0) ::close(directory_);
}

// Every name is looked up from a descriptor of the directory it is in, so
// that a path of any length the system accepts works, and links are
// followed here rather than by the system, so that the page replaces the
// file at the end of them by a move in that file's directory.
bool PageFile::find_target(const std::string& name) {
  std::deque<std::string> names;
  push_names(name, names);
  int directory = open_root(name);
  int links = 0;
  while (directory >= 0 && !names.empty()) {
    std::string next = std::move(names.front());
    names.pop_front();
    struct stat status {};
    const bool is_link =
        ::fstatat(directory, next.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode);
    if (is_link) {
      if (++links > 40 || !may_follow(directory, status)) break;
      // /dev/stdout, /dev/fd/N, /proc/self/fd/N: the page goes through the
      // descriptor as the shell set it up (appending under >>), and the
      // file behind it is never replaced.
      if (names.empty() && is_descriptor_directory(directory)) {
        fd_ = open_descriptor(next, directory);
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
      directory_ = directory;
      base_ = std::move(next);
      return true;
    }
    const int inner = ::openat(directory, next.c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(directory);
    directory = inner;
  }
  if (directory >= 0) ::close(directory);
  return fd_ >= 0;
}

bool PageFile::open_unnamed() {
#ifdef O_TMPFILE
  if (options_.named_temporary_files) return false;
  fd_ = ::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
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
  return false;
#endif
}

bool PageFile::open_named() {
  return claim_temporary_name([this](const char* name) {
    fd_ =
        ::openat(directory_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd_ >= 0;
  });
}

bool PageFile::name_unnamed() {
  const std::string self = self_path();
  return claim_temporary_name([this, &self](const char* name) {
    return ::linkat(AT_FDCWD, self.c_str(), directory_, name,
                    AT_SYMLINK_FOLLOW) == 0;
  });
}

template <typename Make>
bool PageFile::claim_temporary_name(Make make) {
  for (uint64_t attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(base_, fresh_seed(attempt));
    const SignalsBlocked blocked;
    const int slot = claim_pending(directory_, name);
    if (slot < 0) {
      errno = EMFILE;
      return false;
    }
    if (make(name.c_str())) {
      temporary_ = std::move(name);
      slot_ = slot;
      return true;
    }
    const int error = errno;
    pending_files[slot].in_use = 0;
    errno = error;
    if (error != EEXIST) return false;
  }
  return false;
}

void PageFile::remove_temporary_name() {
  if (slot_ < 0) return;
  const SignalsBlocked blocked;
  ::unlinkat(directory_, temporary_.c_str(), 0);
  pending_files[slot_].in_use = 0;
  slot_ = -1;
}

void PageFile::discard_temporary() {
  ::close(fd_);
  fd_ = -1;
  unnamed_ = false;
  remove_temporary_name();
}

// The owner and group stay where the process may keep them. Every extended
// attribute is copied (the ACL is the attribute system.posix_acl_access),
// so that the page's access stays what it was.
bool PageFile::keep_owner_and_attributes(const struct stat& page) {
  if (::fchown(fd_, page.st_uid, page.st_gid) != 0) {
    (void)::fchown(fd_, static_cast<uid_t>(-1), page.st_gid);
  }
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

Status PageFile::commit(bool written) {
  written_ = written;
  // The close comes first, whatever the writes came to.
  const bool closed = close();
  if (!written || !closed) return Status::fatal("Error writing", name_);
  const int error = put_in_place();
  if (error == EPERM && is_others_in_sticky_directory()) {
    return Status::failure("Can't create " + name_ +
                           ": it belongs to another user in a shared sticky "
                           "directory\n");
  }
  if (error != 0) return Status::fatal("Error writing", name_);
  return Status();
}

bool PageFile::close() {
  bool closed = true;
  if (!in_place_ && written_) {
    closed = ::fchmod(fd_, mode_) == 0;
    if (closed && unnamed_) closed = name_unnamed();
  }
  closed = ::close(fd_) == 0 && closed;
  fd_ = -1;
  return closed;
}

int PageFile::put_in_place() {
  if (in_place_) return 0;
  const SignalsBlocked blocked;
  if (options_.at_replace != nullptr) options_.at_replace();
  if (::renameat(directory_, temporary_.c_str(), directory_, base_.c_str()) !=
      0) {
    const int error = errno;
    remove_temporary_name();
    return error;
  }
  pending_files[slot_].in_use = 0;
  slot_ = -1;
  ignore_handled_signals();
  return 0;
}

void defer_stops() {
  const SignalsBlocked blocked;
  install_handlers();
  stops_deferred = 1;
}

int stop_signal() { return kept_signal; }

}  // namespace railgrid
