// The page file: a page replaces the file of its name whole, or not at all.
//
// The page is written to a new temporary file in the target's directory and
// moved over the target name only after the whole page was written and the
// file closed without error. Where the platform has unnamed temporary files
// (O_TMPFILE, named at the end through /proc) the file has no name until
// just before that move, so nothing is left behind even if the process is
// killed; elsewhere it is a new file named ".NAME.XXXXXX", removed on every
// failure and on SIGINT, SIGTERM and SIGHUP. Each page file owns its
// temporary file; the signal handler reaches every one of the process that
// has a name through one record made for it. For railgrid's one page: once
// it is in place those signals no longer end the run, for its work is done.
// A run that puts many files in place (railgrid-gtfs) calls defer_stops()
// first: from then on those signals never end the process at once but are
// kept, and the run stops between two files of its own accord.
//
// Names are looked up from a descriptor of their directory, so every path
// the system accepts works. A symbolic link stays a link: the file it
// points to gets the page. A link in a directory that is sticky and
// writable by others is followed only when it belongs to the caller or to
// the directory's owner; otherwise the page is not written ("Can't create").
// A replaced page keeps its mode without the set-user-ID and set-group-ID
// bits, its owner and group where the process may keep them, and every
// extended attribute (its ACL among them). A page the caller may not write
// is not replaced ("Can't create"), nor is one that another user owns in a
// sticky directory, where the system lets no one else replace it ("Can't
// create NAME: it belongs to another user in a shared sticky directory").
// A page is never written over a file the run reads: the options name
// those files by identity, and a page file that is one of them, by any
// name or link, is refused ("Can't create") before anything is touched.
//
// Where a move would do the wrong thing the page is written in place, the
// file emptied and rewritten as a shell redirection would: the target exists
// and is not a regular file (/dev/null, a FIFO, a terminal), it has more than
// one hard link, its directory does not let a new file be created while
// the target itself is writable, or one of its extended attributes cannot
// be given to a new file. A name that stands for an open descriptor of the
// process (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written
// through that descriptor as it is, neither emptied nor replaced.

#ifndef RAILGRID_PAGE_FILE_H_
#define RAILGRID_PAGE_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <span>
#include <string>

#include "report.h"

namespace railgrid {

/// A file as the system knows it, whatever name or link leads to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// Sets `*identity` to that of the regular file `path` names, links
/// followed; false when it is no regular file or cannot be looked at. Only
/// regular files are kept from being written over: a page written to a
/// device or a FIFO that the run also reads replaces nothing.
bool identify_file(const std::string& path, FileIdentity* identity);

/// How a page file is written: the defaults are the tool's; a test build of
/// the tool sets the others to reach cases no input can.
struct PageFileOptions {
  /// A named temporary file even where unnamed ones exist.
  bool named_temporary_files = false;
  /// Called as the new page is put in place, just before the move, while
  /// the signals that end a run are held back.
  void (*at_replace)() = nullptr;
  /// The files the run reads: a page file that is one of them is refused.
  /// They must outlive every page file opened with these options.
  std::span<const FileIdentity> inputs = {};
};

/// A page file is used from the thread that runs main(); every other
/// thread of the process blocks the signals that end a run (see
/// WorkerThreads), so that the handler always meets the record of
/// temporary files whole.
class PageFile {
 public:
  /// Opens the page file `name` for writing into `*file`. "Can't create
  /// NAME" when it cannot be created or may not be replaced; `*file` is
  /// then empty and nothing was touched.
  static Status open(const std::string& name, const PageFileOptions& options,
                     std::unique_ptr<PageFile>* file);
  /// "Can't create NAME" when the page file `name` is one of the inputs of
  /// `options`, so that a run that writes many files can refuse one before
  /// it puts any in place. Touches nothing.
  static Status check_inputs(const std::string& name,
                             const PageFileOptions& options);
  /// Removes a temporary file that was not put in place.
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  /// Where the page goes.
  int fd() const { return fd_; }

  /// True when the new page is to replace a file by a move: at the move
  /// the system starts writing the whole page to its disk, and waits for
  /// that before the move is done.
  bool replaces() const { return replaces_; }

  /// Ends writing the page, every write of which succeeded when `written`:
  /// closes the file and puts a temporary file in place over the target
  /// name. Returns "Error writing NAME" when a write failed, or the close
  /// or the move does; "Can't create NAME: it belongs to another user in a
  /// shared sticky directory" when the system refuses the move for that
  /// reason. A target replaced by a move is then left as it was.
  /// From the move on, a signal that would end the run is dropped, now and
  /// for the rest of the run, so that the run ends with status 0; unless
  /// defer_stops() was called, which keeps it for stop_signal(). Call once.
  Status commit(bool written);

 private:
  explicit PageFile(const PageFileOptions& options) : options_(options) {}

  // The work of open(): false when the page file cannot be had.
  bool start(const std::string& name);
  // Gives a temporary file its final mode (and name) and closes the file;
  // false when that fails.
  bool close();
  // Moves a temporary file over the target name; the move's error number,
  // leaving the target as it was, when that fails, else 0. Nothing to do
  // for a page written in place. REQUIRES: close() succeeded.
  int put_in_place();
  // True when the target exists and is one of the inputs of the options.
  // REQUIRES: find_target() succeeded.
  bool is_input() const;
  // True when the target belongs to another user in a sticky directory
  // that is not the caller's either: the system's reason to refuse a move
  // over it with EPERM.
  bool is_others_in_sticky_directory() const;
  // Finds the directory and the name there of the file that gets the page,
  // or sets fd_ to an open descriptor that `name` stands for. False when
  // neither can be had.
  bool find_target(const std::string& name);
  bool open_unnamed();
  bool open_named();
  bool name_unnamed();
  // Tries fresh names for the temporary file until `make` succeeds with one
  // (given as a C string), or fails for a reason other than the name being
  // taken. The name is in the signal handler's record from before the file
  // can exist.
  template <typename Make>
  bool claim_temporary_name(Make make);
  // Removes the named temporary file, and its entry in the record.
  void remove_temporary_name();
  void discard_temporary();
  // Gives the temporary file the owner and the extended attributes of
  // `page`; false when an attribute cannot be read or set.
  bool keep_owner_and_attributes(const struct stat& page);
  // The open page file as a path, through /proc.
  std::string self_path() const;

  const PageFileOptions options_;
  int directory_ = -1;  // the directory of the file that gets the page
  std::string base_;    // that file's name in it
  int fd_ = -1;
  bool in_place_ = false;
  bool unnamed_ = false;  // a temporary file without a name yet
  mode_t mode_ = 0;       // the mode the page file gets
  std::string name_;      // as open() was given it, for messages
  bool written_ = false;
  bool replaces_ = false;
  std::string temporary_;  // the temporary file's name in directory_, if any
  int slot_ = -1;          // its entry in the signal handler's record
};

/// From here on, for the rest of the process, a signal that would end the
/// run (SIGINT, SIGTERM, SIGHUP) no longer ends it: the first one is kept
/// for stop_signal(), so that a run that puts many files in place can stop
/// between two of them, with none torn. Temporary files are then removed
/// by their PageFile alone. A signal that was ignored when the first page
/// file was opened, or when this is called, stays ignored.
void defer_stops();

/// The first signal kept since defer_stops(), or 0.
int stop_signal();

}  // namespace railgrid

#endif  // RAILGRID_PAGE_FILE_H_
