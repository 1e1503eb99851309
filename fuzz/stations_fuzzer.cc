// Fuzz target: the station file reader on arbitrary bytes. It must end with
// a directory in which every station line of the file gives its name, or
// with a fatal exit; never a crash.

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "stations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > railgrid::kMaxFuzzInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool loaded = railgrid::run_without_exit(
      [&] { railgrid::load_stations(text, "fuzz"); });
  if (railgrid::station_names.size() > railgrid::kMaxStations) std::abort();
  if (loaded) {
    std::string_view rest = text;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.empty() || line[0] == '#') continue;
      if (line.size() < 4 || line[3] != '\t') std::abort();
      std::string_view name = "unset";
      railgrid::run_without_exit(
          [&] { railgrid::lookup_station_name(name, line.substr(0, 3)); });
      if (name != line.substr(4)) std::abort();
    }
  }
  railgrid::reset_stations();
  return 0;
}
