/*
 * These tests fix what the feed reader gives for good, damaged and unusable GTFS feeds. Date, time
 * and route-type parsing are checked by tables of cases. The read itself starts from a small
 * sample feed held as table names and CSV texts, in which a test replaces or removes tables before
 * it has the result read from a directory, a zip file or memory. Records, failure messages and
 * warnings are then compared as whole texts, so a change of wording, order or line number in the
 * reader shows up here. Many reads are repeated for several thread counts and must give the same
 * result.
 */
#include "gtfs/feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "feed_read.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// A time is a count of seconds that may run past one day: 25:35:07 is 25 * 3600 + 35 * 60 + 7 =
// 92107. The accepted hours have one to three digits, so 999:59:59 is the largest value and
// 1000:00:00 is refused, while minutes and seconds need exactly two digits.
TEST(ParseTime, Cases) {
  static const struct {
    const char* text;
    bool ok;
    // Compared only where ok is true; the zeros of the refused texts are fillers.
    int32_t seconds;
  } cases[] = {
      {"1:00:00", true, 3600},
      {"01:00:00", true, 3600},
      {"0:00:00", true, 0},
      {"25:35:07", true, 92107},
      {"999:59:59", true, 3599999},
      {"12:00:59", true, 43259},
      {"", false, 0},
      {"1:0:00", false, 0},
      {"12:60:00", false, 0},
      {"12:00:60", false, 0},
      {"12:00", false, 0},
      {"a:00:00", false, 0},
      {"1000:00:00", false, 0},
      {":00:00", false, 0},
      {"12:00:0x", false, 0},
      {"12-00-00", false, 0},
      {"12:00:000", false, 0},
      {"-1:00:00", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value that no case expects. With 0 here, a parse of "0:00:00" that returned true
    // without setting its result would go unnoticed.
    int32_t seconds = -1;
    EXPECT_EQ(c.ok, parse_time(c.text, seconds)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.seconds, seconds) << c.text;
    }
  }
}

// Days count from 1970-01-01 as 0. For 20261222, the 56 years before 2026 hold 56 * 365 + 14 leap
// days = 20454 days, and December 22 is 355 days after January 1, which gives 20809. The day must
// exist in its own year: February 29 passes for 2024 and fails for 2025.
TEST(ParseDate, Cases) {
  static const struct {
    const char* text;
    bool ok;
    Day day;
  } cases[] = {
      {"19700101", true, 0},
      {"19700102", true, 1},
      {"20261222", true, 20809},
      {"20240229", true, 19782},
      {"20250229", false, 0},
      {"20261301", false, 0},
      {"20261200", false, 0},
      {"2026122", false, 0},
      {"2026-12-22", false, 0},
      {"2026122x", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // Not 0, since 0 is the right answer for 19700101 and would hide a result left unset.
    Day day = -1;
    EXPECT_EQ(c.ok, parse_date(c.text, day)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.day, day) << c.text;
    }
  }
}

// The types are taken at both ends of the rail range and just outside it: 100 and 117 are rail, 99
// and 118 are not. Type 2 stands alone, with its neighbours 1 and 3 refused.
TEST(RailRouteType, Cases) {
  for (int type : {2, 100, 101, 109, 117}) {
    EXPECT_TRUE(is_rail_route_type(type)) << type;
  }
  for (int type : {0, 1, 3, 4, 99, 118, 200, 700}) {
    EXPECT_FALSE(is_rail_route_type(type)) << type;
  }
}

// Reads the undamaged sample and checks how the records refer to one another: by index into the
// vectors of the feed, with kNone where a reference is absent.
TEST(ReadFeed, SampleFeed) {
  TempDir dir;
  for (bool zip : {false, true}) {
    // The number of threads changes only who does the work, so the checks below hold unchanged for
    // each count and for both storage forms.
    for (unsigned threads : kThreadCounts) {
      const Read read = read_as(sample_feed(), zip, dir, threads);
      // An assertion that ends the test, as the lines below index into vectors that a failed read
      // would leave empty. The size checks further down are assertions for the same reason.
      ASSERT_TRUE(read.ok) << read.err;
      const Feed& feed = read.feed;
      ASSERT_EQ(1u, feed.agencies.size());
      EXPECT_EQ("America/Chicago", feed.zones[feed.agencies[0].zone]);
      EXPECT_EQ("Lakes Rail", feed.agencies[0].name);
      EXPECT_EQ("https://example.com", feed.agencies[0].url);
      EXPECT_FALSE(feed.has_end);
      ASSERT_EQ(7u, feed.stops.size());
      // The second stop names the first as its parent station. The index 0 is a real stop here,
      // which is why an absent parent is kNone and not 0.
      EXPECT_EQ(0u, feed.stops[1].parent);
      EXPECT_EQ(kNone, feed.stops[0].parent);
      EXPECT_EQ("America/New_York", feed.zones[feed.stops[2].zone]);
      // A stop without a stop_timezone keeps kNone; the zone of the agency is not copied into it.
      EXPECT_EQ(kNone, feed.stops[0].zone);
      // The bus trip keeps its record, though it has no train number and its stop times are
      // dropped.
      ASSERT_EQ(3u, feed.trips.size());
      EXPECT_EQ("48", feed.trips[0].number);
      EXPECT_EQ("49", feed.trips[1].number);
      EXPECT_EQ("", feed.trips[2].number);  // a bus
      // Only the trains' stop times are kept, grouped by trip.
      ASSERT_EQ(9u, feed.stop_times.size());
      EXPECT_EQ(0u, feed.trips[0].first_stop_time);
      EXPECT_EQ(5u, feed.trips[0].stop_time_count);
      // The ranges of the trips lie end to end: five rows from 0 for the first train, then four
      // from 5, nine in all.
      EXPECT_EQ(5u, feed.trips[1].first_stop_time);
      EXPECT_EQ(4u, feed.trips[1].stop_time_count);
      // An empty time is kept as kNoTime and is neither an error nor midnight, which would be 0.
      EXPECT_EQ(kNoTime, feed.stop_times[1].arrival);
      EXPECT_EQ(kNoTime, feed.stop_times[4].departure);
      // 33:00:00 stays 118800 seconds, nine in the morning of the next day; it is not wrapped at
      // 24 hours.
      EXPECT_EQ(33 * 3600, feed.stop_times[4].arrival);
      EXPECT_EQ(6u, feed.stop_times[4].line);
      ASSERT_EQ(1u, feed.services.size());
      // Bit 0 is Sunday, so bits 1 to 5 are set: 2 + 4 + 8 + 16 + 32 = 0x3e.
      EXPECT_EQ(0x3e, feed.services[0].weekdays);  // Monday to Friday
    }
  }
}

// The rows of two trips are mixed and out of order, so both the grouping and the sort inside a
// trip have to do work.
TEST(ReadFeed, StopTimesInSequenceOrder) {
  Tables tables = sample_feed();
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T49,19:00:00,19:00:00,CHI,30\n"
      "T48,21:30:00,21:30:00,chi-1,1\n"
      "T49,8:00:00,8:00:00,NYP,4\n"
      "T48,33:00:00,,NYP,10\n"
      "T49,15:00:00,15:05:00,s3,7\n";
  TempDir dir;
  const Read read = read_as(tables, false, dir);
  ASSERT_TRUE(read.ok) << read.err;
  // The line number tells which row each record came from, so comparing lines checks the whole
  // order at once.
  std::vector<uint32_t> lines;
  for (const StopTime& stop_time : read.feed.stop_times) {
    lines.push_back(stop_time.line);
  }
  EXPECT_EQ((std::vector<uint32_t>{3, 5, 4, 6, 2}), lines);
}

// Damage that makes a table unusable has to end the read with exactly one message line, whichever
// way the feed is stored.
TEST(ReadFeed, Errors) {
  // Stays unchanged as the base of all cases: a case differs from the sample in one table only, so
  // the message can come from nothing else.
  const Tables feed = sample_feed();
  const struct {
    const char* what;
    Tables tables;
    // FEED takes the place of the feed's own name, so that one text serves for the directory and
    // the zip file.
    std::string err;
  } cases[] = {
      {"no agency.txt", without(feed, "agency.txt"),
       "FEED: missing table agency.txt\n"},
      {"no stops.txt", without(feed, "stops.txt"),
       "FEED: missing table stops.txt\n"},
      {"no routes.txt", without(feed, "routes.txt"),
       "FEED: missing table routes.txt\n"},
      {"no trips.txt", without(feed, "trips.txt"),
       "FEED: missing table trips.txt\n"},
      {"no stop_times.txt", without(feed, "stop_times.txt"),
       "FEED: missing table stop_times.txt\n"},
      {"no calendar", without(feed, "calendar.txt"),
       "FEED: missing table calendar.txt (or calendar_dates.txt)\n"},
      {"missing column",
       with(feed, "stops.txt", "stop_name,stop_code\nChicago,CHI\n"),
       "stops.txt:1: missing column \"stop_id\"\n"},
      {"empty table", with(feed, "trips.txt", ""),
       "trips.txt:1: missing column \"route_id\"\n"},
      {"missing time column",
       with(feed, "stop_times.txt",
            "trip_id,departure_time,stop_id,stop_sequence\n"),
       "stop_times.txt:1: missing column \"arrival_time\"\n"},
      {"unclosed quote",
       with(feed, "stops.txt", "stop_id,stop_name\nCHI,Chicago\nX,\"Y\nZ,W\n"),
       "stops.txt:3: unclosed quote\n"},
      {"quote inside a field",
       with(feed, "stops.txt",
            "stop_id,stop_name\nCHI,Chicago\nX,\"Y\"Z\nA,B\n"),
       "stops.txt:3: malformed quoting\n"},
      {"unknown agency time zone",
       with(feed, "agency.txt",
            "agency_id,agency_timezone\nLR,America/Chikago\n"),
       "agency.txt:2: unknown time zone \"America/Chikago\"\n"},
      {"empty agency time zone",
       with(feed, "agency.txt", "agency_id,agency_timezone\nLR,\n"),
       "agency.txt:2: agency_timezone is empty\n"},
      {"no agency", with(feed, "agency.txt", "agency_id,agency_timezone\n"),
       "FEED: agency.txt is empty\n"},
      {"missing weekday column",
       with(feed, "calendar.txt",
            "service_id,monday,start_date,end_date\nWK,1,20261201,20270131\n"),
       "calendar.txt:1: missing column \"sunday\"\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        // Clears the directory of the case before. Otherwise the stops.txt written for the "no
        // agency.txt" case would still be there when the "no stops.txt" case expects it to be
        // missing.
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(c.tables, zip, dir, threads);
        EXPECT_FALSE(read.ok) << c.what;
        // The whole text is compared, so a second line or a missing newline fails as well.
        EXPECT_EQ(c.err, read.err) << c.what << (zip ? " (zip)" : "");
      }
    }
  }
}

// The trips of `feed` not left out, by id, and the numbers left out.
std::string kept_trips(const Feed& feed) {
  // The ids come in trips.txt order, then a bar, then the numbers, as in "T49 BUS7 | 48". With
  // nothing left out the text ends at the bar, and with no trip kept it starts with a space, as in
  // " | 48 49".
  std::string kept;
  for (const Trip& trip : feed.trips) {
    if (trip.damaged) {
      // Covers trips that still have a record but lost their stop times to a damaged row. Later
      // steps can then treat the range as empty without looking at the flag first.
      EXPECT_EQ(0u, trip.stop_time_count) << trip.id;
      continue;
    }
    // Puts a space between ids but none before the first.
    kept += kept.empty() ? "" : " ";
    kept += trip.id;
  }
  kept += " |";
  for (const std::string& number : feed.left_out_numbers) kept += " " + number;
  return kept;
}

// A row that cannot be used leaves out what it belongs to, with a warning
// that names its row; what refers to something left out is left out in
// turn, and the rest of the feed is read.
TEST(ReadFeed, DamagedRows) {
  // The sample has trains T48 and T49 on route GL and the bus BUS7 on route B1, all running on
  // service WK. Damage to a shared record therefore reaches several trips, and damage to one row a
  // single trip.
  const Tables feed = sample_feed();
  // A stop_times.txt made of this header alone is valid. Cases that change the stops use it so
  // that the sample's rows do not add warnings about stops that are gone.
  static const std::string kStopTimesHeader =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  static const std::string kTripsHeader =
      "route_id,service_id,trip_id,trip_short_name\n";
  static const std::string kCalendarHeader =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
      "sunday,start_date,end_date\n";
  // What a calendar row left out does to the sample's trips.
  static const std::string kNoService =
      "Warning:  trips.txt:2: unknown service_id \"WK\"; trip \"T48\" left "
      "out\n"
      "Warning:  trips.txt:3: unknown service_id \"WK\"; trip \"T49\" left "
      "out\n"
      "Warning:  trips.txt:4: unknown service_id \"WK\"; trip \"BUS7\" left "
      "out\n";
  // A trip gets one warning only: after the unknown CHX, the unknown CHY and the bad time "x" of
  // the same trip stay silent. Sequences are compared as numbers, so "01" and "1" are the same.
  // Where an id comes twice, the first row stays. Being left out is passed on: chi-1 falls for its
  // unknown parent and chi-2 falls with it. A and B, each the parent of the other, both stay,
  // while a stop that names itself is left out.
  const struct {
    const char* what;
    Tables tables;
    std::string warnings;
    // The numbers after the bar are those of trains only: when WK is gone BUS7 falls too, but its
    // number 7 is not listed. An unknown trip_id lists nothing, as no trip row gives it a number.
    // With an unknown route_id the number still comes from the row, 48 from "Train 48". A repeated
    // trip_id lists the number of the dropped row, 50, while T48 itself stays.
    const char* kept;  // kept_trips()
  } cases[] = {
      {"bad arrival time",
       with(feed, "stop_times.txt",
            kStopTimesHeader + "T48,24:5:00,,chi-1,1\n"),
       "Warning:  stop_times.txt:2: arrival_time \"24:5:00\" is not H:MM:SS; "
       "trip \"T48\" left out\n",
       "T49 BUS7 | 48"},
      {"bad departure time",
       with(feed, "stop_times.txt", kStopTimesHeader + "T48,,9:00,chi-1,1\n"),
       "Warning:  stop_times.txt:2: departure_time \"9:00\" is not H:MM:SS; "
       "trip \"T48\" left out\n",
       "T49 BUS7 | 48"},
      {"unknown stop_id, the trip's other rows passed over",
       with(feed, "stop_times.txt",
            kStopTimesHeader +
                "T49,8:00:00,8:00:00,NYP,1\nT48,9:00:00,9:00:00,CHX,1\n"
                "T48,9:00:00,9:00:00,CHY,2\nT48,9:00:00,x,CHI,3\n"),
       "Warning:  stop_times.txt:3: unknown stop_id \"CHX\"; trip \"T48\" "
       "left out\n",
       "T49 BUS7 | 48"},
      {"a stop_sequence given twice",
       with(feed, "stop_times.txt",
            kStopTimesHeader + "T48,9:00:00,9:00:00,CHI,1\nT48,10:00:00,,s2,2\n"
                               "T48,11:00:00,,s3,2\nT49,9:00:00,,NYP,1\n"),
       "Warning:  stop_times.txt:4: stop_sequence \"2\" given twice; trip "
       "\"T48\" left out\n",
       "T49 BUS7 | 48"},
      {"stop_sequences given twice apart, told in line order",
       with(feed, "stop_times.txt",
            kStopTimesHeader +
                "T49,8:00:00,,NYP,3\nT48,9:00:00,,CHI,01\nT49,9:00:00,,s4,3\n"
                "T48,10:00:00,,s2,1\nT48,11:00:00,,s3,1\n"),
       "Warning:  stop_times.txt:4: stop_sequence \"3\" given twice; trip "
       "\"T49\" left out\n"
       "Warning:  stop_times.txt:5: stop_sequence \"1\" given twice; trip "
       "\"T48\" left out\n",
       "BUS7 | 48 49"},
      {"more fields than the header",
       with(feed, "stop_times.txt",
            kStopTimesHeader + "T49,8:00:00,8:00:00,NYP,1,x\n"),
       "Warning:  stop_times.txt:2: the row has more fields than the header; "
       "trip \"T49\" left out\n",
       "T48 BUS7 | 49"},
      {"unknown trip_id",
       with(feed, "stop_times.txt",
            kStopTimesHeader + "T50,9:00:00,9:00:00,CHI,1\n"
                               "T48,9:00:00,9:00:00,CHI,1\n"),
       "Warning:  stop_times.txt:2: unknown trip_id \"T50\"; row left out\n",
       "T48 T49 BUS7 |"},
      {"unknown trip_id of a bus",
       with(feed, "stop_times.txt",
            kStopTimesHeader + "BUS7,9:00:00,9:00:00,BS1,1\n"
                               "BUS8,9:00:00,9:00:00,BS1,1\n"),
       "Warning:  stop_times.txt:3: unknown trip_id \"BUS8\"; row left out\n",
       "T48 T49 BUS7 |"},
      {"unknown service_id",
       with(feed, "trips.txt",
            kTripsHeader + "GL,WK,T48,48\nGL,SA,T49,49\nB1,WK,BUS7,7\n"),
       "Warning:  trips.txt:3: unknown service_id \"SA\"; trip \"T49\" left "
       "out\n",
       "T48 BUS7 | 49"},
      {"unknown route_id",
       with(feed, "trips.txt",
            kTripsHeader + "XX,WK,T48,Train 48\nGL,WK,T49,49\nB1,WK,BUS7,7\n"),
       "Warning:  trips.txt:2: unknown route_id \"XX\"; trip \"T48\" left "
       "out\n",
       "T49 BUS7 | 48"},
      {"trip_id twice",
       with(feed, "trips.txt",
            kTripsHeader + "GL,WK,T48,48\nGL,WK,T49,49\nGL,WK,T48,50\n"
                           "B1,WK,BUS7,7\n"),
       "Warning:  trips.txt:4: trip_id \"T48\" given twice; row left out\n",
       "T48 T49 BUS7 | 50"},
      {"a damaged trips.txt row",
       with(feed, "trips.txt",
            kTripsHeader + "GL,WK,T48,48,x\nGL,WK,T49,49\nB1,WK,BUS7,7\n"),
       "Warning:  trips.txt:2: the row has more fields than the header; trip "
       "\"T48\" left out\n",
       "T49 BUS7 | 48"},
      {"unknown stop time zone",
       with(feed, "stops.txt",
            "stop_id,stop_timezone\nCHI,\nchi-1,\nNYP,Mars/Olympus\n"
            "s2,\ns3,\ns4,\nBS1,\n"),
       "Warning:  stops.txt:4: unknown time zone \"Mars/Olympus\"; stop "
       "\"NYP\" left out\n"
       "Warning:  stop_times.txt:6: unknown stop_id \"NYP\"; trip \"T48\" "
       "left out\n"
       "Warning:  stop_times.txt:7: unknown stop_id \"NYP\"; trip \"T49\" "
       "left out\n",
       "BUS7 | 48 49"},
      {"a path for a time zone",
       with(with(feed, "stops.txt", "stop_id,stop_timezone\nCHI,../../etc\n"),
            "stop_times.txt", kStopTimesHeader + "T49,9:00:00,,CHI,1\n"),
       "Warning:  stops.txt:2: unknown time zone \"../../etc\"; stop \"CHI\" "
       "left out\n"
       "Warning:  stop_times.txt:2: unknown stop_id \"CHI\"; trip \"T49\" "
       "left out\n",
       "T48 BUS7 | 49"},
      {"unknown parent station, and a child of the stop left out",
       with(with(feed, "stops.txt",
                 "stop_id,parent_station\nCHI,\nchi-1,CHX\nchi-2,chi-1\n"
                 "A,B\nB,A\n"),
            "stop_times.txt",
            kStopTimesHeader + "T48,9:00:00,,chi-2,1\nT49,9:00:00,,CHI,1\n"
                               "T49,9:00:00,,A,2\n"),
       "Warning:  stops.txt:3: unknown stop_id \"CHX\"; stop \"chi-1\" left "
       "out\n"
       "Warning:  stops.txt:4: unknown stop_id \"chi-1\"; stop \"chi-2\" "
       "left out\n"
       "Warning:  stop_times.txt:2: unknown stop_id \"chi-2\"; trip \"T48\" "
       "left out\n",
       "T49 BUS7 | 48"},
      {"its own parent",
       with(with(feed, "stops.txt", "stop_id,parent_station\nCHI,CHI\n"),
            "stop_times.txt", kStopTimesHeader),
       "Warning:  stops.txt:2: unknown stop_id \"CHI\"; stop \"CHI\" left "
       "out\n",
       "T48 T49 BUS7 |"},
      {"stop_id twice",
       with(with(feed, "stops.txt", "stop_id,stop_name\nCHI,A\nTOL,B\nCHI,C\n"),
            "stop_times.txt", kStopTimesHeader + "T48,9:00:00,,CHI,1\n"),
       "Warning:  stops.txt:4: stop_id \"CHI\" given twice; row left out\n",
       "T48 T49 BUS7 |"},
      {"empty stop_id",
       with(with(feed, "stops.txt", "stop_id,stop_name\n,Nowhere\nCHI,A\n"),
            "stop_times.txt", kStopTimesHeader),
       "Warning:  stops.txt:2: empty stop_id; row left out\n",
       "T48 T49 BUS7 |"},
      {"route_type not a number",
       with(feed, "routes.txt", "route_id,route_type\nGL,rail\nB1,3\n"),
       "Warning:  routes.txt:2: route_type \"rail\" is not a number; route "
       "\"GL\" left out\n"
       "Warning:  trips.txt:2: unknown route_id \"GL\"; trip \"T48\" left "
       "out\n"
       "Warning:  trips.txt:3: unknown route_id \"GL\"; trip \"T49\" left "
       "out\n",
       "BUS7 | 48 49"},
      {"unknown agency_id",
       with(feed, "routes.txt",
            "route_id,agency_id,route_type\nB1,LR,3\nGL,XX,2\n"),
       "Warning:  routes.txt:3: unknown agency_id \"XX\"; route \"GL\" left "
       "out\n"
       "Warning:  trips.txt:2: unknown route_id \"GL\"; trip \"T48\" left "
       "out\n"
       "Warning:  trips.txt:3: unknown route_id \"GL\"; trip \"T49\" left "
       "out\n",
       "BUS7 | 48 49"},
      {"an agency with an unknown time zone",
       with(feed, "agency.txt",
            "agency_id,agency_timezone\nXR,Mars/Base\nLR,America/Chicago\n"),
       "Warning:  agency.txt:2: unknown time zone \"Mars/Base\"; agency "
       "\"XR\" left out\n",
       "T48 T49 BUS7 |"},
      {"bad calendar date",
       with(feed, "calendar.txt",
            kCalendarHeader + "WK,1,1,1,1,1,0,0,20261301,20270131\n"),
       "Warning:  calendar.txt:2: start_date \"20261301\" is not YYYYMMDD; "
       "row left out\n" +
           kNoService,
       " | 48 49"},
      {"bad weekday flag",
       with(feed, "calendar.txt",
            kCalendarHeader + "WK,1,1,1,1,yes,0,0,20261201,20270131\n"),
       "Warning:  calendar.txt:2: friday \"yes\" is not 0 or 1; row left "
       "out\n" +
           kNoService,
       " | 48 49"},
      {"service_id twice in calendar.txt",
       with(feed, "calendar.txt",
            kCalendarHeader + "WK,1,1,1,1,1,0,0,20261201,20270131\n"
                              "WK,1,1,1,1,1,1,1,20261201,20270131\n"),
       "Warning:  calendar.txt:3: service_id \"WK\" given twice; row left "
       "out\n",
       "T48 T49 BUS7 |"},
      {"bad exception type",
       with(feed, "calendar_dates.txt",
            "service_id,date,exception_type\nWK,20261224,3\n"),
       "Warning:  calendar_dates.txt:2: exception_type \"3\" is not 1 or 2; "
       "row left out\n",
       "T48 T49 BUS7 |"},
      {"bad exception date",
       with(feed, "calendar_dates.txt",
            "service_id,date,exception_type\nWK,2026-12-24,2\n"),
       "Warning:  calendar_dates.txt:2: date \"2026-12-24\" is not YYYYMMDD; "
       "row left out\n",
       "T48 T49 BUS7 |"},
      // A row that names no agency but for its name is blank, as it was
      // before the name was read.
      {"an agency row of a name alone",
       with(feed, "agency.txt",
            "agency_id,agency_name,agency_timezone\nLR,Lakes,America/Chicago\n"
            ",extra\n"),
       "", "T48 T49 BUS7 |"},
      {"bad feed_end_date",
       with(feed, "feed_info.txt",
            "feed_publisher_name,feed_end_date\nLakes,2027-01-31\n"),
       "Warning:  feed_info.txt:2: feed_end_date \"2027-01-31\" is not "
       "YYYYMMDD; row left out\n",
       "T48 T49 BUS7 |"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        // Tables of an earlier case must not stay behind. The calendar_dates.txt of the bad
        // exception date would otherwise give a warning in the next case, which expects none.
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(c.tables, zip, dir, threads);
        // Damage in a row must not fail the read, however much of the feed goes with it.
        ASSERT_TRUE(read.ok) << c.what << ": " << read.err;
        EXPECT_EQ(c.warnings, read.feed.warnings) << c.what;
        EXPECT_EQ(c.kept, kept_trips(read.feed)) << c.what;
      }
    }
  }
}

// Of each kind of damage, three rows are named and the rest counted once
// the table is read; five kinds are shown so, and the rows of the others
// are counted in one last line, however damaged the feed.
TEST(ReadFeed, DamageWarningsFitOnAScreen) {
  // The first half damages stop_times.txt in six ways, one more than are shown by kind; the second
  // half damages several tables at once to reach the upper bound of lines.
  Tables tables = sample_feed();
  std::string trips = "route_id,service_id,trip_id,trip_short_name\n";
  std::string stop_times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  // Makes twenty trains, T100 to T119, numbered as in their ids.
  for (int i = 100; i < 120; ++i) {
    const std::string number = std::to_string(i);
    // The parts are views into `number` and literals, so `number` has to outlive this loop.
    for (const std::string_view part : std::initializer_list<std::string_view>{
             "GL,WK,T", number, ",", number, "\n"}) {
      trips += part;
    }
    if (i < 105) {
      for (const std::string_view part :
           std::initializer_list<std::string_view>{"T", number,
                                                   ",9:00:00,,X,1\n"}) {
        stop_times += part;
      }
    }
  }
  stop_times +=
      "T105,9:00,,CHI,1\n"
      "T106,9:00:00,9:0,CHI,1\n"
      "T107,9:00:00,,CHI,one\n"
      "T108,9:00:00,,CHI,1,x\n"
      "T109,9:00:00,,CHI,1,x\n"
      "T99,9:00:00,,CHI,1\n";
  tables["trips.txt"] = trips;
  tables["stop_times.txt"] = stop_times;
  // Used for both reads, so the second must replace all that the first one stored.
  Feed feed;
  const Status status = feed_of(tables, &feed);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(
      "Warning:  stop_times.txt:2: unknown stop_id \"X\"; trip \"T100\" left "
      "out\n"
      "Warning:  stop_times.txt:3: unknown stop_id \"X\"; trip \"T101\" left "
      "out\n"
      "Warning:  stop_times.txt:4: unknown stop_id \"X\"; trip \"T102\" left "
      "out\n"
      "Warning:  stop_times.txt:7: arrival_time \"9:00\" is not H:MM:SS; trip "
      "\"T105\" left out\n"
      "Warning:  stop_times.txt:8: departure_time \"9:0\" is not H:MM:SS; "
      "trip \"T106\" left out\n"
      "Warning:  stop_times.txt:9: stop_sequence \"one\" is not a number; "
      "trip \"T107\" left out\n"
      "Warning:  stop_times.txt:10: the row has more fields than the header; "
      "trip \"T108\" left out\n"
      "Warning:  stop_times.txt:11: the row has more fields than the header; "
      "trip \"T109\" left out\n"
      "Warning:  stop_times.txt: 2 more rows with unknown stop_id; their "
      "trips left out\n"
      "Warning:  1 more damaged row left out, of 1 more kind\n",
      feed.warnings);
  // Limiting the warnings does not limit this list: 103 and 104 are only counted in the text but
  // are still here.
  EXPECT_EQ((std::vector<std::string>{"100", "101", "102", "103", "104", "105",
                                      "106", "107", "108", "109"}),
            feed.left_out_numbers);

  // Every table damaged in many ways, each way in many rows.
  std::string stops = "stop_id,stop_name,stop_timezone,parent_station\n";
  std::string routes = "route_id,agency_id,route_type\n";
  std::string calendar =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
      "sunday,start_date,end_date\n";
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string_view part : std::initializer_list<std::string_view>{
             "a", n, ",A,Mars/Base,\nb", n, ",B,,nowhere\n,C,,\nd", n,
             ",D,,,,\n"}) {
      stops += part;
    }
    for (const std::string_view part : std::initializer_list<std::string_view>{
             "r", n, ",XX,2\ns", n, ",LR,rail\n"}) {
      routes += part;
    }
    for (const std::string_view part : std::initializer_list<std::string_view>{
             "c", n, ",1,1,1,1,1,0,0,2026,20270131\n"}) {
      calendar += part;
    }
  }
  tables["stops.txt"] = stops;
  tables["routes.txt"] = routes;
  tables["calendar.txt"] = calendar;
  // The four kinds of stops.txt and the first kind of routes.txt use up the five places. Each has
  // three named rows and one count, 5 * 4 = 20 lines, and the closing line makes 21. That line
  // counts 50 + 50 + 20 + 1 = 121 rows.
  ASSERT_TRUE(feed_of(tables, &feed).ok());
  // The parents are known once every stop is read: their lines come after.
  EXPECT_EQ(
      "Warning:  stops.txt:2: unknown time zone \"Mars/Base\"; stop \"a0\" "
      "left out\n"
      "Warning:  stops.txt:4: empty stop_id; row left out\n"
      "Warning:  stops.txt:5: the row has more fields than the header; stop "
      "\"d0\" left out\n"
      "Warning:  stops.txt:6: unknown time zone \"Mars/Base\"; stop \"a1\" "
      "left out\n"
      "Warning:  stops.txt:8: empty stop_id; row left out\n"
      "Warning:  stops.txt:9: the row has more fields than the header; stop "
      "\"d1\" left out\n"
      "Warning:  stops.txt:10: unknown time zone \"Mars/Base\"; stop \"a2\" "
      "left out\n"
      "Warning:  stops.txt:12: empty stop_id; row left out\n"
      "Warning:  stops.txt:13: the row has more fields than the header; stop "
      "\"d2\" left out\n"
      "Warning:  stops.txt:3: unknown stop_id \"nowhere\"; stop \"b0\" left "
      "out\n"
      "Warning:  stops.txt:7: unknown stop_id \"nowhere\"; stop \"b1\" left "
      "out\n"
      "Warning:  stops.txt:11: unknown stop_id \"nowhere\"; stop \"b2\" left "
      "out\n"
      "Warning:  stops.txt: 47 more rows with an unknown time zone; their "
      "stops left out\n"
      "Warning:  stops.txt: 47 more rows with an empty stop_id; rows left "
      "out\n"
      "Warning:  stops.txt: 47 more rows with more fields than the header; "
      "their stops left out\n"
      "Warning:  stops.txt: 47 more rows with unknown parent_station; their "
      "stops left out\n"
      "Warning:  routes.txt:2: unknown agency_id \"XX\"; route \"r0\" left "
      "out\n"
      "Warning:  routes.txt:4: unknown agency_id \"XX\"; route \"r1\" left "
      "out\n"
      "Warning:  routes.txt:6: unknown agency_id \"XX\"; route \"r2\" left "
      "out\n"
      "Warning:  routes.txt: 47 more rows with unknown agency_id; their "
      "routes left out\n"
      // 50 bad route types, 50 bad dates, 20 trips, 1 unknown trip_id.
      "Warning:  121 more damaged rows left out, of 4 more kinds\n",
      feed.warnings);
  EXPECT_TRUE(feed.stops.empty());
  // A trip that trips.txt itself rejects gets no record at all, unlike one that loses its stop
  // times later and stays with its flag set.
  EXPECT_TRUE(feed.trips.empty());
}

// Names longer than kMaxNameBytes are cut on a character boundary, each
// cut a warning that names its row; names at the bound stay whole.
TEST(ReadFeed, LongNamesCut) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += euro;
  // Exactly the longest name allowed; it must come through whole and without a warning.
  const std::string at_bound(kMaxNameBytes, 'b');
  Tables tables = sample_feed();
  tables["stops.txt"] = "stop_id,stop_name\nCHI," + std::string(1000, 'C') +
                        "\ns2," + at_bound + "\ns3,\"" + euros + "\"\n" +
                        "s4," + std::string(kMaxNameBytes + 1, 'd') + "\n";
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "GL,LR," +
      std::string(300, 'S') + "," + std::string(250, 'L') + ",2\n";
  // Trips and stop times are reduced to their headers, since the sample's rows refer to stops and
  // a route that the tables above no longer have, and would add warnings of their own.
  tables["trips.txt"] = "route_id,service_id,trip_id,trip_short_name\n";
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  TempDir dir;
  for (bool zip : {false, true}) {
    const Read read = read_as(tables, zip, dir);
    ASSERT_TRUE(read.ok) << read.err;
    const Feed& feed = read.feed;
    ASSERT_EQ(4u, feed.stops.size());
    EXPECT_EQ(std::string(kMaxNameBytes, 'C'), feed.stops[0].name);
    EXPECT_EQ(at_bound, feed.stops[1].name);
    // 200 bytes would split the 67th character: 66 of them stay.
    EXPECT_EQ(euros.substr(0, 198), feed.stops[2].name);
    EXPECT_EQ(std::string(kMaxNameBytes, 'd'), feed.stops[3].name);
    ASSERT_EQ(1u, feed.routes.size());
    EXPECT_EQ(std::string(kMaxNameBytes, 'L'), feed.routes[0].long_name);
    EXPECT_EQ(std::string(kMaxNameBytes, 'S'), feed.routes[0].short_name);
    EXPECT_EQ(
        "Warning:  stops.txt:2: stop_name of 1000 bytes cut to 200\n"
        "Warning:  stops.txt:4: stop_name of 300 bytes cut to 198\n"
        "Warning:  stops.txt:5: stop_name of 201 bytes cut to 200\n"
        "Warning:  routes.txt:2: route_long_name of 250 bytes cut to 200\n"
        "Warning:  routes.txt:2: route_short_name of 300 bytes cut to 200\n",
        feed.warnings);
  }
}

// Names that are not UTF-8 keep their valid characters, each byte that
// belongs to none replaced by U+FFFD, so that every page shows UTF-8; one
// warning for each table and column with such names, after its rows.
TEST(ReadFeed, NamesNotUtf8) {
  // U+FFFD itself in UTF-8, three bytes long, so a repaired name can be longer than the one in the
  // table.
  const std::string kBad = "\xEF\xBF\xBD";
  static const struct {
    std::string name;
    // Empty where the name is valid and has to come through unchanged. Otherwise there is one
    // replacement for each bad byte, not one for each broken sequence: the three bytes of a
    // surrogate give three. Valid characters after a broken one survive, as the last case shows.
    std::string kept;
  } cases[] = {
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x86", ""},  // valid
      {"Caf\xE9", "Caf" + kBad},                          // Latin-1
      {"\x80x\xBF", kBad + "x" + kBad},                   // continuations
      {"\xC0\xAF \xE0\x80\xAF", kBad + kBad + " " + kBad + kBad + kBad},
      {"\xED\xA0\x80", kBad + kBad + kBad},             // a surrogate
      {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},  // past U+10FFFF
      {"\xF5\xFE\xFF", kBad + kBad + kBad},
      {"a\xE2\x82", "a" + kBad + kBad},  // cut short
      {"\xE2\x82\xC3\xA9", kBad + kBad + "\xC3\xA9"},
  };
  Tables tables = sample_feed();
  tables["stops.txt"] = "stop_id,stop_name\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string& stops = tables["stops.txt"];
    // Ids s0, s1 and so on keep the rows apart and in the order of the cases, so that stop i can
    // be compared with case i below.
    stops += 's';
    stops += std::to_string(i);
    stops += ",\"" + cases[i].name + "\"\n";
  }
  // The long name is bad in both routes and the short name in one, which brings out the plural and
  // the singular wording of the warning.
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "GL,LR,\xFF,\xFE,2\nG2,LR,ok,\xFE,2\n";
  tables["trips.txt"] = "route_id,service_id,trip_id,trip_short_name\n";
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  Feed feed;
  ASSERT_TRUE(feed_of(tables, &feed).ok());
  ASSERT_EQ(std::size(cases), feed.stops.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& kept =
        cases[i].kept.empty() ? cases[i].name : cases[i].kept;
    EXPECT_EQ(kept, feed.stops[i].name) << cases[i].name;
  }
  ASSERT_EQ(2u, feed.routes.size());
  EXPECT_EQ(kBad, feed.routes[0].short_name);
  EXPECT_EQ(kBad, feed.routes[1].long_name);
  // Nine names less the valid one make 8. The count is of values, not of bytes, and the rows are
  // not named.
  EXPECT_EQ(
      "Warning:  stops.txt: 8 stop_name values are not UTF-8; their bad "
      "bytes are shown as U+FFFD\n"
      "Warning:  routes.txt: 2 route_long_name values are not UTF-8; their "
      "bad bytes are shown as U+FFFD\n"
      "Warning:  routes.txt: 1 route_short_name value is not UTF-8; its bad "
      "bytes are shown as U+FFFD\n",
      feed.warnings);
}

// A feed of many long names keeps no more warnings than are ever shown,
// and one more, which makes the run say that some were not.
TEST(ReadFeed, WarningsKeptAreBounded) {
  Tables tables = sample_feed();
  std::string stops = "stop_id,stop_name\n";
  // One byte over the bound, so that each of these rows gives a warning of its own. Such warnings
  // are not grouped after three as damaged rows are, which is why their number needs a separate
  // limit.
  const std::string name(kMaxNameBytes + 1, 'n');
  for (int i = 0; i < 2 * kWarningLinesShown; ++i) {
    stops += 'x';
    stops += std::to_string(i);
    stops += "," + name + "\n";
  }
  // The seven stops of the sample are added again with short names, so that its stop times still
  // find their stops and no other warnings mix in.
  tables["stops.txt"] = stops +
                        "CHI,Chicago\nchi-1,P\ns2,T\ns3,C\ns4,B\n"
                        "NYP,N\nBS1,S\n";
  Feed feed;
  const Status status = feed_of(tables, &feed);
  ASSERT_TRUE(status.ok()) << status.message();
  // Only the warnings are bounded: all the stops are kept, those with a cut name too.
  EXPECT_EQ(2u * kWarningLinesShown + 7, feed.stops.size());
  EXPECT_EQ(static_cast<size_t>(kWarningLinesShown) + 1,
            static_cast<size_t>(
                std::count(feed.warnings.begin(), feed.warnings.end(), '\n')));
  // The warnings kept are the first ones, starting with the first row of the table.
  EXPECT_EQ(0u, feed.warnings.find(
                    "Warning:  stops.txt:2: stop_name of 201 bytes cut to "
                    "200\n"));
}

// A feed read from memory is named as the caller names it, in its record
// and in its messages, whatever path it was read through.
TEST(ReadZipBytes, NamesTheFeed) {
  // Left empty of any name: the name checked below comes from the read and not from the caller's
  // record.
  Feed feed;
  const Status read = feed_of(sample_feed(), &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ("feed.zip", feed.name);
  EXPECT_EQ(3u, feed.trips.size());
  Feed other;
  // Without trips.txt the same read fails, and its message starts with the feed's name where the
  // table cases above have FEED.
  const Status failed = feed_of(without(sample_feed(), "trips.txt"), &other);
  EXPECT_EQ("feed.zip: missing table trips.txt\n", failed.message());
  EXPECT_EQ(1, failed.exit_status());
  // The caller's record is set only when a read succeeds, so this one is still as it was made.
  EXPECT_TRUE(other.trips.empty());
}

}  // namespace
}  // namespace railgrid::gtfs
