// Benchmarks of the hot operations: stop-line parsing, station lookup, time
// conversion, row building, span grouping and page writing.

#include <benchmark/benchmark.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "html.h"
#include "schedule.h"
#include "station_table.h"
#include "timetable.h"

namespace railgrid {
namespace {

// Swallows what it is given: warnings in the lookup benchmark, and pages.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer null_buffer;

const char kStopLine[] = "  CHI  1  1245P 2  1205A             CT  MoWeFr";

// A schedule of `stops` lines whose codes cycle through the directory.
std::string ScheduleText(int stops, bool reversed) {
  std::string text = "BENCHMARK TRAIN      48. Generated\n  Express (PDF)\n";
  for (int i = 0; i < stops; ++i) {
    int k = reversed ? stops - 1 - i : i;
    std::string line = "  ";
    line += station_table[k % station_count].code;
    line += "  1  1245P 1  105P              ";
    line += k < stops / 2 ? "ET" : "CT";
    if (i == 0) line += "  MoWeFr";
    text += line + "\n";
  }
  return text;
}

void BM_ParseStopLine(benchmark::State& state) {
  ShiftedDays days("MoWeFr");
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_stop_line(kStopLine, "ET", &days));
  }
}
BENCHMARK(BM_ParseStopLine);

void BM_LookupHit(benchmark::State& state) {
  int i = 0;
  std::string_view name;
  for (auto _ : state) {
    lookup_station_name(name, station_table[i].code);
    benchmark::DoNotOptimize(name);
    if (++i == station_count) i = 0;
  }
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
  std::streambuf* saved = std::cerr.rdbuf(&null_buffer);
  const std::string_view misses[] = {"ABF", "chi", "ZZZ", "", "AA"};
  int i = 0;
  std::string_view name;
  for (auto _ : state) {
    lookup_station_name(name, misses[i]);
    benchmark::DoNotOptimize(name);
    if (++i == 5) i = 0;
  }
  std::cerr.rdbuf(saved);
}
BENCHMARK(BM_LookupMiss);

void BM_To24Hour(benchmark::State& state) {
  const std::string_view times[] = {"930A", "1245P", "1200A", "1159P"};
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(to_24_hour(times[i]));
    i = (i + 1) & 3;
  }
}
BENCHMARK(BM_To24Hour);

void BM_FillSideCells(benchmark::State& state) {
  ShiftedDays days("MoWeFr");
  const StopRecord stop = parse_stop_line(kStopLine, "", &days);
  TimetableRow row;
  for (auto _ : state) {
    TextStore store;
    fill_side_cells(row, stop, false, store);
    fill_side_cells(row, stop, true, store);
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_FillSideCells);

void BM_BuildRows(benchmark::State& state) {
  const int stops = static_cast<int>(state.range(0));
  const TrainSchedule left = parse_schedule(ScheduleText(stops, false), "l");
  TrainSchedule right = parse_schedule(ScheduleText(stops, true), "r");
  std::reverse(right.stops.begin(), right.stops.end());
  for (auto _ : state) {
    Timetable timetable;
    build_rows(timetable, left, right);
    benchmark::DoNotOptimize(timetable.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * stops);
}
BENCHMARK(BM_BuildRows)->Arg(40)->Arg(100000);

Timetable Built(int stops) {
  const TrainSchedule left = parse_schedule(ScheduleText(stops, false), "l");
  TrainSchedule right = parse_schedule(ScheduleText(stops, true), "r");
  Timetable timetable;
  assemble_timetable(timetable, left, right);
  return timetable;
}

void BM_ComputeSpans(benchmark::State& state) {
  Timetable timetable = Built(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    timetable.compute_spans(true);
    benchmark::DoNotOptimize(timetable.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeSpans)->Arg(40)->Arg(100000);

void BM_WriteTimetable(benchmark::State& state) {
  Timetable timetable = Built(static_cast<int>(state.range(0)));
  std::ostream out(&null_buffer);
  for (auto _ : state) write_timetable(timetable, out);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteTimetable)->Arg(40)->Arg(100000);

void BM_ReadSchedule(benchmark::State& state) {
  const std::string text =
      ScheduleText(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_schedule(text, "l").stops.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadSchedule)->Arg(40)->Arg(100000);

}  // namespace
}  // namespace railgrid
