// Where a feed's tables come from: a zip file, its tables at its top or in
// the one folder that holds stop_times.txt, or a directory. libzip stays in
// here. A table's bytes are handed out in chunks, a zip entry's inflated
// on a thread of its own a few chunks ahead where the reader allows one.

#ifndef RAILGRID_GTFS_ZIP_SOURCE_H_
#define RAILGRID_GTFS_ZIP_SOURCE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "gtfs/csv_table.h"
#include "report.h"

struct zip;  // libzip's archive, zip_t

namespace railgrid::gtfs {

/// The failure "FEED: what", about the feed as a whole.
Status feed_error(const std::string& feed, std::string_view what);

class TableSource {
 public:
  /// Opens the feed at `path`, a directory or a zip file, into `*source`.
  /// Fails with "PATH: what is wrong" when it cannot be opened (the
  /// system's reason), is not a readable zip file ("not a readable zip
  /// file: damaged or cut off" for a file that starts as a zip file does,
  /// else libzip's reason), or holds stop_times.txt in more than one folder
  /// (the first three named, in order). The entries under __MACOSX/ are not
  /// looked at. Memory that runs out throws std::bad_alloc.
  static Status open(const std::string& path,
                     std::unique_ptr<TableSource>* source);

  ~TableSource();
  TableSource(const TableSource&) = delete;
  TableSource& operator=(const TableSource&) = delete;

  /// The feed's path, as open() was given it.
  const std::string& feed() const { return feed_; }

  /// Whether the feed holds `table` ("stops.txt"): a zip entry, or a
  /// regular file in the directory.
  bool has(const std::string& table) const;

  /// The size of `table` in bytes, or 0 when it is not known.
  /// REQUIRES: has(table).
  size_t size(const std::string& table) const;

  /// Hands the bytes of `table` to `take` in chunks, in order, while it
  /// answers kMore; a zip entry is inflated on a thread of its own, a few
  /// chunks ahead, when `inflate_ahead` and one starts. After kCheckRest a
  /// zip entry is still read to its end, its chunks dropped, so that
  /// damaged data is found as such whatever its inflated bytes made of the
  /// table. Returns what went wrong, as a whole message line without its
  /// newline ("TABLE in FEED: the zip's data is damaged", or "FEED: TABLE:
  /// REASON"), or an empty text. REQUIRES: has(table).
  std::string read(const std::string& table, bool inflate_ahead,
                   const ChunkTake& take) const;

 private:
  TableSource(const std::string& feed, zip* archive, std::string folder);
  TableSource(const std::string& feed, std::string directory);

  std::string read_entry(const std::string& table, bool inflate_ahead,
                         const ChunkTake& take) const;
  std::string read_file(const std::string& table, const ChunkTake& take) const;

  std::string feed_;
  zip* archive_ = nullptr;  // null for a directory
  std::string folder_;      // the tables' prefix in the zip: empty, or "gtfs/"
  std::string directory_;
};

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_ZIP_SOURCE_H_
