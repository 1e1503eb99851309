#include "gtfs/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

#include "path_walk.h"
#include "stop_signals.h"
#include "temp_files.h"

namespace railgrid::gtfs {

namespace {

constexpr char kStagingPrefix[] = ".railgrid-gtfs-staging.";

// The directory nearest to `directory` that exists, so that moving bytes
// from the scratch file stays on one file system.
std::string nearest_directory(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path near = fs::absolute(directory, error);
  while (!near.empty() && !fs::is_directory(near, error) &&
         near != near.parent_path()) {
    near = near.parent_path();
  }
  return near.string();
}

// Removes the staging directory `name` in `directory`: the files in it,
// then it. Nothing is followed: an entry that is not a regular file stays,
// and so does the directory then.
void remove_staging(int directory, const char* name) {
  const int inner = ::openat(directory, name,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return;
  DIR* entries = ::fdopendir(inner);
  if (entries == nullptr) {
    ::close(inner);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  const int held = ::dirfd(entries);
  for (const std::string& file : names) {
    struct stat status {};
    if (::fstatat(held, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(status.st_mode)) {
      ::unlinkat(held, file.c_str(), 0);
    }
  }
  ::closedir(entries);
  ::unlinkat(directory, name, AT_REMOVEDIR);
}

}  // namespace

Status OutputFiles::open(const std::string& directory,
                         const PageFileOptions& options,
                         std::unique_ptr<OutputFiles>* files) {
  files->reset();
  int opened = -1;
  if (!open_directory(directory, nullptr, &opened)) opened = -1;
  const int scratch = open_scratch(nearest_directory(directory));
  if (scratch < 0) {
    if (opened >= 0) ::close(opened);
    return Status::fatal("Can't create", directory);
  }
  files->reset(new OutputFiles(directory, options, scratch, opened));
  if (opened >= 0) {
    Status locked = (*files)->lock(opened);
    if (!locked.ok()) files->reset();
    return locked;
  }
  return Status();
}

Status OutputFiles::lock(int directory) {
  if (::flock(directory, LOCK_EX | LOCK_NB) == 0) {
    locked_ = true;
    return Status();
  }
  // A file system without locks, or a directory that may not be read, is
  // written as before.
  if (errno != EWOULDBLOCK) return Status();
  return Status::failure(directory_ +
                         ": another railgrid-gtfs run is writing here\n");
}

OutputFiles::~OutputFiles() {
  ::close(scratch_);
  if (staging_ >= 0) {
    ::close(staging_);
    remove_staging(opened_, staging_name_.c_str());
  }
  // Innermost first; only the directories this run made, and only when
  // nothing else was put in them meanwhile.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    ::unlinkat(made->parent, made->name.c_str(), AT_REMOVEDIR);
  }
  keep_made();
  // The lock goes last, once nothing of this run is left to change.
  if (opened_ >= 0) ::close(opened_);
}

void OutputFiles::keep_made() {
  for (const MadeDirectory& made : made_) {
    if (made.parent >= 0) ::close(made.parent);
  }
  made_.clear();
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

void OutputFiles::reorder(const std::vector<size_t>& order) {
  std::vector<File> files;
  files.reserve(order.size());
  for (size_t added : order) files.push_back(std::move(files_[added]));
  files_ = std::move(files);
}

Status OutputFiles::open_output() {
  if (opened_ >= 0) return Status();
  std::vector<MadeDirectory> made;
  int opened = -1;
  const bool ok = open_directory(directory_, &made, &opened);
  made_ = std::move(made);
  if (!ok) return Status::fatal("Can't create", directory_);
  opened_ = opened;
  Status locked = lock(opened_);
  // The directory is the other run's now, whoever made it.
  if (!locked.ok()) keep_made();
  return locked;
}

void OutputFiles::make_staging() {
  // Holding the lock, every staging directory of the caller's here is a
  // dead run's.
  if (locked_) {
    const int listed =
        ::openat(opened_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (entries == nullptr && listed >= 0) ::close(listed);
    std::vector<std::string> dead;
    while (entries != nullptr) {
      const dirent* entry = ::readdir(entries);
      if (entry == nullptr) break;
      struct stat status {};
      if (std::string_view(entry->d_name).starts_with(kStagingPrefix) &&
          ::fstatat(opened_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) ==
              0 &&
          S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) {
        dead.emplace_back(entry->d_name);
      }
    }
    if (entries != nullptr) ::closedir(entries);
    for (const std::string& name : dead) remove_staging(opened_, name.c_str());
  }
  // Where the directory takes no new directory, each file is made beside
  // its target, or written over it.
  for (uint64_t attempt = 0; attempt < 100; ++attempt) {
    std::string name = fresh_name(kStagingPrefix, attempt);
    if (::mkdirat(opened_, name.c_str(), 0700) == 0) {
      staging_ = ::openat(opened_, name.c_str(),
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      staging_name_ = std::move(name);
      if (staging_ < 0) {
        ::unlinkat(opened_, staging_name_.c_str(), AT_REMOVEDIR);
      }
      return;
    }
    if (errno != EEXIST) return;
  }
}

Status OutputFiles::commit() {
  defer_stops();
  RAILGRID_RETURN_IF_ERROR(open_output());
  make_staging();
  std::vector<std::unique_ptr<PageFile>> pages;
  RAILGRID_RETURN_IF_ERROR(stage(&pages));
  RAILGRID_RETURN_IF_ERROR(put_in_place(pages));
  // The set is in: the old files go with the page files, the directories
  // made stay.
  keep_made();
  return Status();
}

Status OutputFiles::stage(std::vector<std::unique_ptr<PageFile>>* pages) const {
  // One file at a time, so that a set of many files holds few descriptors:
  // nothing shows in the directory until the set is put in place.
  bool replaces = false;
  for (const File& file : files_) {
    if (stop_signal() != 0) return not_replaced(Status(), 0);
    std::unique_ptr<PageFile> page;
    RAILGRID_RETURN_IF_ERROR(PageFile::open_at(
        opened_, file.name, final_name(file.name), staging_, options_, &page));
    const bool written = copy(file, page->fd());
    RAILGRID_RETURN_IF_ERROR(page->finish(written));
    replaces = replaces || page->replaces();
    pages->push_back(std::move(page));
  }
  // Each file that replaces one started on its way to the disk as it was
  // finished: one wait for them all, before any goes in.
  if (!replaces) return Status();
  const int synced = ::openat(staging_ >= 0 ? staging_ : opened_, ".",
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool done = synced >= 0 && ::syncfs(synced) == 0;
  if (synced >= 0) ::close(synced);
  return done ? Status() : Status::fatal("Error writing", directory_);
}

Status OutputFiles::put_in_place(
    std::vector<std::unique_ptr<PageFile>>& pages) const {
  // Moves first, then what is written over in place and can be put back,
  // then what cannot.
  std::vector<PageFile*> order;
  order.reserve(pages.size());
  for (const auto& page : pages) order.push_back(page.get());
  std::stable_partition(order.begin(), order.end(),
                        [](const PageFile* page) { return page->moves(); });
  std::stable_partition(
      std::find_if(order.begin(), order.end(),
                   [](const PageFile* page) { return !page->moves(); }),
      order.end(), [](const PageFile* page) { return page->restorable(); });
  size_t placed = 0;
  Status failure;
  for (PageFile* page : order) {
    if (stop_signal() != 0) break;
    failure = page->put_in_place();
    if (!failure.ok()) break;
    ++placed;
  }
  if (failure.ok() && stop_signal() == 0) return Status();
  size_t kept = 0;
  for (size_t i = placed; i-- > 0;) {
    if (!order[i]->restore()) ++kept;
  }
  // A file that failed half written and cannot be put back stays changed.
  if (!failure.ok() && placed < order.size() && !order[placed]->restorable()) {
    ++kept;
  }
  return not_replaced(failure, kept);
}

Status OutputFiles::not_replaced(const Status& failure, size_t kept) const {
  const std::string replaced = std::to_string(kept) + " of " +
                               std::to_string(files_.size()) +
                               " files replaced";
  if (!failure.ok()) {
    std::string lines = failure.message();
    lines += directory_;
    lines += ": ";
    lines += replaced;
    if (kept == 0) lines += "; the directory is as it was";
    lines += '\n';
    return Status::ended(failure.exit_status(), lines);
  }
  std::string lines = "Stopped: " + replaced;
  if (kept == 0) {
    lines += "; ";
    lines += directory_;
    lines += " is as it was";
  }
  lines += '\n';
  return Status::ended(128 + stop_signal(), lines);
}

bool OutputFiles::copy(const File& file, int fd) const {
  if (options_.fail_step != nullptr &&
      options_.fail_step(PageFileStep::kWrite, final_name(file.name))) {
    return false;
  }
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
