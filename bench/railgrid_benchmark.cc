// Benchmarks of the hot operations: reading a schedule, station lookup,
// time conversion, side cells, span grouping, page writing, the row order
// of a route table, route tables of many trains and a page of one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "html.h"
#include "page_output.h"
#include "page_run.h"
#include "route_order.h"
#include "route_table.h"
#include "schedule.h"
#include "station_table.h"
#include "timetable.h"

namespace railgrid {
namespace {

// A schedule of `stops` lines whose codes cycle through the directory; the
// reversed one is the same route read the other way.
std::string ScheduleText(int stops, bool reversed) {
  std::string text = "BENCHMARK TRAIN      48. Generated\n  Express (PDF)\n";
  for (int i = 0; i < stops; ++i) {
    // Code and zone both follow k, not i, so a station keeps its zone in either direction. With 40
    // stops, k 0 to 19 is ET and 20 to 39 is CT; the reversed text starts at k = 39.
    int k = reversed ? stops - 1 - i : i;
    std::string line = "  ";
    // The modulo lets a schedule be longer than the directory; past station_count stops the codes
    // repeat.
    line += station_table[k % station_count].code;
    line += "  1  1245P 1  105P              ";
    line += k < stops / 2 ? "ET" : "CT";
    if (i == 0) line += "  MoWeFr";
    text += line + "\n";
  }
  return text;
}

void BM_ReadSchedule(benchmark::State& state) {
  const std::string text =
      ScheduleText(static_cast<int>(state.range(0)), false);
  const StationDirectory stations;
  for (auto _ : state) {
    // A fresh train per iteration keeps each read independent of the last, and puts its
    // construction and destruction inside the measured time.
    TrainSchedule train;
    benchmark::DoNotOptimize(parse_schedule(text, "l", stations, &train).ok());
    benchmark::DoNotOptimize(train.stop_count());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadSchedule)->Arg(40)->Arg(100000);

void BM_LookupHit(benchmark::State& state) {
  const StationDirectory stations;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stations.find(station_table[i].code));
    if (++i == station_count) i = 0;
  }
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
  const StationDirectory stations;
  const std::string_view misses[] = {"ABF", "chi", "ZZZ", "", "AA"};
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stations.find(misses[i]));
    // The 5 is the length of misses and has to change with it, or the index leaves keys out or
    // runs past the end.
    if (++i == 5) i = 0;
  }
}
BENCHMARK(BM_LookupMiss);

// Codes of a station file that are not three capitals: the sorted list
// beside the capital-letter index.
void BM_LookupFileCode(benchmark::State& state) {
  std::string text;
  std::vector<std::string> codes;
  for (int64_t i = 0; i < state.range(0); ++i) {
    // Counts in base 26 with letters as digits: i = 703 gives 703 / 676 = 1, 27 % 26 = 1 and 703 %
    // 26 = 1, so "bbb". Codes stay distinct below 17,576, which both arguments respect.
    std::string code = {static_cast<char>('a' + i / 676 % 26),
                        static_cast<char>('a' + i / 26 % 26),
                        static_cast<char>('a' + i % 26)};
    text += code + "\tName\n";
    // The move empties code, so the line for the station file has to be appended first.
    codes.push_back(std::move(code));
  }
  StationDirectory stations;
  if (!StationDirectory::from_text(text, "bench", &stations).ok()) {
    state.SkipWithError("station file refused");
    // SkipWithError only marks the run as failed; the return is what keeps the loop from being
    // entered.
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stations.find(codes[i]));
    if (++i == codes.size()) i = 0;
  }
}
BENCHMARK(BM_LookupFileCode)->Arg(100)->Arg(10000);

void BM_To24Hour(benchmark::State& state) {
  const std::string_view times[] = {"930A", "1245P", "1200A", "1159P"};
  int i = 0;
  char out[5];
  for (auto _ : state) {
    benchmark::DoNotOptimize(format::to_24_hour(times[i], out));
    i = (i + 1) & 3;
  }
}
BENCHMARK(BM_To24Hour);

void BM_SideCells(benchmark::State& state) {
  const StationDirectory stations;
  TrainSchedule train;
  if (!parse_schedule(ScheduleText(2, false), "l", stations, &train).ok()) {
    state.SkipWithError("schedule refused");
    return;
  }
  // The stop's code and times point into the train's stop lines, so train has to outlive stop.
  const StopTexts stop = train.texts(0);
  for (auto _ : state) {
    // One iteration makes both calls, so the reported time is for the two together.
    benchmark::DoNotOptimize(side_cells(stop, false));
    benchmark::DoNotOptimize(side_cells(stop, true));
  }
}
BENCHMARK(BM_SideCells);

// Both trains of `stops` stops each, read once per benchmark.
struct Pair {
  explicit Pair(int stops) {
    // The && stops at the first failure, leaving right unread; users must test ok before touching
    // either train.
    ok =
        parse_schedule(ScheduleText(stops, false), "l", stations, &left).ok() &&
        parse_schedule(ScheduleText(stops, true), "r", stations, &right).ok();
  }
  StationDirectory stations;
  bool ok = false;
  TrainSchedule left;
  TrainSchedule right;
};

void BM_SpanWalk(benchmark::State& state) {
  const Pair pair(static_cast<int>(state.range(0)));
  if (!pair.ok) {
    state.SkipWithError("schedule refused");
    return;
  }
  const Timetable timetable(pair.left, pair.right);
  for (auto _ : state) {
    // The walk is asked for rows in rising order from 0, so each iteration starts a new one.
    SpanWalk walk(timetable);
    for (size_t row = 0; row < timetable.row_count(); ++row) {
      benchmark::DoNotOptimize(walk.next(row));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpanWalk)->Arg(40)->Arg(100000);

// The page of both trains, classic (second argument 0) or modern (1).
void BM_WriteTimetable(benchmark::State& state) {
  const Pair pair(static_cast<int>(state.range(0)));
  if (!pair.ok) {
    state.SkipWithError("schedule refused");
    return;
  }
  const Timetable timetable(pair.left, pair.right);
  const PageOptions options = {
      state.range(1) ? PageFormat::kModern : PageFormat::kClassic, ""};
  std::string page;
  for (auto _ : state) {
    // Clearing a std::string in practice keeps its capacity, so pages after the first are written
    // mostly without regrowing the buffer.
    page.clear();
    PageOutput out(page);
    benchmark::DoNotOptimize(write_timetable(timetable, out, options));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteTimetable)->ArgsProduct({{40, 100000}, {0, 1}});

// The row order of a route table: 10,000 trains drawn from 20 stop
// patterns of 100 stations each on a line of 150 (first argument 0), or
// one train of 1,000,000 stations (1).
void BM_OrderRoute(benchmark::State& state) {
  std::vector<std::vector<StationKey>> trains;
  if (state.range(0) == 0) {
    // The fixed seed makes runs of the same build order the same trains; std::shuffle may use it
    // differently in another standard library.
    std::mt19937 random(48);
    std::vector<std::vector<StationKey>> patterns(20);
    for (auto& pattern : patterns) {
      std::vector<StationKey> line(150);
      for (StationKey s = 0; s < line.size(); ++s) line[s] = s;
      std::shuffle(line.begin(), line.end(), random);
      pattern.assign(line.begin(), line.begin() + 100);
      // The first 100 of a shuffled line are a random choice without repeats; sorting puts them
      // back in line order, so no two patterns disagree on which station comes first.
      std::sort(pattern.begin(), pattern.end());
    }
    for (int t = 0; t < 10000; ++t) trains.push_back(patterns[random() % 20]);
  } else {
    // Makes one train of 1,000,000 zeroed keys, not a train holding the key 1,000,000; the loop
    // then numbers them.
    trains.emplace_back(1000000);
    for (StationKey s = 0; s < trains[0].size(); ++s) trains[0][s] = s;
  }
  size_t calls = 0;
  // Both cases come to 1,000,000 calls, 10,000 trains of 100 or one of 1,000,000, so their items
  // per second compare directly.
  for (const auto& train : trains) calls += train.size();
  for (auto _ : state) {
    const RouteOrder order = order_route(trains);
    benchmark::DoNotOptimize(order.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(calls));
}
BENCHMARK(BM_OrderRoute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A route table of trains laid end to end, 10 stops each: each shares two
// stations with the train before it and, from the third on, none with the
// first, so that each train's way is found from the train before it. (A
// chain of more than about 100 passes the bound of a table's cells.)
void BM_MakeRouteTable(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  // Codes "AAA" on, named in a station file of their own.
  std::vector<std::string> codes;
  std::string station_file;
  for (int k = 0; k < 8 * count + 2; ++k) {
    codes.push_back({static_cast<char>('A' + k / 676 % 26),
                     static_cast<char>('A' + k / 26 % 26),
                     static_cast<char>('A' + k % 26)});
    station_file += codes.back() + "\tStation\n";
  }
  StationDirectory stations;
  if (!StationDirectory::from_text(station_file, "bench", &stations).ok()) {
    state.SkipWithError("station file refused");
    return;
  }
  std::vector<TrainSchedule> trains(static_cast<size_t>(count));
  std::vector<const TrainSchedule*> given;
  for (int t = 0; t < count; ++t) {
    std::string text = "BENCHMARK TRAIN      " + std::to_string(t) +
                       ". Generated\n  Local (PDF)\n";
    for (int i = 0; i < 10; ++i) {
      text += "  " + codes[8 * t + i] + "  1  1245P 1  105P              ET";
      text += i == 0 ? "  MoWeFr\n" : "\n";
    }
    if (!parse_schedule(text, "t", stations, &trains[t]).ok()) {
      state.SkipWithError("schedule refused");
      return;
    }
    given.push_back(&trains[t]);
  }
  for (auto _ : state) {
    RouteTable table;
    benchmark::DoNotOptimize(RouteTable::make(given, &table).ok());
    benchmark::DoNotOptimize(table.row_count());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MakeRouteTable)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

// A line's table at the bound of its cells: 300 trains on a line of 300
// stations, half of them each way, of 20 stop patterns (one local, the
// others expresses that skip about half the stations), so that their rows
// are merged and every gap's passed rows worked out.
void BM_MakeLineTable(benchmark::State& state) {
  constexpr int kStations = 300;
  constexpr int kTrains = 300;
  std::mt19937 random(34);
  std::vector<std::vector<int>> patterns(20);
  for (size_t p = 0; p < patterns.size(); ++p) {
    for (int k = 0; k < kStations; ++k) {
      if (p == 0 || k == 0 || k + 1 == kStations || random() % 2 == 0) {
        patterns[p].push_back(k);
      }
    }
  }
  const StationDirectory stations;
  std::vector<TrainSchedule> trains(kTrains);
  std::vector<const TrainSchedule*> given;
  for (int t = 0; t < kTrains; ++t) {
    std::vector<int> calls = patterns[static_cast<size_t>(t) % patterns.size()];
    if (t % 2 == 1) std::reverse(calls.begin(), calls.end());
    std::string text = "BENCHMARK TRAIN      " + std::to_string(t) +
                       ". Generated\n  Local (PDF)\n";
    for (size_t i = 0; i < calls.size(); ++i) {
      text += "  ";
      text += station_table[calls[i]].code;
      text += "  1  1245P 1  105P              ET";
      text += i == 0 ? "  MoWeFr\n" : "\n";
    }
    if (!parse_schedule(text, "t", stations, &trains[t]).ok()) {
      state.SkipWithError("schedule refused");
      return;
    }
    given.push_back(&trains[t]);
  }
  for (auto _ : state) {
    RouteTable table;
    if (!RouteTable::make(given, &table).ok()) {
      state.SkipWithError("table refused");
      return;
    }
    benchmark::DoNotOptimize(table.row_count());
  }
  state.SetItemsProcessed(state.iterations() * kTrains);
}
BENCHMARK(BM_MakeLineTable)->Unit(benchmark::kMillisecond);

// The route table's page of both trains, one reading down and one up (two
// of 45,000 stops make as many cells as a table may have).
void BM_WriteRouteTable(benchmark::State& state) {
  const Pair pair(static_cast<int>(state.range(0)));
  RouteTable table;
  if (!pair.ok || !RouteTable::make({&pair.left, &pair.right}, &table).ok()) {
    state.SkipWithError("schedule refused");
    return;
  }
  std::string page;
  for (auto _ : state) {
    page.clear();
    PageOutput out(page);
    benchmark::DoNotOptimize(write_route_table(table, out));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteRouteTable)->Arg(40)->Arg(40000);

}  // namespace
}  // namespace railgrid
