#include "gtfs/route_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <tuple>
#include <utility>

#include "gtfs/service_dates.h"
#include "html.h"
#include "page_output.h"
#include "page_run.h"
#include "route_csv.h"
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
  Day date;
  std::vector<ServiceDates> services;  // per Feed::services
  bool csv;                            // each table's CSV besides
  const StationDirectory& directory;
  TrainPages& pages;
  OutputFiles& output;
  std::vector<IndexEntry>& index;
  std::vector<size_t>& order;
  std::set<std::string> names;
  // Each line's entry in the index, by its first route.
  std::map<uint32_t, size_t> line_entries;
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

// The dates of the table's validity, from the run's date up to `to`, on
// which `train` does not run though its days among the table's
// `weekdays` say so, and those on which it runs though its days do not.
RouteTable::TrainWords train_dates(const TableRun& run, const WeekTrain& train,
                                   uint8_t weekdays, Day to) {
  RouteTable::TrainWords words;
  const ServiceDates& dates =
      run.services[run.conversion.feed().trips[train.train.trip].service];
  Day first = 0;
  Day last = 0;
  if (!dates.first_run(run.date, first) || !dates.last_run(last)) return words;
  const unsigned days = train.weekdays & weekdays;
  int weekday = weekday_of(first);
  for (Day day = first; day <= std::min(last, to); ++day) {
    const unsigned bit = 1u << weekday;
    weekday = (weekday + 1) % 7;
    const bool runs = dates.runs_on(day);
    if ((days & bit) != 0 && !runs) {
      words.not_on.push_back(date_words(day));
    } else if ((train.weekdays & bit) == 0 && runs) {
      words.also_on.push_back(date_words(day));
    }
  }
  return words;
}

// The last date of the table's validity: the feed's end where it gives
// one, else the last date on which one of the table's trains runs.
Day valid_to(const TableRun& run, const TableTrains& table) {
  const Feed& feed = run.conversion.feed();
  if (feed.has_end) return feed.end;
  Day to = run.date;
  for (const size_t t : table.trains) {
    Day last = 0;
    if (run.services[feed.trips[run.week[t].train.trip].service].last_run(
            last)) {
      to = std::max(to, last);
    }
  }
  return to;
}

// What the table tells besides its trains: its line, days, agency and
// dates, and each train's dates.
RouteTable::About table_about(const TableRun& run, const TableTrains& table) {
  const Feed& feed = run.conversion.feed();
  const Route& route = feed.routes[table.line];
  RouteTable::About about;
  about.line = run.conversion.route_name(table.line);
  if (about.line.empty()) about.line = route.id;
  about.weekdays = table.weekdays;
  if (route.agency < feed.agencies.size()) {
    about.agency = feed.agencies[route.agency].name;
    about.agency_url = feed.agencies[route.agency].url;
  }
  const Day to = valid_to(run, table);
  about.valid_from = date_words(run.date);
  about.valid_to = date_words(to);
  for (const size_t t : table.trains) {
    about.trains.push_back(train_dates(run, run.week[t], table.weekdays, to));
  }
  return about;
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
    const std::string days = mask_days(
        moved_weekdays(run.week[table.trains[m]].weekdays & table.weekdays,
                       schedule.days_after_service));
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
    RouteTable::TrainFacts facts;
    facts.direction = run.conversion.feed().trips[train.trip].direction;
    facts.route = run.conversion.route_of(train);
    facts.service_minutes = schedule.days_after_service * kMinutesInDay;
    read->facts.push_back(facts);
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
  const Status status =
      RouteTable::make(read.trains, &made, read.facts, table_about(run, table));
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
  if (run.csv) {
    run.order.push_back(run.output.count());
    RAILGRID_RETURN_IF_ERROR(
        run.output.add(route_csv_name(page),
                       [&](PageOutput& out) { write_route_csv(made, out); }));
  }
  IndexEntry entry = route_table_entry(made, std::move(page), route_name, days);
  const auto [line, added] =
      run.line_entries.try_emplace(table.line, run.index.size());
  if (added) {
    run.index.push_back(std::move(entry));
  } else {
    // The line's row: this table's link, and its stations with the others'
    // for the filter.
    IndexEntry& row = run.index[line->second];
    row.tables.push_back(std::move(entry.tables[0]));
    std::vector<std::string_view> names;
    for (const std::string* list : {row.stations.get(), entry.stations.get()}) {
      if (list == nullptr) continue;
      const std::string_view text = *list;
      for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        names.push_back(text.substr(at, end - at));
        at = end + 1;
      }
    }
    std::shared_ptr<const std::string> joined = station_list(names);
    row.stations = std::move(joined);
  }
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
  // A train's days are its service's weekdays where its calendar reaches
  // the week: a date it does not run on, or runs on besides, is a note of
  // its table, not a day less or more.
  for (WeekTrain& train : week) {
    const Feed& feed = conversion.feed();
    const Service& service =
        feed.services[feed.trips[train.train.trip].service];
    if (service.has_calendar && service.weekdays != 0 &&
        service.start < date + 7 && service.end >= date) {
      train.weekdays = service.weekdays;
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
  // Each line's trains of each day class, in the week's order.
  std::map<uint32_t, std::array<std::vector<size_t>, std::size(kDayClasses)>>
      classes;
  for (size_t i = 0; i < week.size(); ++i) {
    auto& of_line = classes[lines[conversion.route_of(week[i].train)]];
    for (size_t k = 0; k < std::size(kDayClasses); ++k) {
      if ((week[i].weekdays & kDayClasses[k]) != 0) of_line[k].push_back(i);
    }
  }
  // The first of the seven days from `date` among `weekdays`.
  const auto first_day = [date](uint8_t weekdays) {
    int offset = 0;
    while (offset < 7 && (weekdays & (1u << weekday_of(date + offset))) == 0) {
      ++offset;
    }
    return offset;
  };
  std::vector<TableTrains> ordered;
  for (auto& [line, of_line] : classes) {
    const size_t first = ordered.size();
    for (size_t k = 0; k < std::size(kDayClasses); ++k) {
      std::vector<size_t>& members = of_line[k];
      if (members.empty()) continue;
      const auto same = std::find_if(
          ordered.begin() + static_cast<std::ptrdiff_t>(first), ordered.end(),
          [&members](const TableTrains& t) { return t.trains == members; });
      if (same != ordered.end()) {
        same->weekdays |= kDayClasses[k];
      } else {
        ordered.push_back({line, kDayClasses[k], std::move(members)});
      }
    }
    std::sort(ordered.begin() + static_cast<std::ptrdiff_t>(first),
              ordered.end(), [&](const TableTrains& a, const TableTrains& b) {
                return std::pair(first_day(a.weekdays), a.weekdays) <
                       std::pair(first_day(b.weekdays), b.weekdays);
              });
  }
  return ordered;
}

std::string mask_days(uint8_t mask) { return day_names(mask); }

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
  const RouteTable::About& about = table.about();
  entry.tables.push_back({entry.file, entry.numbers, table.day_class(),
                          about.valid_from, about.valid_to, about.agency,
                          about.agency_url});
  std::vector<std::string_view> names;
  for (size_t row = 0; row < table.row_count(); ++row) {
    names.push_back(table.station(row).name);
  }
  entry.stations = station_list(names);
  return entry;
}

Status export_route_tables(const Conversion& conversion,
                           const std::vector<WeekTrain>& week, Day date,
                           const StationDirectory& directory, bool csv,
                           TrainPages& pages, OutputFiles& output,
                           std::vector<IndexEntry>& index,
                           std::vector<size_t>& order) {
  TableRun run{conversion, week,   date,  {},    csv, directory,
               pages,      output, index, order, {},  {}};
  run.services.reserve(conversion.feed().services.size());
  for (const Service& service : conversion.feed().services) {
    run.services.emplace_back(service);
  }
  for (const TableTrains& table : table_trains(conversion, week, date)) {
    RAILGRID_RETURN_IF_ERROR(export_table(run, table));
    pages.write_ready_pages();
  }
  return {};
}

}  // namespace railgrid::gtfs
