#include "path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

namespace railgrid {

namespace {

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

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
// for writing and is not `directory`, the one the walk holds; else -1.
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

// One walk: the names still to look up, and the directory, open, that the
// next one is looked up in.
class PathWalk {
 public:
  PathWalk(const std::string& path, int start) : directory_(start) {
    push_names(path, names_);
    if (!path.empty() && path[0] == '/') start_at_root(path);
  }
  ~PathWalk() {
    const int error = errno;
    if (directory_ >= 0) ::close(directory_);
    errno = error;
  }
  PathWalk(const PathWalk&) = delete;
  PathWalk& operator=(const PathWalk&) = delete;

  // Walks every name; as walk_path() says.
  bool run(std::vector<MadeDirectory>* made, PathEnd* end);

 private:
  // Goes on from / where the walk is at an absolute path.
  void start_at_root(std::string_view path) {
    if (directory_ >= 0) ::close(directory_);
    directory_ = open_walk_start(path);
  }
  // Follows the link `name`, as `link` describes it: false when the walk
  // ends here, at an open descriptor (in `*end`) or failing.
  bool follow(const std::string& name, const struct stat& link, PathEnd* end);
  // Goes into the directory `name`, which the lookup found missing when
  // `looked` is ENOENT: made first where `made` is given. False when it
  // cannot be made; where it cannot be opened the walk holds no directory.
  bool enter(const std::string& name, int looked,
             std::vector<MadeDirectory>* made);

  std::deque<std::string> names_;
  int directory_;
  int links_ = 0;
};

bool PathWalk::run(std::vector<MadeDirectory>* made, PathEnd* end) {
  while (directory_ >= 0 && !names_.empty()) {
    std::string next = std::move(names_.front());
    names_.pop_front();
    struct stat status {};
    const bool found =
        ::fstatat(directory_, next.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    const int looked = found ? 0 : errno;
    if (found && S_ISLNK(status.st_mode)) {
      if (!follow(next, status, end)) break;
      continue;
    }
    if (names_.empty()) {
      end->directory = std::exchange(directory_, -1);
      end->name = std::move(next);
      return true;
    }
    if (!enter(next, looked, made)) break;
  }
  return end->descriptor >= 0;
}

bool PathWalk::follow(const std::string& name, const struct stat& link,
                      PathEnd* end) {
  if (++links_ > kMaxLinks || !may_follow(directory_, link)) {
    errno = EACCES;
    return false;
  }
  // /dev/stdout, /dev/fd/N, /proc/self/fd/N: the page goes through the
  // descriptor as the shell set it up (appending under >>), and the file
  // behind it is never replaced.
  if (names_.empty() && is_descriptor_directory(directory_)) {
    end->descriptor = open_descriptor(name, directory_);
    return false;
  }
  const std::string text = read_link(directory_, name, link.st_size);
  if (text.empty()) return false;
  push_names(text, names_);
  if (text[0] == '/') start_at_root(text);
  return true;
}

bool PathWalk::enter(const std::string& name, int looked,
                     std::vector<MadeDirectory>* made) {
  if (looked == ENOENT && made != nullptr) {
    if (::mkdirat(directory_, name.c_str(), 0777) == 0) {
      made->push_back({::fcntl(directory_, F_DUPFD_CLOEXEC, 0), name});
    } else if (errno != EEXIST) {
      return false;
    }
  }
  const int inner = ::openat(directory_, name.c_str(),
                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int error = errno;
  ::close(directory_);
  directory_ = inner;
  errno = error;
  return true;
}

}  // namespace

int open_walk_start(std::string_view path) {
  const char* start = !path.empty() && path[0] == '/' ? "/" : ".";
  return ::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool walk_path(const std::string& path, int start,
               std::vector<MadeDirectory>* made, PathEnd* end) {
  PathWalk walk(path, start);
  return walk.run(made, end);
}

bool open_directory(const std::string& path, std::vector<MadeDirectory>* made,
                    int* directory) {
  *directory = -1;
  PathEnd end;
  if (!walk_path(path + "/", open_walk_start(path), made, &end)) return false;
  // The walk cannot end at a descriptor: the path's last name is ".". A
  // directory that may not be read is still written; it takes no lock.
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

}  // namespace railgrid
