// The files of a run of railgrid-gtfs: formed one after another in one
// scratch file without a name, then put in place all together or not at all.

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
#include "path_walk.h"
#include "report.h"

namespace railgrid::gtfs {

class OutputFiles {
 public:
  /// Files that go into `directory`, each written as `options` say. Where
  /// the directory exists it is opened as open_directory() opens it and,
  /// unless it may not be read, locked (flock) from here to the end of the
  /// run. "Can't create DIR" when no scratch file can be had, "DIR: another
  /// railgrid-gtfs run is writing here" when another run holds the lock;
  /// `*files` is then empty.
  static Status open(const std::string& directory,
                     const PageFileOptions& options,
                     std::unique_ptr<OutputFiles>* files);
  /// Closes the scratch file, removes the staging directory, and the
  /// directories the run made when the set did not go in; the lock goes
  /// last.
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

  /// Puts every file added in place, all or none. The output directory is
  /// opened, what is missing of it made (see open_directory()) and locked
  /// where open() did not; one staging directory of the run's own is made
  /// in it (".railgrid-gtfs-staging.XXXXXX"), after those that dead runs of
  /// the caller's left there are removed; each file is written from the
  /// scratch file as a page file of the set (see PageFile::open_at), and
  /// where one replaces a file the set waits for its disk (syncfs). Then
  /// they go in place, those moved first, then those written over in place
  /// that can be put back, then those that cannot (restorable()). A file
  /// refused ("Can't create DIR/NAME") or not written ("Error writing
  /// DIR/NAME", "Error writing DIR" for the wait), the output directory
  /// when it cannot be opened or made ("Can't create DIR"), or another
  /// run's lock ends the run before any file is in place. A failure while
  /// they are put in place, or a signal that stops the run, puts every old
  /// file back and removes the new ones where there was none: the failure's
  /// message, then "DIR: K of M files replaced", with "; the directory is
  /// as it was" when K is 0, and the failure's status; or, for a signal,
  /// "Stopped: K of M files replaced", with "; DIR is as it was" when K is
  /// 0, and status 128 and the signal's number. K counts the files that
  /// could not be put back. From the start of the commit on, such signals
  /// no longer end the process at once (see defer_stops()).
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
