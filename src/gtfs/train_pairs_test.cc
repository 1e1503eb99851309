/*
 * Checks pair_trains, route_name_ends and route_lines against tables of cases. Three of the four
 * tests write a small feed as CSV text in Tables, read it with feed_of and open a Conversion on it
 * before asking for pairs or lines; splitting a name needs no feed. pair_trains answers with
 * indexes into the vector it was given, so its tests turn each page into text, "1+2" for a pair or
 * "11" for a train alone, and compare the lists in order. The row order of a table is therefore
 * part of what is expected.
 */
#include "gtfs/train_pairs.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/convert.h"
#include "gtfs_test_util.h"
#include "test_feed.h"

namespace railgrid::gtfs {
namespace {

// Pairs among trains of two routes; each row is a train: number, route,
// station sequence.
TEST(Pairs, Formed) {
  // Train 1 may take 2, 3 or 5 and takes 2, the lowest number of its own route. Train 3 passes
  // over 4, which is of route S, for 10 of its own route, leaving 4 to pair with 5. Trains 6 and 8
  // read the same in both directions, so they show that such a train pairs with another one and
  // not with itself. Train 11 has no train running BBB CCC and stays alone.
  const struct {
    const char* number;
    const char* route;
    const char* stations;
  } trains[] = {
      {"1", "R", "AAA BBB CCC"}, {"2", "R", "CCC BBB AAA"},
      {"3", "R", "CCC BBB AAA"}, {"4", "S", "AAA BBB CCC"},
      {"5", "S", "CCC BBB AAA"}, {"6", "R", "AAA BBB AAA"},
      {"7", "R", "AAA CCC"},     {"8", "R", "AAA BBB AAA"},
      {"9", "S", "CCC AAA"},     {"10", "R", "AAA BBB CCC"},
      {"11", "R", "CCC BBB"},
  };
  // Both routes lack names, so no pair can come from the tier of matching names, and the one
  // service runs on all seven weekdays, so common days decide nothing here.
  Tables tables = {
      {"agency.txt", "agency_id,agency_timezone\nA,America/Chicago\n"},
      {"stops.txt", "stop_id,stop_name\nAAA,A\nBBB,B\nCCC,C\n"},
      {"routes.txt", "route_id,route_type\nR,2\nS,2\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
       "sunday,start_date,end_date\nWK,1,1,1,1,1,1,1,20261201,20271231\n"},
  };
  std::string trips = "route_id,service_id,trip_id,trip_short_name\n";
  std::string stop_times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  for (const auto& train : trains) {
    trips += std::string(train.route) + ",WK,t" + train.number + "," +
             train.number + "\n";
    std::string stations = train.stations;
    // A step of 4 passes a three-letter code and the blank after it, so station codes in the table
    // must have exactly three letters. "AAA BBB CCC" gives i = 0, 4, 8 and hours 8, 9, 10; the
    // hour also serves as stop_sequence, which keeps the stops in the row's order.
    for (size_t i = 0, hour = 8; i < stations.size(); i += 4, ++hour) {
      stop_times += std::string("t") + train.number + "," +
                    std::to_string(hour) + ":00:00," + std::to_string(hour) +
                    ":00:00," + stations.substr(i, 3) + "," +
                    std::to_string(hour) + "\n";
    }
  }
  tables["trips.txt"] = trips;
  tables["stop_times.txt"] = stop_times;
  Feed feed;
  const Status read = feed_of(tables, &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  const std::unique_ptr<Conversion> converted = open_conversion(feed);
  const Conversion& conversion = *converted;
  const std::vector<Train> found = conversion.trains(day_of("2026-12-22"));
  // Stops the test on a wrong count, because found[9] is read below. Trains are expected in
  // numeric order, with 10 after 9 and not after 1.
  ASSERT_EQ(11u, found.size());
  std::vector<std::string> pages;
  // right is compared with kNoTrain before it is used as an index, since SIZE_MAX lies outside the
  // vector.
  for (const TrainPair& pair : pair_trains(conversion, found)) {
    pages.push_back(
        found[pair.left].number +
        (pair.right == kNoTrain ? "" : "+" + found[pair.right].number));
  }
  // 7 and 9 are routes of one agency, their stations reversed.
  EXPECT_EQ(
      (std::vector<std::string>{"1+2", "3+10", "4+5", "6+8", "7+9", "11"}),
      pages);
  // Among the trains being exported only: without 2, 1 pairs with 3.
  std::vector<Train> some = {found[0], found[2], found[9]};
  pages.clear();
  // The indexes now count within some, not found: index 1 is train 3 and index 2 is train 10. With
  // 3 taken by 1, train 10 has no partner left, although the two paired in the full list.
  for (const TrainPair& pair : pair_trains(conversion, some)) {
    pages.push_back(
        some[pair.left].number +
        (pair.right == kNoTrain ? "" : "+" + some[pair.right].number));
  }
  EXPECT_EQ((std::vector<std::string>{"1+3", "10"}), pages);
}

TEST(RouteNameEnds, Cases) {
  // The literals are broken after some escapes because a hex escape takes in all hex digits that
  // follow: the "c" of "chov" would otherwise become part of \xBA. Among the cases, " - " occurs
  // once in the name ending in Ostrava and is tried before "-", so the hyphen within the first
  // town does not split it. "A - B - C" has both separators twice and yields nothing, while "-B"
  // and "A - " fail on an empty end.
  const struct {
    const char* name;
    const char* ends;  // "first|last"; "": none
  } cases[] = {
      {"P\xC3\xBA"
       "chov-Praha hl.n.",
       "P\xC3\xBA"
       "chov|Praha hl.n."},
      {"Praha hl.n. - P\xC3\xBA"
       "chov",
       "Praha hl.n.|P\xC3\xBA"
       "chov"},
      {"Fr\xC3\xBD"
       "dek-M\xC3\xAD"
       "stek - Ostrava",
       "Fr\xC3\xBD"
       "dek-M\xC3\xAD"
       "stek|Ostrava"},
      {"A - B-C", "A|B-C"},
      {"Alpha \xE2\x80\x93 Beta", "Alpha|Beta"},
      {"Alpha\xE2\x80\x94"
       "Beta",
       "Alpha|Beta"},
      {"Chicago to New York", "Chicago|New York"},
      {"Berlin <> Paris", "Berlin|Paris"},
      {"  A  -  B  ", "A|B"},
      {"A-B-C", ""},
      {"A - B - C", ""},
      {"Express", ""},
      {"-B", ""},
      {"A - ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // A marker that is no case's end, so that a write to the views shows up even when the function
    // answers false.
    std::string_view first = "unset";
    std::string_view last = "unset";
    const bool found = route_name_ends(c.name, &first, &last);
    // A split that was found has a "|" in its text, so it cannot be mistaken for the empty text
    // that stands for none.
    EXPECT_EQ(c.ends, found ? std::string(first) + "|" + std::string(last)
                            : std::string())
        << c.name;
    if (!found) {
      EXPECT_EQ("unset", first) << c.name;
    }
  }
}

// The pages of trains of several routes and agencies, on several services;
// each row of a case is a train: number, route, service, station sequence.
TEST(Pairs, DaysAndRoutes) {
  struct Row {
    const char* number;
    const char* route;
    const char* service;
    const char* stations;
  };
  // Each case isolates one rule of the choice. In "most days in common" train 1 runs daily and
  // shares one day with 2, two with 3 and five with 4, so it takes 4. In "a tier before more days
  // in common" train 3 of the same route wins with Monday alone over five shared days on route G.
  // In "routes without names" train 3 would beat 2 if two empty names counted as the same name.
  const struct {
    const char* what;
    std::vector<Row> trains;
    std::vector<std::string> pages;
  } cases[] = {
      {"weekdays and a weekend",
       {{"1", "R", "WK", "AAA BBB"}, {"2", "R", "WE", "BBB AAA"}},
       {"1", "2"}},
      {"most days in common",
       {{"1", "R", "DA", "AAA BBB"},
        {"2", "R", "MO", "BBB AAA"},
        {"3", "R", "WE", "BBB AAA"},
        {"4", "R", "WK", "BBB AAA"}},
       {"1+4", "2", "3"}},
      {"then the lowest number",
       {{"1", "R", "WK", "AAA BBB"},
        {"2", "R", "MO", "BBB AAA"},
        {"3", "R", "WK", "BBB AAA"},
        {"4", "R", "WK", "BBB AAA"},
        {"5", "R", "MO", "AAA BBB"}},
       {"1+3", "2+5", "4"}},
      {"the lowest number of other days as many in common",
       {{"1", "R", "WK", "AAA BBB"},
        {"2", "R", "DA", "BBB AAA"},
        {"3", "R", "WK", "BBB AAA"}},
       {"1+2", "3"}},
      {"a line published as two routes",
       {{"1", "P", "WK", "AAA BBB CCC"}, {"2", "Q", "WK", "CCC BBB AAA"}},
       {"1+2"}},
      {"the same route first",
       {{"1", "F", "WK", "AAA BBB"},
        {"2", "O", "WK", "BBB AAA"},
        {"3", "G", "WK", "BBB AAA"},
        {"4", "F", "WK", "BBB AAA"}},
       {"1+4", "2", "3"}},
      {"then a route of the ends reversed",
       {{"1", "F", "WK", "AAA BBB"},
        {"2", "O", "WK", "BBB AAA"},
        {"3", "G", "WK", "BBB AAA"}},
       {"1+3", "2"}},
      {"then any route of the agency",
       {{"1", "F", "WK", "AAA BBB"}, {"2", "O", "WK", "BBB AAA"}},
       {"1+2"}},
      {"a tier before more days in common",
       {{"1", "F", "WK", "AAA BBB"},
        {"2", "G", "WK", "BBB AAA"},
        {"3", "F", "MO", "BBB AAA"}},
       {"1+3", "2"}},
      {"a tier without a common day passed over",
       {{"1", "F", "WK", "AAA BBB"},
        {"2", "F", "WE", "BBB AAA"},
        {"3", "O", "MO", "BBB AAA"}},
       {"1+3", "2"}},
      {"the same name, not its ends in the same order",
       {{"1", "F", "WK", "AAA BBB"},
        {"2", "H", "WK", "BBB AAA"},
        {"3", "O", "WK", "BBB AAA"},
        {"4", "E", "WK", "BBB AAA"}},
       {"1+4", "2", "3"}},
      {"routes without names",
       {{"1", "N", "WK", "AAA BBB"},
        {"2", "O", "WK", "BBB AAA"},
        {"3", "M", "WK", "BBB AAA"}},
       {"1+2", "3"}},
      {"another agency never",
       {{"1", "F", "WK", "AAA BBB"},
        {"2", "X", "WK", "BBB AAA"},
        {"3", "Y", "WK", "BBB AAA"}},
       {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    // The services give the counts of common days: WK is Monday to Friday, WE Saturday and Sunday,
    // DA all seven and MO Monday only. WK and DA share five days, just as WK and WK do, so the
    // extra days of DA bring it no advantage.
    Tables tables = {
        {"agency.txt",
         "agency_id,agency_timezone\nA,America/Chicago\nB,America/Chicago\n"
         "C,America/Chicago\n"},
        {"stops.txt", "stop_id,stop_name\nAAA,A\nBBB,B\nCCC,C\n"},
        // F and G name the same ends reversed, H the same ends in F's
        // order, E F's very name; X and Y are another agency's.
        {"routes.txt",
         "route_id,agency_id,route_long_name,route_short_name,route_type\n"
         "R,A,Rail,,2\n"
         "P,A,P\xC3\xBA"
         "chov-Praha hl.n.,,2\n"
         "Q,A,Praha hl.n. - P\xC3\xBA"
         "chov,,2\n"
         "F,A,Alpha-Beta,,2\nG,A,,Beta \xE2\x80\x93 Alpha,2\n"
         "H,A,Alpha - Beta,,2\nE,A,Alpha-Beta,,2\nO,A,Other,,2\n"
         "N,A,,,2\nM,A,,,2\n"
         "X,B,Beta-Alpha,,2\nY,B,Alpha-Beta,,2\n"},
        {"calendar.txt",
         "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
         "sunday,start_date,end_date\n"
         "WK,1,1,1,1,1,0,0,20261201,20271231\n"
         "WE,0,0,0,0,0,1,1,20261201,20271231\n"
         "DA,1,1,1,1,1,1,1,20261201,20271231\n"
         "MO,1,0,0,0,0,0,0,20261201,20271231\n"},
    };
    std::string trips = "route_id,service_id,trip_id,trip_short_name\n";
    std::string stop_times =
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
    for (const Row& train : c.trains) {
      const std::string trip = std::string("t") + train.number;
      trips += std::string(train.route) + "," + train.service + "," + trip +
               "," + train.number + "\n";
      const std::string stations = train.stations;
      for (size_t i = 0, hour = 8; i < stations.size(); i += 4, ++hour) {
        const std::string time = std::to_string(hour) + ":00:00";
        // The time stands for both arrival and departure, and every field gets its comma here, so
        // the sequence number appended after the loop closes the row.
        for (const std::string& field :
             {trip, time, time, stations.substr(i, 3)}) {
          stop_times += field;
          stop_times += ',';
        }
        stop_times += std::to_string(hour) + "\n";
      }
    }
    tables["trips.txt"] = trips;
    tables["stop_times.txt"] = stop_times;
    Feed feed;
    const Status read = feed_of(tables, &feed);
    ASSERT_TRUE(read.ok()) << c.what << ": " << read.message();
    const std::unique_ptr<Conversion> converted = open_conversion(feed);
    const Conversion& conversion = *converted;
    const std::vector<Train> found = conversion.trains(day_of("2026-12-22"));
    // The date asked for is a Tuesday, yet trains of the weekend service WE must be listed too;
    // otherwise cases such as "weekdays and a weekend" would have nothing to refuse.
    ASSERT_EQ(c.trains.size(), found.size()) << c.what;
    std::vector<std::string> pages;
    for (const TrainPair& pair : pair_trains(conversion, found)) {
      pages.push_back(
          found[pair.left].number +
          (pair.right == kNoTrain ? "" : "+" + found[pair.right].number));
    }
    EXPECT_EQ(c.pages, pages) << c.what;
  }
}

// The routes of one line: each row is a route (its agency, long and short
// name) and the route whose line it is in, as an index in the table.
TEST(RouteLines, NamesAndEnds) {
  // Row 2 has the ends of row 0 in the same order and joins its line only through row 1, which
  // reverses both. Rows 11 and 12 have no such route between them and stay apart. Row 6 belongs
  // with 4 because its long name, Gamma, counts before its short name.
  const struct {
    const char* agency;
    const char* long_name;
    const char* short_name;
    uint32_t line;
  } routes[] = {
      {"A", "Alpha-Beta", "", 0},
      {"A", "Beta \xE2\x80\x93 Alpha", "", 0},  // its ends reversed
      {"A", "Alpha - Beta", "", 0},  // 1's ends reversed, so 0's line
      {"A", "Beta \xE2\x80\x93 Alpha", "", 0},  // 1's very name
      {"A", "", "Gamma", 4},
      {"A", "", "Gamma", 4},  // the short name when there is no long one
      {"A", "Gamma", "Delta", 4},
      {"A", "", "", 7},
      {"A", "", "", 8},            // no name: a line of its own
      {"B", "Beta-Alpha", "", 9},  // another agency's
      {"B", "Alpha-Beta", "", 9},
      {"C", "Xi-Omega", "", 11},
      {"C", "Xi - Omega", "", 12},  // the same ends in the same order
  };
  std::string table =
      "route_id,agency_id,route_long_name,route_short_name,route_type\n";
  // The ids follow the table's rows, r0 onward, so that the index of a route in the answer is its
  // row here.
  for (size_t r = 0; r < std::size(routes); ++r) {
    table += 'r';
    table += std::to_string(r);
    for (const char* field :
         {routes[r].agency, routes[r].long_name, routes[r].short_name}) {
      table += ',';
      table += field;
    }
    table += ",2\n";
  }
  Tables tables = sample_feed();
  tables["agency.txt"] =
      "agency_id,agency_timezone\nA,America/Chicago\nB,America/Chicago\n"
      "C,America/Chicago\n";
  tables["routes.txt"] = table;
  // Only r0 and r1 have trips, yet the answer must hold a line for every route of the table.
  tables["trips.txt"] =
      "route_id,service_id,trip_id,trip_short_name\nr0,WK,T48,48\n"
      "r1,WK,T49,49\n";
  // Keeps just the rows before the first "BUS7", a trip that the trips.txt set above does not
  // list. The text must occur in the sample: if find failed, resize would be given npos and throw.
  tables["stop_times.txt"].resize(tables["stop_times.txt"].find("BUS7"));
  Feed feed;
  const Status read = feed_of(tables, &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  const std::unique_ptr<Conversion> conversion = open_conversion(feed);
  const std::vector<uint32_t> lines = route_lines(*conversion);
  // The sizes must agree before lines is indexed by the table's rows.
  ASSERT_EQ(std::size(routes), lines.size());
  for (size_t r = 0; r < std::size(routes); ++r) {
    EXPECT_EQ(routes[r].line, lines[r])
        << r << ": " << routes[r].long_name << "/" << routes[r].short_name;
  }
}

}  // namespace
}  // namespace railgrid::gtfs
