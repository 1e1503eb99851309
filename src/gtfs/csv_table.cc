#include "gtfs/csv_table.h"

#include <csv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "text.h"
#include "workers.h"

namespace railgrid::gtfs {

namespace {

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

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Rows handed from the parser to the reader's caller, a batch for each
// chunk of the table, and what ended the table after them.
struct Batch {
  std::vector<Row> rows;  // rows[0, ready) are complete
  size_t ready = 0;
  std::string error;      // a message after these rows, or empty
  size_t error_line = 0;  // its line; 0 for a message line of its own
};

// The batches going round between the parser and the caller, so that
// their strings keep their room.
constexpr size_t kBatches = 3;
using Batches = HandOff<Batch, kBatches>;

}  // namespace

std::string damage_text(RowDamage damage) {
  return damage == RowDamage::kFieldTooLong
             ? "a field longer than " + std::to_string(kMaxFieldBytes) +
                   " bytes"
             : "the row has more fields than the header";
}

Status row_error(std::string_view table, size_t line, std::string_view what) {
  std::string text(table);
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += what;
  text += '\n';
  return Status::failure(std::move(text));
}

std::string_view Row::operator[](size_t column) const {
  return trim(fields_[column]);
}

// Reads one table through libcsv. The library's callbacks only gather rows
// into batches; the caller, outside the library and on its own thread,
// judges them. The parser runs on a thread of its own, where the read
// allows one, while the caller takes the rows of the chunk before;
// without it the caller parses too, and takes each chunk's rows as soon as
// they are gathered.
class TableReader {
 public:
  TableReader(std::string_view table, std::span<const Column> columns)
      : table_(table), columns_(columns) {
    csv_init(&parser_, kCsvOptions);
    csv_set_blk_size(&parser_, kCsvBlock);
    csv_set_realloc_func(&parser_, bounded_realloc);
  }
  ~TableReader() { csv_free(&parser_); }
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  /// As read_csv_table. REQUIRES: called once.
  Status read(const ReadChunks& chunks, const TakeRow& take,
              bool parse_on_thread) {
    Status taken;
    Batches batches([&](Batch& batch) {
      taken = take_batch(batch, take);
      return taken.ok();
    });
    batches.run_producer(parse_on_thread, [&] { parse(chunks, batches); });
    return taken;
  }

 private:
  // Takes the complete rows of `batch`, then the failure that ends it, if
  // any, and empties it to be filled again.
  Status take_batch(Batch& batch, const TakeRow& take) const {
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
  // through `out`, until the table ends, an error ends it, or the caller
  // stops. The last batch holds what ended the table.
  void parse(const ReadChunks& chunks, Batches& out) {
    batch_ = out.acquire();
    if (batch_ == nullptr) return;
    const std::string failure =
        chunks([this, &out](const char* data, size_t size) {
          return parse_chunk(data, size, out);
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
    out.publish();
    batch_ = nullptr;
  }

  // Parses one chunk of the table into the batch and hands the batch
  // over; says whether to go on, and after an error, to check the rest of
  // the table's bytes.
  ChunkAnswer parse_chunk(const char* data, size_t size, Batches& out) {
    if (first_chunk_) {
      first_chunk_ = false;
      // A UTF-8 byte-order mark is not part of the first column's name.
      if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
      }
    }
    // Only a quoted field holds a line break: one that starts in this
    // chunk, its quote here, or the one in hand, which the parser marks.
    quoted_fields_ =
        parser_.quoted != 0 || std::memchr(data, '"', size) != nullptr;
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
    stopped_ = !hand_over(out);
    return stopped_ ? ChunkAnswer::kEnough : ChunkAnswer::kMore;
  }

  // Hands the rows gathered to the caller and starts a new batch; a row
  // still being read moves into it. False when the caller has stopped.
  bool hand_over(Batches& out) {
    Batch* next = out.acquire();
    if (next == nullptr) return false;
    if (batch_->ready < batch_->rows.size()) {
      if (next->rows.empty()) {
        next->rows.emplace_back();
        next->rows.back().fields_.resize(columns_.size());
      }
      std::swap(next->rows[0], batch_->rows[batch_->ready]);
    }
    batch_ = next;
    return out.publish();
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
      } else if (header_.size() == kMaxHeaderFields) {
        error_ = "a header of more than " + std::to_string(kMaxHeaderFields) +
                 " fields";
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

  // What passing over one byte came to.
  enum class Passed : uint8_t {
    kOn,      // the row goes on
    kRowEnd,  // the byte ended the row
    kStop,    // the byte is not passed over: a quote out of place
  };

  // Passes over the rest of a row whose field was too long, as the library
  // would read it, quotes and all, without keeping any of it; returns how
  // many of the `size` bytes it passed, up to the row's end, where the
  // damaged row is ended. A quote out of place ends the read as the
  // library's parse would.
  size_t pass_over(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (skip_ == Skip::kQuoted) {
        i = pass_quoted(data, size, i);
        if (i == size) return size;
        continue;
      }
      switch (pass_byte(data[i])) {
        case Passed::kOn:
          continue;
        case Passed::kRowEnd:
          return i + 1;
        case Passed::kStop:
          return i;
      }
    }
    return size;
  }

  // Within a quoted field: passes over its plain text from `i` at once,
  // then the quote or line break after it; returns where that stands, or
  // `size` when the chunk ends first.
  size_t pass_quoted(const char* data, size_t size, size_t i) {
    size_t end = i;
    while (end < size && data[end] != '"' && data[end] != '\n' &&
           data[end] != '\r') {
      ++end;
    }
    if (end > i) last_was_break_cr_ = false;
    if (end == size) return size;
    if (data[end] == '"') {
      skip_ = Skip::kQuote;
    } else {
      count_breaks(data + end, 1);
    }
    return end;
  }

  // Passes over `c` outside the plain text of a quoted field.
  Passed pass_byte(char c) {
    const bool line_end = c == '\n' || c == '\r';
    switch (skip_) {
      case Skip::kQuote:
      case Skip::kQuoteBlanks:
        if (c == '"' && skip_ == Skip::kQuote) {
          skip_ = Skip::kQuoted;
          last_was_break_cr_ = false;
        } else if (c == ' ' || c == '\t') {
          skip_ = Skip::kQuoteBlanks;
        } else if (c == ',') {
          skip_ = Skip::kFieldStart;
        } else if (line_end) {
          return end_passed_row(c);
        } else {
          return malformed();
        }
        return Passed::kOn;
      case Skip::kFieldStart:
        if (line_end) return end_passed_row(c);
        if (c == '"') {
          skip_ = Skip::kQuoted;
          last_was_break_cr_ = false;
        } else if (c != ' ' && c != '\t' && c != ',') {
          skip_ = Skip::kUnquoted;
        }
        return Passed::kOn;
      case Skip::kUnquoted:
        if (c == ',') {
          skip_ = Skip::kFieldStart;
        } else if (line_end) {
          return end_passed_row(c);
        } else if (c == '"') {
          return malformed();
        }
        return Passed::kOn;
      case Skip::kQuoted:
      case Skip::kNone:
        break;
    }
    return Passed::kStop;
  }

  Passed malformed() {
    fail("malformed quoting");
    return Passed::kStop;
  }

  // Ends the row passed over at `c`, its line end (or -1 at the table's
  // end), as the library would have ended it.
  Passed end_passed_row(int c) {
    skip_ = Skip::kNone;
    row_end(c);
    return Passed::kRowEnd;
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
        error_ = "missing column " + quoted_escaped(columns_[slot].name);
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

  const std::string table_;
  const std::span<const Column> columns_;
  // The parser's state.
  csv_parser parser_{};
  Batch* batch_ = nullptr;     // the batch being filled
  bool stopped_ = false;       // the caller stopped the parse
  std::exception_ptr thrown_;  // thrown in a callback of the library
  bool first_chunk_ = true;
  bool quoted_fields_ = false;  // the fields of this chunk may be quoted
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

Status read_csv_table(std::string_view table, std::span<const Column> columns,
                      const ReadChunks& chunks, const TakeRow& take,
                      bool parse_on_thread) {
  TableReader reader(table, columns);
  return reader.read(chunks, take, parse_on_thread);
}

}  // namespace railgrid::gtfs
