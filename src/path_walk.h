// Paths walked one name at a time from a descriptor of the directory before
// it, symbolic links followed here rather than by the system.

#ifndef RAILGRID_PATH_WALK_H_
#define RAILGRID_PATH_WALK_H_

#include <string>
#include <string_view>
#include <vector>

namespace railgrid {

/// A directory that a walk made: the directory it is in (a descriptor that
/// the caller closes) and its name there.
struct MadeDirectory {
  int parent = -1;
  std::string name;
};

/// Where a walk along a path ends: the directory that holds the path's last
/// name, and that name; or, for a path that names an open descriptor of the
/// process, a copy of that descriptor. The caller closes what it gets.
struct PathEnd {
  int directory = -1;
  std::string name;
  int descriptor = -1;
};

/// A descriptor (O_PATH) of / for an absolute `path`, else of the current
/// directory; -1 when it cannot be had.
int open_walk_start(std::string_view path);

/// Walks `path` from the directory `start` (owned here: it is closed) or,
/// for an absolute path, from /, looking each name up from the descriptor
/// of the directory before it, so that a path of any length the system
/// takes works. A path that ends in "/" ends in the name ".". Up to 40
/// symbolic links are followed; in a directory that is sticky and writable
/// by others only one that belongs to the caller or to the directory's
/// owner (else EACCES). A last name that is a link in the process's list
/// of open descriptors (/proc/self/fd, which /dev/stdout and /dev/fd lead
/// to) ends the walk at a copy of that descriptor where it is open for
/// writing. Where `made` is given, each missing directory on the way is
/// made and appended to it, outermost first. True with `*end` set; false,
/// errno set, when the walk cannot go on (then `*end` holds nothing open).
bool walk_path(const std::string& path, int start,
               std::vector<MadeDirectory>* made, PathEnd* end);

/// Opens the directory `path` into `*directory`, walked as walk_path()
/// walks it, for reading (so that it can be locked and listed) or, where it
/// may not be read, as O_PATH. Where `made` is given, each missing
/// directory is made as walk_path() makes it. False, with errno set, when
/// the directory cannot be had; directories it made are then still in
/// `*made`, for the caller to remove.
bool open_directory(const std::string& path, std::vector<MadeDirectory>* made,
                    int* directory);

}  // namespace railgrid

#endif  // RAILGRID_PATH_WALK_H_
