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
#include <unordered_set>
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

// What a table's reader tells the source after each chunk.
enum class ChunkAnswer {
  kMore,       // hand over the next chunk
  kEnough,     // stop reading
  kCheckRest,  // hand over no more, but read a zip entry on to its end
};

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

// Where the tables come from: an open zip archive, its tables in one of
// its folders or at its top, or a directory. A table's bytes are handed
// out in chunks.
class TableSource {
 public:
  /// `folder` is the prefix of the tables' names in the zip: empty, or a
  /// folder's path with its last '/'.
  TableSource(const std::string& feed, zip_t* archive, std::string folder)
      : feed_(feed), archive_(archive), folder_(std::move(folder)) {}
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
      return zip_name_locate(archive_, (folder_ + table).c_str(), 0) >= 0;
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

  /// Calls `take` with each chunk of the table, in order, while it answers
  /// kMore; a zip entry is inflated on a thread of its own when
  /// `inflate_ahead` allows one. After kCheckRest a zip entry is still read
  /// to its end, its chunks dropped, so that damaged data is found as such
  /// whatever its inflated bytes made of the table. Returns what went
  /// wrong, as a whole message line without its newline, or an empty text.
  /// REQUIRES: has().
  std::string read(
      const std::string& table, bool inflate_ahead,
      const std::function<ChunkAnswer(const char*, size_t)>& take) const {
    if (archive_ != nullptr) {
      struct Close {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
      };
      std::unique_ptr<zip_file_t, Close> file(
          zip_fopen(archive_, (folder_ + table).c_str(), 0));
      if (file == nullptr) {
        return entry_failure(table, zip_get_error(archive_));
      }
      bool checking = false;
      {
        ChunkPipe pipe(file.get(), inflate_ahead);
        for (;;) {
          const char* data = nullptr;
          const zip_int64_t got = pipe.next(data);
          if (got < 0) {
            return entry_failure(table, zip_file_get_error(file.get()));
          }
          if (got == 0) break;
          if (checking) continue;
          const ChunkAnswer answer = take(data, static_cast<size_t>(got));
          if (answer == ChunkAnswer::kEnough) return "";
          checking = answer == ChunkAnswer::kCheckRest;
        }
      }
      if (zip_fclose(file.release()) != 0) return damaged(table);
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

 private:
  // "TABLE in FEED: the zip's data is damaged".
  std::string damaged(const std::string& table) const {
    return table + " in " + feed_ + ": the zip's data is damaged";
  }

  // The line for what libzip met in the entry of `table`: damage, or
  // another fault in libzip's words.
  std::string entry_failure(const std::string& table,
                            zip_error_t* error) const {
    if (zip_error_code_zip(error) == ZIP_ER_MEMORY) throw std::bad_alloc();
    if (is_damage(zip_error_code_zip(error))) return damaged(table);
    return feed_ + ": " + table + ": " + zip_error_strerror(error);
  }

  std::string feed_;
  zip_t* archive_ = nullptr;
  std::string folder_;
  std::string directory_;
};

// The columns a table reader takes, by name; the others are ignored.
struct Column {
  const char* name;
  bool required;
};

// What makes a row unusable before any column of it is judged.
enum class RowDamage : uint8_t {
  kNone,
  kFieldTooLong,  // a field longer than kMaxFieldBytes
  kMoreFields,    // more fields than the header
};

// One row of a table: the texts of the columns asked for, blanks around
// them dropped, empty where the row has no such field. A damaged row holds
// the fields before its damage only.
class Row {
 public:
  std::string_view operator[](size_t column) const {
    return trim(fields_[column]);
  }
  size_t line() const { return line_; }
  RowDamage damage() const { return damage_; }

 private:
  friend class TableReader;
  std::vector<std::string> fields_;
  size_t line_ = 0;
  RowDamage damage_ = RowDamage::kNone;
};

// The fault of a damaged row, as a message says it.
std::string damage_text(RowDamage damage) {
  return damage == RowDamage::kFieldTooLong
             ? "a field longer than " + std::to_string(kMaxFieldBytes) +
                   " bytes"
             : "the row has more fields than the header";
}

// Rows handed from the parsing thread to the reader's caller, a batch for
// each chunk of the table, and what ended the table after them.
struct Batch {
  std::vector<Row> rows;  // rows[0, ready) are complete
  size_t ready = 0;
  std::string error;      // a message after these rows, or empty
  size_t error_line = 0;  // its line; 0 for a message line of its own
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
    csv_init(&parser_, kCsvOptions);
    csv_set_blk_size(&parser_, kCsvBlock);
    csv_set_realloc_func(&parser_, bounded_realloc);
  }
  ~TableReader() { csv_free(&parser_); }
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  /// Reads the whole table from `source`, calling `take` for every row
  /// that is not blank, in order, on the calling thread, with up to
  /// `threads` threads of its own; a row with more fields than the header
  /// or a field longer than kMaxFieldBytes is taken as a damaged row, and
  /// the rest of such a field is passed over, not gathered. Returns the
  /// first failure: one that `take` returned, or what was wrong with the
  /// table after the rows before it (a zip entry's damage before any other).
  /// Whichever way it returns, its threads are done. REQUIRES: called once.
  Status read(const TableSource& source, const Take& take, unsigned threads) {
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
                 ? Status::failure(batch.error + "\n")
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
    if (failure.empty() && error_.empty() && skip_ != Skip::kNone) {
      // The table ends in the row being passed over.
      if (skip_ == Skip::kQuoted) {
        fail("unclosed quote");
      } else {
        end_passed_row(-1);
      }
    }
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
  // over; says whether to go on, and after an error, to check the rest of
  // a zip entry.
  ChunkAnswer parse_chunk(const char* data, size_t size) {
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
    while (size > 0 && error_.empty()) {
      if (skip_ != Skip::kNone) {
        const size_t passed = pass_over(data, size);
        data += passed;
        size -= passed;
        continue;
      }
      const size_t parsed =
          csv_parse(&parser_, data, size, on_field, on_row_end, this);
      rethrow_if_thrown();
      if (parsed == size || !error_.empty()) break;
      parse_failed();
      data += parsed;
      size -= parsed;
    }
    if (!error_.empty()) return ChunkAnswer::kCheckRest;
    stopped_ = !hand_over();
    return stopped_ ? ChunkAnswer::kEnough : ChunkAnswer::kMore;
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
    if (!header_done_) {
      if (size > kMaxFieldBytes) {
        error_ = damage_text(RowDamage::kFieldTooLong);
        error_line_ = row_line_;
      } else {
        header_.emplace_back(trim(value));
      }
    } else if (row_damage_ != RowDamage::kNone) {
      // The fields after a damaged row's damage are not kept.
    } else if (size > kMaxFieldBytes) {
      row_damage_ = RowDamage::kFieldTooLong;
    } else if (fields_in_row_ >= slot_of_column_.size()) {
      row_damage_ = RowDamage::kMoreFields;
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
    } else if (row_damage_ != RowDamage::kNone) {
      Row& row = pending_row();
      row.line_ = row_line_;
      row.damage_ = row_damage_;
      ++batch_->ready;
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
    row_damage_ = RowDamage::kNone;
  }

  // Records a quoting error: it lies in the row being read, which starts
  // on the line the next row would start on.
  void fail(std::string_view what) {
    error_ = what;
    error_line_ = line_;
  }

  // Records why the library stopped short of the chunk's end: a quote out
  // of place, or a field that outgrew the room bounded_realloc gives it.
  // Such a field in the header ends the read; in a row, it damages the
  // row, and the rest of the row is passed over. Memory that ran out below
  // that bound throws std::bad_alloc.
  void parse_failed() {
    if (csv_error(&parser_) != CSV_ENOMEM) {
      fail("malformed quoting");
    } else if (csv_get_buffer_size(&parser_) <= kMaxFieldBytes) {
      throw std::bad_alloc();
    } else if (!header_done_) {
      fail(damage_text(RowDamage::kFieldTooLong));
    } else {
      start_passing_over();
    }
  }

  // The library holds the start of a field too long for it: the row is
  // damaged, its line breaks so far are counted, and the parser starts
  // afresh, to take up the table again after the row's end.
  void start_passing_over() {
    if (fields_in_row_ == 0) row_line_ = line_;
    ++fields_in_row_;
    if (row_damage_ == RowDamage::kNone) row_damage_ = RowDamage::kFieldTooLong;
    last_was_break_cr_ = false;
    if (parser_.quoted == 0) {
      skip_ = Skip::kUnquoted;
    } else {
      count_breaks(reinterpret_cast<const char*>(parser_.entry_buf),
                   parser_.entry_pos);
      skip_ = parser_.pstate != kCsvFieldMightHaveEnded ? Skip::kQuoted
              : parser_.spaces > 0                      ? Skip::kQuoteBlanks
                                                        : Skip::kQuote;
    }
    // csv_fini clears the parser's state; a quoted field it would refuse
    // to end there is passed over all the same.
    csv_set_opts(&parser_, kCsvOptions & ~CSV_STRICT_FINI);
    csv_fini(&parser_, nullptr, nullptr, nullptr);
    csv_set_opts(&parser_, kCsvOptions);
  }

  // Counts the line breaks among `size` bytes of a quoted field: each LF,
  // and each CR, one for a CR LF, also where it spans two calls.
  void count_breaks(const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (text[i] == '\r' || (text[i] == '\n' && !last_was_break_cr_)) {
        ++row_breaks_;
      }
      last_was_break_cr_ = text[i] == '\r';
    }
  }

  // Passes over the rest of a row whose field was too long, as the library
  // would read it, quotes and all, without keeping any of it; returns how
  // many of the `size` bytes it passed, up to the row's end, where the
  // damaged row is ended. A quote out of place ends the read as the
  // library's parse would.
  size_t pass_over(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      switch (skip_) {
        case Skip::kQuoted: {
          // Most of such a field is plain text: run over it at once.
          size_t end = i;
          while (end < size && data[end] != '"' && data[end] != '\n' &&
                 data[end] != '\r') {
            ++end;
          }
          if (end > i) last_was_break_cr_ = false;
          if (end == size) return size;
          i = end;
          if (data[i] == '"') {
            skip_ = Skip::kQuote;
          } else {
            count_breaks(data + i, 1);
          }
          continue;
        }
        case Skip::kQuote:
        case Skip::kQuoteBlanks:
          if (c == '"' && skip_ == Skip::kQuote) {
            skip_ = Skip::kQuoted;
            last_was_break_cr_ = false;
          } else if (c == ' ' || c == '\t') {
            skip_ = Skip::kQuoteBlanks;
          } else if (c == ',') {
            skip_ = Skip::kFieldStart;
          } else if (c == '\n' || c == '\r') {
            end_passed_row(c);
            return i + 1;
          } else {
            fail("malformed quoting");
            return i;
          }
          continue;
        case Skip::kFieldStart:
          if (c == '\n' || c == '\r') {
            end_passed_row(c);
            return i + 1;
          }
          if (c == '"') {
            skip_ = Skip::kQuoted;
            last_was_break_cr_ = false;
          } else if (c != ' ' && c != '\t' && c != ',') {
            skip_ = Skip::kUnquoted;
          }
          continue;
        case Skip::kUnquoted:
          if (c == ',') {
            skip_ = Skip::kFieldStart;
          } else if (c == '\n' || c == '\r') {
            end_passed_row(c);
            return i + 1;
          } else if (c == '"') {
            fail("malformed quoting");
            return i;
          }
          continue;
        case Skip::kNone:
          return i;
      }
    }
    return size;
  }

  // Ends the row passed over at `c`, its line end (or -1 at the table's
  // end), as the library would have ended it.
  void end_passed_row(int c) {
    skip_ = Skip::kNone;
    row_end(c);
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
    row.damage_ = RowDamage::kNone;
    for (std::string& field : row.fields_) {
      if (field.capacity() > kKeptFieldRoom) {
        std::string().swap(field);
      } else {
        field.clear();
      }
    }
  }

  // The library's options, and the state its parser is in within a
  // quoted field just after a quote (its csv_parser is public, the names of
  // its states are not).
  static constexpr unsigned char kCsvOptions =
      CSV_STRICT | CSV_REPALL_NL | CSV_STRICT_FINI;
  static constexpr int kCsvFieldMightHaveEnded = 3;

  // Where the rest of a row with a field too long is being passed over.
  enum class Skip : uint8_t {
    kNone,         // not passing over
    kUnquoted,     // in an unquoted field
    kQuoted,       // in a quoted field
    kQuote,        // just after a quote in a quoted field
    kQuoteBlanks,  // after that quote and blanks
    kFieldStart,   // at a field's start, or in blanks before it
  };

  std::string table_;
  std::vector<Column> columns_;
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
  RowDamage row_damage_ = RowDamage::kNone;
  Skip skip_ = Skip::kNone;
  bool last_was_break_cr_ = false;  // the last byte counted was a CR
  size_t line_ = 1;                 // the line the next row starts on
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

// The words of a damaged row's warnings: what is left out with a row of a
// table, one by one and in the summary of the rows not shown one by one.
struct LeftOut {
  const char* thing;  // "trip": the row's line says `trip "ID" left out`
  const char* then;   // "their trips left out", in the summary
};
constexpr LeftOut kRowLeftOut = {nullptr, "rows left out"};
constexpr LeftOut kTripLeftOut = {"trip", "their trips left out"};
constexpr LeftOut kStopLeftOut = {"stop", "their stops left out"};
constexpr LeftOut kRouteLeftOut = {"route", "their routes left out"};
constexpr LeftOut kAgencyLeftOut = {"agency", "their agencies left out"};

// A kind of damaged row: its table, its fault as a summary names it, and
// what is left out with such rows.
struct DamageKind {
  const char* table;
  const char* what;
  const char* then;
  size_t rows;
  bool shown;  // its rows have lines of their own, and a summary
};

// The damaged rows shown one by one, of each kind; the kinds shown so.
// With the summaries and the one line for the rest, a read's damage takes
// at most kDamageKindsShown * (kDamageRowsShown + 1) + 1 lines.
constexpr size_t kDamageRowsShown = 3;
constexpr size_t kDamageKindsShown = 5;

// The fault of a damaged row, as a summary names it.
const char* damage_kind(RowDamage damage) {
  static_assert(kMaxFieldBytes == 65536);
  return damage == RowDamage::kFieldTooLong ? "a field longer than 65536 bytes"
                                            : "more fields than the header";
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
    if (rows_not_shown_ > 0) {
      const size_t kinds = kinds_.size() - kDamageKindsShown;
      add_warning(
          "Warning:  " + std::to_string(rows_not_shown_) +
          (rows_not_shown_ == 1 ? " more damaged row" : " more damaged rows") +
          " left out, of " + std::to_string(kinds) +
          (kinds == 1 ? " more kind\n" : " more kinds\n"));
    }
    std::sort(left_out_numbers_.begin(), left_out_numbers_.end());
    left_out_numbers_.erase(
        std::unique(left_out_numbers_.begin(), left_out_numbers_.end()),
        left_out_numbers_.end());
    feed_.left_out_numbers = std::move(left_out_numbers_);
    *feed = std::move(feed_);
    return Status();
  }

 private:
  // Reads `table`, calls `after_rows`, then sums up its damaged rows not
  // shown one by one.
  Status read_table(const char* table, const std::vector<Column>& columns,
                    const TableReader::Take& take,
                    const std::function<void()>& after_rows = nullptr) {
    TableReader reader(table, columns);
    RAILGRID_RETURN_IF_ERROR(reader.read(source_, take, threads_));
    if (after_rows) after_rows();
    end_of_rows(table);
    return Status();
  }

  // A warning line, kept while the driver may show it.
  void add_warning(const std::string& line) {
    if (warning_lines_ > static_cast<size_t>(kWarningLinesShown)) return;
    ++warning_lines_;
    feed_.warnings += line;
  }

  // Counts a damaged row of `table`, of the kind `what`, left out as
  // `left_out` says; true when the row has a line of its own.
  bool count_damage(const char* table, const char* what,
                    const LeftOut& left_out) {
    for (DamageKind& kind : kinds_) {
      if (std::strcmp(kind.table, table) != 0 ||
          std::strcmp(kind.what, what) != 0 ||
          std::strcmp(kind.then, left_out.then) != 0) {
        continue;
      }
      ++kind.rows;
      if (!kind.shown) ++rows_not_shown_;
      return kind.shown && kind.rows <= kDamageRowsShown;
    }
    const bool shown = kinds_.size() < kDamageKindsShown;
    if (!shown) ++rows_not_shown_;
    kinds_.push_back({table, what, left_out.then, 1, shown});
    return shown;
  }

  // Notes the damaged row of `table` that starts on `line`: its fault is
  // of the kind `what`, and `fault()` says it; with it is left out the
  // `left_out.thing` of the id `id` (nothing but the row when either is
  // empty).
  template <typename Fault>
  void note_damage(const char* table, size_t line, const char* what,
                   const Fault& fault, const LeftOut& left_out,
                   std::string_view id) {
    const LeftOut& left =
        left_out.thing == nullptr || id.empty() ? kRowLeftOut : left_out;
    if (!count_damage(table, what, left)) return;
    std::string text = "Warning:  ";
    text += table;
    text += ':';
    text += std::to_string(line);
    text += ": ";
    text += fault();
    text += "; ";
    if (left.thing == nullptr) {
      text += "row";
    } else {
      text += left.thing;
      text += ' ';
      text += quoted(id);
    }
    text += " left out\n";
    add_warning(text);
  }

  // A damaged row (RowDamage) of `table` whose `id` is left out with it.
  void note_row_damage(const char* table, const Row& row,
                       const LeftOut& left_out, std::string_view id) {
    note_damage(
        table, row.line(), damage_kind(row.damage()),
        [&] { return damage_text(row.damage()); }, left_out, id);
  }

  // After the rows of `table`: a line for each kind of its damaged rows
  // shown that had more rows than were shown.
  void end_of_rows(const char* table) {
    for (const DamageKind& kind : kinds_) {
      if (!kind.shown || kind.rows <= kDamageRowsShown ||
          std::strcmp(kind.table, table) != 0) {
        continue;
      }
      add_warning("Warning:  " + std::string(table) + ": " +
                  std::to_string(kind.rows - kDamageRowsShown) +
                  " more rows with " + kind.what + "; " + kind.then + "\n");
    }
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
      std::string line = "Warning:  ";
      line += table;
      line += ':';
      line += std::to_string(row.line());
      line += ": ";
      line += what;
      line += " of " + std::to_string(text.size()) + " bytes cut to " +
              std::to_string(end) + "\n";
      add_warning(line);
    }
    return std::string(text.substr(0, end));
  }

  // Sets `*index` to the index in Feed::zones of the time-zone name
  // `name`; false when the system's database lacks it.
  bool zone(std::string_view name, uint32_t* index) {
    const std::string key(name);
    auto it = zones_.find(key);
    if (it != zones_.end()) {
      *index = it->second;
      return true;
    }
    if (!known_zone(key)) return false;
    *index = static_cast<uint32_t>(feed_.zones.size());
    feed_.zones.push_back(key);
    zones_.emplace(key, *index);
    return true;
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

  // An agency with an empty or unknown time zone is left out; a feed with
  // no agency left fails, with the fault of its first row when it had any.
  Status read_agencies() {
    Status first_fault;
    auto leave_out = [&](const Row& row, const char* what,
                         const std::string& fault) {
      if (first_fault.ok()) {
        first_fault = row_error("agency.txt", row.line(), fault);
      }
      note_damage(
          "agency.txt", row.line(), what, [&] { return fault; }, kAgencyLeftOut,
          row[0]);
    };
    RAILGRID_RETURN_IF_ERROR(read_table(
        "agency.txt", {{"agency_id", false}, {"agency_timezone", true}},
        [&](const Row& row) {
          if (row.damage() != RowDamage::kNone) {
            leave_out(row, damage_kind(row.damage()),
                      damage_text(row.damage()));
            return Status();
          }
          if (row[1].empty()) {
            leave_out(row, "an empty agency_timezone",
                      "agency_timezone is empty");
            return Status();
          }
          Agency agency{std::string(row[0]), 0};
          if (!zone(row[1], &agency.zone)) {
            leave_out(row, "an unknown time zone",
                      "unknown time zone " + quoted(row[1]));
            return Status();
          }
          agency_index_.emplace(agency.id,
                                static_cast<uint32_t>(feed_.agencies.size()));
          feed_.agencies.push_back(std::move(agency));
          return Status();
        }));
    if (feed_.agencies.empty()) {
      if (!first_fault.ok()) return first_fault;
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
          take_stop(row, parents);
          return Status();
        },
        [&] { resolve_parents(parents); }));
    return Status();
  }

  void take_stop(const Row& row,
                 std::vector<std::pair<std::string, size_t>>& parents) {
    if (row.damage() != RowDamage::kNone) {
      note_row_damage("stops.txt", row, kStopLeftOut, row[0]);
      return;
    }
    if (row[0].empty()) {
      note_damage(
          "stops.txt", row.line(), "an empty stop_id",
          [] { return std::string("empty stop_id"); }, kRowLeftOut, "");
      return;
    }
    Stop stop;
    if (!row[4].empty() && !zone(row[4], &stop.zone)) {
      note_damage(
          "stops.txt", row.line(), "an unknown time zone",
          [&] { return "unknown time zone " + quoted(row[4]); }, kStopLeftOut,
          row[0]);
      return;
    }
    stop.id = row[0];
    const auto index = static_cast<uint32_t>(feed_.stops.size());
    if (!stop_index_.emplace(stop.id, index).second) {
      note_damage(
          "stops.txt", row.line(), "a stop_id given before",
          [&] { return "stop_id " + quoted(stop.id) + " given twice"; },
          kRowLeftOut, "");
      return;
    }
    stop.code = row[1];
    stop.name = name("stops.txt", row, 2, "stop_name");
    parents.emplace_back(row[3], row.line());
    feed_.stops.push_back(std::move(stop));
  }

  // Sets each stop's parent station. A stop whose parent_station is not
  // a stop, or is itself, or whose parent is left out, is left out.
  void resolve_parents(
      const std::vector<std::pair<std::string, size_t>>& parents) {
    const size_t count = feed_.stops.size();
    enum : uint8_t { kOpen, kOnPath, kKept, kLeftOut };
    std::vector<uint8_t> state(count, kOpen);
    for (size_t i = 0; i < count; ++i) {
      if (parents[i].first.empty()) {
        state[i] = kKept;
        continue;
      }
      const uint32_t parent = find_id(stop_index_, parents[i].first);
      if (parent == kNone || parent == i) {
        state[i] = kLeftOut;
      } else {
        feed_.stops[i].parent = parent;
      }
    }
    // A stop whose chain of parents meets one left out is left out; a chain
    // that comes round to itself is kept.
    std::vector<uint32_t> path;
    bool any_left_out = false;
    for (size_t i = 0; i < count; ++i) {
      uint32_t at = static_cast<uint32_t>(i);
      while (state[at] == kOpen) {
        state[at] = kOnPath;
        path.push_back(at);
        at = feed_.stops[at].parent;
      }
      const uint8_t decided = state[at] == kLeftOut ? kLeftOut : kKept;
      for (uint32_t stop : path) state[stop] = decided;
      path.clear();
      if (state[i] == kLeftOut) any_left_out = true;
    }
    if (!any_left_out) return;
    std::vector<uint32_t> kept_index(count, kNone);
    std::vector<Stop> kept;
    for (size_t i = 0; i < count; ++i) {
      if (state[i] == kLeftOut) {
        note_damage(
            "stops.txt", parents[i].second, "unknown parent_station",
            [&] { return "unknown stop_id " + quoted(parents[i].first); },
            kStopLeftOut, feed_.stops[i].id);
        continue;
      }
      kept_index[i] = static_cast<uint32_t>(kept.size());
      kept.push_back(std::move(feed_.stops[i]));
    }
    stop_index_.clear();
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].parent != kNone) kept[i].parent = kept_index[kept[i].parent];
      stop_index_.emplace(kept[i].id, static_cast<uint32_t>(i));
    }
    feed_.stops = std::move(kept);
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
    if (row.damage() != RowDamage::kNone) {
      note_row_damage("routes.txt", row, kRouteLeftOut, row[0]);
      return Status();
    }
    Route route;
    route.id = row[0];
    if (row[1].empty()) {
      route.agency = 0;
    } else {
      route.agency = find_id(agency_index_, row[1]);
      if (route.agency == kNone) {
        note_damage(
            "routes.txt", row.line(), "unknown agency_id",
            [&] { return "unknown agency_id " + quoted(row[1]); },
            kRouteLeftOut, route.id);
        return Status();
      }
    }
    uint32_t type = 0;
    if (!parse_unsigned(row[2], type)) {
      note_damage(
          "routes.txt", row.line(), "a route_type not a number",
          [&] { return "route_type " + quoted(row[2]) + " is not a number"; },
          kRouteLeftOut, route.id);
      return Status();
    }
    route.type = static_cast<int>(type);
    if (!route_index_
             .emplace(route.id, static_cast<uint32_t>(feed_.routes.size()))
             .second) {
      note_damage(
          "routes.txt", row.line(), "a route_id given before",
          [&] { return "route_id " + quoted(route.id) + " given twice"; },
          kRowLeftOut, "");
      return Status();
    }
    route.long_name = name("routes.txt", row, 3, "route_long_name");
    route.short_name = name("routes.txt", row, 4, "route_short_name");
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

  // A row that cannot be used is left out; a service it alone gave is
  // then unknown to the trips.
  Status take_calendar(const Row& row) {
    auto leave_out = [&](const char* what, const auto& fault) {
      note_damage("calendar.txt", row.line(), what, fault, kRowLeftOut, "");
      return Status();
    };
    if (row.damage() != RowDamage::kNone) {
      return leave_out(damage_kind(row.damage()),
                       [&] { return damage_text(row.damage()); });
    }
    const uint32_t known = find_id(service_index_, row[0]);
    if (known != kNone && feed_.services[known].has_calendar) {
      return leave_out("a service_id given before", [&] {
        return "service_id " + quoted(row[0]) + " given twice";
      });
    }
    uint8_t weekdays = 0;
    for (size_t d = 0; d < 7; ++d) {
      const std::string_view flag = row[1 + d];
      if (flag != "0" && flag != "1") {
        return leave_out("a weekday not 0 or 1", [&] {
          return std::string(kDays[d]) + " " + quoted(flag) + " is not 0 or 1";
        });
      }
      if (flag == "1") weekdays |= static_cast<uint8_t>(1u << d);
    }
    Day start = 0;
    if (!parse_date(row[8], start)) {
      return leave_out("a start_date not YYYYMMDD", [&] {
        return "start_date " + quoted(row[8]) + " is not YYYYMMDD";
      });
    }
    Day end = 0;
    if (!parse_date(row[9], end)) {
      return leave_out("an end_date not YYYYMMDD", [&] {
        return "end_date " + quoted(row[9]) + " is not YYYYMMDD";
      });
    }
    Service& entry = service(row[0]);
    entry.has_calendar = true;
    entry.weekdays = weekdays;
    entry.start = start;
    entry.end = end;
    return Status();
  }

  Status read_calendar_dates() {
    return read_table(
        "calendar_dates.txt",
        {{"service_id", true}, {"date", true}, {"exception_type", true}},
        [&](const Row& row) {
          auto leave_out = [&](const char* what, const auto& fault) {
            note_damage("calendar_dates.txt", row.line(), what, fault,
                        kRowLeftOut, "");
            return Status();
          };
          if (row.damage() != RowDamage::kNone) {
            return leave_out(damage_kind(row.damage()),
                             [&] { return damage_text(row.damage()); });
          }
          Day day = 0;
          if (!parse_date(row[1], day)) {
            return leave_out("a date not YYYYMMDD", [&] {
              return "date " + quoted(row[1]) + " is not YYYYMMDD";
            });
          }
          if (row[2] != "1" && row[2] != "2") {
            return leave_out("an exception_type not 1 or 2", [&] {
              return "exception_type " + quoted(row[2]) + " is not 1 or 2";
            });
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
                       {"trip_headsign", false},
                       {"direction_id", false}},
                      [&](const Row& row) { return take_trip(row); });
  }

  // Leaves out the trip of the trips.txt row `row`, of the route `route`
  // (kNone when not known), for a fault of the kind `what`: its id is kept
  // as left out, and its number, as take_trip gives it (any trip's where
  // the route is not known), among the numbers left out.
  template <typename Fault>
  void leave_out_trip(const Row& row, uint32_t route, const char* what,
                      const Fault& fault) {
    const std::string_view id = row[2];
    note_damage("trips.txt", row.line(), what, fault, kTripLeftOut, id);
    if (!id.empty()) left_out_trips_.emplace(id);
    if (route == kNone || is_rail_route_type(feed_.routes[route].type)) {
      Trip fields{};
      take_number_fields(row, fields);
      if (!fields.number.empty()) {
        left_out_numbers_.push_back(std::move(fields.number));
      }
    }
  }

  // Sets the fields of `trip` that a number may come from, from its
  // trips.txt row, and its number by the read's rule.
  void take_number_fields(const Row& row, Trip& trip) const {
    trip.id = row[2];
    trip.short_name = row[3];
    trip.block_id = row[4];
    trip.headsign = row[5];
    trip.number = train_number(field_of(trip, numbers_.field), numbers_);
  }

  Status take_trip(const Row& row) {
    if (row.damage() != RowDamage::kNone) {
      leave_out_trip(row, kNone, damage_kind(row.damage()),
                     [&] { return damage_text(row.damage()); });
      return Status();
    }
    Trip trip;
    trip.route = find_id(route_index_, row[0]);
    if (trip.route == kNone) {
      leave_out_trip(row, kNone, "unknown route_id",
                     [&] { return "unknown route_id " + quoted(row[0]); });
      return Status();
    }
    trip.service = find_id(service_index_, row[1]);
    if (trip.service == kNone) {
      leave_out_trip(row, trip.route, "unknown service_id",
                     [&] { return "unknown service_id " + quoted(row[1]); });
      return Status();
    }
    trip.id = row[2];
    if (row[6] == "0" || row[6] == "1") trip.direction = row[6] == "1" ? 1 : 0;
    if (is_rail_route_type(feed_.routes[trip.route].type)) {
      take_number_fields(row, trip);
      if (!trip.number.empty()) {
        // Only a trip without a number is asked for these again.
        trip.short_name = std::string();
        trip.headsign = std::string();
      }
    }
    if (!trip_index_.emplace(trip.id, static_cast<uint32_t>(feed_.trips.size()))
             .second) {
      // The first trip of the id keeps it, and the stop times of the id.
      if (!trip.number.empty()) left_out_numbers_.push_back(trip.number);
      note_damage(
          "trips.txt", row.line(), "a trip_id given before",
          [&] { return "trip_id " + quoted(trip.id) + " given twice"; },
          kRowLeftOut, "");
      return Status();
    }
    feed_.trips.push_back(std::move(trip));
    return Status();
  }

  // The trip of the stop times being read, looked up once for all of its
  // rows: feeds list a trip's stop times together.
  struct TripCache {
    std::string key;  // room for the ids looked up
    std::string id;
    bool valid = false;     // id was looked up
    uint32_t trip = kNone;  // its trip; kNone when unknown
    bool left_out = false;  // not a trip: trips.txt left it out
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

  // Leaves out the trip `trip` for its stop_times.txt row `row`: it keeps
  // no stop times, and its number is among the numbers left out.
  template <typename Fault>
  void drop_trip(const Row& row, uint32_t trip, const char* what,
                 const Fault& fault) {
    Trip& left = feed_.trips[trip];
    left.damaged = true;
    any_damaged_ = true;
    if (!left.number.empty()) left_out_numbers_.push_back(left.number);
    note_damage("stop_times.txt", row.line(), what, fault, kTripLeftOut,
                left.id);
  }

  Status take_stop_time(const Row& row, TripCache& cache) {
    StopTime stop_time{};
    stop_time.line = static_cast<uint32_t>(row.line());
    if (!cache.valid || row[0] != cache.id) {
      cache.key.assign(row[0]);
      auto trip = trip_index_.find(cache.key);
      cache.trip = trip == trip_index_.end() ? kNone : trip->second;
      cache.left_out =
          cache.trip == kNone && left_out_trips_.count(cache.key) > 0;
      cache.id = cache.key;
      cache.valid = true;
    }
    // The other rows of a trip left out are passed over without a word.
    if (cache.left_out ||
        (cache.trip != kNone && feed_.trips[cache.trip].damaged)) {
      return Status();
    }
    if (row.damage() != RowDamage::kNone) {
      if (cache.trip == kNone) {
        note_row_damage("stop_times.txt", row, kRowLeftOut, "");
      } else {
        drop_trip(row, cache.trip, damage_kind(row.damage()),
                  [&] { return damage_text(row.damage()); });
      }
      return Status();
    }
    if (cache.trip == kNone) {
      note_damage(
          "stop_times.txt", row.line(), "unknown trip_id",
          [&] { return "unknown trip_id " + quoted(row[0]); }, kRowLeftOut, "");
      return Status();
    }
    stop_time.trip = cache.trip;
    cache.key.assign(row[3]);
    auto stop = stop_index_.find(cache.key);
    if (stop == stop_index_.end()) {
      drop_trip(row, cache.trip, "unknown stop_id",
                [&] { return "unknown stop_id " + quoted(row[3]); });
      return Status();
    }
    stop_time.stop = stop->second;
    if (!parse_unsigned(row[4], stop_time.sequence)) {
      drop_trip(row, cache.trip, "a stop_sequence not a number", [&] {
        return "stop_sequence " + quoted(row[4]) + " is not a number";
      });
      return Status();
    }
    if (!read_time(row, cache.trip, 1, "arrival_time",
                   "an arrival_time not H:MM:SS", stop_time.arrival) ||
        !read_time(row, cache.trip, 2, "departure_time",
                   "a departure_time not H:MM:SS", stop_time.departure)) {
      return Status();
    }
    if (!feed_.trips[stop_time.trip].number.empty()) {
      feed_.stop_times.push_back(stop_time);
    }
    return Status();
  }

  // Groups the stop times by trip in trips.txt order, each trip's stops by
  // stop_sequence; stop times of one sequence number keep their file
  // order. Most feeds are in that order already. A trip left out keeps
  // none.
  void group_stop_times() {
    if (any_damaged_) {
      std::erase_if(feed_.stop_times, [&](const StopTime& stop_time) {
        return feed_.trips[stop_time.trip].damaged;
      });
    }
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

  // Reads the time in `column` of the stop_times.txt row `row`, named
  // `name`, into `seconds`; a time that is not one leaves the row's trip
  // `trip` out (a fault of the kind `what`), and gives false.
  bool read_time(const Row& row, uint32_t trip, size_t column, const char* name,
                 const char* what, int32_t& seconds) {
    const std::string_view text = row[column];
    if (text.empty()) {
      seconds = kNoTime;
    } else if (!parse_time(text, seconds)) {
      drop_trip(row, trip, what, [&] {
        return std::string(name) + " " + quoted(text) + " is not H:MM:SS";
      });
      return false;
    }
    return true;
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
  std::unordered_set<std::string> left_out_trips_;  // by trips.txt, by id
  std::vector<std::string> left_out_numbers_;
  bool any_damaged_ = false;       // a trip left out for its stop times
  std::vector<DamageKind> kinds_;  // in the order first met
  size_t rows_not_shown_ = 0;      // damaged rows of kinds not shown
  size_t warning_lines_ = 0;       // in feed_.warnings
};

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
    what += folders[i];
  }
  if (folders.size() > kFoldersNamed) {
    what += " and " + std::to_string(folders.size() - kFoldersNamed) + " more";
  }
  return feed_error(feed, what);
}

// `looks_like_zip`: the file starts as a zip file does, with an entry.
Status read_zip(const std::string& name, zip_source_t* zip_source,
                bool looks_like_zip, const ReadOptions& options, Feed* feed) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(zip_source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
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
  zip_error_fini(&error);
  std::string folder;
  Status found = find_folder(archive, name, &folder);
  if (!found.ok()) {
    zip_discard(archive);
    return found;
  }
  const TableSource source(name, archive, std::move(folder));
  return FeedReader(source, options).read(feed);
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

}  // namespace

bool is_rail_route_type(int type) {
  return type == 2 || (type >= 100 && type <= 117);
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
  return read_zip(path, zip_source, starts_as_zip(path), options, feed);
}

}  // namespace railgrid::gtfs
