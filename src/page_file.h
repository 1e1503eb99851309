// The page file: a page that replaces the file of its name whole or not at
// all, alone (railgrid's page) or as one file of a set that goes in place
// all together (railgrid-gtfs's files, see gtfs/output_files.h).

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

/// True when the open descriptor `fd` is a regular file among `inputs`:
/// written to, whether over or after what it holds, it would change a file
/// the run reads (standard output redirected into a schedule, say).
bool is_input_descriptor(int fd, std::span<const FileIdentity> inputs);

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

/// A page on its way to its target. It is formed in a temporary file of its
/// own and reaches the target in one of three ways, chosen when it is
/// opened: moved over it (a rename), the temporary file given the old
/// file's mode, owner, group and extended attributes first; written over
/// it in place once whole, its new size reserved first, where a move would
/// lose something the old file has (more than one hard link, an owner,
/// group or attribute a new file cannot get) or the directory takes no new
/// file; or, for a target that is not a regular file or a name that stands
/// for an open descriptor of the process, written into it as it is formed
/// (a page of a set: once whole). Used from the thread that runs main(),
/// which alone takes the signals that stop a run (see stop_signals.h).
class PageFile {
 public:
  /// Opens the page file `name` for writing into `*file`, the name walked
  /// as walk_path() walks it. "Can't create NAME" when it cannot be
  /// created, is reached through a link that may not be followed, may not
  /// be written, or is one of the inputs of `options`; "Can't create NAME:
  /// it belongs to another user in a shared sticky directory" when the
  /// system would refuse the move over it for that reason. `*file` is then
  /// empty and nothing was touched.
  static Status open(const std::string& name, const PageFileOptions& options,
                     std::unique_ptr<PageFile>* file);
  /// Opens the file `base` in the open directory `directory` as a member
  /// of a set that goes in place all or nothing: `name` is how the user
  /// sees it. Its temporary file is made in `staging`, a directory of the
  /// run's own, where `staging` is on the file system of the target's
  /// directory, else as open() makes it. Nothing is put in place until
  /// put_in_place(); restore() puts the old file back. Messages as open().
  /// `directory` must outlive the page file.
  static Status open_at(int directory, const std::string& base,
                        const std::string& name, int staging,
                        const PageFileOptions& options,
                        std::unique_ptr<PageFile>* file);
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

  /// Ends writing the page, every write of which succeeded when `written`:
  /// closes the file and puts it in place. "Error writing NAME" when a
  /// write failed, or the close or putting it in place does; "Can't create
  /// NAME: it belongs to another user in a shared sticky directory" when
  /// the system refuses the move for that reason. A target replaced by a
  /// move is then as it was. Once a page moved or written over in place is
  /// in place, a signal that would stop the run is dropped for the rest of
  /// the run (see drop_stops()), so that it ends with status 0. Call once.
  Status commit(bool written);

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
  /// as the writing came). Signals that stop a run are held back meanwhile.
  Status put_in_place();
  /// After put_in_place(), puts the old file back as it was (removes the
  /// new one where there was none); false when that fails.
  bool restore();
  /// True when the page is put in place by a move.
  bool moves() const { return way_ == Way::kMove; }
  /// True when restore() can undo put_in_place(): false for a target that
  /// is not a regular file, or that may be written but not read.
  bool restorable() const;

 private:
  // How the page gets to the target: moved over it from a temporary file;
  // formed whole in a temporary file, then written over it in place; or
  // written into it (or the descriptor it names) as it goes.
  enum class Way { kMove, kOverwrite, kStream };

  explicit PageFile(const PageFileOptions& options) : options_(options) {}

  // The work of open() and open_at() once the target is found: chooses the
  // way and opens what the page is written to. False when the page file
  // cannot be had; `*sticky` then says whether the system's
  // sticky-directory rule is the reason.
  bool start(bool* sticky);
  // start() for a name that stood for an open descriptor.
  bool start_descriptor();
  // start() for a target that is there and no regular file, as `status`
  // describes it, or that cannot be looked at (null): written as a shell's
  // > would write it, except where the caller cannot have meant it (see
  // open_other).
  bool start_other(const struct stat* status);
  // Opens that target with `flags`. Without waiting where it is
  // `unexpected` (another user's, in a directory that is shared or not the
  // caller's): a FIFO without a reader is then refused, and such a FIFO is
  // written without waiting too, a write that would wait failing; else as
  // a shell opens it, waiting for a FIFO's reader. -1 when it does not
  // open.
  int open_other(int flags, bool unexpected) const;
  // start() for a regular file that is there, as `status` describes it.
  bool start_existing(const struct stat& status, bool* sticky);
  // Opens the target to be written over in place, and a temporary file to
  // form the page in where there is none yet.
  bool start_overwrite();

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
  // Keeps a copy of the target's first `size` bytes, its whole old
  // contents, for restore(); false, with no copy kept, when that fails.
  bool save_old(off_t size);
  // Makes room for the page's `length` bytes in the target, `old_size`
  // bytes long, before its first byte changes; false, the target as it
  // was, when there is none.
  bool reserve(off_t old_size, off_t length);
  // Writes the bytes of `from` (offsets `start` to `end`) into `to` at
  // `at`, or where `to` stands when `at` is negative.
  bool copy_bytes(int from, off_t start, off_t end, int to, off_t at) const;
  // True when the options make `step` fail (errno is then ENOSPC).
  bool fails(PageFileStep step) const;

  // The parts of put_in_place() and restore() for each way and target.
  Status write_in_place();
  bool target_unchanged() const;
  Status move_new();
  Status move_over_old();
  Status keep_old_aside();
  Status move_without_exchange();
  Status placed_by_move();
  bool put_back_in_place();
  bool remove_new();
  bool put_back_aside();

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
  // Tries fresh names for the temporary file until `make` succeeds with one
  // (given as a C string), or fails for a reason other than the name being
  // taken. The name is in the signal handler's record from before the file
  // can exist, unless it is in the run's staging directory.
  template <typename Make>
  bool claim_temporary_name(Make make);
  // Takes the temporary file's name out of the record: it names the file
  // no longer, or not for the handler to remove.
  void forget_temporary_name();
  // Removes the named temporary file, and its entry in the record.
  void remove_temporary_name();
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

}  // namespace railgrid

#endif  // RAILGRID_PAGE_FILE_H_
