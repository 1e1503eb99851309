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
// A replaced page keeps its owner and group. Where the page cannot be
// moved over the old file without losing something the file has (more
// than one hard link, a directory that takes no new file while the target
// itself is writable, an extended attribute that cannot be given to a new
// file, an owner or a group the caller cannot give a new file), the new
// page is written over the old file in place, but only once it is whole:
// it goes first into the temporary file as usual (where the directory
// takes no new file, an unnamed one in $TMPDIR or /tmp), and at the commit
// the old file's new size is reserved (fallocate, keeping its size; where
// the file system has no fallocate, the part past the old end is written
// first, and the file cut back to its old length when that fails) before
// the page is written from its start and the file cut to the page's
// length. A full disk is so found before the first byte of the old page
// changes ("Error writing NAME", the old page as it was); its inode, mode,
// owner, ACL and attributes stay.
//
// A target that is not a regular file (/dev/null, a FIFO, a terminal) is
// written as it is, emptied and rewritten as a shell redirection would. A
// name that stands for an open descriptor of the process (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written through that
// descriptor as it is, neither emptied nor replaced. (A page file of a set,
// see open_at(), forms such a page whole first too, and writes it at its
// put_in_place().)
//
// A run killed outright (SIGKILL) can leave a named temporary file behind:
// one made where the system has no unnamed ones, or an unnamed one killed
// between getting its name and the move. Its name is ".NAME.XXXXXX" (the
// target's name, cut to 200 bytes, and six letters or digits), and the run
// that made it holds a lock (flock) on it from when it is made to the
// move. A later run that puts a page NAME in place in that directory by a
// move removes every such file there that is a regular file, belongs to
// the caller, was last written more than kStaleSeconds ago, and whose lock
// it can take: a file of a dead run.

#ifndef RAILGRID_PAGE_FILE_H_
#define RAILGRID_PAGE_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

/// A step of writing and putting in place that a test can make fail.
enum class PageFileStep {
  kWrite,    // writing a page over a file in place, or a file of a set
  kReserve,  // reserving the new size of a file written in place
  kSync,     // syncing a file of a set to its disk
  kRename,   // moving a new file in place
};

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
  /// Called before each step with the name the user sees; when it returns
  /// true the step fails as it would on a full disk (ENOSPC).
  bool (*fail_step)(PageFileStep step, const std::string& name) = nullptr;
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
  /// Opens the file `base` in the open directory `directory` as a member
  /// of a set that goes in place all or nothing (railgrid-gtfs): `name` is
  /// how the user sees it. Its temporary file is made in `staging`, a
  /// directory of the run's own, where `staging` is on the file system of
  /// the target's directory, else as open() makes it. Nothing is put in
  /// place until put_in_place(); restore() puts the old file back.
  /// Messages as open(). `directory` must outlive the page file.
  static Status open_at(int directory, const std::string& base,
                        const std::string& name, int staging,
                        const PageFileOptions& options,
                        std::unique_ptr<PageFile>* file);
  /// "Can't create NAME" when the page file `name` is one of the inputs of
  /// `options`, so that a run that writes many files can refuse one before
  /// it puts any in place. Touches nothing.
  static Status check_inputs(const std::string& name,
                             const PageFileOptions& options);
  /// Removes a temporary file that was not put in place, and an old file
  /// that put_in_place() kept aside and restore() did not put back.
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  /// Where the page goes.
  int fd() const { return fd_; }

  /// True when the new page is to replace a file by a move: at the move
  /// the system starts writing the whole page to its disk, and waits for
  /// that before the move is done.
  bool replaces() const { return replaces_; }

  /// Ends writing the page of a set, every write of which succeeded when
  /// `written`: starts writing its file to its disk (the set then waits for
  /// all of them at once, syncfs) and closes it. "Error writing NAME" when
  /// a write, the start of the sync or the close failed. Nothing is put in
  /// place. Call once, before put_in_place().
  Status finish(bool written);
  /// Puts the page of a set in place: by a move, keeping the old file
  /// aside in the temporary file's directory, or by writing it over the old
  /// file, keeping a copy of the old contents. "Error writing NAME" when
  /// that fails, or when the target is no longer the file open_at() found;
  /// the target is then as it was (for one that is not restorable(), as far
  /// as the writing came). Signals that end a run are held back meanwhile.
  Status put_in_place();
  /// After put_in_place(), puts the old file back as it was (removes the
  /// new one where there was none); false when that fails.
  bool restore();
  /// True when the page is put in place by a move.
  bool moves() const { return way_ == Way::kMove; }
  /// True when restore() can undo put_in_place(): false for a target that
  /// is not a regular file, or that may be written but not read.
  bool restorable() const;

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
  // How the page gets to the target: moved over it from a temporary file;
  // formed whole in a temporary file, then written over it in place; or
  // written into it (or the descriptor it names) as it goes.
  enum class Way { kMove, kOverwrite, kStream };

  explicit PageFile(const PageFileOptions& options) : options_(options) {}

  // The work of open() and open_at(): false when the page file cannot be
  // had; `*sticky` then says whether the system's sticky-directory rule
  // is the reason.
  bool start(bool* sticky);
  // Gives a temporary file its final mode (and name) and closes the file;
  // false when that fails.
  bool close();
  // Moves a temporary file over the target name; the move's error number,
  // leaving the target as it was, when that fails, else 0. Nothing to do
  // for a page written in place. REQUIRES: close() succeeded.
  int move_in_place();
  // Writes the formed page over the target in place, its size reserved
  // first; false, the target as it was, when that fails.
  bool overwrite();
  // Writes the bytes of `from` (offsets `start` to `end`) into `to` at
  // `at`, or where `to` stands when `at` is negative.
  bool copy_bytes(int from, off_t start, off_t end, int to, off_t at) const;
  // True when the options make `step` fail (errno is then ENOSPC).
  bool fails(PageFileStep step) const;
  // True when the target exists and is one of the inputs of the options.
  // REQUIRES: find_target() succeeded.
  bool is_input() const;
  // True when the target belongs to another user in a sticky directory
  // that is not the caller's either: the system's reason to refuse a move
  // over it with EPERM.
  bool is_others_in_sticky_directory() const;
  // Finds the directory and the name there of the file that gets the page,
  // or sets fd_ to an open descriptor that `name` stands for, starting
  // from `directory` (owned here) for a relative name. False when neither
  // can be had.
  bool find_target(const std::string& name, int directory);
  // Opens the temporary file that the page is formed in.
  bool open_temporary();
  bool open_unnamed(int directory);
  bool open_named();
  bool open_buffer();
  bool name_unnamed();
  // Removes the named temporary files of dead runs for this target.
  void remove_stale_temporaries() const;
  // Tries fresh names for the temporary file until `make` succeeds with one
  // (given as a C string), or fails for a reason other than the name being
  // taken. The name is in the signal handler's record from before the file
  // can exist, unless it is in the run's staging directory.
  template <typename Make>
  bool claim_temporary_name(Make make);
  // Removes the named temporary file, and its entry in the record.
  void remove_temporary_name();
  void discard_temporary();
  // Gives the temporary file the owner, group and extended attributes of
  // `page`; false when one of them cannot be given.
  bool keep_owner_and_attributes(const struct stat& page);
  // The open page file as a path, through /proc.
  std::string self_path() const;

  const PageFileOptions options_;
  int directory_ = -1;  // the directory of the file that gets the page
  bool owns_directory_ = true;
  std::string base_;  // that file's name in it
  int fd_ = -1;       // where the page is written
  Way way_ = Way::kMove;
  bool in_set_ = false;      // opened by open_at()
  bool exists_ = false;      // the target was there
  FileIdentity old_ = {};    // and was this file
  FileIdentity new_ = {};    // the new file moved in place
  bool regular_ = false;     // the target is a regular file
  bool descriptor_ = false;  // the name stood for an open descriptor
  int target_ = -1;          // the target, open, where it is written over
  bool readable_ = false;    // target_ may be read
  int saved_ = -1;           // its old contents, once written over
  int lock_ = -1;            // holds the lock on a named temporary file
  bool unnamed_ = false;     // a temporary file without a name yet
  mode_t mode_ = 0;          // the mode the page file gets
  std::string name_;         // as the user sees it, for messages
  bool written_ = false;
  bool replaces_ = false;
  bool placed_ = false;     // put_in_place() succeeded
  int staging_ = -1;        // the run's staging directory, or -1
  bool staged_ = false;     // the temporary file is in it
  int temporary_dir_ = -1;  // the directory of the temporary file
  std::string temporary_;   // the temporary file's name there, if any
  int slot_ = -1;           // its entry in the signal handler's record
  bool aside_ = false;      // aside_name_ holds the old file, kept aside
  std::string aside_name_;  // in temporary_dir_
};

/// How long a named temporary file of a dead run stays untouched before a
/// later run removes it.
constexpr int kStaleSeconds = 5;

/// A directory that open_directory() made: the directory it is in (a
/// descriptor that the caller closes) and its name there.
struct MadeDirectory {
  int parent = -1;
  std::string name;
};

/// Opens the directory `path` (for reading, so that it can be locked and
/// listed) into `*directory`, looking each name up from the descriptor of
/// the one before, from / or the current directory, links followed by the
/// same rule as a page file's. Where `made` is given, each missing
/// directory is made there (mkdirat, relative to its parent's descriptor)
/// and appended to `*made`. False, with errno set, when the directory
/// cannot be had or a link on the way may not be followed; directories it
/// made are then still in `*made`, for the caller to remove.
bool open_directory(const std::string& path, std::vector<MadeDirectory>* made,
                    int* directory);

/// `prefix` and six letters or digits from `attempt` and the clock: a
/// fresh name to try for a file of the run's own.
std::string fresh_name(const std::string& prefix, uint64_t attempt);

/// A file without a name for scratch work, open for reading and writing:
/// in `directory` where it takes one, else in $TMPDIR or /tmp; -1 when
/// none can be had.
int open_scratch(const std::string& directory);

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
