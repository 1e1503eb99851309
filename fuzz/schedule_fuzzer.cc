// Fuzz target: the schedule reader on arbitrary bytes. It must end with a
// schedule of at least two stops or with a fatal exit, never a crash.

#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > railgrid::kMaxFuzzInput) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  railgrid::TrainSchedule train;
  bool read = railgrid::run_without_exit(
      [&] { train = railgrid::parse_schedule(text, "fuzz"); });
  if (read && train.stop_count() < 2) std::abort();
  // Every text of every stop lies inside the stop lines.
  const std::string_view lines = train.stop_lines();
  auto inside = [&](std::string_view text) {
    return text.data() >= lines.data() &&
           text.data() + text.size() <= lines.data() + lines.size();
  };
  for (size_t i = 0; i < train.stop_count(); ++i) {
    const railgrid::StopTexts stop = train.texts(i);
    if (stop.code.size() != 3 || stop.arrive_day.size() != 1 ||
        stop.depart_day.size() != 1 || stop.time_zone.size() > 3 ||
        !inside(stop.code) || !inside(stop.arrive_time) ||
        !inside(stop.depart_time) ||
        (!stop.time_zone.empty() && !inside(stop.time_zone))) {
      std::abort();
    }
  }
  return 0;
}
