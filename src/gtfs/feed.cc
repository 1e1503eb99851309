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
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "report.h"
#include "text.h"
#include "workers.h"

namespace railgrid::gtfs {

namespace {

constexpr size_t kChunkSize = size_t{1} << 16;

// libcsv gathers the field in hand in a buffer that it grows by a block at
// a time and never shrinks. Its growth is bounded here: the buffer may pass
// kMaxFieldBytes by one block, and a field that needs more is refused
// before it is gathered whole. A field handed over whole is measured
// exactly.
constexpr size_t kCsvBlock = 128;
constexpr size_t kMaxFieldRoom = kMaxFieldBytes + kCsvBlock;

void* bounded_realloc(void* buffer, size_t size) {
  return size > kMaxFieldRoom ? nullptr : std::realloc(buffer, size);
}

// The room a row's field keeps between rows; a field that grew beyond it
// gives its room back, so that a few long fields do not stay in every
// batch.
constexpr size_t kKeptFieldRoom = 1024;

// The failure "FEED: what", about the feed as a whole.
Status feed_error(const std::string& feed, std::string_view what) {
  std::string line = feed;
  line += ": ";
  line += what;
  line += '\n';
  return Status::failure(std::move(line));
}

// The failure "TABLE:LINE: what", about the row that starts on `line`.
Status row_error(std::string_view table, size_t line, std::string_view what) {
  std::string text(table);
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += what;
  text += '\n';
  return Status::failure(std::move(text));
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
// parser, so that decompressing and parsing overlap; only that thread
// touches the entry until the pipe is destroyed. Without the thread (not
// allowed, or none to be had) each call of next() reads the next chunk
// itself.
class ChunkPipe {
 public:
  /// REQUIRES: `file` outlives the pipe.
  ChunkPipe(zip_file_t* file, bool ahead)
      : file_(file), reader_(ahead ? 1 : 0, [this] { produce_until_end(); }) {}
  ~ChunkPipe() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }
  ChunkPipe(const ChunkPipe&) = delete;
  ChunkPipe& operator=(const ChunkPipe&) = delete;

  /// Points `data` at the next chunk and returns its size: 0 at the end of
  /// the entry, -1 after a read error. The chunk handed out before is
  /// given back. What the reading thread threw is thrown here.
  zip_int64_t next(const char*& data) {
    if (reader_.started() == 0) {
      data = slots_[0].data.get();
      return zip_fread(file_, slots_[0].data.get(), kChunkSize);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_) {
      head_ = (head_ + 1) % kSlots;
      --filled_;
      held_ = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return filled_ > 0 || ended_; });
    if (filled_ == 0) {
      // The thread ended before its last chunk: it threw.
      lock.unlock();
      reader_.join();
      return -1;
    }
    held_ = true;
    data = slots_[head_].data.get();
    return slots_[head_].size;
  }

 private:
  static constexpr size_t kSlots = 4;
  struct Slot {
    std::unique_ptr<char[]> data{new char[kChunkSize]};
    zip_int64_t size = 0;
  };

  // The reading thread: whichever way it ends, the parser learns of it.
  void produce_until_end() {
    struct End {
      ChunkPipe& pipe;
      ~End() {
        const std::lock_guard<std::mutex> lock(pipe.mutex_);
        pipe.ended_ = true;
        pipe.changed_.notify_all();
      }
    } end{*this};
    produce();
  }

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
  bool ended_ = false;  // the reading thread has returned
  std::mutex mutex_;
  std::condition_variable changed_;
  WorkerThreads reader_;  // last: it starts once the rest is ready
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
  /// returns false; a zip entry is inflated on a thread of its own when
  /// `inflate_ahead` allows one. Returns what went wrong, as the text after
  /// "FEED: ", or an empty text. REQUIRES: has().
  std::string read(const std::string& table, bool inflate_ahead,
                   const std::function<bool(const char*, size_t)>& take) const {
    if (archive_ != nullptr) {
      struct Close {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
      };
      std::unique_ptr<zip_file_t, Close> file(
          zip_fopen(archive_, table.c_str(), 0));
      if (file == nullptr) return table + ": " + zip_strerror(archive_);
      {
        ChunkPipe pipe(file.get(), inflate_ahead);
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
  /// The next full batch for the caller, in order; nullptr once none is
  /// left after close().
  Batch* take_full() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !full_.empty(); });
    if (full_.empty()) return nullptr;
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
  /// Ends the caller's wait: the parser ended without its last batch (it
  /// threw), and no more full batches come.
  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  Batch batches_[3];
  std::vector<Batch*> free_;
  std::vector<Batch*> full_;
  bool stopped_ = false;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Reads one CSV table through libcsv. A thread of its own reads and parses
// the table (and a third inflates it, for a zip) while the caller takes the
// rows of the chunk before: the library's callbacks only gather rows, and
// the caller, outside the library and on its own thread, judges them.
// Without the thread the caller parses too, and takes each chunk's rows as
// soon as they are gathered.
class TableReader {
 public:
  /// The function that takes each row; a failure it returns ends the read.
  using Take = std::function<Status(const Row&)>;

  TableReader(std::string table, const std::vector<Column>& columns)
      : table_(std::move(table)), columns_(columns) {
    csv_init(&parser_, CSV_STRICT | CSV_REPALL_NL | CSV_STRICT_FINI);
    csv_set_blk_size(&parser_, kCsvBlock);
    csv_set_realloc_func(&parser_, bounded_realloc);
  }
  ~TableReader() { csv_free(&parser_); }
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  /// Reads the whole table from `source`, calling `take` for every row
  /// that is not blank, in order, on the calling thread, with up to
  /// `threads` threads of its own. Returns the first failure: one that
  /// `take` returned, or what was wrong with the table after the rows
  /// before it. Whichever way it returns, its threads are done.
  /// REQUIRES: called once.
  Status read(const TableSource& source, const Take& take, unsigned threads) {
    feed_ = source.feed();
    const bool inflate_ahead = threads >= 2;
    threaded_ = true;
    WorkerThreads parsing(threads >= 1 ? 1 : 0, [&] {
      try {
        parse(source, inflate_ahead);
      } catch (...) {
        queue_.close();
        throw;
      }
    });
    if (parsing.started() == 0) {
      threaded_ = false;
      take_ = &take;
      parse(source, inflate_ahead);
      return std::move(taken_);
    }
    // However the read returns, the parser stops before it is joined.
    struct Stop {
      BatchQueue& queue;
      ~Stop() { queue.stop(); }
    } stop{queue_};
    for (Batch* batch; (batch = queue_.take_full()) != nullptr;) {
      const bool last = batch->last;
      RAILGRID_RETURN_IF_ERROR(take_batch(*batch, take));
      queue_.give_back(batch);
      if (last) return Status();
    }
    // The batches end before the last one only when the parser threw: that
    // is thrown here.
    parsing.join();
    return Status();
  }

 private:
  // Takes the complete rows of `batch`, then the failure that ends it, if
  // any, and empties it to be filled again.
  Status take_batch(Batch& batch, const Take& take) const {
    for (size_t i = 0; i < batch.ready; ++i) {
      RAILGRID_RETURN_IF_ERROR(take(batch.rows[i]));
    }
    if (!batch.error.empty()) {
      return batch.error_line == 0
                 ? feed_error(feed_, batch.error)
                 : row_error(table_, batch.error_line, batch.error);
    }
    for (size_t i = 0; i < batch.ready; ++i) clear(batch.rows[i]);
    batch.ready = 0;
    return Status();
  }

  // Parses the table, a batch for each chunk handed over to the caller
  // through the queue (or taken at once, without a thread) until the table
  // ends, an error ends it, or the caller stops. The last batch holds what
  // ended the table.
  void parse(const TableSource& source, bool inflate_ahead) {
    batch_ = threaded_ ? queue_.take_free() : &own_batch_;
    if (batch_ == nullptr) return;
    const std::string failure = source.read(
        table_, inflate_ahead, [this](const char* data, size_t size) {
          return parse_chunk(data, size);
        });
    if (stopped_) return;
    if (failure.empty() && error_.empty() &&
        csv_fini(&parser_, on_field, on_row_end, this) != 0 && error_.empty()) {
      fail("unclosed quote");
    }
    rethrow_if_thrown();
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
    if (!threaded_) {
      taken_ = take_batch(*batch_, *take_);
      return;
    }
    queue_.put_full(batch_);
    batch_ = nullptr;
  }

  // Parses one chunk of the table into the batch and hands the batch
  // over; false when the table ends here or the caller has stopped.
  bool parse_chunk(const char* data, size_t size) {
    if (first_chunk_) {
      first_chunk_ = false;
      // A UTF-8 byte-order mark is not part of the first column's name.
      if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
      }
    }
    // Only a quoted field holds a line break. A field is handed over at the
    // delimiter after it, so its quotes lie in this chunk or the one before.
    const bool quotes = std::memchr(data, '"', size) != nullptr;
    quoted_fields_ = quotes || quotes_before_;
    quotes_before_ = quotes;
    const size_t parsed =
        csv_parse(&parser_, data, size, on_field, on_row_end, this);
    rethrow_if_thrown();
    if (parsed != size && error_.empty()) parse_failed();
    if (!error_.empty()) return false;
    stopped_ = !hand_over();
    return !stopped_;
  }

  // Passes the rows gathered to the caller and starts a new batch; a row
  // still being read moves into it. False when the caller has stopped.
  bool hand_over() {
    if (!threaded_) return take_here();
    Batch* next = queue_.take_free();
    if (next == nullptr) return false;
    if (batch_->ready < batch_->rows.size()) {
      if (next->rows.empty()) {
        next->rows.emplace_back();
        next->rows.back().fields_.resize(columns_.size());
      }
      std::swap(next->rows[0], batch_->rows[batch_->ready]);
    }
    queue_.put_full(batch_);
    batch_ = next;
    return true;
  }

  // Without a parsing thread: the caller takes the rows gathered at once,
  // and the batch, emptied, is filled again from the row still being read.
  // False when the caller's take failed.
  bool take_here() {
    const size_t ready = batch_->ready;
    taken_ = take_batch(*batch_, *take_);
    if (!taken_.ok()) return false;
    if (ready > 0 && ready < batch_->rows.size()) {
      std::swap(batch_->rows[0], batch_->rows[ready]);
    }
    return true;
  }

  // The library's callbacks. What the reader throws in them is kept, to be
  // thrown again once the library has returned, and the rest of the chunk
  // is passed over.
  static void on_field(void* field, size_t size, void* data) {
    auto* reader = static_cast<TableReader*>(data);
    if (reader->thrown_) return;
    try {
      reader->field(static_cast<const char*>(field), size);
    } catch (...) {
      reader->thrown_ = std::current_exception();
    }
  }
  static void on_row_end(int c, void* data) {
    auto* reader = static_cast<TableReader*>(data);
    if (reader->thrown_) return;
    try {
      reader->row_end(c);
    } catch (...) {
      reader->thrown_ = std::current_exception();
    }
  }
  void rethrow_if_thrown() {
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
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
    if (size > kMaxFieldBytes) {
      error_ = field_too_long();
      error_line_ = row_line_;
    } else if (!header_done_) {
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
  void fail(std::string_view what) {
    error_ = what;
    error_line_ = line_;
  }

  // Records why the library stopped short of the chunk's end: a quote out
  // of place, or a field that outgrew the room bounded_realloc gives it.
  // Memory that ran out below that bound throws std::bad_alloc.
  void parse_failed() {
    if (csv_error(&parser_) != CSV_ENOMEM) {
      fail("malformed quoting");
    } else if (csv_get_buffer_size(&parser_) > kMaxFieldBytes) {
      fail(field_too_long());
    } else {
      throw std::bad_alloc();
    }
  }

  static std::string field_too_long() {
    return "a field longer than " + std::to_string(kMaxFieldBytes) + " bytes";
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
    for (std::string& field : row.fields_) {
      if (field.capacity() > kKeptFieldRoom) {
        std::string().swap(field);
      } else {
        field.clear();
      }
    }
  }

  std::string table_;
  std::vector<Column> columns_;
  std::string feed_;       // the feed's name, for its messages
  bool threaded_ = false;  // the table is parsed on a thread of its own
  BatchQueue queue_;       // from that thread to the caller
  // Without a parsing thread: the caller's take, the one batch it takes
  // rows from, and what taking them came to (the first failure).
  const Take* take_ = nullptr;
  Batch own_batch_;
  Status taken_;
  // The parser's state.
  csv_parser parser_{};
  Batch* batch_ = nullptr;     // the batch being filled
  bool stopped_ = false;       // the caller stopped the parse
  std::exception_ptr thrown_;  // thrown in a callback of the library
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
  FeedReader(const TableSource& source, const ReadOptions& options)
      : source_(source), threads_(options.threads), numbers_(options.numbers) {
    feed_.name = source.feed();
  }

  /// Reads every table into `*feed`, in the order they refer to each
  /// other; the first failure ends the read, and `*feed` is left as it was.
  Status read(Feed* feed) {
    for (const char* table : {"agency.txt", "stops.txt", "routes.txt",
                              "trips.txt", "stop_times.txt"}) {
      if (!source_.has(table)) {
        return feed_error(feed_.name, std::string("missing table ") + table);
      }
    }
    const bool calendar = source_.has("calendar.txt");
    const bool calendar_dates = source_.has("calendar_dates.txt");
    if (!calendar && !calendar_dates) {
      return feed_error(feed_.name,
                        "missing table calendar.txt (or calendar_dates.txt)");
    }
    RAILGRID_RETURN_IF_ERROR(read_agencies());
    RAILGRID_RETURN_IF_ERROR(read_stops());
    RAILGRID_RETURN_IF_ERROR(read_routes());
    if (calendar) RAILGRID_RETURN_IF_ERROR(read_calendar());
    if (calendar_dates) RAILGRID_RETURN_IF_ERROR(read_calendar_dates());
    RAILGRID_RETURN_IF_ERROR(read_trips());
    RAILGRID_RETURN_IF_ERROR(read_stop_times());
    *feed = std::move(feed_);
    return Status();
  }

 private:
  Status read_table(const char* table, const std::vector<Column>& columns,
                    const TableReader::Take& take) {
    TableReader reader(table, columns);
    return reader.read(source_, take, threads_);
  }

  // The name in `column` of `row`, cut to kMaxNameBytes on a UTF-8
  // character boundary (before a byte that does not continue a character);
  // a cut is noted among the feed's warnings, naming the row.
  std::string name(std::string_view table, const Row& row, size_t column,
                   std::string_view what) {
    const std::string_view text = row[column];
    if (text.size() <= kMaxNameBytes) return std::string(text);
    size_t end = kMaxNameBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (warning_lines_ <= static_cast<size_t>(kWarningLinesShown)) {
      ++warning_lines_;
      std::string& line = feed_.warnings;
      line += "Warning:  ";
      line += table;
      line += ':';
      line += std::to_string(row.line());
      line += ": ";
      line += what;
      line += " of " + std::to_string(text.size()) + " bytes cut to " +
              std::to_string(end) + "\n";
    }
    return std::string(text.substr(0, end));
  }

  // Sets `*index` to the index in Feed::zones of the time-zone name
  // `name`, which must be in the system's database.
  Status zone(std::string_view table, size_t line, std::string_view name,
              uint32_t* index) {
    const std::string key(name);
    auto it = zones_.find(key);
    if (it != zones_.end()) {
      *index = it->second;
      return Status();
    }
    if (!known_zone(key)) {
      return row_error(table, line, "unknown time zone " + quoted(name));
    }
    *index = static_cast<uint32_t>(feed_.zones.size());
    feed_.zones.push_back(key);
    zones_.emplace(key, *index);
    return Status();
  }

  // Whether the time-zone database has `name`. The library throws for a
  // name it lacks, and for a database it cannot read, which has no name at
  // all; only memory that runs out goes on up.
  static bool known_zone(const std::string& name) {
    try {
      return date::locate_zone(name) != nullptr;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return false;
    }
  }

  Status read_agencies() {
    RAILGRID_RETURN_IF_ERROR(read_table(
        "agency.txt", {{"agency_id", false}, {"agency_timezone", true}},
        [&](const Row& row) {
          if (row[1].empty()) {
            return row_error("agency.txt", row.line(),
                             "agency_timezone is empty");
          }
          Agency agency{std::string(row[0]), 0};
          RAILGRID_RETURN_IF_ERROR(
              zone("agency.txt", row.line(), row[1], &agency.zone));
          agency_index_.emplace(agency.id,
                                static_cast<uint32_t>(feed_.agencies.size()));
          feed_.agencies.push_back(std::move(agency));
          return Status();
        }));
    if (feed_.agencies.empty()) {
      return feed_error(feed_.name, "agency.txt is empty");
    }
    return Status();
  }

  Status read_stops() {
    std::vector<std::pair<std::string, size_t>> parents;
    RAILGRID_RETURN_IF_ERROR(read_table(
        "stops.txt",
        {{"stop_id", true},
         {"stop_code", false},
         {"stop_name", false},
         {"parent_station", false},
         {"stop_timezone", false}},
        [&](const Row& row) {
          if (row[0].empty()) {
            return row_error("stops.txt", row.line(), "empty stop_id");
          }
          Stop stop;
          stop.id = row[0];
          stop.code = row[1];
          stop.name = name("stops.txt", row, 2, "stop_name");
          if (!row[4].empty()) {
            RAILGRID_RETURN_IF_ERROR(
                zone("stops.txt", row.line(), row[4], &stop.zone));
          }
          const auto index = static_cast<uint32_t>(feed_.stops.size());
          if (!stop_index_.emplace(stop.id, index).second) {
            return row_error("stops.txt", row.line(),
                             "stop_id " + quoted(stop.id) + " given twice");
          }
          parents.emplace_back(row[3], row.line());
          feed_.stops.push_back(std::move(stop));
          return Status();
        }));
    for (size_t i = 0; i < parents.size(); ++i) {
      if (parents[i].first.empty()) continue;
      const uint32_t parent = find_id(stop_index_, parents[i].first);
      if (parent == kNone || parent == i) {
        return row_error("stops.txt", parents[i].second,
                         "unknown stop_id " + quoted(parents[i].first));
      }
      feed_.stops[i].parent = parent;
    }
    return Status();
  }

  Status read_routes() {
    return read_table("routes.txt",
                      {{"route_id", true},
                       {"agency_id", false},
                       {"route_type", true},
                       {"route_long_name", false},
                       {"route_short_name", false}},
                      [&](const Row& row) { return take_route(row); });
  }

  Status take_route(const Row& row) {
    Route route;
    route.id = row[0];
    if (row[1].empty()) {
      route.agency = 0;
    } else {
      route.agency = find_id(agency_index_, row[1]);
      if (route.agency == kNone) {
        return row_error("routes.txt", row.line(),
                         "unknown agency_id " + quoted(row[1]));
      }
    }
    uint32_t type = 0;
    if (!parse_unsigned(row[2], type)) {
      return row_error("routes.txt", row.line(),
                       "route_type " + quoted(row[2]) + " is not a number");
    }
    route.type = static_cast<int>(type);
    route.long_name = name("routes.txt", row, 3, "route_long_name");
    route.short_name = name("routes.txt", row, 4, "route_short_name");
    if (!route_index_
             .emplace(route.id, static_cast<uint32_t>(feed_.routes.size()))
             .second) {
      return row_error("routes.txt", row.line(),
                       "route_id " + quoted(route.id) + " given twice");
    }
    feed_.routes.push_back(std::move(route));
    return Status();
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

  static constexpr const char* kDays[] = {"sunday",    "monday",   "tuesday",
                                          "wednesday", "thursday", "friday",
                                          "saturday"};

  Status read_calendar() {
    std::vector<Column> columns = {{"service_id", true}};
    for (const char* day : kDays) columns.push_back({day, true});
    columns.push_back({"start_date", true});
    columns.push_back({"end_date", true});
    return read_table("calendar.txt", columns,
                      [&](const Row& row) { return take_calendar(row); });
  }

  Status take_calendar(const Row& row) {
    Service& entry = service(row[0]);
    if (entry.has_calendar) {
      return row_error("calendar.txt", row.line(),
                       "service_id " + quoted(row[0]) + " given twice");
    }
    entry.has_calendar = true;
    for (size_t d = 0; d < 7; ++d) {
      const std::string_view flag = row[1 + d];
      if (flag != "0" && flag != "1") {
        return row_error(
            "calendar.txt", row.line(),
            std::string(kDays[d]) + " " + quoted(flag) + " is not 0 or 1");
      }
      if (flag == "1") entry.weekdays |= static_cast<uint8_t>(1u << d);
    }
    if (!parse_date(row[8], entry.start)) {
      return row_error("calendar.txt", row.line(),
                       "start_date " + quoted(row[8]) + " is not YYYYMMDD");
    }
    if (!parse_date(row[9], entry.end)) {
      return row_error("calendar.txt", row.line(),
                       "end_date " + quoted(row[9]) + " is not YYYYMMDD");
    }
    return Status();
  }

  Status read_calendar_dates() {
    return read_table(
        "calendar_dates.txt",
        {{"service_id", true}, {"date", true}, {"exception_type", true}},
        [&](const Row& row) {
          Day day = 0;
          if (!parse_date(row[1], day)) {
            return row_error("calendar_dates.txt", row.line(),
                             "date " + quoted(row[1]) + " is not YYYYMMDD");
          }
          if (row[2] != "1" && row[2] != "2") {
            return row_error(
                "calendar_dates.txt", row.line(),
                "exception_type " + quoted(row[2]) + " is not 1 or 2");
          }
          Service& entry = service(row[0]);
          (row[2] == "1" ? entry.added : entry.removed).push_back(day);
          return Status();
        });
  }

  Status read_trips() {
    return read_table("trips.txt",
                      {{"route_id", true},
                       {"service_id", true},
                       {"trip_id", true},
                       {"trip_short_name", false},
                       {"block_id", false},
                       {"trip_headsign", false}},
                      [&](const Row& row) { return take_trip(row); });
  }

  Status take_trip(const Row& row) {
    Trip trip;
    trip.route = find_id(route_index_, row[0]);
    if (trip.route == kNone) {
      return row_error("trips.txt", row.line(),
                       "unknown route_id " + quoted(row[0]));
    }
    trip.service = find_id(service_index_, row[1]);
    if (trip.service == kNone) {
      return row_error("trips.txt", row.line(),
                       "unknown service_id " + quoted(row[1]));
    }
    trip.id = row[2];
    if (is_rail_route_type(feed_.routes[trip.route].type)) {
      trip.short_name = row[3];
      trip.block_id = row[4];
      trip.headsign = row[5];
      trip.number = train_number(field_of(trip, numbers_.field), numbers_);
    }
    if (!trip_index_.emplace(trip.id, static_cast<uint32_t>(feed_.trips.size()))
             .second) {
      return row_error("trips.txt", row.line(),
                       "trip_id " + quoted(trip.id) + " given twice");
    }
    feed_.trips.push_back(std::move(trip));
    return Status();
  }

  // The trip of the stop times being read, looked up once for all of its
  // rows: feeds list a trip's stop times together.
  struct TripCache {
    std::string key;  // room for the ids looked up
    std::string id;
    uint32_t trip = kNone;
  };

  Status read_stop_times() {
    // Room for every row at once, guessed from the table's size: a row has
    // some 30 bytes or more. Pages not written to take no memory.
    feed_.stop_times.reserve(
        std::min<size_t>(source_.size("stop_times.txt") / 24, 1u << 26));
    TripCache cache;
    RAILGRID_RETURN_IF_ERROR(
        read_table("stop_times.txt",
                   {{"trip_id", true},
                    {"arrival_time", true},
                    {"departure_time", true},
                    {"stop_id", true},
                    {"stop_sequence", true}},
                   [&](const Row& row) { return take_stop_time(row, cache); }));
    group_stop_times();
    return Status();
  }

  Status take_stop_time(const Row& row, TripCache& cache) {
    StopTime stop_time{};
    stop_time.line = static_cast<uint32_t>(row.line());
    if (cache.trip == kNone || row[0] != cache.id) {
      cache.key.assign(row[0]);
      auto trip = trip_index_.find(cache.key);
      if (trip == trip_index_.end()) {
        return row_error("stop_times.txt", row.line(),
                         "unknown trip_id " + quoted(row[0]));
      }
      cache.trip = trip->second;
      cache.id = cache.key;
    }
    stop_time.trip = cache.trip;
    cache.key.assign(row[3]);
    auto stop = stop_index_.find(cache.key);
    if (stop == stop_index_.end()) {
      return row_error("stop_times.txt", row.line(),
                       "unknown stop_id " + quoted(row[3]));
    }
    stop_time.stop = stop->second;
    if (!parse_unsigned(row[4], stop_time.sequence)) {
      return row_error("stop_times.txt", row.line(),
                       "stop_sequence " + quoted(row[4]) + " is not a number");
    }
    RAILGRID_RETURN_IF_ERROR(
        read_time(row, 1, "arrival_time", stop_time.arrival));
    RAILGRID_RETURN_IF_ERROR(
        read_time(row, 2, "departure_time", stop_time.departure));
    if (!feed_.trips[stop_time.trip].number.empty()) {
      feed_.stop_times.push_back(stop_time);
    }
    return Status();
  }

  // Groups the stop times by trip in trips.txt order, each trip's stops by
  // stop_sequence; stop times of one sequence number keep their file
  // order. Most feeds are in that order already.
  void group_stop_times() {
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

  static Status read_time(const Row& row, size_t column, const char* name,
                          int32_t& seconds) {
    const std::string_view text = row[column];
    if (text.empty()) {
      seconds = kNoTime;
    } else if (!parse_time(text, seconds)) {
      return row_error(
          "stop_times.txt", row.line(),
          std::string(name) + " " + quoted(text) + " is not H:MM:SS");
    }
    return Status();
  }

  const TableSource& source_;
  const unsigned threads_;
  const NumberRule numbers_;
  Feed feed_;
  IdIndex zones_;
  IdIndex agency_index_;
  IdIndex stop_index_;
  IdIndex route_index_;
  IdIndex service_index_;
  IdIndex trip_index_;
  size_t warning_lines_ = 0;  // in feed_.warnings
};

Status read_zip(const std::string& name, zip_source_t* zip_source,
                const ReadOptions& options, Feed* feed) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(zip_source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(zip_source);
    const std::string what = zip_error_strerror(&error);
    zip_error_fini(&error);
    return feed_error(name, "not a readable zip file: " + what);
  }
  zip_error_fini(&error);
  const TableSource source(name, archive);
  return FeedReader(source, options).read(feed);
}

}  // namespace

bool is_rail_route_type(int type) {
  return type == 2 || (type >= 100 && type <= 117);
}

std::string_view field_name(NumberField field) {
  switch (field) {
    case NumberField::kTripShortName:
      return "trip_short_name";
    case NumberField::kTripId:
      return "trip_id";
    case NumberField::kBlockId:
      return "block_id";
    case NumberField::kTripHeadsign:
      return "trip_headsign";
  }
  return "";
}

std::string_view field_of(const Trip& trip, NumberField field) {
  switch (field) {
    case NumberField::kTripShortName:
      return trip.short_name;
    case NumberField::kTripId:
      return trip.id;
    case NumberField::kBlockId:
      return trip.block_id;
    case NumberField::kTripHeadsign:
      return trip.headsign;
  }
  return {};
}

bool parse_number_field(std::string_view name, NumberField& field) {
  for (NumberField candidate : kNumberFields) {
    if (field_name(candidate) == name) {
      field = candidate;
      return true;
    }
  }
  return false;
}

std::string train_number(std::string_view text, const NumberRule& rule) {
  std::string_view number;
  if (rule.pattern == nullptr) {
    auto word_byte = [](char c) {
      return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z');
    };
    for (size_t i = 0; i < text.size() && number.empty();) {
      if (!word_byte(text[i])) {
        ++i;
        continue;
      }
      const size_t start = i;
      bool digit = false;
      for (; i < text.size() && word_byte(text[i]); ++i) {
        digit = digit || is_digit(text[i]);
      }
      if (digit) number = text.substr(start, i - start);
    }
  } else if (text.size() <= kMaxPatternInput) {
    // The library's matcher may give up on a pattern too hard for it: that
    // field gives no number.
    std::match_results<std::string_view::const_iterator> match;
    try {
      if (std::regex_search(text.begin(), text.end(), match, *rule.pattern) &&
          match.size() > 1 && match[1].matched) {
        number = std::string_view(&*match[1].first,
                                  static_cast<size_t>(match[1].length()));
      }
    } catch (const std::regex_error&) {
      number = {};
    }
    if (!is_name_word(number)) number = {};
  }
  if (number.size() > kMaxNumberBytes) number = {};
  return std::string(number);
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

Status read_feed(const std::string& path, Feed* feed,
                 const ReadOptions& options) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return feed_error(path, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    const TableSource source(path, path);
    return FeedReader(source, options).read(feed);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zip_source =
      zip_source_file_create(path.c_str(), 0, -1, &error);
  zip_error_fini(&error);
  if (zip_source == nullptr) return feed_error(path, "cannot be opened");
  return read_zip(path, zip_source, options, feed);
}

}  // namespace railgrid::gtfs
