// The files of a run of railgrid-gtfs, written whole before any of them is
// put in place.
//
// Each file is first written into one scratch file that has no name (or
// loses it at once), so that a run that ends before the files are put in
// place, by an error or a signal, leaves nothing behind. Only when every
// file is written are they put in place, one after the other in the order
// they were written, each by the page-file writer as railgrid puts a page
// in place: a file of that name is replaced whole, keeps its mode and
// attributes, and is refused on the same grounds.
//
// No file is put in place over a file the run reads (the inputs of the
// options): every target is checked before the first is put in place, so
// that a refused one ("Can't create DIR/NAME") leaves the directory as it
// was.
//
// The run holds a lock on the output directory (flock on the directory
// itself, so that no file is left for it) from before anything is written
// there to its end: from open() where the directory exists, else from when
// the commit made it. A second run into the same directory meanwhile ends
// at once with "DIR: another railgrid-gtfs run is writing here", writing
// nothing there. A directory that cannot be opened for reading is written
// without the lock.
//
// The output directory is made only then, when it is missing, and removed
// again when the run ends before a file was put in place in it. A file put
// in place stays: a later failure leaves those before it replaced, and so
// does a signal that stops the run (SIGINT, SIGTERM, SIGHUP) while the files
// are put in place, which ends it after the file in hand.

#ifndef RAILGRID_GTFS_OUTPUT_FILES_H_
#define RAILGRID_GTFS_OUTPUT_FILES_H_

#include <sys/types.h>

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
  /// Closes the scratch file, and removes the output directory when the
  /// run made it and put no file in it.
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

  /// Puts every file added in place, in the order they were added, after
  /// checking that none is an input ("Can't create DIR/NAME", nothing put
  /// in place); once the directory is there, takes the lock where open()
  /// could not ("DIR: another railgrid-gtfs run is writing here", nothing
  /// put in place). On the first file refused ("Can't create DIR/NAME") or
  /// not written ("Error writing DIR/NAME"), the output directory when it
  /// cannot be made ("Can't create DIR"), or, after the file in hand, on a
  /// signal that stops the run: "Stopped: N of M files replaced", ending
  /// the run with 128 and the signal's number. From the start of the commit
  /// on, such signals no longer end the process at once (see
  /// defer_stops()).
  Status commit();

 private:
  struct File {
    std::string name;
    off_t start;
    off_t end;
  };

  OutputFiles(std::string directory, const PageFileOptions& options,
              int scratch, int lock)
      : directory_(std::move(directory)),
        options_(options),
        scratch_(scratch),
        lock_(lock),
        out_(scratch_) {}

  off_t scratch_end() const;
  // Records the file `name` that the scratch file holds from `start` on.
  Status end_file(const std::string& name, off_t start);
  // Makes the output directory when it is missing, and remembers the
  // highest directory it made.
  Status make_directory();
  // Locks the output directory, leaving a descriptor that holds the lock in
  // `*lock`, or -1 where the directory cannot be opened for reading.
  static Status lock_directory(const std::string& directory, int* lock);
  Status put_in_place(const File& file) const;
  // Copies the bytes of `file` from the scratch file to `fd`.
  bool copy(const File& file, int fd) const;
  Status stopped(int signal_number, size_t placed) const;

  const std::string directory_;
  const PageFileOptions options_;
  const int scratch_;
  int lock_;             // the output directory, locked; or -1
  PageOutput out_;       // over scratch_, emptied after each file
  std::string created_;  // the highest directory made while none holds a file
  std::vector<File> files_;
};

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_OUTPUT_FILES_H_
