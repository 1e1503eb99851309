// The built-in station directory: a constant table from station code to the
// station's display name, fixed when the program is built.

#ifndef RAILGRID_STATION_TABLE_H_
#define RAILGRID_STATION_TABLE_H_

#include <string_view>

namespace railgrid {

/// One directory entry. `code` is three capital letters; `name` is the
/// display name ("Place, RG" or "Place - Station, RG"), empty for XXX. Names
/// hold no '&', '<', '>' or '"', so they go onto the page unchanged.
struct StationEntry {
  std::string_view code;
  std::string_view name;
};

/// The entries, ordered by `code` in ascending byte order with no code twice.
/// The table is constant data: no code runs at start-up to build it.
extern const StationEntry station_table[];
extern const int station_count;

/// True when the first `count` codes of `entries` are three capital letters
/// each and ascend strictly in byte order. Used at compile time to guard the
/// table: the station lookup indexes it by those letters, one entry a code.
constexpr bool codes_well_formed(const StationEntry* entries, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string_view code = entries[i].code;
    if (code.size() != 3) return false;
    for (char c : code) {
      if (c < 'A' || c > 'Z') return false;
    }
    if (i > 0 && !(entries[i - 1].code < code)) return false;
  }
  return true;
}

}  // namespace railgrid

#endif  // RAILGRID_STATION_TABLE_H_
