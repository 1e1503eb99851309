// The station directory a run uses: the built-in table, with the names of a
// user's station file put over it. The reader asks it for the station of a
// code; the page asks it for the station's name.
//
// A station file holds one station a line, CODE<TAB>NAME: CODE is exactly
// three characters (bytes, as columns 2-4 of a stop line give them), NAME is
// the rest of the line and may be empty. Empty lines and lines that begin
// with "#" are skipped; CR LF line ends and a UTF-8 byte-order mark are
// accepted. A code of the file gives its name in place of the built-in one,
// or adds a station.

#ifndef RAILGRID_STATIONS_H_
#define RAILGRID_STATIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace railgrid {

/// A station of the run's directory, or kUnknownStation. The built-in
/// stations keep their place in station_table; a station file's new codes
/// follow them.
constexpr uint16_t kUnknownStation = UINT16_MAX;

/// The number of stations a directory may hold, the built-in ones included.
constexpr size_t kMaxStations = kUnknownStation;

/// The names of the run's directory, by station. Changed only by
/// load_stations and reset_stations, before any schedule is read.
extern std::vector<std::string_view> station_names;

/// The directory's name for `station`; empty for kUnknownStation.
inline std::string_view station_name_of(uint16_t station) {
  return station == kUnknownStation ? std::string_view()
                                    : station_names[station];
}

/// True when no name of the directory holds a character the page escapes
/// ('&', '<', '>', '"'): always so for the built-in names.
bool station_names_plain();

/// The station of `code`, or kUnknownStation after writing the warning for
/// an unrecognized station code to standard error.
uint16_t find_station(std::string_view code);

/// The station of `code`, or kUnknownStation; no warning.
uint16_t station_index(std::string_view code);

/// Sets `name` to the directory's name for `code` (a view that lives as
/// long as the directory). An unknown code empties `name` and writes a
/// warning to standard error.
void lookup_station_name(std::string_view& name, std::string_view code);

/// Reads the station file `file_name` into the directory. Ends the run,
/// status 1, with "Can't open FILE: REASON" or "Error reading FILE: REASON"
/// when the file cannot be opened or read, and as load_stations does when a
/// line is wrong.
void read_station_file(const std::string& file_name);

/// Puts the stations of the station file text `text` over the built-in
/// directory; `file_name` only names the file in messages. A line that is
/// not CODE<TAB>NAME, a code given twice, or more than kMaxStations
/// stations end the run, status 1, with "FILE:LINE: what is wrong".
/// The directory keeps its own copy of `text`.
/// Helper useful for tests: no file is needed.
void load_stations(std::string_view text, const std::string& file_name);

/// Restores the built-in directory.
void reset_stations();

/// The built-in directory as a station file: a "#" header line, then
/// CODE<TAB>NAME for every entry, in the table's order (by code).
std::string station_list();

}  // namespace railgrid

#endif  // RAILGRID_STATIONS_H_
