// Helpers for the tests of railgrid-gtfs: small feeds as tables in memory,
// written out as a directory or as a zip file built with libzip, and read
// back from memory.

#ifndef RAILGRID_TEST_FEED_H_
#define RAILGRID_TEST_FEED_H_

#include <map>
#include <string>
#include <string_view>

#include "gtfs/feed.h"
#include "report.h"

namespace railgrid::gtfs {

/// Table file names and their contents.
using Tables = std::map<std::string, std::string>;

/// A small, valid feed: one agency in America/Chicago, a rail route with
/// trains 48 (Chicago to New York, overnight, with an untimed stop) and 49
/// (back), a bus route with a numbered trip, and a weekday calendar from
/// 2026-12-01 to 2027-01-31. Its station codes are in railgrid's built-in
/// directory.
Tables sample_feed();

/// Writes `tables` as files into the directory `path`, made if missing.
void write_feed_directory(const std::string& path, const Tables& tables);

/// The bytes of a zip file holding `tables`, compressed, or `stored` as
/// they are.
std::string zip_of(const Tables& tables, bool stored = false);

/// Reads the zip file `bytes` with read_feed and `options`, through a
/// file that lives in memory only while it is read. The feed is named
/// `name`: its messages and Feed::name give `name` where read_feed gives
/// the path it read (the first time in a message).
Status read_zip_bytes(std::string_view bytes, const std::string& name,
                      Feed* feed, const ReadOptions& options = ReadOptions());

/// Reads `tables` into `*feed` as read_zip_bytes() reads a zip of them, a
/// feed named "feed.zip"; returns what read_feed returns.
Status feed_of(const Tables& tables, Feed* feed);

/// Writes `tables` as the zip file `path`.
void write_feed_zip(const std::string& path, const Tables& tables);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_TEST_FEED_H_
