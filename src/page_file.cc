#include "page_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "path_walk.h"
#include "report.h"
#include "stop_signals.h"
#include "temp_files.h"

namespace railgrid {

namespace {

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool same_device(int one, int other) {
  struct stat a {};
  struct stat b {};
  return ::fstat(one, &a) == 0 && ::fstat(other, &b) == 0 &&
         a.st_dev == b.st_dev;
}

FileIdentity identity_of(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

Status writing_failed(const std::string& name) {
  return Status::fatal("Error writing", name);
}

Status sticky_refusal(const std::string& name) {
  return Status::failure("Can't create " + name +
                         ": it belongs to another user in a shared sticky "
                         "directory\n");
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
  // All the attribute names, each ended by a NUL; false when they cannot
  // be listed.
  bool list(std::string& names) const {
    return read_sized(names, [this](char* buffer, size_t size) {
      return path_.empty() ? ::flistxattr(fd_, buffer, size)
                           : ::listxattr(path_.c_str(), buffer, size);
    });
  }
  // The value of the attribute `name`.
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

// True when a file of `owner` that is no regular file, found in
// `directory`, is one the caller cannot have meant to write a page into:
// it belongs to another user, and the directory is not the caller's or
// others may write into it (such as /tmp). Such a FIFO may have no reader,
// or one that never reads, and hold the run for ever.
bool is_unexpected(int directory, uid_t owner) {
  struct stat status {};
  if (::fstat(directory, &status) != 0) return true;
  const uid_t caller = ::geteuid();
  return owner != caller && (status.st_uid != caller ||
                             (status.st_mode & (S_IWGRP | S_IWOTH)) != 0);
}

}  // namespace

bool identify_file(const std::string& path, FileIdentity* identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  *identity = identity_of(status);
  return true;
}

bool is_input_descriptor(int fd, std::span<const FileIdentity> inputs) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
         std::find(inputs.begin(), inputs.end(), identity_of(status)) !=
             inputs.end();
}

// Opening: the target found, the way chosen.

Status PageFile::open(const std::string& name, const PageFileOptions& options,
                      std::unique_ptr<PageFile>* file) {
  std::unique_ptr<PageFile> page(new PageFile(options));
  file->reset();
  page->name_ = name;
  bool sticky = false;
  if (!page->find_target(name, open_walk_start(name)) ||
      !page->start(&sticky)) {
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

// Every name is looked up from a descriptor of the directory it is in, so
// that a path of any length the system accepts works, and links are
// followed here rather than by the system, so that the page replaces the
// file at the end of them by a move in that file's directory.
bool PageFile::find_target(const std::string& name, int directory) {
  PathEnd end;
  if (!walk_path(name, directory, nullptr, &end)) return false;
  if (end.descriptor >= 0) {
    fd_ = end.descriptor;
    return true;
  }
  directory_ = end.directory;
  base_ = std::move(end.name);
  return true;
}

bool PageFile::start(bool* sticky) {
  *sticky = false;
  if (is_input()) return false;
  if (fd_ >= 0) return start_descriptor();
  struct stat status {};
  exists_ =
      ::fstatat(directory_, base_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  const int looked = errno;
  if (exists_) {
    old_ = identity_of(status);
    regular_ = S_ISREG(status.st_mode);
  }
  if ((exists_ && !regular_) || (!exists_ && looked != ENOENT)) {
    return start_other(exists_ ? &status : nullptr);
  }
  if (exists_) return start_existing(status, sticky);
  mode_ = new_file_mode();
  catch_stops();
  return open_temporary();
}

bool PageFile::start_descriptor() {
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

bool PageFile::start_other(const struct stat* status) {
  const bool unexpected =
      status == nullptr || is_unexpected(directory_, status->st_uid);
  if (!in_set_) {
    way_ = Way::kStream;
    fd_ = open_other(O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     unexpected);
    return fd_ >= 0;
  }
  way_ = Way::kOverwrite;
  if (::faccessat(directory_, base_.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  // One the caller could not have meant is opened now, without waiting, and
  // held until the set goes in place; else it is opened then.
  if (unexpected) {
    target_ = open_other(O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, true);
    if (target_ < 0) return false;
  }
  return open_buffer();
}

int PageFile::open_other(int flags, bool unexpected) const {
  const int fd = ::openat(directory_, base_.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) {
    // ENXIO: a FIFO without a reader, which the caller's own may wait for.
    if (errno != ENXIO || unexpected) return -1;
    return ::openat(directory_, base_.c_str(), flags, 0666);
  }
  struct stat opened {};
  const int flags_now = ::fcntl(fd, F_GETFL);
  // Found another user's after all: it is written without waiting too.
  const bool hold =
      ::fstat(fd, &opened) != 0 ||
      (S_ISFIFO(opened.st_mode) && is_unexpected(directory_, opened.st_uid));
  if (!hold && flags_now >= 0) {
    (void)::fcntl(fd, F_SETFL, flags_now & ~O_NONBLOCK);
  }
  return fd;
}

bool PageFile::start_existing(const struct stat& status, bool* sticky) {
  // A page the caller may not write is not replaced, as a shell's > would
  // not write it.
  if (::faccessat(directory_, base_.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  // Writing a file drops its set-user-ID and set-group-ID bits; the new
  // content of a replaced page does not get them either.
  mode_ = status.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
  catch_stops();
  // A page with more than one link is written over in place, so that
  // every name shows the new page.
  if (status.st_nlink != 1) return start_overwrite();
  if (is_others_in_sticky_directory()) {
    // The system lets no one but the owner replace it by a move.
    *sticky = true;
    return false;
  }
  if (!open_temporary()) {
    const int error = errno;
    // A directory that takes no new file, beside a page that may still be
    // writable: that page is written over in place.
    if (error != EACCES && error != EPERM && error != EROFS) return false;
  } else if (keep_owner_and_attributes(status)) {
    replaces_ = true;
    return true;
  }
  // Else what the page has and a new file could not get stays with the
  // page: the new page is formed in the temporary file and written over it.
  return start_overwrite();
}

bool PageFile::start_overwrite() {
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

bool PageFile::is_input() const {
  if (options_.inputs.empty()) return false;
  struct stat status {};
  const int looked = fd_ >= 0 ? ::fstat(fd_, &status)
                              : ::fstatat(directory_, base_.c_str(), &status,
                                          AT_SYMLINK_NOFOLLOW);
  if (looked != 0) return false;
  return std::find(options_.inputs.begin(), options_.inputs.end(),
                   identity_of(status)) != options_.inputs.end();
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

// The temporary file. Where the system has unnamed temporary files
// (O_TMPFILE) the page is formed in one, named through /proc only just
// before the move, so that a run killed meanwhile leaves nothing; else in
// a file named from temporary_prefix(), locked, and in the signal
// handler's record from before it exists. A file in the run's staging
// directory has a name, no lock and no entry: the directory goes whole.

bool PageFile::open_temporary() {
  if (in_set_ && staging_ >= 0 && same_device(staging_, directory_)) {
    temporary_dir_ = staging_;
    staged_ = true;
    return open_named();
  }
  temporary_dir_ = directory_;
  remove_dead_runs_files(directory_, base_);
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
  lock_ = lock_temporary(fd_);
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
    if (!staged_) lock_ = lock_temporary(fd_);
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

template <typename Make>
bool PageFile::claim_temporary_name(Make make) {
  const std::string prefix = temporary_prefix(base_);
  for (uint64_t attempt = 0; attempt < 100; ++attempt) {
    std::string name = fresh_name(prefix, attempt);
    const StopsHeld held;
    int entry = -1;
    if (!staged_) {
      entry = record_temporary(temporary_dir_, name);
      if (entry < 0) {
        errno = EMFILE;
        return false;
      }
    }
    if (make(name.c_str())) {
      temporary_ = std::move(name);
      if (!staged_) slot_ = entry;
      return true;
    }
    const int error = errno;
    if (entry >= 0) forget_temporary(entry);
    errno = error;
    if (error != EEXIST) return false;
  }
  return false;
}

void PageFile::forget_temporary_name() {
  if (slot_ >= 0) forget_temporary(slot_);
  slot_ = -1;
  temporary_.clear();
}

void PageFile::remove_temporary_name() {
  if (slot_ < 0) return;
  const StopsHeld held;
  ::unlinkat(temporary_dir_, temporary_.c_str(), 0);
  forget_temporary_name();
}

std::string PageFile::self_path() const {
  return "/proc/self/fd/" + std::to_string(fd_);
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

// Writing: the page alone, committed.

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
    if (!written) return writing_failed(name_);
    const StopsHeld held;
    if (options_.at_replace != nullptr) options_.at_replace();
    const bool done = overwrite();
    const bool closed = ::close(target_) == 0;
    target_ = -1;
    if (!done || !closed) return writing_failed(name_);
    drop_stops();
    return Status();
  }
  // The close comes first, whatever the writes came to.
  const bool closed = close();
  if (!written || !closed) return writing_failed(name_);
  const int error = move_in_place();
  if (error == EPERM && is_others_in_sticky_directory()) {
    return sticky_refusal(name_);
  }
  if (error != 0) return writing_failed(name_);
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
  const StopsHeld held;
  if (options_.at_replace != nullptr) options_.at_replace();
  if (fails(PageFileStep::kRename) ||
      ::renameat(temporary_dir_, temporary_.c_str(), directory_,
                 base_.c_str()) != 0) {
    const int error = errno;
    remove_temporary_name();
    return error;
  }
  forget_temporary_name();
  drop_stops();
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
  if (in_set_ && readable_ && !save_old(old.st_size)) return false;
  if (length > old.st_size && !reserve(old.st_size, length)) return false;
  if (!copy_bytes(fd_, 0, length, target_, 0) ||
      ::ftruncate(target_, length) != 0) {
    return false;
  }
  return !in_set_ || (!fails(PageFileStep::kSync) && ::fsync(target_) == 0);
}

bool PageFile::save_old(off_t size) {
  saved_ = open_scratch("");
  if (saved_ >= 0 && copy_bytes(target_, 0, size, saved_, 0)) return true;
  // The target is still whole: a copy cut short must never be put back
  // over it.
  const int error = errno;
  if (saved_ >= 0) ::close(saved_);
  saved_ = -1;
  errno = error;
  return false;
}

bool PageFile::reserve(off_t old_size, off_t length) {
  if (fails(PageFileStep::kReserve)) return false;
  if (::fallocate(target_, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // No reserving here: the part past the old end is written first, and
  // taken back when that fails.
  if (copy_bytes(fd_, old_size, length, target_, old_size)) return true;
  const int error = errno;
  (void)::ftruncate(target_, old_size);
  errno = error;
  return false;
}

// A page of a set: finished, put in place, and put back.

Status PageFile::finish(bool written) {
  written_ = written;
  if (way_ == Way::kOverwrite) {
    return written ? Status() : writing_failed(name_);
  }
  // A page that replaces a file starts on its way to the disk here, and
  // the set waits for all such at once, so that the old file never gives
  // way to one the disk does not hold yet; a new file is written as any
  // file is.
  bool done =
      written && !fails(PageFileStep::kSync) &&
      (!replaces_ || ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0);
  struct stat status {};
  if (done && ::fstat(fd_, &status) == 0) new_ = identity_of(status);
  done = close() && done;
  return done ? Status() : writing_failed(name_);
}

bool PageFile::restorable() const {
  return way_ == Way::kMove || (regular_ && readable_ && !descriptor_);
}

Status PageFile::put_in_place() {
  const StopsHeld held;
  if (options_.at_replace != nullptr) options_.at_replace();
  if (way_ != Way::kMove) return write_in_place();
  if (!target_unchanged() || fails(PageFileStep::kRename)) {
    return writing_failed(name_);
  }
  return exists_ ? move_over_old() : move_new();
}

Status PageFile::write_in_place() {
  placed_ = overwrite();
  // A regular file that the writing left torn gets its old contents back.
  if (!placed_ && saved_ >= 0) {
    placed_ = true;
    restore();
  }
  if (!placed_) return writing_failed(name_);
  return Status();
}

// The target must still be the file that was there, or still be missing.
bool PageFile::target_unchanged() const {
  struct stat now {};
  const bool there =
      ::fstatat(directory_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  return there == exists_ &&
         (!there || (S_ISREG(now.st_mode) && identity_of(now) == old_));
}

Status PageFile::move_new() {
  const char* from = temporary_.c_str();
  const char* to = base_.c_str();
  int moved =
      ::renameat2(temporary_dir_, from, directory_, to, RENAME_NOREPLACE);
  if (moved != 0 && errno == EINVAL) {
    moved = ::renameat(temporary_dir_, from, directory_, to);
  }
  if (moved != 0) return writing_failed(name_);
  return placed_by_move();
}

Status PageFile::move_over_old() {
  if (::renameat2(temporary_dir_, temporary_.c_str(), directory_, base_.c_str(),
                  RENAME_EXCHANGE) == 0) {
    return keep_old_aside();
  }
  if (errno == EINVAL) return move_without_exchange();
  if (errno == EPERM && is_others_in_sticky_directory()) {
    return sticky_refusal(name_);
  }
  return writing_failed(name_);
}

// After the exchange the old file is where the new one was: kept aside
// there, under the temporary file's name, so long as it is the old file.
Status PageFile::keep_old_aside() {
  struct stat kept {};
  if (::fstatat(temporary_dir_, temporary_.c_str(), &kept,
                AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(kept.st_mode) || identity_of(kept) != old_) {
    (void)::renameat2(temporary_dir_, temporary_.c_str(), directory_,
                      base_.c_str(), RENAME_EXCHANGE);
    return writing_failed(name_);
  }
  aside_ = true;
  aside_name_ = temporary_;
  placed_ = true;
  return Status();
}

// No exchange here: in the staging directory the old file is kept by a
// second link to it; elsewhere it goes with the move.
Status PageFile::move_without_exchange() {
  if (staged_) {
    aside_name_ = "old" + temporary_;
    if (::linkat(directory_, base_.c_str(), temporary_dir_, aside_name_.c_str(),
                 0) != 0) {
      return writing_failed(name_);
    }
    aside_ = true;
  }
  if (::renameat(temporary_dir_, temporary_.c_str(), directory_,
                 base_.c_str()) != 0) {
    return writing_failed(name_);
  }
  return placed_by_move();
}

// The new file has no name of its own any longer.
Status PageFile::placed_by_move() {
  forget_temporary_name();
  placed_ = true;
  return Status();
}

bool PageFile::restore() {
  if (!placed_) return true;
  const StopsHeld held;
  placed_ = false;
  if (way_ != Way::kMove) return put_back_in_place();
  return exists_ ? put_back_aside() : remove_new();
}

bool PageFile::put_back_in_place() {
  if (saved_ < 0) return false;
  struct stat old {};
  return ::fstat(saved_, &old) == 0 &&
         copy_bytes(saved_, 0, old.st_size, target_, 0) &&
         ::ftruncate(target_, old.st_size) == 0 && ::fsync(target_) == 0;
}

// Removes the new file where there was none, so long as it is the new file.
bool PageFile::remove_new() {
  struct stat now {};
  return ::fstatat(directory_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         identity_of(now) == new_ &&
         ::unlinkat(directory_, base_.c_str(), 0) == 0;
}

bool PageFile::put_back_aside() {
  if (!aside_ || ::renameat(temporary_dir_, aside_name_.c_str(), directory_,
                            base_.c_str()) != 0) {
    return false;
  }
  aside_ = false;
  // The name that held the old file is gone with the move.
  if (aside_name_ == temporary_) forget_temporary_name();
  return true;
}

}  // namespace railgrid
