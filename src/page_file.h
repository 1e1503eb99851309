// The page file: a page replaces the file of its name whole, or not at all.
//
// The page is written to a new temporary file in the target's directory and
// moved over the target name only after the whole page was written and the
// file closed without error. Where the platform has unnamed temporary files
// (O_TMPFILE, named at the end through /proc) the file has no name until
// just before that move, so nothing is left behind even if the process is
// killed; elsewhere it is a new file named ".NAME.XXXXXX", removed on every
// failure and on SIGINT, SIGTERM and SIGHUP.
//
// Where a move would do the wrong thing the page is written in place, the
// file emptied and rewritten as a shell redirection would: the target exists
// and is not a regular file (/dev/null, a FIFO, a terminal), it has more than
// one hard link, or its directory does not let a new file be created while
// the target itself is writable. A symbolic link stays a link: the file it
// points to gets the page.

#ifndef RAILGRID_PAGE_FILE_H_
#define RAILGRID_PAGE_FILE_H_

#include <sys/types.h>

#include <string>

namespace railgrid {

class PageFile {
 public:
  /// Opens the page file `name` for writing. Ends the run with "Can't
  /// create" and `name` when it cannot be created.
  explicit PageFile(const std::string& name);
  /// Removes a temporary file that was not put in place.
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  /// Where the page goes.
  int fd() const { return fd_; }

  /// Records whether every write of the page succeeded.
  void set_written(bool written) { written_ = written; }
  bool good() const { return written_; }

  /// Ends writing: gives a temporary file its final mode and closes the file.
  void close();
  /// True when a write or close() failed.
  bool fail() const { return !written_ || !closed_; }

  /// Moves a temporary file over the target name; returns false, leaving the
  /// target as it was, when that fails. Nothing to do for a page written in
  /// place. REQUIRES: close() succeeded.
  bool put_in_place();

  /// For tests: use a named temporary file even where unnamed ones exist.
  static void use_named_temporary_files();

 private:
  void open_temporary(const std::string& directory);
  bool open_unnamed(const std::string& directory);
  bool open_named(const std::string& directory);
  bool name_unnamed();
  // The open page file as a path, through /proc.
  std::string self_path() const;

  std::string target_;  // the file that gets the page, links followed
  int fd_ = -1;
  bool in_place_ = false;
  bool unnamed_ = false;   // a temporary file without a name yet
  mode_t mode_ = 0;        // the mode the page file gets
  bool replaces_ = false;  // a page replaces an existing file: keep its owner
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool written_ = false;
  bool closed_ = false;
};

}  // namespace railgrid

#endif  // RAILGRID_PAGE_FILE_H_
