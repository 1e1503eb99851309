#include "gtfs/output_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

namespace railgrid::gtfs {

namespace {

// A scratch file without a name, or -1. It goes where the files go, or as
// near as exists, so that moving its bytes stays on one file system; else
// in the temporary directory.
int open_scratch(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path near = fs::absolute(directory, error);
  while (!near.empty() && !fs::is_directory(near, error) &&
         near != near.parent_path()) {
    near = near.parent_path();
  }
  const char* temporary = std::getenv("TMPDIR");
  for (const std::string& where :
       {near.string(),
        std::string(temporary != nullptr && *temporary != 0 ? temporary
                                                            : "/tmp")}) {
    const int unnamed =
        ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
    std::string pattern = where + "/.railgrid-gtfs.XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) {
      ::unlink(pattern.c_str());
      return named;
    }
  }
  return -1;
}

}  // namespace

Status OutputFiles::open(const std::string& directory,
                         const PageFileOptions& options,
                         std::unique_ptr<OutputFiles>* files) {
  files->reset();
  int lock = -1;
  std::error_code error;
  if (std::filesystem::is_directory(directory, error)) {
    RAILGRID_RETURN_IF_ERROR(lock_directory(directory, &lock));
  }
  const int scratch = open_scratch(directory);
  if (scratch < 0) {
    if (lock >= 0) ::close(lock);
    return Status::fatal("Can't create", directory);
  }
  files->reset(new OutputFiles(directory, options, scratch, lock));
  return Status();
}

Status OutputFiles::lock_directory(const std::string& directory, int* lock) {
  *lock = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*lock < 0 || ::flock(*lock, LOCK_EX | LOCK_NB) == 0) return Status();
  const int error = errno;
  ::close(*lock);
  *lock = -1;
  // A file system without locks is written as before.
  if (error != EWOULDBLOCK) return Status();
  return Status::failure(directory +
                         ": another railgrid-gtfs run is writing here\n");
}

OutputFiles::~OutputFiles() {
  ::close(scratch_);
  if (!created_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(created_, error);
  }
  // The lock goes last, once nothing of this run is left to change.
  if (lock_ >= 0) ::close(lock_);
}

off_t OutputFiles::scratch_end() const {
  return ::lseek(scratch_, 0, SEEK_END);
}

Status OutputFiles::end_file(const std::string& name, off_t start) {
  const bool written = out_.flush();
  const off_t end = scratch_end();
  if (!written || start < 0 || end < start) {
    return Status::fatal("Error writing", final_name(name));
  }
  files_.push_back({name, start, end});
  return Status();
}

Status OutputFiles::commit() {
  for (const File& file : files_) {
    RAILGRID_RETURN_IF_ERROR(
        PageFile::check_inputs(final_name(file.name), options_));
  }
  defer_stops();
  RAILGRID_RETURN_IF_ERROR(make_directory());
  if (lock_ < 0) {
    const Status locked = lock_directory(directory_, &lock_);
    // The directory is the other run's now, whoever made it.
    if (!locked.ok()) created_.clear();
    RAILGRID_RETURN_IF_ERROR(locked);
  }
  size_t placed = 0;
  for (const File& file : files_) {
    if (stop_signal() != 0) break;
    RAILGRID_RETURN_IF_ERROR(put_in_place(file));
    ++placed;
    // The directory holds a file now: it stays, whatever comes.
    created_.clear();
  }
  if (stop_signal() != 0) return stopped(stop_signal(), placed);
  return Status();
}

Status OutputFiles::stopped(int signal_number, size_t placed) const {
  return Status::ended(128 + signal_number,
                       "Stopped: " + std::to_string(placed) + " of " +
                           std::to_string(files_.size()) + " files replaced\n");
}

Status OutputFiles::make_directory() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path missing;
  for (fs::path p = fs::absolute(directory_, error); !p.empty();
       p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, error))) break;
    missing = p;
    if (p == p.parent_path()) break;
  }
  if (missing.empty()) return Status();
  created_ = missing.string();
  // A directory that another run made meanwhile is not this run's to
  // remove.
  const bool made = fs::create_directories(directory_, error);
  if (error) return Status::fatal("Can't create", directory_);
  if (!made) created_.clear();
  return Status();
}

Status OutputFiles::put_in_place(const File& file) const {
  const std::string target = final_name(file.name);
  std::unique_ptr<PageFile> page;
  RAILGRID_RETURN_IF_ERROR(PageFile::open(target, options_, &page));
  return page->commit(copy(file, page->fd()));
}

bool OutputFiles::copy(const File& file, int fd) const {
  off_t from = file.start;
  while (from < file.end) {
    const auto left = static_cast<size_t>(file.end - from);
    const ssize_t moved =
        ::copy_file_range(scratch_, &from, fd, nullptr, left, 0);
    if (moved > 0) continue;
    if (moved == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
        errno != EOPNOTSUPP && errno != EBADF) {
      return false;
    }
    // Files that copy_file_range cannot join: through a buffer.
    PageOutput out(fd);
    char buffer[1 << 16];
    while (from < file.end) {
      const auto size =
          std::min(sizeof buffer, static_cast<size_t>(file.end - from));
      const ssize_t got = ::pread(scratch_, buffer, size, from);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out.append(std::string_view(buffer, static_cast<size_t>(got)));
      from += got;
    }
    return out.flush();
  }
  return true;
}

}  // namespace railgrid::gtfs
