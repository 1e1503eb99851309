#include "gtfs/route_tables.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "html.h"
#include "page_output.h"
#include "page_run.h"
#include "schedule.h"
#include "schedule_format.h"
#include "text.h"

namespace railgrid::gtfs {

namespace {

// The route tables of a run as they are written: where their trains are
// read and where the tables go, and the file names taken.
struct TableRun {
  const Conversion& conversion;
  const std::vector<WeekTrain>& week;
  const StationDirectory& directory;
  TrainPages& pages;
  OutputFiles& output;
  std::vector<IndexEntry>& index;
  std::vector<size_t>& order;
  std::set<std::string> names;
};

// The trains of one table read as its columns show them: the schedules
// read for the table alone, and each train's schedule and facts.
struct TableSchedules {
  std::vector<TrainSchedule> own;
  std::vector<const TrainSchedule*> trains;
  std::vector<RouteTable::TrainFacts> facts;
};

// The weekdays `weekdays` (as WeekTrain::weekdays) moved on by `days`.
uint8_t moved_weekdays(uint8_t weekdays, int32_t days) {
  const int shift = static_cast<int>((days % 7 + 7) % 7);
  const unsigned both = weekdays | unsigned{weekdays} << 7;
  return static_cast<uint8_t>((both >> (7 - shift)) & 0x7F);
}

// Reads the trains of `table` into `*read`, each with the table's weekdays
// moved to the days it leaves its first stop on: a train of a page through
// the pages, taking its page's read where those days are the page's own.
Status read_table(TableRun& run, const TableTrains& table,
                  TableSchedules* read) {
  constexpr int32_t kMinutesInDay = 24 * 60;
  read->own.resize(table.trains.size());
  for (size_t m = 0; m < table.trains.size(); ++m) {
    const Train& train = run.week[table.trains[m]].train;
    Schedule schedule;
    const TrainSchedule* page_read = nullptr;
    std::string_view warnings;
    const size_t page_train = run.pages.find(train);
    if (page_train != kNoTrain) {
      RAILGRID_RETURN_IF_ERROR(
          run.pages.read_ahead(page_train, &schedule, &page_read, &warnings));
    } else {
      RAILGRID_RETURN_IF_ERROR(run.conversion.schedule(train, &schedule));
    }
    const std::string days =
        mask_days(moved_weekdays(table.weekdays, schedule.days_after_service));
    if (page_read != nullptr && schedule.days == days) {
      // The very text the table would read: what its read says, said again.
      write_warning_lines(warnings);
      read->trains.push_back(page_read);
    } else {
      schedule.days = days;
      const std::string text = schedule_text(
          schedule, run.conversion.stations(), train.service_date);
      RAILGRID_RETURN_IF_ERROR(parse_schedule(text,
                                              train_schedule_name(train.number),
                                              run.directory, &read->own[m]));
      read->trains.push_back(&read->own[m]);
    }
    read->facts.push_back({run.conversion.feed().trips[train.trip].direction,
                           run.conversion.route_of(train),
                           schedule.days_after_service * kMinutesInDay});
  }
  return {};
}

// Writes the route table of `table` under a name not taken yet, and adds
// it to the index and its place to the order; or leaves it out with a
// warning where its trains' directions cannot be found.
Status export_table(TableRun& run, const TableTrains& table) {
  const std::string days = mask_days(table.weekdays);
  TableSchedules read;
  RAILGRID_RETURN_IF_ERROR(read_table(run, table, &read));
  const Route& route = run.conversion.feed().routes[table.line];
  const std::string route_name = run.conversion.route_name(table.line);
  RouteTable made;
  const Status status = RouteTable::make(read.trains, &made, read.facts);
  if (!status.ok()) {
    std::string warning = "Warning:  no route table of ";
    append_shown(warning, route_name.empty() ? route.id : route_name, false);
    warning += " on ";
    warning += days;
    warning += ": ";
    warning += status.message();
    write_warning_lines(warning);
    return {};
  }
  std::string page = route_table_file_name(route, days, &run.names);
  run.order.push_back(run.output.count());
  RAILGRID_RETURN_IF_ERROR(run.output.add(
      page, [&](PageOutput& out) { write_route_table(made, out); }));
  run.index.push_back(
      route_table_entry(made, std::move(page), route_name, days));
  return {};
}

}  // namespace

std::vector<WeekTrain> week_trains(const Conversion& conversion, Day date,
                                   const std::vector<Train>& numbers) {
  std::vector<std::string> wanted;
  wanted.reserve(numbers.size());
  for (const Train& train : numbers) wanted.push_back(train.number);
  std::sort(wanted.begin(), wanted.end());
  std::vector<WeekTrain> week;
  // Each train's trips, as a key: its number, then each trip's index.
  std::map<std::string, size_t> index;
  for (Day day = date; day < date + 7; ++day) {
    for (Train& train : conversion.trains_on(day)) {
      if (!std::binary_search(wanted.begin(), wanted.end(), train.number)) {
        continue;
      }
      std::string key = train.number;
      for (uint32_t trip : train.through) {
        key += ',';
        key += std::to_string(trip);
      }
      key += ',';
      key += std::to_string(train.trip);
      const auto [at, added] = index.try_emplace(key, week.size());
      if (added) week.push_back({std::move(train), 0});
      week[at->second].weekdays |= static_cast<uint8_t>(1u << weekday_of(day));
    }
  }
  std::stable_sort(week.begin(), week.end(),
                   [](const WeekTrain& a, const WeekTrain& b) {
                     return number_before(a.train.number, b.train.number);
                   });
  return week;
}

std::vector<TableTrains> table_trains(const Conversion& conversion,
                                      const std::vector<WeekTrain>& week,
                                      Day date) {
  const std::vector<uint32_t> lines = route_lines(conversion);
  // The first of the seven days from `date` among `weekdays`.
  const auto first_day = [date](uint8_t weekdays) {
    int offset = 0;
    while (offset < 7 && (weekdays & (1u << weekday_of(date + offset))) == 0) {
      ++offset;
    }
    return offset;
  };
  std::map<std::tuple<uint32_t, int, uint8_t>, std::vector<size_t>> tables;
  for (size_t i = 0; i < week.size(); ++i) {
    const uint8_t weekdays = week[i].weekdays;
    tables[{lines[conversion.route_of(week[i].train)], first_day(weekdays),
            weekdays}]
        .push_back(i);
  }
  std::vector<TableTrains> ordered;
  ordered.reserve(tables.size());
  for (auto& [key, members] : tables) {
    ordered.push_back({std::get<0>(key), std::get<2>(key), std::move(members)});
  }
  return ordered;
}

std::string mask_days(uint8_t mask) {
  std::string days;
  for (int d = 0; d < format::kDaysInWeek; ++d) {
    if ((mask & (1u << d)) != 0) days += format::kDayNames[d];
  }
  return days;
}

std::string route_table_file_name(const Route& route, std::string_view days,
                                  std::set<std::string>* taken) {
  std::string word = route_name_word(
      route.short_name.empty() ? route.long_name : route.short_name);
  if (word.empty()) word = route_name_word(route.id);
  return route_table_page_name(word, days, taken);
}

IndexEntry route_table_entry(const RouteTable& table, std::string file,
                             std::string name, std::string days) {
  IndexEntry entry;
  entry.file = std::move(file);
  for (const RouteTable::Column& column : table.columns()) {
    if (!entry.numbers.empty()) entry.numbers += ", ";
    entry.numbers += column.train->number;
  }
  entry.name = std::move(name);
  entry.days = std::move(days);
  entry.first = table.station(0).name;
  entry.last = table.station(table.row_count() - 1).name;
  std::vector<std::string_view> names;
  for (size_t row = 0; row < table.row_count(); ++row) {
    names.push_back(table.station(row).name);
  }
  entry.stations = station_list(names);
  return entry;
}

Status export_route_tables(const Conversion& conversion,
                           const std::vector<WeekTrain>& week, Day date,
                           const StationDirectory& directory, TrainPages& pages,
                           OutputFiles& output, std::vector<IndexEntry>& index,
                           std::vector<size_t>& order) {
  TableRun run{conversion, week, directory, pages, output, index, order, {}};
  for (const TableTrains& table : table_trains(conversion, week, date)) {
    RAILGRID_RETURN_IF_ERROR(export_table(run, table));
    pages.write_ready_pages();
  }
  return {};
}

}  // namespace railgrid::gtfs
