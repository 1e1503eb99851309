#include "gtfs/feed.h"

#include <csv.h>
#include <date/date.h>
#include <date/tz.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include "report.h"

namespace railgrid::gtfs {

namespace {

constexpr size_t kChunkSize = size_t{1} << 16;

[[noreturn]] void feed_error(const std::string& feed, std::string_view what) {
  std::string line = feed;
  line += ": ";
  line += what;
  line += '\n';
  write_error(line);
  exit_run(1);
}

[[noreturn]] void row_error(std::string_view table, size_t line,
                            std::string_view what) {
  std::string text(table);
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += what;
  text += '\n';
  write_error(text);
  exit_run(1);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Reads a zip entry on a thread of its own, a few chunks ahead of the
// parser, so that decompressing and parsing overlap. Only that thread
// touches the entry until the pipe is destroyed.
class ChunkPipe {
 public:
  explicit ChunkPipe(zip_file_t* file) : file_(file) {
    for (Slot& slot : slots_) slot.data.reset(new char[kChunkSize]);
    thread_ = std::thread([this] { produce(); });
  }
  ~ChunkPipe() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ChunkPipe(const ChunkPipe&) = delete;
  ChunkPipe& operator=(const ChunkPipe&) = delete;

  /// Points `data` at the next chunk and returns its size: 0 at the end of
  /// the entry, -1 after a read error. The chunk handed out before is
  /// given back.
  zip_int64_t next(const char*& data) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_) {
      head_ = (head_ + 1) % kSlots;
      --filled_;
      held_ = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return filled_ > 0; });
    held_ = true;
    data = slots_[head_].data.get();
    return slots_[head_].size;
  }

 private:
  static constexpr size_t kSlots = 4;
  struct Slot {
    std::unique_ptr<char[]> data;
    zip_int64_t size = 0;
  };

  void produce() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || filled_ < kSlots; });
      if (stop_) return;
      const size_t tail = tail_;
      lock.unlock();
      const zip_int64_t got =
          zip_fread(file_, slots_[tail].data.get(), kChunkSize);
      lock.lock();
      slots_[tail].size = got;
      tail_ = (tail + 1) % kSlots;
      ++filled_;
      changed_.notify_all();
      if (got <= 0) return;
    }
  }

  zip_file_t* file_;
  Slot slots_[kSlots];
  size_t head_ = 0;    // the chunk the parser gets next
  size_t tail_ = 0;    // the slot read into next
  size_t filled_ = 0;  // chunks read and not given back
  bool held_ = false;  // the parser holds the chunk at head_
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// Where the tables come from: an open zip archive or a directory. A table's
// bytes are handed out in chunks.
class TableSource {
 public:
  TableSource(const std::string& feed, zip_t* archive)
      : feed_(feed), archive_(archive) {}
  TableSource(const std::string& feed, std::string directory)
      : feed_(feed), directory_(std::move(directory)) {}
  ~TableSource() {
    if (archive_ != nullptr) zip_discard(archive_);
  }
  TableSource(const TableSource&) = delete;
  TableSource& operator=(const TableSource&) = delete;

  const std::string& feed() const { return feed_; }

  bool has(const std::string& table) const {
    if (archive_ != nullptr) {
      return zip_name_locate(archive_, table.c_str(), 0) >= 0;
    }
    struct stat status {};
    return ::stat((directory_ + "/" + table).c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
  }

  /// The size of the table in bytes, or 0 when it is not known.
  /// REQUIRES: has().
  size_t size(const std::string& table) const {
    if (archive_ != nullptr) {
      zip_stat_t status;
      zip_stat_init(&status);
      if (zip_stat(archive_, table.c_str(), 0, &status) != 0 ||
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

  /// Calls `take` with each chunk of the table, in order, until it
  /// returns false. Returns what went wrong, as the text after "FEED: ",
  /// or an empty text. REQUIRES: has().
  std::string read(const std::string& table,
                   const std::function<bool(const char*, size_t)>& take) const {
    if (archive_ != nullptr) {
      struct Close {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
      };
      std::unique_ptr<zip_file_t, Close> file(
          zip_fopen(archive_, table.c_str(), 0));
      if (file == nullptr) return table + ": " + zip_strerror(archive_);
      {
        ChunkPipe pipe(file.get());
        for (;;) {
          const char* data = nullptr;
          const zip_int64_t got = pipe.next(data);
          if (got < 0) return table + ": " + zip_file_strerror(file.get());
          if (got == 0) break;
          if (!take(data, static_cast<size_t>(got))) return "";
        }
      }
      if (zip_fclose(file.release()) != 0) {
        return table + ": the zip entry is corrupt";
      }
      return "";
    }
    std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    const std::string path = directory_ + "/" + table;
    struct Descriptor {
      int fd;
      ~Descriptor() {
        if (fd >= 0) ::close(fd);
      }
    } file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return table + ": " + std::strerror(errno);
    for (;;) {
      const ssize_t got = ::read(file.fd, buffer.get(), kChunkSize);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return table + ": " + std::strerror(errno);
      if (got == 0) break;
      if (!take(buffer.get(), static_cast<size_t>(got))) break;
    }
    return "";
  }

 private:
  std::string feed_;
  zip_t* archive_ = nullptr;
  std::string directory_;
};

// The columns a table reader takes, by name; the others are ignored.
struct Column {
  const char* name;
  bool required;
};

// One row of a table: the texts of the columns asked for, blanks around
// them dropped, empty where the row has no such field.
class Row {
 public:
  std::string_view operator[](size_t column) const {
    return trim(fields_[column]);
  }
  size_t line() const { return line_; }

 private:
  friend class TableReader;
  std::vector<std::string> fields_;
  size_t line_ = 0;
};

// Rows handed from the parsing thread to the reader's caller, a batch for
// each chunk of the table, and what ended the table after them.
struct Batch {
  std::vector<Row> rows;  // rows[0, ready) are complete
  size_t ready = 0;
  std::string error;      // a message after these rows, or empty
  size_t error_line = 0;  // its line; 0 for a message about the feed
  bool last = false;      // no batch follows
};

// A few batches going round between the two threads: the parser fills free
// ones, the caller empties full ones and gives them back, so that their
// strings keep their room.
class BatchQueue {
 public:
  BatchQueue() {
    for (Batch& batch : batches_) free_.push_back(&batch);
  }
  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  /// A free batch for the parser; nullptr once stop() was called.
  Batch* take_free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
    if (stopped_) return nullptr;
    Batch* batch = free_.back();
    free_.pop_back();
    return batch;
  }
  void put_full(Batch* batch) {
    const std::lock_guard<std::mutex> lock(mutex_);
    full_.push_back(batch);
    changed_.notify_all();
  }
  /// The next full batch for the caller, in order.
  Batch* take_full() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !full_.empty(); });
    Batch* batch = full_.front();
    full_.erase(full_.begin());
    return batch;
  }
  void give_back(Batch* batch) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(batch);
    changed_.notify_all();
  }
  /// Ends the parser's work: it gets no more free batches.
  void stop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  Batch batches_[3];
  std::vector<Batch*> free_;
  std::vector<Batch*> full_;
  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Reads one CSV table through libcsv. A thread of its own reads and parses
// the table (and a third inflates it, for a zip) while the caller takes the
// rows of the chunk before: the library's callbacks only gather rows, and
// the caller, outside the library and on its own thread, may end the run
// from there.
// The thread that parses the table being read. It is stopped and joined
// however the read ends: when the read returns or unwinds, and when a
// message ends the run from the middle of it, before the process exits.
class Parsing {
 public:
  Parsing(BatchQueue& queue, std::thread thread)
      : queue_(queue), thread_(std::move(thread)) {
    static const int registered = std::atexit(stop_current);
    (void)registered;
    current = this;
  }
  ~Parsing() {
    stop();
    if (current == this) current = nullptr;
  }
  Parsing(const Parsing&) = delete;
  Parsing& operator=(const Parsing&) = delete;

 private:
  void stop() {
    if (!thread_.joinable()) return;
    queue_.stop();
    thread_.join();
  }
  static void stop_current() {
    if (current != nullptr) current->stop();
  }

  static Parsing* current;
  BatchQueue& queue_;
  std::thread thread_;
};

Parsing* Parsing::current = nullptr;

class TableReader {
 public:
  TableReader(std::string table, const std::vector<Column>& columns)
      : table_(std::move(table)), columns_(columns) {
    csv_init(&parser_, CSV_STRICT | CSV_REPALL_NL | CSV_STRICT_FINI);
  }
  ~TableReader() { csv_free(&parser_); }
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  /// Reads the whole table from `source`, calling `take` for every row
  /// that is not blank, in order. Ends the run at the first error.
  void read(const TableSource& source,
            const std::function<void(const Row&)>& take) {
    BatchQueue queue;
    Parsing parsing(queue, std::thread([&] { parse(source, queue); }));
    for (;;) {
      Batch* batch = queue.take_full();
      for (size_t i = 0; i < batch->ready; ++i) take(batch->rows[i]);
      if (!batch->error.empty()) {
        if (batch->error_line == 0) feed_error(source.feed(), batch->error);
        row_error(table_, batch->error_line, batch->error);
      }
      const bool last = batch->last;
      for (size_t i = 0; i < batch->ready; ++i) clear(batch->rows[i]);
      batch->ready = 0;
      queue.give_back(batch);
      if (last) break;
    }
  }

 private:
  // The parsing thread: fills batches, one a chunk, until the table ends,
  // an error ends it, or the caller stops it.
  void parse(const TableSource& source, BatchQueue& queue) {
    batch_ = queue.take_free();
    if (batch_ == nullptr) return;
    std::string failure =
        source.read(table_, [&](const char* data, size_t size) {
          if (first_chunk_) {
            first_chunk_ = false;
            // A UTF-8 byte-order mark is not part of the first column's
            // name.
            if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
              data += 3;
              size -= 3;
            }
          }
          // Only a quoted field holds a line break. A field is handed over
          // at the delimiter after it, so its quotes lie in this chunk or
          // the one before.
          const bool quotes = std::memchr(data, '"', size) != nullptr;
          quoted_fields_ = quotes || quotes_before_;
          quotes_before_ = quotes;
          const size_t parsed =
              csv_parse(&parser_, data, size, on_field, on_row_end, this);
          if (parsed != size && error_.empty()) fail("malformed quoting");
          if (!error_.empty()) return false;
          return hand_over(queue);
        });
    if (batch_ == nullptr) return;
    if (failure.empty() && error_.empty() &&
        csv_fini(&parser_, on_field, on_row_end, this) != 0 && error_.empty()) {
      fail("unclosed quote");
    }
    // A table without even a header row lacks every column.
    if (failure.empty() && error_.empty() && !header_done_) check_header();
    if (!failure.empty()) {
      batch_->error = failure;
      batch_->error_line = 0;
    } else if (!error_.empty()) {
      batch_->error = error_;
      batch_->error_line = error_line_;
    }
    batch_->last = true;
    queue.put_full(batch_);
    batch_ = nullptr;
  }

  // Passes the rows gathered to the caller and starts a new batch; a row
  // still being read moves into it. False when the caller has stopped.
  bool hand_over(BatchQueue& queue) {
    Batch* next = queue.take_free();
    if (next == nullptr) return false;
    if (batch_->ready < batch_->rows.size()) {
      if (next->rows.empty()) {
        next->rows.emplace_back();
        next->rows.back().fields_.resize(columns_.size());
      }
      std::swap(next->rows[0], batch_->rows[batch_->ready]);
    }
    queue.put_full(batch_);
    batch_ = next;
    return true;
  }

  static void on_field(void* field, size_t size, void* data) {
    static_cast<TableReader*>(data)->field(static_cast<const char*>(field),
                                           size);
  }
  static void on_row_end(int c, void* data) {
    static_cast<TableReader*>(data)->row_end(c);
  }

  void field(const char* text, size_t size) {
    if (!error_.empty()) return;
    if (fields_in_row_ == 0) row_line_ = line_;
    // Line breaks inside a quoted field are rare: look for them only where
    // fields may be quoted.
    bool breaks = false;
    for (size_t i = 0; quoted_fields_ && i < size && !breaks; ++i) {
      breaks = text[i] == '\n' || text[i] == '\r';
    }
    if (breaks) {
      for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n' ||
            (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n'))) {
          ++row_breaks_;
        }
      }
    }
    const std::string_view value(text == nullptr ? "" : text, size);
    if (!header_done_) {
      header_.emplace_back(trim(value));
    } else if (fields_in_row_ >= slot_of_column_.size()) {
      error_ = "the row has more fields than the header";
      error_line_ = row_line_;
    } else if (const int slot = slot_of_column_[fields_in_row_]; slot >= 0) {
      Row& row = pending_row();
      row.fields_[static_cast<size_t>(slot)].assign(value);
      row_has_text_ = row_has_text_ || !trim(value).empty();
    }
    ++fields_in_row_;
  }

  void row_end(int c) {
    if (!error_.empty()) return;
    if (fields_in_row_ == 0) {
      // A line end outside a row: a blank line, or the LF of a CR LF.
      if (!(c == '\n' && last_was_cr_)) ++line_;
      last_was_cr_ = c == '\r';
      return;
    }
    if (!header_done_) {
      check_header();
    } else if (row_has_text_) {
      pending_row().line_ = row_line_;
      ++batch_->ready;
    } else if (batch_->ready < batch_->rows.size()) {
      clear(batch_->rows[batch_->ready]);
    }
    line_ += 1 + row_breaks_;
    last_was_cr_ = c == '\r';
    fields_in_row_ = 0;
    row_breaks_ = 0;
    row_has_text_ = false;
  }

  // Records a quoting error: it lies in the row being read, which starts
  // on the line the next row would start on.
  void fail(const char* what) {
    error_ = what;
    error_line_ = line_;
  }

  void check_header() {
    header_done_ = true;
    if (!error_.empty()) return;
    slot_of_column_.assign(header_.size(), -1);
    for (size_t slot = 0; slot < columns_.size(); ++slot) {
      auto it = std::find(header_.begin(), header_.end(), columns_[slot].name);
      if (it != header_.end()) {
        slot_of_column_[static_cast<size_t>(it - header_.begin())] =
            static_cast<int>(slot);
      } else if (columns_[slot].required) {
        error_ = "missing column " + quoted(columns_[slot].name);
        error_line_ = 1;
        return;
      }
    }
  }

  // Every row is made with a field for each column asked for.
  Row& pending_row() {
    std::vector<Row>& rows = batch_->rows;
    if (batch_->ready == rows.size()) {
      rows.emplace_back();
      rows.back().fields_.resize(columns_.size());
    }
    return rows[batch_->ready];
  }

  static void clear(Row& row) {
    for (std::string& field : row.fields_) field.clear();
  }

  std::string table_;
  std::vector<Column> columns_;
  // The parsing thread's state.
  csv_parser parser_{};
  Batch* batch_ = nullptr;  // the batch being filled
  bool first_chunk_ = true;
  bool quoted_fields_ = false;  // the fields of this chunk may be quoted
  bool quotes_before_ = false;  // the chunk before held a quote
  bool header_done_ = false;
  std::vector<std::string> header_;
  std::vector<int> slot_of_column_;
  size_t fields_in_row_ = 0;
  size_t row_breaks_ = 0;  // line breaks inside the row's quoted fields
  bool row_has_text_ = false;
  size_t line_ = 1;  // the line the next row starts on
  size_t row_line_ = 1;
  bool last_was_cr_ = false;
  std::string error_;
  size_t error_line_ = 0;
};

// Index lookups by id, built as a table is read.
using IdIndex = std::unordered_map<std::string, uint32_t>;

uint32_t find_id(const IdIndex& index, std::string_view id) {
  auto it = index.find(std::string(id));
  return it == index.end() ? kNone : it->second;
}

bool parse_unsigned(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

class FeedReader {
 public:
  explicit FeedReader(const TableSource& source) : source_(source) {
    feed_.name = source.feed();
  }

  Feed read() {
    for (const char* table : {"agency.txt", "stops.txt", "routes.txt",
                              "trips.txt", "stop_times.txt"}) {
      if (!source_.has(table)) {
        feed_error(feed_.name, std::string("missing table ") + table);
      }
    }
    const bool calendar = source_.has("calendar.txt");
    const bool calendar_dates = source_.has("calendar_dates.txt");
    if (!calendar && !calendar_dates) {
      feed_error(feed_.name,
                 "missing table calendar.txt (or calendar_dates.txt)");
    }
    read_agencies();
    read_stops();
    read_routes();
    if (calendar) read_calendar();
    if (calendar_dates) read_calendar_dates();
    read_trips();
    read_stop_times();
    return std::move(feed_);
  }

 private:
  // The index in Feed::zones of the time-zone name `name`, which must be
  // in the system's database.
  uint32_t zone(std::string_view table, size_t line, std::string_view name) {
    const std::string key(name);
    auto it = zones_.find(key);
    if (it != zones_.end()) return it->second;
    bool known = false;
    try {
      known = date::locate_zone(key) != nullptr;
    } catch (const std::runtime_error&) {
      known = false;
    }
    if (!known) row_error(table, line, "unknown time zone " + quoted(name));
    const auto index = static_cast<uint32_t>(feed_.zones.size());
    feed_.zones.push_back(key);
    zones_.emplace(key, index);
    return index;
  }

  void read_agencies() {
    TableReader reader("agency.txt",
                       {{"agency_id", false}, {"agency_timezone", true}});
    reader.read(source_, [&](const Row& row) {
      if (row[1].empty()) {
        row_error("agency.txt", row.line(), "agency_timezone is empty");
      }
      Agency agency{std::string(row[0]),
                    zone("agency.txt", row.line(), row[1])};
      agency_index_.emplace(agency.id,
                            static_cast<uint32_t>(feed_.agencies.size()));
      feed_.agencies.push_back(std::move(agency));
    });
    if (feed_.agencies.empty()) feed_error(feed_.name, "agency.txt is empty");
  }

  void read_stops() {
    TableReader reader("stops.txt", {{"stop_id", true},
                                     {"stop_code", false},
                                     {"stop_name", false},
                                     {"parent_station", false},
                                     {"stop_timezone", false}});
    std::vector<std::pair<std::string, size_t>> parents;
    reader.read(source_, [&](const Row& row) {
      if (row[0].empty()) row_error("stops.txt", row.line(), "empty stop_id");
      Stop stop;
      stop.id = row[0];
      stop.code = row[1];
      stop.name = row[2];
      if (!row[4].empty()) stop.zone = zone("stops.txt", row.line(), row[4]);
      const auto index = static_cast<uint32_t>(feed_.stops.size());
      if (!stop_index_.emplace(stop.id, index).second) {
        row_error("stops.txt", row.line(),
                  "stop_id " + quoted(stop.id) + " given twice");
      }
      parents.emplace_back(row[3], row.line());
      feed_.stops.push_back(std::move(stop));
    });
    for (size_t i = 0; i < parents.size(); ++i) {
      if (parents[i].first.empty()) continue;
      const uint32_t parent = find_id(stop_index_, parents[i].first);
      if (parent == kNone || parent == i) {
        row_error("stops.txt", parents[i].second,
                  "unknown stop_id " + quoted(parents[i].first));
      }
      feed_.stops[i].parent = parent;
    }
  }

  void read_routes() {
    TableReader reader("routes.txt", {{"route_id", true},
                                      {"agency_id", false},
                                      {"route_type", true},
                                      {"route_long_name", false},
                                      {"route_short_name", false}});
    reader.read(source_, [&](const Row& row) {
      Route route;
      route.id = row[0];
      if (row[1].empty()) {
        route.agency = 0;
      } else {
        route.agency = find_id(agency_index_, row[1]);
        if (route.agency == kNone) {
          row_error("routes.txt", row.line(),
                    "unknown agency_id " + quoted(row[1]));
        }
      }
      uint32_t type = 0;
      if (!parse_unsigned(row[2], type)) {
        row_error("routes.txt", row.line(),
                  "route_type " + quoted(row[2]) + " is not a number");
      }
      route.type = static_cast<int>(type);
      route.long_name = row[3];
      route.short_name = row[4];
      if (!route_index_
               .emplace(route.id, static_cast<uint32_t>(feed_.routes.size()))
               .second) {
        row_error("routes.txt", row.line(),
                  "route_id " + quoted(route.id) + " given twice");
      }
      feed_.routes.push_back(std::move(route));
    });
  }

  Service& service(std::string_view id) {
    const std::string key(id);
    auto it = service_index_.find(key);
    if (it != service_index_.end()) return feed_.services[it->second];
    service_index_.emplace(key, static_cast<uint32_t>(feed_.services.size()));
    Service entry;
    entry.id = key;
    feed_.services.push_back(std::move(entry));
    return feed_.services.back();
  }

  void read_calendar() {
    static const char* const kDays[] = {"sunday",    "monday",   "tuesday",
                                        "wednesday", "thursday", "friday",
                                        "saturday"};
    std::vector<Column> columns = {{"service_id", true}};
    for (const char* day : kDays) columns.push_back({day, true});
    columns.push_back({"start_date", true});
    columns.push_back({"end_date", true});
    TableReader reader("calendar.txt", columns);
    reader.read(source_, [&](const Row& row) {
      Service& entry = service(row[0]);
      if (entry.has_calendar) {
        row_error("calendar.txt", row.line(),
                  "service_id " + quoted(row[0]) + " given twice");
      }
      entry.has_calendar = true;
      for (size_t d = 0; d < 7; ++d) {
        const std::string_view flag = row[1 + d];
        if (flag != "0" && flag != "1") {
          row_error(
              "calendar.txt", row.line(),
              std::string(kDays[d]) + " " + quoted(flag) + " is not 0 or 1");
        }
        if (flag == "1") entry.weekdays |= static_cast<uint8_t>(1u << d);
      }
      if (!parse_date(row[8], entry.start)) {
        row_error("calendar.txt", row.line(),
                  "start_date " + quoted(row[8]) + " is not YYYYMMDD");
      }
      if (!parse_date(row[9], entry.end)) {
        row_error("calendar.txt", row.line(),
                  "end_date " + quoted(row[9]) + " is not YYYYMMDD");
      }
    });
  }

  void read_calendar_dates() {
    TableReader reader(
        "calendar_dates.txt",
        {{"service_id", true}, {"date", true}, {"exception_type", true}});
    reader.read(source_, [&](const Row& row) {
      Day day = 0;
      if (!parse_date(row[1], day)) {
        row_error("calendar_dates.txt", row.line(),
                  "date " + quoted(row[1]) + " is not YYYYMMDD");
      }
      if (row[2] != "1" && row[2] != "2") {
        row_error("calendar_dates.txt", row.line(),
                  "exception_type " + quoted(row[2]) + " is not 1 or 2");
      }
      Service& entry = service(row[0]);
      (row[2] == "1" ? entry.added : entry.removed).push_back(day);
    });
  }

  void read_trips() {
    TableReader reader("trips.txt", {{"route_id", true},
                                     {"service_id", true},
                                     {"trip_id", true},
                                     {"trip_short_name", false}});
    reader.read(source_, [&](const Row& row) {
      Trip trip;
      trip.route = find_id(route_index_, row[0]);
      if (trip.route == kNone) {
        row_error("trips.txt", row.line(),
                  "unknown route_id " + quoted(row[0]));
      }
      trip.service = find_id(service_index_, row[1]);
      if (trip.service == kNone) {
        row_error("trips.txt", row.line(),
                  "unknown service_id " + quoted(row[1]));
      }
      trip.id = row[2];
      if (is_rail_route_type(feed_.routes[trip.route].type)) {
        trip.number = train_number(row[3]);
      }
      if (!trip_index_
               .emplace(trip.id, static_cast<uint32_t>(feed_.trips.size()))
               .second) {
        row_error("trips.txt", row.line(),
                  "trip_id " + quoted(trip.id) + " given twice");
      }
      feed_.trips.push_back(std::move(trip));
    });
  }

  void read_stop_times() {
    TableReader reader("stop_times.txt", {{"trip_id", true},
                                          {"arrival_time", true},
                                          {"departure_time", true},
                                          {"stop_id", true},
                                          {"stop_sequence", true}});
    // Room for every row at once, guessed from the table's size: a row has
    // some 30 bytes or more. Pages not written to take no memory.
    feed_.stop_times.reserve(
        std::min<size_t>(source_.size("stop_times.txt") / 24, 1u << 26));
    std::string key;
    // Feeds list a trip's stop times together: its id is looked up once.
    std::string last_trip_id;
    uint32_t last_trip = kNone;
    reader.read(source_, [&](const Row& row) {
      StopTime stop_time{};
      stop_time.line = static_cast<uint32_t>(row.line());
      if (last_trip == kNone || row[0] != last_trip_id) {
        key.assign(row[0]);
        auto trip = trip_index_.find(key);
        if (trip == trip_index_.end()) {
          row_error("stop_times.txt", row.line(),
                    "unknown trip_id " + quoted(row[0]));
        }
        last_trip = trip->second;
        last_trip_id = key;
      }
      stop_time.trip = last_trip;
      key.assign(row[3]);
      auto stop = stop_index_.find(key);
      if (stop == stop_index_.end()) {
        row_error("stop_times.txt", row.line(),
                  "unknown stop_id " + quoted(row[3]));
      }
      stop_time.stop = stop->second;
      if (!parse_unsigned(row[4], stop_time.sequence)) {
        row_error("stop_times.txt", row.line(),
                  "stop_sequence " + quoted(row[4]) + " is not a number");
      }
      read_time(row, 1, "arrival_time", stop_time.arrival);
      read_time(row, 2, "departure_time", stop_time.departure);
      if (!feed_.trips[stop_time.trip].number.empty()) {
        feed_.stop_times.push_back(stop_time);
      }
    });
    // Group by trip in trips.txt order, each trip's stops by stop_sequence;
    // stop times of one sequence number keep their file order.
    // Most feeds are in that order already.
    auto before = [](const StopTime& a, const StopTime& b) {
      return a.trip != b.trip ? a.trip < b.trip : a.sequence < b.sequence;
    };
    if (!std::is_sorted(feed_.stop_times.begin(), feed_.stop_times.end(),
                        before)) {
      std::stable_sort(feed_.stop_times.begin(), feed_.stop_times.end(),
                       before);
    }
    for (size_t i = 0; i < feed_.stop_times.size(); ++i) {
      Trip& trip = feed_.trips[feed_.stop_times[i].trip];
      if (trip.stop_time_count == 0) {
        trip.first_stop_time = static_cast<uint32_t>(i);
      }
      ++trip.stop_time_count;
    }
  }

  static void read_time(const Row& row, size_t column, const char* name,
                        int32_t& seconds) {
    const std::string_view text = row[column];
    if (text.empty()) {
      seconds = kNoTime;
    } else if (!parse_time(text, seconds)) {
      row_error("stop_times.txt", row.line(),
                std::string(name) + " " + quoted(text) + " is not H:MM:SS");
    }
  }

  const TableSource& source_;
  Feed feed_;
  IdIndex zones_;
  IdIndex agency_index_;
  IdIndex stop_index_;
  IdIndex route_index_;
  IdIndex service_index_;
  IdIndex trip_index_;
};

Feed read_zip(const std::string& name, zip_source_t* zip_source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(zip_source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(zip_source);
    const std::string what = zip_error_strerror(&error);
    zip_error_fini(&error);
    feed_error(name, "not a readable zip file: " + what);
  }
  zip_error_fini(&error);
  const TableSource source(name, archive);
  return FeedReader(source).read();
}

}  // namespace

bool is_rail_route_type(int type) {
  return type == 2 || (type >= 100 && type <= 117);
}

std::string_view train_number(std::string_view short_name) {
  size_t digits = 0;
  while (digits < short_name.size() && digits < 5) {
    const char c = short_name[short_name.size() - 1 - digits];
    if (c < '0' || c > '9') break;
    ++digits;
  }
  if (digits == 0 || digits > 4) return {};
  if (digits < short_name.size() &&
      short_name[short_name.size() - 1 - digits] != ' ') {
    return {};
  }
  return short_name.substr(short_name.size() - digits);
}

bool parse_date(std::string_view text, Day& day) {
  if (text.size() != 8) return false;
  int value[3] = {0, 0, 0};
  const size_t ends[3] = {4, 6, 8};
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    for (; i < ends[part]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value[part] = value[part] * 10 + (text[i] - '0');
    }
  }
  const date::year_month_day ymd{date::year{value[0]},
                                 date::month{static_cast<unsigned>(value[1])},
                                 date::day{static_cast<unsigned>(value[2])}};
  if (!ymd.ok()) return false;
  day = date::sys_days(ymd).time_since_epoch().count();
  return true;
}

bool parse_time(std::string_view text, int32_t& seconds) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 3 ||
      text.size() != colon + 6 || text[colon + 3] != ':') {
    return false;
  }
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  int32_t hours = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (!digit(i)) return false;
    hours = hours * 10 + (text[i] - '0');
  }
  for (size_t i : {colon + 1, colon + 2, colon + 4, colon + 5}) {
    if (!digit(i)) return false;
  }
  const int32_t minutes =
      (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  const int32_t secs = (text[colon + 4] - '0') * 10 + (text[colon + 5] - '0');
  if (minutes > 59 || secs > 59) return false;
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

Feed read_feed(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    feed_error(path, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    const TableSource source(path, path);
    return FeedReader(source).read();
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zip_source =
      zip_source_file_create(path.c_str(), 0, -1, &error);
  zip_error_fini(&error);
  if (zip_source == nullptr) feed_error(path, "cannot be opened");
  return read_zip(path, zip_source);
}

Feed read_feed_zip_data(std::string_view data, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zip_source =
      zip_source_buffer_create(data.data(), data.size(), 0, &error);
  zip_error_fini(&error);
  if (zip_source == nullptr) feed_error(name, "cannot be read");
  return read_zip(name, zip_source);
}

}  // namespace railgrid::gtfs
