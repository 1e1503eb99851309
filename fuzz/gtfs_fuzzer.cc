// Fuzz target: the feed reader and the conversion of railgrid-gtfs. An input
// that starts with "PK" is a zip file as it stands; any other input is
// split at its record separator bytes (0x1E) into agency.txt, stops.txt,
// routes.txt, trips.txt, stop_times.txt, calendar.txt and calendar_dates.txt
// (a table whose part is missing or empty is left out of the feed), put in
// a zip built in memory. The feed is read (its numbers from the field of
// trips.txt the input's size chooses), its trains chosen and paired, or why
// there is none said, each schedule written and read back by railgrid's
// reader, and the index page written. The read must come to a feed or to a
// failure with its message, and the rest must end normally or with a fatal
// exit, never a crash; every schedule it writes must read back as written, and
// no name it writes may be longer than the reader's bound.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "gtfs/convert.h"
#include "gtfs/feed.h"
#include "gtfs/index_page.h"
#include "gtfs/train_pairs.h"
#include "html.h"
#include "page_output.h"
#include "page_run.h"
#include "route_table.h"
#include "schedule.h"
#include "test_feed.h"
#include "timetable.h"

namespace {

using railgrid::gtfs::Conversion;
using railgrid::gtfs::Day;
using railgrid::gtfs::Feed;
using railgrid::gtfs::Schedule;
using railgrid::gtfs::Train;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kTables[] = {
    "agency.txt",     "stops.txt",    "routes.txt",        "trips.txt",
    "stop_times.txt", "calendar.txt", "calendar_dates.txt"};

railgrid::gtfs::Tables split(std::string_view data) {
  railgrid::gtfs::Tables tables;
  size_t table = 0;
  size_t start = 0;
  while (table < std::size(kTables) && start <= data.size()) {
    size_t end = data.find('\x1e', start);
    if (end == std::string_view::npos) end = data.size();
    if (end > start) {
      tables[kTables[table]] = std::string(data.substr(start, end - start));
    }
    ++table;
    start = end + 1;
  }
  return tables;
}

// A schedule as railgrid reads it back holds what was converted.
void check_read_back(const Schedule& schedule, const Conversion& conversion,
                     const Train& train) {
  const std::string text = railgrid::gtfs::schedule_text(
      schedule, conversion.stations(), train.service_date);
  // railgrid reads back every schedule written.
  const railgrid::StationDirectory stations;
  railgrid::TrainSchedule read;
  check(railgrid::parse_schedule(text, "fuzz", stations, &read).ok());
  check(read.number == schedule.number);
  check(read.service_days == schedule.days);
  check(read.stop_count() == schedule.stops.size());
  for (size_t i = 0; i < read.stop_count(); ++i) {
    const railgrid::gtfs::TrainStop& stop = schedule.stops[i];
    check(read.code(i) == conversion.stations()[stop.station].code);
    check(read.arrive_day(i) == stop.arrive_day);
    check(read.depart_day(i) == stop.depart_day);
    check(read.arrive_time(i) == stop.arrive_time);
    check(read.depart_time(i) == stop.depart_time);
    check(read.time_zone(i) == stop.zone);
  }
  check(read.stop(0).line_length >= 40);
}

// The trains of one day, and the routes' lines: each train runs that day;
// each route's line is a route at or before it that is its own line; the
// trains of the first train's line on that day make a route table where
// their directions can be found, each train's stops in its column.
void check_day_and_lines(const Feed& feed, const Conversion& conversion,
                         Day day) {
  const std::vector<uint32_t> lines = railgrid::gtfs::route_lines(conversion);
  check(lines.size() == feed.routes.size());
  for (uint32_t r = 0; r < lines.size(); ++r) {
    check(lines[r] <= r && lines[lines[r]] == lines[r]);
  }
  const std::vector<Train> trains = conversion.trains_on(day);
  std::vector<railgrid::TrainSchedule> read(trains.size());
  std::vector<const railgrid::TrainSchedule*> line_trains;
  const railgrid::StationDirectory stations;
  for (size_t i = 0; i < trains.size(); ++i) {
    check(trains[i].service_date == day);
    check(i == 0 || railgrid::gtfs::number_before(trains[i - 1].number,
                                                  trains[i].number));
    if (lines[conversion.route_of(trains[i])] !=
        lines[conversion.route_of(trains[0])]) {
      continue;
    }
    Schedule schedule;
    if (!conversion.schedule(trains[i], &schedule).ok()) continue;
    const std::string text = railgrid::gtfs::schedule_text(
        schedule, conversion.stations(), trains[i].service_date);
    check(railgrid::parse_schedule(text, "fuzz", stations, &read[i]).ok());
    line_trains.push_back(&read[i]);
  }
  if (line_trains.empty()) return;
  railgrid::RouteTable table;
  if (!railgrid::RouteTable::make(line_trains, &table).ok()) return;
  check(table.columns().size() == line_trains.size());
  std::string page;
  railgrid::PageOutput out(page);
  check(railgrid::write_route_table(table, out));
  check(page.ends_with("</html>\n"));
}

void convert(const Feed& feed, const railgrid::gtfs::NumberRule& numbers) {
  std::unique_ptr<Conversion> converted;
  const railgrid::Status opened = Conversion::open(feed, &converted);
  if (!opened.ok()) {
    check(opened.exit_status() == 1 && !opened.message().empty());
    return;
  }
  const Conversion& conversion = *converted;
  // No name that reaches a file is longer than the reader's bound.
  for (const railgrid::gtfs::Station& station : conversion.stations()) {
    check(station.name.size() <= railgrid::gtfs::kMaxNameBytes);
  }
  for (const Day from : {Day{20809}, Day{0}}) {  // 2026-12-22 and 1970-01-01
    const std::vector<Train> trains = conversion.trains(from);
    if (trains.empty()) {
      // A feed without a train says why, on one line.
      const std::string why = conversion.why_no_train(from, numbers);
      check(!why.empty() && why.find('\n') == std::string::npos);
    }
    std::vector<railgrid::gtfs::IndexEntry> index;
    for (const railgrid::gtfs::TrainPair& pair :
         railgrid::gtfs::pair_trains(conversion, trains)) {
      for (size_t i : {pair.left, pair.right}) {
        if (i == railgrid::gtfs::kNoTrain) continue;
        check(i < trains.size());
        check(trains[i].service_date >= from);
        Schedule schedule;
        const railgrid::Status converted_schedule =
            conversion.schedule(trains[i], &schedule);
        if (!converted_schedule.ok()) {
          // Only a stop beyond the days a schedule shows is refused.
          check(converted_schedule.message().starts_with("stop_times.txt:"));
          continue;
        }
        check(schedule.stops.size() >= 2);
        check(!schedule.days.empty());
        check_read_back(schedule, conversion, trains[i]);
      }
      check(conversion.name_of(trains[pair.left]).size() <=
            railgrid::gtfs::kMaxNameBytes);
      index.push_back({"page.html", trains[pair.left].number,
                       conversion.name_of(trains[pair.left]), "", "", ""});
    }
    std::string page;
    railgrid::PageOutput out(page);
    check(railgrid::gtfs::write_index_page(feed.name, index, out));
    check_day_and_lines(feed, conversion, from);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > railgrid::kMaxFuzzInput) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string zip = input.substr(0, 2) == "PK"
                              ? std::string(input)
                              : railgrid::gtfs::zip_of(split(input));
  // The numbers come from the field the input's size chooses.
  railgrid::gtfs::ReadOptions options;
  options.numbers.field =
      railgrid::gtfs::kNumberFields[size %
                                    std::size(railgrid::gtfs::kNumberFields)];
  Feed feed;
  const railgrid::Status read =
      railgrid::gtfs::read_zip_bytes(zip, "fuzz.zip", &feed, options);
  if (!read.ok()) {
    // A feed that cannot be read ends the run with its message.
    check(read.exit_status() == 1);
    check(!read.message().empty() && read.message().back() == '\n');
    return 0;
  }
  const railgrid::QuietErrors quiet;
  convert(feed, options.numbers);
  return 0;
}
