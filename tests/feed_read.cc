/*
 * Writes a set of tables to disk in either form and reads it back through read_feed, while the two
 * helpers derive edited table sets to pass in.
 */
#include "feed_read.h"

#include <gtest/gtest.h>

namespace railgrid::gtfs {

Read read_as(const Tables& tables, bool zip, const TempDir& dir,
             unsigned threads) {
  const std::string path = dir.file(zip ? "feed.zip" : "feed");
  if (zip) {
    write_feed_zip(path, tables);
  } else {
    write_feed_directory(path, tables);
  }
  Read read;
  const Status status = read_feed(path, &read.feed, ReadOptions{threads, {}});
  read.ok = status.ok();
  read.err = status.message();
  // A mismatch is recorded without returning, so the caller still gets the result.
  EXPECT_EQ(read.ok ? 0 : 1, status.exit_status());
  // Only the first occurrence followed by a colon is replaced: "<path>: x" becomes "FEED: x",
  // which tests can compare whatever the directory.
  const size_t at = read.err.find(path + ":");
  if (at != std::string::npos) read.err.replace(at, path.size(), "FEED");
  return read;
}

// Works on its own copy; an existing table is replaced, a new name added.
Tables with(Tables tables, const std::string& name,
            const std::string& contents) {
  tables[name] = contents;
  return tables;
}

Tables without(Tables tables, const std::string& name) {
  // An absent name leaves the copy unchanged.
  tables.erase(name);
  return tables;
}

}  // namespace railgrid::gtfs
