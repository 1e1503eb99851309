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
  if (read && train.stops.size() < 2) std::abort();
  for (const railgrid::StopRecord& stop : train.stops) {
    if (stop.code.size() != 3 || stop.arrive_day.size() != 1 ||
        stop.depart_day.size() != 1 || stop.time_zone.size() > 3) {
      std::abort();
    }
  }
  return 0;
}
