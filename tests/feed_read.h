// Reads of small feeds for the feed reader's tests: tables written out as a
// directory or as a zip file and read back with read_feed, with as many
// threads as a read may start and with fewer, down to none at all.

#ifndef RAILGRID_FEED_READ_H_
#define RAILGRID_FEED_READ_H_

#include <string>

#include "gtfs/feed.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {

/// What read_feed made of a feed: its records, or its message, with the
/// feed's path in it given as "FEED".
struct Read {
  bool ok = false;
  Feed feed;
  std::string err;
};

/// The thread counts a feed is read with: as many as a read may start,
/// then fewer, down to none (the caller then parses and inflates by
/// itself). Every count must give the same records or the same message.
inline constexpr unsigned kThreadCounts[] = {2, 1, 0};

/// Reads `tables` written into `dir` as a zip file or as a directory,
/// with `threads` threads. Expects the status of a failed read to be 1.
Read read_as(const Tables& tables, bool zip, const TempDir& dir,
             unsigned threads = 2);

/// `tables` with the table `name` holding `contents`.
Tables with(Tables tables, const std::string& name,
            const std::string& contents);

/// `tables` without the table `name`.
Tables without(Tables tables, const std::string& name);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_FEED_READ_H_
