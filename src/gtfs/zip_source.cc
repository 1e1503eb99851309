#include "gtfs/zip_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "text.h"
#include "workers.h"

namespace railgrid::gtfs {

namespace {

constexpr size_t kChunkSize = size_t{1} << 16;

// A chunk of a zip entry as inflated, its buffer kept from one use to the
// next.
struct Chunk {
  std::unique_ptr<char[]> data{new char[kChunkSize]};
  zip_int64_t size = 0;  // 0 at the entry's end, -1 after a read error
};

// How many chunks the inflating thread may run ahead of the parser.
constexpr size_t kChunksAhead = 4;

// The zip's errors that mean its bytes are damaged or cut off.
bool is_damage(int zip_error) {
  switch (zip_error) {
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_COMPRESSED_DATA:
      return true;
    default:
      return false;
  }
}

struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, Discard>;

// Sets `*folder` to the prefix of the feed's tables in `archive`: empty
// when stop_times.txt is at its top, else the folder that holds it, if one
// does. The entries of __MACOSX/ are copies' resource forks, not tables.
Status find_folder(zip_t* archive, const std::string& feed,
                   std::string* folder) {
  folder->clear();
  if (zip_name_locate(archive, "stop_times.txt", 0) >= 0) return Status();
  constexpr std::string_view kTable = "/stop_times.txt";
  std::vector<std::string> folders;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) continue;
    const std::string_view path(name);
    if (path.starts_with("__MACOSX/") || !path.ends_with(kTable)) continue;
    folders.emplace_back(path.substr(0, path.size() - kTable.size() + 1));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  if (folders.size() == 1) *folder = folders[0];
  if (folders.size() <= 1) return Status();
  constexpr size_t kFoldersNamed = 3;
  std::string what = "the zip holds stop_times.txt in more than one folder: ";
  for (size_t i = 0; i < folders.size() && i < kFoldersNamed; ++i) {
    if (i > 0) what += ", ";
    append_shown(what, folders[i], false);
  }
  if (folders.size() > kFoldersNamed) {
    what += " and " + std::to_string(folders.size() - kFoldersNamed) + " more";
  }
  return feed_error(feed, what);
}

// Opens the archive of `zip_source`, the zip file `name`, which it takes.
// `looks_like_zip`: the file starts as a zip file does, with an entry.
Status open_archive(const std::string& name, zip_source_t* zip_source,
                    bool looks_like_zip, Archive* archive) {
  zip_error_t error;
  zip_error_init(&error);
  archive->reset(zip_open_from_source(zip_source, ZIP_RDONLY, &error));
  if (*archive != nullptr) {
    zip_error_fini(&error);
    return Status();
  }
  zip_source_free(zip_source);
  const int code = zip_error_code_zip(&error);
  const std::string what = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
  // A zip file cut short loses its directory at the end first.
  if (looks_like_zip && is_damage(code)) {
    return feed_error(name, "not a readable zip file: damaged or cut off");
  }
  return feed_error(name, "not a readable zip file: " + what);
}

// Whether the file at `path` starts with a zip entry's signature.
bool starts_as_zip(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[4] = {};
  ssize_t got = 0;
  do {
    got = ::read(fd, start, sizeof start);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got == 4 && std::memcmp(start, "PK\x03\x04", 4) == 0;
}

// "TABLE in FEED: the zip's data is damaged".
std::string damaged(const std::string& feed, const std::string& table) {
  return table + " in " + feed + ": the zip's data is damaged";
}

// The line for what libzip met in the entry of `table`: damage, or
// another fault in libzip's words.
std::string entry_failure(const std::string& feed, const std::string& table,
                          zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_MEMORY) throw std::bad_alloc();
  if (is_damage(zip_error_code_zip(error))) return damaged(feed, table);
  return feed + ": " + table + ": " + zip_error_strerror(error);
}

}  // namespace

Status feed_error(const std::string& feed, std::string_view what) {
  std::string line = feed;
  line += ": ";
  line += what;
  line += '\n';
  return Status::failure(std::move(line));
}

Status TableSource::open(const std::string& path,
                         std::unique_ptr<TableSource>* source) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return feed_error(path, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    source->reset(new TableSource(path, path));
    return Status();
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zip_source =
      zip_source_file_create(path.c_str(), 0, -1, &error);
  zip_error_fini(&error);
  if (zip_source == nullptr) return feed_error(path, "cannot be opened");
  Archive archive;
  RAILGRID_RETURN_IF_ERROR(
      open_archive(path, zip_source, starts_as_zip(path), &archive));
  std::string folder;
  RAILGRID_RETURN_IF_ERROR(find_folder(archive.get(), path, &folder));
  source->reset(new TableSource(path, archive.get(), std::move(folder)));
  // The source discards the archive from here on.
  static_cast<void>(archive.release());
  return Status();
}

TableSource::TableSource(const std::string& feed, zip* archive,
                         std::string folder)
    : feed_(feed), archive_(archive), folder_(std::move(folder)) {}

TableSource::TableSource(const std::string& feed, std::string directory)
    : feed_(feed), directory_(std::move(directory)) {}

TableSource::~TableSource() {
  if (archive_ != nullptr) zip_discard(archive_);
}

bool TableSource::has(const std::string& table) const {
  if (archive_ != nullptr) {
    return zip_name_locate(archive_, (folder_ + table).c_str(), 0) >= 0;
  }
  struct stat status {};
  return ::stat((directory_ + "/" + table).c_str(), &status) == 0 &&
         S_ISREG(status.st_mode);
}

size_t TableSource::size(const std::string& table) const {
  if (archive_ != nullptr) {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat(archive_, (folder_ + table).c_str(), 0, &status) != 0 ||
        (status.valid & ZIP_STAT_SIZE) == 0) {
      return 0;
    }
    return static_cast<size_t>(status.size);
  }
  struct stat status {};
  return ::stat((directory_ + "/" + table).c_str(), &status) == 0
             ? static_cast<size_t>(status.st_size)
             : 0;
}

std::string TableSource::read(const std::string& table, bool inflate_ahead,
                              const ChunkTake& take) const {
  return archive_ != nullptr ? read_entry(table, inflate_ahead, take)
                             : read_file(table, take);
}

std::string TableSource::read_entry(const std::string& table,
                                    bool inflate_ahead,
                                    const ChunkTake& take) const {
  struct Close {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
  };
  std::unique_ptr<zip_file_t, Close> file(
      zip_fopen(archive_, (folder_ + table).c_str(), 0));
  if (file == nullptr) {
    return entry_failure(feed_, table, zip_get_error(archive_));
  }
  // How the entry's chunks ended for the parser.
  enum class End : uint8_t { kEntry, kEnough, kFault } end = End::kEntry;
  bool checking = false;
  HandOff<Chunk, kChunksAhead> chunks([&](Chunk& chunk) {
    if (chunk.size <= 0) {
      end = chunk.size == 0 ? End::kEntry : End::kFault;
      return false;
    }
    if (checking) return true;
    const ChunkAnswer answer =
        take(chunk.data.get(), static_cast<size_t>(chunk.size));
    if (answer == ChunkAnswer::kEnough) {
      end = End::kEnough;
      return false;
    }
    checking = answer == ChunkAnswer::kCheckRest;
    return true;
  });
  // Only the inflating side touches the entry until the hand-off is done.
  chunks.run_producer(inflate_ahead, [&] {
    for (bool more = true; more;) {
      Chunk* chunk = chunks.acquire();
      if (chunk == nullptr) return;
      chunk->size = zip_fread(file.get(), chunk->data.get(), kChunkSize);
      more = chunk->size > 0;
      chunks.publish();
    }
  });
  if (end == End::kFault) {
    return entry_failure(feed_, table, zip_file_get_error(file.get()));
  }
  if (end == End::kEnough) return "";
  if (zip_fclose(file.release()) != 0) return damaged(feed_, table);
  return "";
}

std::string TableSource::read_file(const std::string& table,
                                   const ChunkTake& take) const {
  std::unique_ptr<char[]> buffer(new char[kChunkSize]);
  const std::string path = directory_ + "/" + table;
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return feed_ + ": " + table + ": " + std::strerror(errno);
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.get(), kChunkSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return feed_ + ": " + table + ": " + std::strerror(errno);
    if (got == 0) break;
    if (take(buffer.get(), static_cast<size_t>(got)) != ChunkAnswer::kMore) {
      break;
    }
  }
  return "";
}

}  // namespace railgrid::gtfs
