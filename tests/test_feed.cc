/*
 * Turns a map of table names and contents into feeds for the tests. zip_of() packs the map into
 * bytes in memory, read_zip_bytes() puts such bytes behind a /proc/self/fd path for read_feed(),
 * and feed_of() chains the two. The other two writers put the same map on disk. A failure in
 * libzip or the memory file aborts the process, while a failure of read_feed() comes back as its
 * Status.
 */
#include "test_feed.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace railgrid::gtfs {

Tables sample_feed() {
  // T48 runs past midnight, so its times count on beyond 24:00:00: 26:05:00 is 2:05 the next
  // morning and 33:00:00 is 9:00, both in the agency's time zone even at stops in another. T49's
  // sequence goes from 3 to 5, as the numbers need only increase.
  return {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\n"
       "LR,Lakes Rail,https://example.com,America/Chicago\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_code,parent_station,stop_timezone,"
       "location_type\n"
       "CHI,Chicago Union Station,,,,1\n"
       "chi-1,Chicago platform 1,,CHI,,0\n"
       "s2,Toledo,TOL,,America/New_York,\n"
       "s3,Cleveland,CLE,,America/New_York,\n"
       "s4,Buffalo Depew,BUF,,America/New_York,\n"
       "NYP,New York Penn,,,America/New_York,\n"
       "BS1,Bus stop,,,,\n"},
      {"routes.txt",
       "route_id,agency_id,route_short_name,route_long_name,route_type\n"
       "GL,LR,GL,Great Lakes Express,2\n"
       "B1,LR,1,,3\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
       "sunday,start_date,end_date\n"
       "WK,1,1,1,1,1,0,0,20261201,20270131\n"},
      {"trips.txt",
       "route_id,service_id,trip_id,trip_short_name\n"
       "GL,WK,T48,Train 48\n"
       "GL,WK,T49,49\n"
       "B1,WK,BUS7,7\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "T48,21:30:00,21:30:00,chi-1,1\n"
       "T48,,,s2,2\n"
       "T48,26:05:00,26:10:00,s3,3\n"
       "T48,29:02:00,29:12:00,s4,4\n"
       "T48,33:00:00,,NYP,5\n"
       "T49,8:00:00,8:00:00,NYP,1\n"
       "T49,11:50:00,12:00:00,s4,2\n"
       "T49,15:00:00,15:05:00,s3,3\n"
       "T49,19:00:00,19:00:00,CHI,5\n"
       "BUS7,8:00:00,8:00:00,CHI,1\n"
       "BUS7,9:00:00,9:00:00,BS1,2\n"},
  };
}

void write_feed_directory(const std::string& path, const Tables& tables) {
  std::filesystem::create_directories(path);
  for (const auto& [name, contents] : tables) {
    std::string file = path;
    file += '/';
    file += name;
    std::ofstream out(file, std::ios::binary);
    out << contents;
  }
}

std::string zip_of(const Tables& tables, bool stored) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) std::abort();
  // zip_close() gives up the archive's hold on the buffer. This second reference keeps it alive so
  // that the bytes can be read back, and zip_source_free() ends it.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  for (const auto& [name, contents] : tables) {
    // The source only points at `contents`, which libzip reads in zip_close(), so `tables` must
    // stay unchanged until then.
    zip_source_t* file =
        zip_source_buffer(archive, contents.data(), contents.size(), 0);
    const zip_int64_t index =
        file == nullptr
            ? -1
            : zip_file_add(archive, name.c_str(), file, ZIP_FL_OVERWRITE);
    if (index < 0) std::abort();
    if (stored) {
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                               ZIP_CM_STORE, 0);
    }
  }
  if (zip_close(archive) != 0) std::abort();
  std::string bytes;
  // libzip writes nothing at all for an archive without entries.
  if (zip_source_open(buffer) != 0) {
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
  }
  char chunk[4096];
  for (;;) {
    const zip_int64_t got = zip_source_read(buffer, chunk, sizeof chunk);
    if (got < 0) std::abort();
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

Status read_zip_bytes(std::string_view bytes, const std::string& name,
                      Feed* feed, const ReadOptions& options) {
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) std::abort();
  // write() may take fewer bytes than asked, so `done` moves on by what it took.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) std::abort();
    done += static_cast<size_t>(wrote);
  }
  // Opening this path gives a new file position at 0, although `fd` stands at the end after the
  // writes. `fd` must stay open until read_feed() returns, as the path goes with it.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Status status = read_feed(path, feed, options);
  ::close(fd);
  if (status.ok()) {
    feed->name = name;
    return status;
  }
  std::string message = status.message();
  // The colon keeps a path ending in fd/3 from matching inside one ending in fd/31. It is not part
  // of what is replaced, so it stays in the message.
  const size_t at = message.find(path + ":");
  if (at != std::string::npos) message.replace(at, path.size(), name);
  return Status::ended(status.exit_status(), std::move(message));
}

Status feed_of(const Tables& tables, Feed* feed) {
  return read_zip_bytes(zip_of(tables), "feed.zip", feed);
}

void write_feed_zip(const std::string& path, const Tables& tables) {
  std::ofstream out(path, std::ios::binary);
  out << zip_of(tables);
}

}  // namespace railgrid::gtfs
