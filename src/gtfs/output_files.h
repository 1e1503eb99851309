// The files of a run of railgrid-gtfs, written whole and put in place all
// together or not at all.
//
// Each file is first written into one scratch file that has no name (or
// loses it at once), so that a run that ends before the files are put in
// place, by an error or a signal, leaves nothing behind. Only when every
// file is written is the set put in place:
//
//  - The output directory is opened once, each name of its path looked up
//    from the descriptor of the directory before it (see open_directory()),
//    links followed by the page file's rule; a missing directory is made
//    there (mkdirat), and the run remembers each one it made. A path whose
//    link may not be followed is refused ("Can't create DIR"). Every file
//    of the run is then made, moved and removed through that descriptor.
//  - The run makes one staging directory in it,
//    ".railgrid-gtfs-staging.XXXXXX", and writes every file there from the
//    scratch file, each as a page file is written (see PageFile::open_at):
//    with the mode, owner, group and extended attributes of the file it
//    replaces, and refused on the same grounds ("Can't create DIR/NAME"). A
//    file the run reads is never replaced: such a target is refused before
//    any file is put in place.
//  - Only when every file is written and closed (and, where one replaces
//    a file, the whole set on its disk: one wait, syncfs, "Error writing
//    DIR" when it fails) are they put in place, one after another, each old
//    file kept aside in the staging directory until the last new one is in;
//    then the old ones go, and the staging directory with them.
//  - A failure or a signal that stops the run (SIGINT, SIGTERM, SIGHUP,
//    kept from the start of the commit on, see defer_stops()) while they
//    are put in place puts every old file back and removes the new ones
//    where no file was: "Error writing DIR/NAME" (or what the failure
//    says) then "DIR: 0 of M files replaced; the directory is as it was",
//    status 1; or, for a signal, "Stopped: 0 of M files replaced; DIR is as
//    it was", status 128 and the signal's number. Directories the run made
//    are removed again, through the descriptors of their parents.
//
// Targets that are not replaced by a move are written over in place as a
// page is: a regular file with more than one link, or whose owner, group or
// attributes a new file cannot get, or in a directory that takes no new
// file; its old contents are kept aside first, so that it too can be put
// back. Such files are put in place after those that are moved. A target
// that cannot be put back, a device or a FIFO, or a file the run may write
// but not read, is written last of all: when it fails, the others are put
// back, but what it took of its new contents stays.
//
// The run holds a lock on the output directory (flock on the descriptor
// above) from before anything is written there to its end: from open()
// where the directory exists, else from when the commit made it. A second
// run into the same directory meanwhile ends at once with "DIR: another
// railgrid-gtfs run is writing here", writing nothing there. A directory
// that cannot be opened for reading is written without the lock.
//
// A run killed outright (SIGKILL) can leave its staging directory behind.
// A later run into that directory, holding the lock, removes every staging
// directory there that belongs to the caller: a dead run's. It removes
// only the files in it, through descriptors, following no link.

#ifndef RAILGRID_GTFS_OUTPUT_FILES_H_
#define RAILGRID_GTFS_OUTPUT_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "page_file.h"
#include "page_output.h"
#include "report.h"

namespace railgrid::gtfs {

class OutputFiles {
 public:
  /// Files that go into `directory`, each written as `options` say. "Can't
  /// create DIR" when no scratch file can be had, "DIR: another
  /// railgrid-gtfs run is writing here" when another run holds the lock;
  /// `*files` is then empty.
  static Status open(const std::string& directory,
                     const PageFileOptions& options,
                     std::unique_ptr<OutputFiles>* files);
  /// Closes the scratch file, removes the staging directory, and the
  /// directories the run made when the set did not go in.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  /// The name the user sees for the file `name`: "DIR/NAME".
  std::string final_name(const std::string& name) const {
    return directory_ + "/" + name;
  }

  /// Writes the file `name` into the scratch file: `write` appends its
  /// bytes to the PageOutput it is given. "Error writing DIR/NAME" when they
  /// cannot all be written.
  template <typename Write>
  Status add(const std::string& name, Write write) {
    const off_t start = scratch_end();
    write(out_);
    return end_file(name, start);
  }

  /// How many files have been added.
  size_t count() const { return files_.size(); }

  /// Makes the set's order another than the order the files were added
  /// in: the k-th file that commit() stages and puts in place is the file
  /// added order[k]-th (from 0). REQUIRES: `order` names each file added
  /// once.
  void reorder(const std::vector<size_t>& order);

  /// Puts every file added in place, all or none, as the header says. A
  /// file refused ("Can't create DIR/NAME") or not written ("Error writing
  /// DIR/NAME"), the output directory when it cannot be opened or made
  /// ("Can't create DIR"), or another run's lock ("DIR: another
  /// railgrid-gtfs run is writing here") ends the run before any file is
  /// put in place. A failure while they are put in place, or a signal that
  /// stops the run, puts every old file back (see the header for the
  /// messages). From the start of the commit on, such signals no longer
  /// end the process at once (see defer_stops()).
  Status commit();

 private:
  struct File {
    std::string name;
    off_t start;
    off_t end;
  };

  OutputFiles(std::string directory, const PageFileOptions& options,
              int scratch, int opened)
      : directory_(std::move(directory)),
        options_(options),
        scratch_(scratch),
        opened_(opened),
        out_(scratch_) {}

  off_t scratch_end() const;
  // Records the file `name` that the scratch file holds from `start` on.
  Status end_file(const std::string& name, off_t start);
  // Opens the output directory, making what is missing of it.
  Status open_output();
  // Locks the open directory `directory`: "DIR: another railgrid-gtfs run
  // is writing here" when another run holds it.
  Status lock(int directory);
  // Makes the staging directory, after removing those of dead runs.
  void make_staging();
  // Writes every file into its page file, in `*pages`, in order.
  Status stage(std::vector<std::unique_ptr<PageFile>>* pages) const;
  // Puts every page in place, or puts every old file back.
  Status put_in_place(std::vector<std::unique_ptr<PageFile>>& pages) const;
  // The message that ends a run whose set did not go in: `failure` (empty
  // for a signal) and how many files, `kept` of them, stay replaced.
  Status not_replaced(const Status& failure, size_t kept) const;
  // Copies the bytes of `file` from the scratch file to `fd`.
  bool copy(const File& file, int fd) const;
  // Forgets the directories the run made: they stay.
  void keep_made();

  const std::string directory_;
  const PageFileOptions options_;
  const int scratch_;
  int opened_;  // the output directory, open (and locked); or -1
  bool locked_ = false;
  int staging_ = -1;  // the staging directory, open; or -1
  std::string staging_name_;
  PageOutput out_;                   // over scratch_, emptied after each file
  std::vector<MadeDirectory> made_;  // the directories made, outermost first
  std::vector<File> files_;
};

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_OUTPUT_FILES_H_
