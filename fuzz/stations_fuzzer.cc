// Fuzz target: the station file reader on arbitrary bytes. It must end with
// a directory in which every station line of the file gives its name, or
// with a failure that leaves the directory built-in; never a crash.

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "station_table.h"
#include "stations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > railgrid::kMaxFuzzInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  railgrid::StationDirectory directory;
  const railgrid::Status loaded =
      railgrid::StationDirectory::from_text(text, "fuzz", &directory);
  if (directory.size() > railgrid::kMaxStations) std::abort();
  if (!loaded.ok()) {
    if (loaded.message().empty() || loaded.exit_status() != 1 ||
        directory.size() != static_cast<size_t>(railgrid::station_count)) {
      std::abort();
    }
    return 0;
  }
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line.size() < 4 || line[3] != '\t') std::abort();
    const uint16_t station = directory.find(line.substr(0, 3));
    if (station == railgrid::kUnknownStation ||
        directory.name(station) != line.substr(4)) {
      std::abort();
    }
  }
  return 0;
}
