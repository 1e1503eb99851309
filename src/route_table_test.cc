#include "route_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "page_run.h"
#include "test_util.h"

namespace railgrid {
namespace {

// A train: its number, its service days, and its stops, as
// "CHI * * 1 800A, SOB 1 850A 1 852A CT": each stop's code, arrival day
// and time, departure day and time as the schedule's columns hold them,
// and its zone when not "ET".
struct TrainGiven {
  const char* number;
  const char* days;
  const char* stops;
};

TrainSchedule Read(const TrainGiven& given) {
  std::vector<std::string> lines;
  std::istringstream stops(given.stops);
  for (std::string stop; std::getline(stops, stop, ',');) {
    std::istringstream words(stop);
    std::string code, arrive_day, arrive_time, depart_day, depart_time;
    std::string zone = "ET";
    words >> code >> arrive_day >> arrive_time >> depart_day >> depart_time;
    words >> zone;
    lines.push_back(stop_line(code, arrive_day, arrive_time, depart_day,
                              depart_time, zone,
                              lines.empty() ? given.days : ""));
  }
  TrainSchedule train;
  const std::string text =
      schedule_text(given.number, std::string("Local ") + given.number, lines);
  const ExitResult read = capture_status(
      [&] { return parse_schedule(text, "t", built_in_stations(), &train); });
  EXPECT_FALSE(read.exited) << given.number << ": " << read.err;
  return train;
}

// What the table makes of `givens`: Status of make, the table.
struct Made {
  std::vector<TrainSchedule> trains;
  RouteTable table;
  Status status;
};

void Make(const std::vector<TrainGiven>& givens,
          const std::vector<RouteTable::TrainFacts>& facts, Made* made) {
  made->trains.clear();
  for (const TrainGiven& given : givens) made->trains.push_back(Read(given));
  std::vector<const TrainSchedule*> trains;
  for (const TrainSchedule& train : made->trains) trains.push_back(&train);
  made->status = RouteTable::make(trains, &made->table, facts);
}

// The facts of trains of one route with the directions `directions`.
std::vector<RouteTable::TrainFacts> OneRoute(
    const std::vector<int8_t>& directions) {
  std::vector<RouteTable::TrainFacts> facts;
  facts.reserve(directions.size());
  for (const int8_t direction : directions) facts.push_back({direction, 0, 0});
  return facts;
}

// "13 MoTuWeThFr down": a column's header texts and its direction.
std::string ColumnText(const RouteTable::Column& column) {
  return std::string(column.number()) + " " + std::string(column.days()) +
         (column.read_up ? " up" : " down");
}

// A cell as text: "" away, "|" passes, "-" a stop without a time; else
// its times, each after "a" or "d" where it is marked, with "+N" after it.
std::string CellText(const RouteTable::Cell& cell) {
  if (cell.call == RouteTable::Call::kAway) return "";
  if (cell.call == RouteTable::Call::kPasses) return "|";
  if (cell.time_count == 0) return "-";
  std::string text;
  for (int i = 0; i < cell.time_count; ++i) {
    const RouteTable::Time& time = cell.times[i];
    if (i > 0) text += ' ';
    if (time.mark == RouteTable::Mark::kArrival) text += 'a';
    if (time.mark == RouteTable::Mark::kDeparture) text += 'd';
    text += time.clock();
    if (time.days_later > 0) {
      text += '+';
      text += std::to_string(time.days_later);
    }
  }
  return text;
}

// Each row as "CHI ET,07:30,|,13:00": its station's code and zone, then
// each column's cell, left to right.
std::vector<std::string> RowTexts(const RouteTable& table) {
  std::vector<std::string> rows;
  RouteCells cells(table);
  for (size_t row = 0; row < table.row_count(); ++row) {
    const StopTexts station = table.station(row);
    std::string text =
        std::string(station.code) + " " + std::string(station.time_zone);
    for (size_t c = 0; c < table.columns().size(); ++c) {
      text += ',';
      text += CellText(cells.cell(c, row));
    }
    rows.push_back(text);
  }
  return rows;
}

TEST(RouteTableTest, RowsAndCells) {
  static const struct {
    const char* what;
    std::vector<TrainGiven> trains;
    std::vector<int8_t> directions;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
    // "ROW NAME": each branch's heading, before its first row.
    std::vector<std::string> headings;
  } cases[] = {
      // The express leaves first and stands first, and its zone text names
      // the first row's; the train reading up shows its departure first.
      {"locals and an express, one time or two",
       {{"11", "MoTuWeThFr",
         "CHI * * 1 800A, SOB 1 850A 1 852A, EKH 1 920A 1 920A, "
         "WTI 1 1000A * *"},
        {"12", "SaSu", "WTI * * 1 1100A, EKH 1 1140A 1 1142A, CHI 1 100P * *"},
        {"13", "MoTuWeThFr", "CHI * * 1 730A CT, WTI 1 900A * *"}},
       {},
       {"13 MoTuWeThFr down", "11 MoTuWeThFr down", "12 SaSu up"},
       {"CHI CT,07:30,08:00,13:00", "SOB ET,|,a08:50 d08:52,|",
        "EKH ET,|,09:20,d11:42 a11:40", "WTI ET,09:00,10:00,11:00"},
       {}},
      {"a trunk with two branches",
       {{"21", "Mo",
         "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 930A 1 930A, "
         "TOL 1 1100A * *"},
        {"23", "Mo",
         "CHI * * 1 900A, SOB 1 1000A 1 1000A, BYN 1 1100A 1 1100A, "
         "SKY 1 1200P * *"}},
       {},
       {"21 Mo down", "23 Mo down"},
       {"CHI ET,08:00,09:00", "SOB ET,09:00,10:00", "EKH ET,09:30,",
        "TOL ET,11:00,", "BYN ET,,11:00", "SKY ET,,12:00"},
       {"2 Toledo, OH", "4 Sandusky, OH"}},
      // Days counted from the first departure's day; the same minute on
      // another day is two times.
      {"past midnight, both ways",
       {{"41", "Fr",
         "CHI * * 1 1100P, SOB 1 1150P 2 1210A, EKH 2 100A 3 100A, "
         "WTI 3 300A * *"},
        {"42", "Fr", "WTI * * 1 1130P, EKH 1 1150P 2 1210A, CHI 2 100A * *"}},
       {},
       {"41 Fr down", "42 Fr up"},
       {"CHI ET,23:00,01:00+1", "SOB ET,a23:50 d00:10+1,|",
        "EKH ET,a01:00+1 d01:00+2,d00:10+1 a23:50", "WTI ET,03:00+2,23:30"},
       {}},
      // 73 shares no station with 71: its way is found from 75.
      {"a train placed by another train than the first",
       {{"71", "Mo", "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A * *"},
        {"75", "Mo",
         "SOB * * 1 930A, EKH 1 1030A 1 1030A, WTI 1 1100A 1 1100A, "
         "BYN 1 1200P * *"},
        {"73", "Mo", "BYN * * 1 100P, WTI 1 200P * *"}},
       {},
       {"71 Mo down", "75 Mo down", "73 Mo up"},
       {"CHI ET,08:00,,", "SOB ET,09:00,09:30,", "EKH ET,10:00,10:30,",
        "WTI ET,,11:00,14:00", "BYN ET,,12:00,13:00"},
       {}},
      // 84 and 86 share no station with 81. 84 calls at two of 82's
      // stations the other way and reads down; 86 calls at two of 82's in
      // its order and reads up as 82 does, though it calls at 84's in
      // 84's order: the earliest train that tells is the one that counts.
      {"the earliest train that tells, and its way",
       {{"81", "Tu", "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A * *"},
        {"82", "Tu",
         "EKH * * 1 1100A, SOB 1 1200P 1 1200P, WTI 1 100P 1 100P, "
         "BYN 1 200P * *"},
        {"84", "Tu",
         "BYN * * 1 300P, WTI 1 400P 1 400P, SKY 1 500P 1 500P, "
         "TOL 1 600P * *"},
        {"86", "Tu",
         "WTI * * 1 700P, BYN 1 800P 1 800P, SKY 1 900P 1 900P, "
         "TOL 1 1000P * *"}},
       {},
       {"81 Tu down", "84 Tu down", "82 Tu up", "86 Tu up"},
       {"TOL ET,,,,22:00", "SKY ET,,,,21:00", "BYN ET,,15:00,14:00,20:00",
        "WTI ET,,16:00,13:00,19:00", "CHI ET,08:00,,,", "SOB ET,09:00,,12:00,",
        "EKH ET,10:00,,11:00,", "SKY ET,,17:00,,", "TOL ET,,18:00,,"},
       {"0 Toledo, OH", "4 Chicago - Union Station, IL", "7 Toledo, OH"}},
      // With the first train's direction given, a train's own direction
      // says which way it reads, whatever its stops say; one without
      // its own is found from its stops.
      {"directions given",
       {{"91", "We", "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A * *"},
        {"93", "We", "EKH * * 1 1100A, CHI 1 100P * *"},
        {"95", "We", "EKH * * 1 200P, SOB 1 300P 1 300P, CHI 1 400P * *"}},
       {0, 0, -1},
       {"91 We down", "93 We down", "95 We up"},
       {"EKH ET,,11:00,", "CHI ET,08:00,13:00,16:00", "SOB ET,09:00,,15:00",
        "EKH ET,10:00,,14:00"},
       {}},
      // Without the first train's, the directions given are not read.
      {"directions given, but not the first train's",
       {{"91", "We", "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A * *"},
        {"93", "We", "EKH * * 1 1100A, CHI 1 100P * *"}},
       {-1, 0},
       {"91 We down", "93 We up"},
       {"CHI ET,08:00,13:00", "SOB ET,09:00,|", "EKH ET,10:00,11:00"},
       {}},
  };
  for (const auto& c : cases) {
    Made made;
    Make(c.trains, OneRoute(c.directions), &made);
    ASSERT_TRUE(made.status.ok()) << c.what << ": " << made.status.message();
    const RouteTable& table = made.table;
    std::vector<std::string> columns;
    for (const RouteTable::Column& column : table.columns()) {
      columns.push_back(ColumnText(column));
      EXPECT_EQ(column.read_up, &column - &table.columns()[0] >=
                                    static_cast<ptrdiff_t>(table.down_count()))
          << c.what;
    }
    EXPECT_EQ(c.columns, columns) << c.what;
    EXPECT_EQ("Local " + c.columns[0].substr(0, 2), table.name()) << c.what;
    EXPECT_EQ(c.rows, RowTexts(table)) << c.what;
    std::vector<std::string> headings;
    for (const RouteTable::Heading& heading : table.headings()) {
      headings.push_back(std::to_string(heading.row) + " " +
                         std::string(heading.name));
    }
    EXPECT_EQ(c.headings, headings) << c.what;
  }
}

// Directions across the routes of one line, trains that start and end at
// one station, trains that share two stations with no train before them,
// and trains placed by the time from their service day's midnight.
TEST(RouteTableTest, DirectionsAndPlaces) {
  using Facts = RouteTable::TrainFacts;
  static const struct {
    const char* what;
    std::vector<TrainGiven> trains;
    std::vector<Facts> facts;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
  } cases[] = {
      // Direction 1 on both routes: the second route's trains read up by
      // their stops, and each follows its route's first.
      {"a line of two routes, one a direction",
       {{"11", "Mo", "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A * *"},
        {"12", "Mo",
         "WTI * * 1 1030A, EKH 1 1100A 1 1100A, SOB 1 1200P 1 1200P, "
         "CHI 1 100P * *"},
        {"13", "Mo", "CHI * * 1 900A, EKH 1 1030A * *"},
        {"14", "Mo", "EKH * * 1 200P, SOB 1 300P * *"}},
       {{1, 7, 0}, {1, 8, 0}, {1, 7, 0}, {1, 8, 0}},
       {"11 Mo down", "13 Mo down", "12 Mo up", "14 Mo up"},
       {"CHI ET,08:00,09:00,13:00,", "SOB ET,09:00,|,12:00,15:00",
        "EKH ET,10:00,10:30,11:00,14:00", "WTI ET,,,10:30,"}},
      // A direction given alike to a train and its reverse: the reverse
      // reads the other way all the same.
      {"a sequence and its reverse, one direction",
       {{"21", "Mo", "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A * *"},
        {"22", "Mo", "EKH * * 1 1100A, SOB 1 1200P 1 1200P, CHI 1 100P * *"}},
       {{0, 7, 0}, {0, 7, 0}},
       {"21 Mo down", "22 Mo up"},
       {"CHI ET,08:00,13:00", "SOB ET,09:00,12:00", "EKH ET,10:00,11:00"}},
      {"a train that starts and ends at one station",
       {{"31", "Mo",
         "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A 1 1000A, "
         "WTI 1 1100A * *"},
        {"33", "Mo",
         "SOB * * 1 930A, BYN 1 1030A 1 1030A, WTI 1 1130A 1 1130A, "
         "EKH 1 1230P 1 1230P, SOB 1 130P * *"}},
       {},
       {"31 Mo down", "33 Mo up"},
       {"CHI ET,08:00,", "SOB ET,09:00,13:30", "EKH ET,10:00,12:30",
        "WTI ET,11:00,11:30", "BYN ET,,10:30", "SOB ET,,09:30"}},
      {"a circle line, both ways round",
       {{"41", "Mo",
         "SOB * * 1 800A, EKH 1 900A 1 900A, WTI 1 1000A 1 1000A, "
         "SOB 1 1100A * *"},
        {"42", "Mo",
         "WTI * * 1 1200P, EKH 1 100P 1 100P, SOB 1 200P 1 200P, "
         "WTI 1 300P * *"}},
       {},
       {"41 Mo down", "42 Mo up"},
       {"WTI ET,,15:00", "SOB ET,08:00,14:00", "EKH ET,09:00,13:00",
        "WTI ET,10:00,12:00", "SOB ET,11:00,"}},
      // 82 lists SOB on two stop lines in a row: one call, no loop, so the
      // first and last stations it shares tell its way.
      {"a station on two stop lines in a row",
       {{"81", "Mo", "SOB * * 1 800P, EKH 1 830P 1 830P, CHI 1 900P * *"},
        {"82", "Mo",
         "CHI * * 1 800A, SOB 1 900A 1 900A, SOB 1 900A 1 900A, "
         "EKH 1 1000A * *"}},
       {},
       {"81 Mo down", "82 Mo up"},
       {"SOB ET,20:00,", "EKH ET,20:30,10:00", "SOB ET,|,09:00",
        "SOB ET,|,09:00", "CHI ET,21:00,08:00"}},
      // 53 and 55 share no station with 51, but two with each other.
      {"two trains that share two stations with each other alone",
       {{"51", "Mo", "CHI * * 1 800A, SOB 1 900A * *"},
        {"53", "Mo", "EKH * * 1 800A, WTI 1 900A * *"},
        {"55", "Mo", "WTI * * 1 1000A, EKH 1 1100A * *"}},
       {},
       {"51 Mo down", "53 Mo down", "55 Mo up"},
       {"CHI ET,08:00,,", "SOB ET,09:00,,", "EKH ET,,08:00,11:00",
        "WTI ET,,09:00,10:00"}},
      // 63 shares two stations with 65 alone, which comes after it.
      {"a train placed by a train after it",
       {{"61", "Mo", "CHI * * 1 800A, SOB 1 900A 1 900A, EKH 1 1000A * *"},
        {"63", "Mo", "BYN * * 1 1230P, WTI 1 130P * *"},
        {"65", "Mo",
         "SOB * * 1 930A, EKH 1 1030A 1 1030A, WTI 1 1100A 1 1100A, "
         "BYN 1 1200P * *"}},
       {},
       {"61 Mo down", "65 Mo down", "63 Mo up"},
       {"CHI ET,08:00,,", "SOB ET,09:00,09:30,", "EKH ET,10:00,10:30,",
        "WTI ET,,11:00,13:30", "BYN ET,,12:00,12:30"}},
      // 75 leaves at 00:05 on the day after its service day: after the
      // 23:59 train, and with no day mark on its own first day.
      {"a train after midnight of its service day",
       {{"71", "Mo", "CHI * * 1 1159P, SOB 2 1250A * *"},
        {"73", "Tu", "CHI * * 1 1205A, SOB 1 100A * *"},
        {"75", "Mo", "CHI * * 1 451A, SOB 1 550A * *"}},
       {{-1, 0, 0}, {-1, 0, 1440}, {-1, 0, 0}},
       {"75 Mo down", "71 Mo down", "73 Tu down"},
       {"CHI ET,04:51,23:59,00:05", "SOB ET,05:50,00:50+1,01:00"}},
  };
  for (const auto& c : cases) {
    Made made;
    Make(c.trains, c.facts, &made);
    ASSERT_TRUE(made.status.ok()) << c.what << ": " << made.status.message();
    std::vector<std::string> columns;
    for (const RouteTable::Column& column : made.table.columns()) {
      columns.push_back(ColumnText(column));
    }
    EXPECT_EQ(c.columns, columns) << c.what;
    EXPECT_EQ(c.rows, RowTexts(made.table)) << c.what;
  }
}

TEST(RouteTableTest, TrainsThatCannotBePlaced) {
  static const struct {
    std::vector<TrainGiven> trains;
    std::vector<int8_t> directions;
    const char* message;
  } cases[] = {
      {{{"11", "Mo", "CHI * * 1 800A, SOB 1 900A * *"},
        {"13", "Mo", "EKH * * 1 800A, WTI 1 900A * *"}},
       {},
       "Can't tell which way train 13 runs: it shares fewer than two "
       "stations with the trains before it.\n"},
      // One station shared is not enough, with the first train or a later
      // one; a direction given places a train that shares none.
      {{{"11", "Mo", "CHI * * 1 800A, SOB 1 900A * *"},
        {"13", "Mo", "SOB * * 1 1000A, EKH 1 1100A * *"},
        {"15", "Mo", "EKH * * 1 1200P, WTI 1 100P * *"}},
       {0, 0, -1},
       "Can't tell which way train 15 runs: it shares fewer than two "
       "stations with the trains before it.\n"},
  };
  for (const auto& c : cases) {
    Made made;
    Make(c.trains, OneRoute(c.directions), &made);
    EXPECT_FALSE(made.status.ok()) << c.message;
    EXPECT_EQ(c.message, made.status.message());
  }
}

// Tables whose columns times rows would pass kMaxRouteCells are refused:
// one by its stations alone, before its rows are found; one by the rows
// of trains that call at the same stations in orders that conflict.
TEST(RouteTableTest, TooManyCells) {
  // Codes "AAA" on, each a station of a file of their own.
  std::string station_file;
  std::vector<std::string> codes;
  for (int k = 0; k < 700; ++k) {
    codes.push_back({static_cast<char>('A' + k / 676 % 26),
                     static_cast<char>('A' + k / 26 % 26),
                     static_cast<char>('A' + k % 26)});
    station_file += codes.back() + "\tStation\n";
  }
  StationDirectory stations;
  ASSERT_TRUE(StationDirectory::from_text(station_file, "s", &stations).ok());
  // A train of `count` trains calling at the codes `calls` (indexes).
  const auto trains_of = [&](size_t count,
                             const std::vector<std::vector<int>>& calls) {
    std::vector<TrainSchedule> trains(count);
    for (size_t t = 0; t < count; ++t) {
      std::vector<std::string> lines;
      for (const int k : calls[t % calls.size()]) {
        lines.push_back(stop_line(codes[k], "1", "800A", "1", "800A", "ET",
                                  lines.empty() ? "Mo" : ""));
      }
      const std::string text =
          schedule_text(std::to_string(t + 1), "Lake\tLocal", lines);
      EXPECT_TRUE(parse_schedule(text, "t", stations, &trains[t]).ok());
    }
    return trains;
  };
  // 301 trains of two stations each, no two alike: 602 rows at least.
  std::vector<std::vector<int>> apart(301);
  for (int t = 0; t < 301; ++t) apart[t] = {2 * t, 2 * t + 1};
  // 300 trains at 200 stations, half of them calling at the middle ones in
  // the opposite order: 397 rows, as only one of those matches a row.
  std::vector<int> in_order(200);
  for (int k = 0; k < 200; ++k) in_order[k] = k;
  std::vector<int> mixed = in_order;
  std::reverse(mixed.begin() + 1, mixed.end() - 1);
  static const struct {
    const char* what;
    size_t count;
    bool conflicting;
    const char* message;
  } cases[] = {
      {"by its stations", 301, false,
       "Too many cells for one route table: the 301 trains of "
       "\"Lake\\x09Local\" and their 602 rows or more make more than "
       "90000.\n"},
      {"by its rows", 300, true,
       "Too many cells for one route table: the 300 trains of "
       "\"Lake\\x09Local\" and their 397 rows make 119100, more than "
       "90000.\n"},
  };
  for (const auto& c : cases) {
    const std::vector<TrainSchedule> trains =
        c.conflicting ? trains_of(c.count, {in_order, mixed})
                      : trains_of(c.count, apart);
    std::vector<const TrainSchedule*> given;
    given.reserve(trains.size());
    for (const TrainSchedule& train : trains) given.push_back(&train);
    RouteTable table;
    const Status status = RouteTable::make(given, &table);
    EXPECT_EQ(c.message, status.message()) << c.what;
    EXPECT_EQ(1, status.exit_status()) << c.what;
  }
}
// A table's days and a column's note, as words: the classes a railway
// prints, and the fewest words for the days a train runs of them.
TEST(RouteTableTest, DayWords) {
  static const struct {
    const char* days;
    const char* all;
    const char* class_words;  // day_class_words(days)
    const char* note;         // day_note(days, all)
  } cases[] = {
      {"MoTuWeThFr", "MoTuWeThFr", "Monday to Friday", ""},
      {"Fr", "MoTuWeThFr", "Friday", "Fridays only"},
      {"MoTuWeTh", "MoTuWeThFr", "Monday to Thursday", "Mondays to Thursdays"},
      {"MoTuThFr", "MoTuWeThFr", "Mondays, Tuesdays, Thursdays and Fridays",
       "not on Wednesdays"},
      {"SaSu", "SuMoTuWeThFrSa", "Saturdays and Sundays",
       "Saturdays and Sundays only"},
      {"MoFr", "MoTuWeThFr", "Mondays and Fridays", "Mondays and Fridays only"},
      {"TuWe", "MoTuWeThFr", "Tuesdays and Wednesdays",
       "Tuesdays and Wednesdays only"},
      {"SuSa", "SuSa", "Saturdays and Sundays", ""},
      {"Su", "SuSa", "Sunday", "Sundays only"},
      {"SuMoTuWeThFrSa", "SuMoTuWeThFrSa", "Daily", ""},
      {"MoTuWeThFrSa", "SuMoTuWeThFrSa", "Monday to Saturday",
       "Mondays to Saturdays"},
      {"SuMoTuWeThFr", "SuMoTuWeThFrSa", "Sunday to Friday",
       "Sundays to Fridays"},
      {"SuMoWeFr", "SuMoTuWeThFrSa", "Mondays, Wednesdays, Fridays and Sundays",
       "Mondays, Wednesdays, Fridays and Sundays only"},
      {"MoTuWeFr", "MoTuWeThFr", "Mondays, Tuesdays, Wednesdays and Fridays",
       "not on Thursdays"},
      {"", "MoTuWeThFr", "", ""},
  };
  for (const auto& c : cases) {
    const uint8_t days = weekdays_of(c.days);
    EXPECT_EQ(c.class_words, day_class_words(days)) << c.days;
    EXPECT_EQ(c.note, day_note(days, weekdays_of(c.all))) << c.days;
  }
  // Only day names, each once, are days.
  for (const char* text : {"Dly", "MoMo", "Mox", "M"}) {
    EXPECT_EQ(0, weekdays_of(text)) << text;
  }
  EXPECT_EQ("SuMoSa", day_names(weekdays_of("SaMoSu")));
}

// Each column shows its days and its note only where they are not the
// table's; a train leaving after midnight is held to its service's days.
TEST(RouteTableTest, ColumnDaysAgainstTheTable) {
  const std::vector<TrainGiven> trains = {
      {"11", "MoTuWeThFr", "CHI * * 1 800A, SOB 1 900A * *"},
      {"13", "Fr", "CHI * * 1 1000A, SOB 1 1100A * *"},
      {"15", "TuWeThFrSa", "CHI * * 1 1205A, SOB 1 100A * *"},
      {"17", "MoTuWeTh", "CHI * * 1 200P, SOB 1 300P * *"}};
  std::vector<TrainSchedule> read;
  read.reserve(trains.size());
  for (const TrainGiven& given : trains) read.push_back(Read(given));
  std::vector<const TrainSchedule*> given;
  given.reserve(read.size());
  for (const TrainSchedule& train : read) given.push_back(&train);
  RouteTable::About about;
  about.line = "Coast Line";
  about.weekdays = weekdays_of("MoTuWeThFr");
  const std::vector<RouteTable::TrainFacts> facts = {
      {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 1440}, {-1, 0, 0}};
  RouteTable table;
  ASSERT_TRUE(RouteTable::make(given, &table, facts, about).ok());
  std::vector<std::string> columns;
  for (const RouteTable::Column& column : table.columns()) {
    columns.push_back(std::string(column.number()) + ":" + column.shown_days +
                      ":" + column.day_note);
  }
  EXPECT_EQ(
      (std::vector<std::string>{"11::", "13:Fr:Fridays only",
                                "17:MoTuWeTh:Mondays to Thursdays", "15::"}),
      columns);
  EXPECT_EQ("Coast Line \u00b7 Monday to Friday", table.caption());
  // Without a class, the table's days are its trains' together.
  ASSERT_TRUE(RouteTable::make(given, &table).ok());
  EXPECT_EQ("Monday to Saturday", table.day_class());
  for (const RouteTable::Column& column : table.columns()) {
    if (column.number() == "13") {
      EXPECT_EQ("Fridays only", column.day_note);
    }
  }
}

// Each half is named after where most of its trains end; the caption
// names the line and its days.
TEST(RouteTableTest, DirectionNames) {
  Made made;
  Make({{"11", "Mo", "CHI * * 1 800A, SOB 1 900A * *"},
        {"13", "Mo", "CHI * * 1 900A, SOB 1 1000A 1 1000A, EKH 1 1030A * *"},
        {"15", "Mo", "CHI * * 1 1000A, SOB 1 1100A 1 1100A, EKH 1 1130A * *"},
        {"12", "Mo", "EKH * * 1 800A, CHI 1 1000A * *"}},
       {}, &made);
  ASSERT_TRUE(made.status.ok()) << made.status.message();
  EXPECT_EQ("To Elkhart, IN", made.table.direction(false));
  EXPECT_EQ("To Chicago - Union Station, IL", made.table.direction(true));
  EXPECT_EQ("Local 11 \u00b7 Monday", made.table.caption());
  // A table of one half names that one alone.
  Make({{"11", "Mo", "CHI * * 1 800A, SOB 1 900A * *"}}, {}, &made);
  EXPECT_EQ("To South Bend, IN", made.table.direction(false));
  EXPECT_EQ("", made.table.direction(true));
}

// Dates every train shares are the table's note; trains of the same
// other dates share a numbered note, in the order of their first column;
// a long list folds on the page and stays whole for the CSV.
TEST(RouteTableTest, NotesOfDates) {
  std::vector<TrainSchedule> read;
  read.reserve(4);
  for (const char* number : {"11", "13", "15", "17"}) {
    read.push_back(
        Read({number, "MoTuWeThFr", "CHI * * 1 800A, SOB 1 900A * *"}));
  }
  std::vector<const TrainSchedule*> given;
  given.reserve(read.size());
  for (const TrainSchedule& train : read) given.push_back(&train);
  RouteTable::About about;
  about.trains = {
      {{"25 Dec", "1 Jan"}, {}},
      {{"25 Dec"}, {"26 Dec"}},
      {{"25 Dec", "1 Jan"}, {}},
      {{"25 Dec", "2 Jan", "3 Jan", "4 Jan", "5 Jan", "6 Jan"}, {}},
  };
  RouteTable table;
  ASSERT_TRUE(RouteTable::make(given, &table, {}, about).ok());
  ASSERT_EQ(1u, table.table_notes().size());
  EXPECT_EQ("No service on 25 Dec", table.table_notes()[0].text(true));
  std::vector<std::string> notes;
  for (const RouteTable::Note& note : table.notes()) {
    notes.push_back(note.label + " " + note.text(true));
  }
  EXPECT_EQ((std::vector<std::string>{
                "1 Not on 1 Jan", "2 Also on 26 Dec",
                "3 Not on 2 Jan, 3 Jan, 4 Jan and 2 more dates"}),
            notes);
  EXPECT_EQ("Not on 2 Jan, 3 Jan, 4 Jan, 5 Jan and 6 Jan",
            table.notes()[2].text(false));
  std::vector<int> labels;
  for (const RouteTable::Column& column : table.columns()) {
    labels.push_back(column.note);
  }
  EXPECT_EQ((std::vector<int>{0, 1, 0, 2}), labels);
  // Both kinds in one note; none where no train has a date.
  RouteTable::Note both{"1", {"25 Dec"}, {"26 Dec", "27 Dec"}};
  EXPECT_EQ("Not on 25 Dec; also on 26 Dec and 27 Dec", both.text(true));
  both.label.clear();
  EXPECT_EQ("No service on 25 Dec; service also on 26 Dec and 27 Dec",
            both.text(true));
  ASSERT_TRUE(RouteTable::make(given, &table).ok());
  EXPECT_TRUE(table.notes().empty() && table.table_notes().empty());
}

}  // namespace
}  // namespace railgrid
