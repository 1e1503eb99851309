// The pages of a run of railgrid-gtfs: for each pair of trains, each
// train's schedule file and the pair's page, among the run's files in the
// order of the pairs.
//
// A route table that holds a train of a page reads that train here, ahead
// of its page, so that the train is converted and read back once for both.
// Its page is then written as soon as the trains of its pair are read,
// while their schedules are in memory; what the page's steps would say or
// fail on waits for the page's turn, and the files take their places in
// the set by the order the caller gives (OutputFiles::reorder). A run
// thus says, writes and ends as it would page after page.

#ifndef RAILGRID_GTFS_TRAIN_PAGES_H_
#define RAILGRID_GTFS_TRAIN_PAGES_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/convert.h"
#include "gtfs/index_page.h"
#include "gtfs/output_files.h"
#include "gtfs/train_pairs.h"
#include "report.h"
#include "schedule.h"
#include "stations.h"

namespace railgrid::gtfs {

class TrainPages {
 public:
  /// The pages of `pairs` (pair_trains of `trains`, which are in ascending
  /// number), their schedules read back against `directory` (the station
  /// file's), written into `output`. Every argument must outlive this.
  TrainPages(const Conversion& conversion, const std::vector<Train>& trains,
             std::vector<TrainPair> pairs, const StationDirectory& directory,
             OutputFiles& output);
  ~TrainPages();
  TrainPages(const TrainPages&) = delete;
  TrainPages& operator=(const TrainPages&) = delete;

  /// The index in `trains` of the train that is `train` itself: the same
  /// number, the same trips and the same service date. kNoTrain when none
  /// is.
  size_t find(const Train& train) const;

  /// Converts trains[i] into `*schedule` and does ahead what its page does
  /// with the schedule: writes the schedule file and reads it back. Fails
  /// as the conversion fails; every other failure, and every warning of
  /// those steps, waits for the page's turn (see write_all). `*read` is
  /// the schedule as read back, valid until write_ready_pages(), with the
  /// warnings of that read in `*warnings`; null when one of the steps
  /// failed, when the check's rules found an error in the schedule (the
  /// train is left out: see write_all), or when the page is written
  /// already. REQUIRES: i < trains.size().
  Status read_ahead(size_t i, Schedule* schedule, const TrainSchedule** read,
                    std::string_view* warnings);

  /// Writes ahead the page of each pair whose trains are all read ahead,
  /// and lets their schedules go. To be called when no schedule that
  /// read_ahead gave is in use.
  void write_ready_pages();

  /// Writes the pages in the order of the pairs, each in its turn. Of a
  /// train read ahead it writes the warnings of its steps and fails as
  /// they failed; any other train it converts now, warns of its untimed
  /// stops, writes its schedule file (its number followed by "sked.txt")
  /// and reads it back, the check's rules riding along: a schedule they
  /// find an error in is left out, no file written, with the warning
  /// "Warning:  train N left out: its schedule fails railgrid's check:
  /// FILE:LINE:COL: error: WHAT". Then, unless written ahead, it checks
  /// that the two trains have the same stops and writes their page, a
  /// modern page named after the left train's number followed by
  /// "sked.html" (of the right train alone where the left one is left out;
  /// none where both are); or it fails as that failed. Adds each page to
  /// `index`, and appends to `order` the places (OutputFiles::count before each
  /// was added) of each pair's files in the order they go in the set: the left
  /// train's schedule file, the right one's, the page.
  Status write_all(std::vector<IndexEntry>& index, std::vector<size_t>& order);

 private:
  struct TrainPart;
  struct PagePart;
  struct Shown;

  // The trains the page of `pair` shows, of its parts `left` and `right`
  // (null for a lone train).
  static Shown shown(const TrainPair& pair, const TrainPart* left,
                     const TrainPart* right);

  // Writes the schedule file of trains_[i], converted in `schedule`, and
  // reads it back, into `part`.
  void write_train(size_t i, const Schedule& schedule, TrainPart* part) const;
  // Writes the page of the trains `trains`, into `part`: none when no
  // train is left to show.
  void write_page(const Shown& trains, PagePart* part);
  // The turn of trains_[i] in its page: its part, read ahead or made now
  // in `now`, in `*part`, its warnings written; fails as its steps did.
  Status train_turn(size_t i, TrainPart* now, const TrainPart** part);
  // The turn of the page of pairs_[p].
  Status page_turn(size_t p, std::vector<IndexEntry>& index,
                   std::vector<size_t>& order);

  const Conversion& conversion_;
  const std::vector<Train>& trains_;
  const std::vector<TrainPair> pairs_;
  const StationDirectory& directory_;
  OutputFiles& output_;
  const TrainSchedule no_train_;  // the right train of a lone train
  std::vector<size_t> pair_of_;   // per train: its pair
  std::vector<std::unique_ptr<TrainPart>> trains_ahead_;  // per train
  std::vector<std::unique_ptr<PagePart>> pages_ahead_;    // per pair
  std::vector<size_t> ready_;  // pairs of trains read ahead since the last
                               // write_ready_pages()
  // The index's station lists, one a stop pattern of a page's left train.
  std::map<std::vector<uint32_t>, std::shared_ptr<const std::string>>
      station_lists_;
};

/// What a warning says of the train `number` left out because the check's
/// rules found `error` (a line of --check, without its newline) in its
/// schedule: "train N left out: its schedule fails railgrid's check: ...".
std::string left_out(std::string_view number, std::string_view error);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_TRAIN_PAGES_H_
