// The station directory a run uses: the built-in table, with the names of a
// user's station file put over it. A run builds one StationDirectory and
// passes it down by const reference; a train read against it asks it for
// its stations' names, so the directory must outlive every train read
// against it.

#ifndef RAILGRID_STATIONS_H_
#define RAILGRID_STATIONS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report.h"

namespace railgrid {

/// A station of a directory, or kUnknownStation. The built-in stations
/// keep their place in station_table; a station file's new codes follow
/// them.
constexpr uint16_t kUnknownStation = UINT16_MAX;

/// The number of stations a directory may hold, the built-in ones included.
constexpr size_t kMaxStations = kUnknownStation;

/// The longest name a station file may give, in bytes.
constexpr size_t kMaxStationName = 512;

/// The longest line a station file may hold, in bytes before its line end:
/// a code, a tab and the longest name.
constexpr size_t kMaxStationLine = 3 + 1 + kMaxStationName;

/// The codes of three capital letters, the only codes built in, each with
/// a number from 0 ("AAA") to kCapitalCodes - 1 ("ZZZ").
constexpr size_t kCapitalCodes = size_t{26} * 26 * 26;

/// True when `code` is three capital letters.
bool is_capital_code(std::string_view code);

/// The number of the code of three capital letters `code`.
/// REQUIRES: is_capital_code(code).
size_t capital_code_number(std::string_view code);

/// The code of three capital letters whose number is `number`.
/// REQUIRES: number < kCapitalCodes.
std::string capital_code(size_t number);

class StationDirectory {
 public:
  /// The built-in directory.
  StationDirectory();
  /// Move-only: the names view the directory's own copies of a station
  /// file's names, which move with it and stay where they are. Some 35 KB
  /// large.
  StationDirectory(StationDirectory&&) = default;
  StationDirectory& operator=(StationDirectory&&) = default;
  StationDirectory(const StationDirectory&) = delete;
  StationDirectory& operator=(const StationDirectory&) = delete;

  /// Puts the stations of the station file text `text` over the built-in
  /// directory in `directory`; `file_name` only names the file in
  /// messages. The text holds one station a line, CODE<TAB>NAME: a code of
  /// exactly three bytes, the name the rest of the line (perhaps empty);
  /// empty lines, lines that begin with "#" and a UTF-8 byte-order mark at
  /// the start are skipped, and lines end in LF or CR LF. A code gives its
  /// name in place of the built-in one, or adds a station. A line that is
  /// not CODE<TAB>NAME, a name longer than
  /// kMaxStationName, another line longer than kMaxStationLine, a line
  /// end of CR alone, a code given twice, or more than kMaxStations
  /// stations fail with "FILE:LINE: what is wrong" for the first such
  /// line; `directory` is then left as it was. The directory keeps its own
  /// copy of each name.
  static Status from_text(std::string_view text, const std::string& file_name,
                          StationDirectory* directory);

  /// Reads the station file `file_name` into `directory` as from_text
  /// does, in pieces, one line at a time: a file of any size, or one that
  /// never ends, takes no more memory than its stations' names, and reading
  /// stops at the first line refused. Fails with
  /// "Can't open FILE: REASON" or "Error reading FILE: REASON" when the
  /// file cannot be opened or read.
  static Status from_file(const std::string& file_name,
                          StationDirectory* directory);

  /// The station of `code`, or kUnknownStation.
  uint16_t find(std::string_view code) const;

  /// The name of `station`; empty for kUnknownStation. A view that lives
  /// as long as the directory.
  std::string_view name(uint16_t station) const {
    return station == kUnknownStation ? std::string_view() : names_[station];
  }

  /// The number of stations, the built-in ones included.
  size_t size() const { return names_.size(); }

  /// True when no name holds a character the page escapes ('&', '<', '>',
  /// '"'): always so for the built-in names.
  bool names_plain() const { return plain_; }

 private:
  // Codes of three capital letters, every built-in code among them, are
  // found through an array over all such codes, without a search. A
  // station file's other codes go into a short sorted list beside it,
  // searched only for a code that is not three capitals.

  // Takes a station file's lines, piece by piece, into a directory.
  class Loader;

  // Adds the station line `line_number` of a station file; fails as
  // from_text says.
  Status add_line(std::string_view line, size_t line_number,
                  const std::string& file_name);
  // A copy of `name` that lives as long as the directory.
  std::string_view keep_name(std::string_view name);
  uint16_t find_other(std::string_view code) const;

  std::vector<std::string_view> names_;  // by station
  // By code, for the codes of three capitals. Held in the directory
  // itself, so that a lookup reads no pointer to reach it.
  std::array<uint16_t, kCapitalCodes> capitals_;
  std::vector<std::pair<uint32_t, uint16_t>> others_;  // sorted by key
  // The station file's names, which names_ views: blocks that never move,
  // filled one after the other; block_used_ bytes of the last are taken.
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  size_t block_used_ = 0;
  bool plain_ = true;
};

/// The built-in directory as a station file: a "#" header line, then
/// CODE<TAB>NAME for every entry, in the table's order (by code).
std::string station_list();

}  // namespace railgrid

#endif  // RAILGRID_STATIONS_H_
