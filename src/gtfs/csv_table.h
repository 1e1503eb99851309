// CSV tables as GTFS feeds write them, read through libcsv: a table's
// bytes, handed over in chunks, read into rows of the columns asked for,
// by name. A table is read in bounded memory whatever it holds.

#ifndef RAILGRID_GTFS_CSV_TABLE_H_
#define RAILGRID_GTFS_CSV_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace railgrid::gtfs {

/// The longest field a table may hold, in bytes.
constexpr size_t kMaxFieldBytes = 65536;
/// The most fields a table's header may have: a table with more is
/// damaged, so that its header's room stays in bounds.
constexpr size_t kMaxHeaderFields = 1000;

/// What a table's reader answers to each chunk of its bytes.
enum class ChunkAnswer : uint8_t {
  kMore,       // hand over the next chunk
  kEnough,     // stop reading
  kCheckRest,  // hand over no more, but read the bytes on to their end
};

/// Takes the next `size` bytes of a table, at `data` for the call only.
using ChunkTake = std::function<ChunkAnswer(const char* data, size_t size)>;

/// Hands a table's bytes to `take` in chunks, in order, while it answers
/// kMore (on to the end after kCheckRest); returns what went wrong as a
/// whole message line without its newline, or an empty text. The first
/// chunk holds the table's first three bytes (all of a shorter table),
/// where a UTF-8 byte-order mark is looked for.
using ReadChunks = std::function<std::string(const ChunkTake& take)>;

/// A column a table's reader takes: the name its header gives it, whether
/// a table without it fails, and its index in the reader's list of columns,
/// under which each Row holds its text.
struct Column {
  size_t index;
  const char* name;
  bool required;
};

/// True when every column's index is its place in `columns`, so that the
/// names of a table's indexes and its list cannot drift apart.
constexpr bool columns_in_order(std::span<const Column> columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].index != i) return false;
  }
  return true;
}

/// What makes a row unusable before any field of it is judged.
enum class RowDamage : uint8_t {
  kNone,
  kFieldTooLong,  // a field longer than kMaxFieldBytes
  kMoreFields,    // more fields than the header
};

/// The fault of a damaged row, as a message says it ("a field longer than
/// 65536 bytes", "the row has more fields than the header").
std::string damage_text(RowDamage damage);

/// The failure "TABLE:LINE: what", about the row that starts on `line`.
Status row_error(std::string_view table, size_t line, std::string_view what);

/// One row of a table: the texts of the columns asked for, blanks around
/// them dropped, empty where the row has no such field. A damaged row holds
/// the fields before its damage only.
class Row {
 public:
  /// The text of the column of index `column`.
  std::string_view operator[](size_t column) const;
  /// The line of the table where the row starts, counted from 1.
  size_t line() const { return line_; }
  RowDamage damage() const { return damage_; }

 private:
  friend class TableReader;  // csv_table.cc: fills and clears rows
  std::vector<std::string> fields_;
  size_t line_ = 0;
  RowDamage damage_ = RowDamage::kNone;
};

/// Takes one row of a table; a failure it returns ends the read.
using TakeRow = std::function<Status(const Row&)>;

/// Reads the table `table` (its name, for messages) from the chunks that
/// `chunks` hands over, calling `take` for every row that is not blank, in
/// order, on the calling thread. With `parse_on_thread`, the table is
/// parsed on a thread of its own (where one starts) while `take` takes the
/// rows parsed before. A row with more fields than the header, or a field
/// longer than kMaxFieldBytes, is taken as a damaged row, and the rest of
/// such a field is passed over, never gathered. Returns the first failure:
/// one that `take` returned, or, after the rows before it, a fault of the
/// table ("TABLE:LINE: missing column "NAME"", "... malformed quoting",
/// "... unclosed quote", a field too long in the header, "... a header of
/// more than 1000 fields") or what `chunks`
/// returned, which wins over a fault of the bytes it handed over. Whichever
/// way it returns, its threads are done. Memory that runs out throws
/// std::bad_alloc, on the calling thread. REQUIRES: columns_in_order().
Status read_csv_table(std::string_view table, std::span<const Column> columns,
                      const ReadChunks& chunks, const TakeRow& take,
                      bool parse_on_thread);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_CSV_TABLE_H_
