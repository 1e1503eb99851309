#include "gtfs/feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gtfs/csv_table.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

TEST(ParseTime, Cases) {
  static const struct {
    const char* text;
    bool ok;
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
    int32_t seconds = -1;
    EXPECT_EQ(c.ok, parse_time(c.text, seconds)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.seconds, seconds) << c.text;
    }
  }
}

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
    Day day = -1;
    EXPECT_EQ(c.ok, parse_date(c.text, day)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.day, day) << c.text;
    }
  }
}

TEST(RailRouteType, Cases) {
  for (int type : {2, 100, 101, 109, 117}) {
    EXPECT_TRUE(is_rail_route_type(type)) << type;
  }
  for (int type : {0, 1, 3, 4, 99, 118, 200, 700}) {
    EXPECT_FALSE(is_rail_route_type(type)) << type;
  }
}

// Reads `tables` as a directory and as a zip; both must give the same
// records, or the same message (with the feed's own name in it). Each is
// read with as many threads as a read may start, and with fewer, down to
// none at all: the caller then parses and inflates by itself.
struct Read {
  bool ok = false;
  Feed feed;
  std::string err;
};

constexpr unsigned kThreadCounts[] = {2, 1, 0};

Read read_as(const Tables& tables, bool zip, const TempDir& dir,
             unsigned threads = 2) {
  const std::string path = dir.file(zip ? "feed.zip" : "feed");
  if (zip) {
    write_feed_zip(path, tables);
  } else {
    write_feed_directory(path, tables);
  }
  Read read;
  const Status status = read_feed(path, &read.feed, ReadOptions{threads, {}});
  read.ok = status.ok();
  read.err = status.message();
  EXPECT_EQ(read.ok ? 0 : 1, status.exit_status());
  const size_t at = read.err.find(path + ":");
  if (at != std::string::npos) read.err.replace(at, path.size(), "FEED");
  return read;
}

Tables with(Tables tables, const std::string& name,
            const std::string& contents) {
  tables[name] = contents;
  return tables;
}

Tables without(Tables tables, const std::string& name) {
  tables.erase(name);
  return tables;
}

TEST(ReadFeed, SampleFeed) {
  TempDir dir;
  for (bool zip : {false, true}) {
    for (unsigned threads : kThreadCounts) {
      const Read read = read_as(sample_feed(), zip, dir, threads);
      ASSERT_TRUE(read.ok) << read.err;
      const Feed& feed = read.feed;
      ASSERT_EQ(1u, feed.agencies.size());
      EXPECT_EQ("America/Chicago", feed.zones[feed.agencies[0].zone]);
      ASSERT_EQ(7u, feed.stops.size());
      EXPECT_EQ(0u, feed.stops[1].parent);
      EXPECT_EQ(kNone, feed.stops[0].parent);
      EXPECT_EQ("America/New_York", feed.zones[feed.stops[2].zone]);
      EXPECT_EQ(kNone, feed.stops[0].zone);
      ASSERT_EQ(3u, feed.trips.size());
      EXPECT_EQ("48", feed.trips[0].number);
      EXPECT_EQ("49", feed.trips[1].number);
      EXPECT_EQ("", feed.trips[2].number);  // a bus
      // Only the trains' stop times are kept, grouped by trip.
      ASSERT_EQ(9u, feed.stop_times.size());
      EXPECT_EQ(0u, feed.trips[0].first_stop_time);
      EXPECT_EQ(5u, feed.trips[0].stop_time_count);
      EXPECT_EQ(5u, feed.trips[1].first_stop_time);
      EXPECT_EQ(4u, feed.trips[1].stop_time_count);
      EXPECT_EQ(kNoTime, feed.stop_times[1].arrival);
      EXPECT_EQ(kNoTime, feed.stop_times[4].departure);
      EXPECT_EQ(33 * 3600, feed.stop_times[4].arrival);
      EXPECT_EQ(6u, feed.stop_times[4].line);
      ASSERT_EQ(1u, feed.services.size());
      EXPECT_EQ(0x3e, feed.services[0].weekdays);  // Monday to Friday
    }
  }
}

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
  std::vector<uint32_t> lines;
  for (const StopTime& stop_time : read.feed.stop_times) {
    lines.push_back(stop_time.line);
  }
  EXPECT_EQ((std::vector<uint32_t>{3, 5, 4, 6, 2}), lines);
}

// CSV as real feeds write it: each case gives stops.txt; its first stop
// must read as the case says, and the stop after it as Toledo, TOL.
TEST(ReadFeed, CsvQuirks) {
  static const struct {
    const char* what;
    const char* stops;
    const char* first_name;
    const char* first_code;
  } cases[] = {
      {"plain", "stop_id,stop_name,stop_code\nCHI,Chicago,\ns2,Toledo,TOL\n",
       "Chicago", ""},
      {"quoted comma",
       "stop_id,stop_name,stop_code\nCHI,\"Chicago, IL\",\ns2,Toledo,TOL\n",
       "Chicago, IL", ""},
      {"doubled quotes",
       "stop_id,stop_name,stop_code\nCHI,\"The \"\"Union\"\" Station\",\n"
       "s2,Toledo,TOL\n",
       "The \"Union\" Station", ""},
      {"line break in quotes",
       "stop_id,stop_name,stop_code\nCHI,\"Chicago\nUnion\",\ns2,Toledo,TOL\n",
       "Chicago\nUnion", ""},
      {"CR LF",
       "stop_id,stop_name,stop_code\r\nCHI,Chicago,CHX\r\ns2,Toledo,TOL\r\n",
       "Chicago", "CHX"},
      {"CR LF in quotes",
       "stop_id,stop_name,stop_code\r\nCHI,\"Chicago\r\nUnion\",\r\n"
       "s2,Toledo,TOL\r\n",
       "Chicago\r\nUnion", ""},
      {"byte-order mark",
       "\xEF\xBB\xBFstop_id,stop_name,stop_code\nCHI,Chicago,\ns2,Toledo,TOL\n",
       "Chicago", ""},
      {"columns in another order",
       "stop_code,stop_name,stop_id\nCHX,Chicago,CHI\nTOL,Toledo,s2\n",
       "Chicago", "CHX"},
      {"unknown columns",
       "zone_id,stop_id,stop_lat,stop_name,stop_lon,stop_code,wheelchair\n"
       "z,CHI,41.8,Chicago,-87.6,CHX,1\n,s2,,Toledo,,TOL,\n",
       "Chicago", "CHX"},
      {"blank trailing fields",
       "stop_id,stop_name,stop_code,stop_desc,stop_url\nCHI,Chicago\n"
       "s2,Toledo,TOL,,\n",
       "Chicago", ""},
      {"blanks around fields",
       "stop_id , stop_name,stop_code\n  CHI\t, \" Chicago\" ,  CHX \n"
       "s2 ,Toledo , TOL\n",
       "Chicago", "CHX"},
      {"blank lines",
       "stop_id,stop_name,stop_code\n\n\nCHI,Chicago,\n\ns2,Toledo,TOL\n\n",
       "Chicago", ""},
      {"a row of blanks",
       "stop_id,stop_name,stop_code\nCHI,Chicago,\n  \n"
       "s2,Toledo,TOL\n",
       "Chicago", ""},
      {"no line end at the end",
       "stop_id,stop_name,stop_code\nCHI,Chicago,\ns2,Toledo,TOL", "Chicago",
       ""},
      {"empty quoted fields",
       "stop_id,stop_name,stop_code\nCHI,\"\",\"\"\ns2,Toledo,TOL\n", "", ""},
      {"UTF-8 name",
       "stop_id,stop_name,stop_code\nCHI,Z\xC3\xBCrich HB,\ns2,Toledo,TOL\n",
       "Z\xC3\xBCrich HB", ""},
  };
  Tables tables = sample_feed();
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T48,9:00:00,9:00:00,CHI,1\nT48,10:00:00,10:00:00,s2,2\n";
  TempDir dir;
  for (const auto& c : cases) {
    tables["stops.txt"] = c.stops;
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(tables, zip, dir, threads);
        ASSERT_TRUE(read.ok) << c.what << ": " << read.err;
        ASSERT_EQ(2u, read.feed.stops.size()) << c.what;
        EXPECT_EQ("CHI", read.feed.stops[0].id) << c.what;
        EXPECT_EQ(c.first_name, read.feed.stops[0].name) << c.what;
        EXPECT_EQ(c.first_code, read.feed.stops[0].code) << c.what;
        EXPECT_EQ("s2", read.feed.stops[1].id) << c.what;
        EXPECT_EQ("Toledo", read.feed.stops[1].name) << c.what;
        EXPECT_EQ("TOL", read.feed.stops[1].code) << c.what;
      }
    }
  }
}

// Tables larger than one read: rows, quoted line breaks and CR LF pairs
// that straddle the reads stay whole, and lines count on.
TEST(ReadFeed, TablesLargerThanOneRead) {
  for (const char* line_end : {"\n", "\r\n"}) {
    for (unsigned threads : kThreadCounts) {
      Tables tables = sample_feed();
      tables["stop_times.txt"] =
          "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
          "T48,9:00:00,9:00:00,id0,1\nT48,10:00:00,10:00:00,s2,2\n";
      std::string stops = std::string("stop_id,stop_name,stop_code") + line_end;
      for (int i = 0; i < 5000; ++i) {
        stops += "id" + std::to_string(i) + ",\"Stop\n" + std::to_string(i) +
                 ", a name long enough\",C" + std::to_string(i) + line_end;
      }
      stops += std::string("s2,Toledo,TOL") + line_end + "x,y,z,w" + line_end;
      tables["stops.txt"] = stops;
      TempDir dir;
      const Read read = read_as(tables, true, dir, threads);
      ASSERT_TRUE(read.ok) << read.err;
      // Each stop takes two lines; the header one.
      EXPECT_EQ(
          "Warning:  stops.txt:10003: the row has more fields than the "
          "header; stop \"x\" left out\n",
          read.feed.warnings);
      EXPECT_EQ(5001u, read.feed.stops.size());
      tables["stops.txt"] = stops.substr(0, stops.rfind("x,y"));
      const Read good = read_as(tables, false, dir, threads);
      ASSERT_TRUE(good.ok) << good.err;
      ASSERT_EQ(5001u, good.feed.stops.size());
      for (int i = 0; i < 5000; ++i) {
        const Stop& stop = good.feed.stops[static_cast<size_t>(i)];
        ASSERT_EQ("id" + std::to_string(i), stop.id);
        ASSERT_EQ("Stop\n" + std::to_string(i) + ", a name long enough",
                  stop.name);
        ASSERT_EQ("C" + std::to_string(i), stop.code);
      }
    }
  }
}

// The line of a warning is where the bad row starts, counted over quoted
// line breaks, blank lines and CR LF line ends.
TEST(ReadFeed, ErrorLines) {
  static const struct {
    const char* what;
    const char* stop_times;
    const char* warnings;
  } cases[] = {
      {"after a quoted line break",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,note\n"
       "T48,21:30:00,21:30:00,chi-1,1,\"two\nlines\"\n"
       "T48,21:30,21:30:00,s3,2,\n",
       "Warning:  stop_times.txt:4: arrival_time \"21:30\" is not H:MM:SS; "
       "trip \"T48\" left out\n"},
      {"a bad row over two lines",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,note\n"
       "T48,21:30:00,21:30:00,chi-1,1,\n"
       "T48,21:30:00,x,s3,2,\"two\nlines\"\n",
       "Warning:  stop_times.txt:3: departure_time \"x\" is not H:MM:SS; "
       "trip \"T48\" left out\n"},
      {"CR LF and blank lines",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\r\n"
       "\r\n"
       "T48,21:30:00,21:30:00,chi-1,1\r\n"
       "\r\n"
       "T48,21:30:00,21:30:00,nowhere,2\r\n",
       "Warning:  stop_times.txt:5: unknown stop_id \"nowhere\"; trip "
       "\"T48\" left out\n"},
      {"CR LF inside quotes",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,note\r\n"
       "T48,21:30:00,21:30:00,chi-1,1,\"a\r\nb\r\nc\"\r\n"
       "T9,21:30:00,21:30:00,s3,2,\r\n",
       "Warning:  stop_times.txt:5: unknown trip_id \"T9\"; row left out\n"},
      {"lone CR line ends",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\r"
       "T48,21:30:00,21:30:00,chi-1,1\r"
       "T48,21:30:00,21:30:00,chi-1,x\r",
       "Warning:  stop_times.txt:3: stop_sequence \"x\" is not a number; "
       "trip \"T48\" left out\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const Tables tables = with(sample_feed(), "stop_times.txt", c.stop_times);
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        const Read read = read_as(tables, zip, dir, threads);
        ASSERT_TRUE(read.ok) << c.what << ": " << read.err;
        EXPECT_EQ(c.warnings, read.feed.warnings) << c.what;
      }
    }
  }
}

TEST(ReadFeed, Errors) {
  const Tables feed = sample_feed();
  const struct {
    const char* what;
    Tables tables;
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
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(c.tables, zip, dir, threads);
        EXPECT_FALSE(read.ok) << c.what;
        EXPECT_EQ(c.err, read.err) << c.what << (zip ? " (zip)" : "");
      }
    }
  }
}

// The trips of `feed` not left out, by id, and the numbers left out.
std::string kept_trips(const Feed& feed) {
  std::string kept;
  for (const Trip& trip : feed.trips) {
    if (trip.damaged) {
      EXPECT_EQ(0u, trip.stop_time_count) << trip.id;
      continue;
    }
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
  const Tables feed = sample_feed();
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
  const struct {
    const char* what;
    Tables tables;
    std::string warnings;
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
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(c.tables, zip, dir, threads);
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
  Tables tables = sample_feed();
  std::string trips = "route_id,service_id,trip_id,trip_short_name\n";
  std::string stop_times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  for (int i = 100; i < 120; ++i) {
    const std::string number = std::to_string(i);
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
  EXPECT_TRUE(feed.trips.empty());
}

// A field longer than kMaxFieldBytes, in any column, damages its row,
// whether it ends within one read of the table or runs on over many: the
// rest of the row is passed over, quotes, line breaks and all, and the next
// row read. One in the header ends the read; one of kMaxFieldBytes is read.
TEST(ReadFeed, FieldsLongerThanTheBound) {
  const std::string bound(kMaxFieldBytes, 'a');
  const std::string over = bound + "a";
  // Past the room the parser is given: passed over, not handed over.
  const std::string far(kMaxFieldBytes + 1000, 'f');
  const std::string header = "stop_id,stop_name,stop_desc\n";
  const std::string rows = "CHI,Chicago,\nchi-1,Platform,\n";
  const std::string s2_left_out =
      "Warning:  stops.txt:4: a field longer than 65536 bytes; stop \"s2\" "
      "left out\n";
  const std::string t48_left_out =
      "Warning:  stop_times.txt:3: unknown stop_id \"s2\"; trip \"T48\" left "
      "out\n";
  std::string crlf_breaks;
  for (int i = 0; i < 40000; ++i) crlf_breaks += "\r\n";
  const struct {
    const char* what;
    std::string stops;
    const char* err;       // nullptr: read, with these warnings
    std::string warnings;  // the stops kept are CHI, chi-1 and s3
  } cases[] = {
      {"a used column, one byte over",
       header + rows + "s2," + over + ",\ns3,Cleveland,\n", nullptr,
       s2_left_out + t48_left_out},
      {"an unused column, one byte over, at the end",
       header + rows + "s3,Cleveland,\ns2,Toledo," + over, nullptr,
       "Warning:  stops.txt:5: a field longer than 65536 bytes; stop \"s2\" "
       "left out\n" +
           t48_left_out},
      {"an unused column at the bound",
       header + rows + "s2,Toledo," + bound + "\ns3,Cleveland,\n", nullptr, ""},
      {"quoted, with quotes, commas and fields after it",
       header + rows + "s2,Toledo,\"" + far + "\"\"a,\"\"\" , \"x\",y\n" +
           "s3,Cleveland,\n",
       nullptr, s2_left_out + t48_left_out},
      {"just over, quoted, with quotes",
       header + rows + "s2,Toledo,\"" + over + "\"\"a,\"\"\" , \"x\",y\n" +
           "s3,Cleveland,\n",
       nullptr, s2_left_out + t48_left_out},
      {"the first field of its row",
       header + rows + over + ",Toledo,\ns3,Cleveland,\n", nullptr,
       "Warning:  stops.txt:4: a field longer than 65536 bytes; row left "
       "out\n" +
           t48_left_out},
      {"the header", "stop_id,stop_name," + over + "\n" + rows,
       "stops.txt:1: a field longer than 65536 bytes\n", ""},
      {"many reads long, in an unused column",
       header + rows + "s2,Toledo," + std::string(size_t{20} << 20, 'b') +
           "\ns3,Cleveland,\n",
       nullptr, s2_left_out + t48_left_out},
      {"many reads long, quoted line breaks counted",
       header + rows + "s2,\"" + std::string(size_t{20} << 20, '\n') +
           "\",\ns3,Cleveland,\nx,y,z,w\n",
       nullptr,
       s2_left_out +
           "Warning:  stops.txt:20971526: the row has more fields than the "
           "header; stop \"x\" left out\n" +
           t48_left_out},
      {"CR LF line breaks, and a quoted one after",
       header + rows + "s2,\"" + crlf_breaks + "\",\"x\ny\"\r\n" +
           "s3,Cleveland,\nx,y,z,w\n",
       nullptr,
       s2_left_out +
           "Warning:  stops.txt:40007: the row has more fields than the "
           "header; stop \"x\" left out\n" +
           t48_left_out},
      {"a quote in an unquoted field after it",
       header + rows + "s2,Toledo," + far + "a\"b\ns3,Cleveland,\n",
       "stops.txt:4: malformed quoting\n", ""},
      {"text after its closing quote",
       header + rows + "s2,Toledo,\"" + far + "\" x\ns3,Cleveland,\n",
       "stops.txt:4: malformed quoting\n", ""},
      {"its quote left open", header + rows + "s2,Toledo,\"" + far + "\n",
       "stops.txt:4: unclosed quote\n", ""},
  };
  Tables feed = sample_feed();
  feed["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T48,9:00:00,9:00:00,CHI,1\nT48,10:00:00,10:00:00,s2,2\n";
  TempDir dir;
  for (const auto& c : cases) {
    const Tables tables = with(feed, "stops.txt", c.stops);
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(tables, zip, dir, threads);
        if (c.err == nullptr) {
          ASSERT_TRUE(read.ok) << c.what << ": " << read.err;
          EXPECT_EQ(c.warnings, read.feed.warnings) << c.what;
          std::string ids;
          for (const Stop& stop : read.feed.stops) ids += stop.id + " ";
          EXPECT_EQ(c.warnings.empty() ? "CHI chi-1 s2 s3 " : "CHI chi-1 s3 ",
                    ids)
              << c.what;
        } else {
          EXPECT_FALSE(read.ok) << c.what;
          EXPECT_EQ(c.err, read.err) << c.what << (zip ? " (zip)" : "");
        }
      }
    }
  }
}

// A zip of some 100 KB whose stops.txt holds a value of 100 MB in a column
// the reader does not use leaves out that value's row, and is read in
// bounded memory.
TEST(ReadFeed, ZipFieldBomb) {
  std::string stops = "stop_id,stop_name,stop_desc\nCHI,Chicago,";
  stops.append(size_t{100} << 20, 'x');
  stops += "\ns2,Toledo,\n";
  const std::string bytes = zip_of(with(sample_feed(), "stops.txt", stops));
  stops = std::string();
  ASSERT_LT(bytes.size(), size_t{1} << 20);
  for (unsigned threads : kThreadCounts) {
    Feed feed;
    const Status status =
        read_zip_bytes(bytes, "feed.zip", &feed, ReadOptions{threads, {}});
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(
        "Warning:  stops.txt:2: a field longer than 65536 bytes; stop \"CHI\" "
        "left out\n"
        "Warning:  stop_times.txt:2: unknown stop_id \"chi-1\"; trip \"T48\" "
        "left out\n"
        "Warning:  stop_times.txt:7: unknown stop_id \"NYP\"; trip \"T49\" "
        "left out\n"
        "Warning:  stop_times.txt:11: unknown stop_id \"CHI\"; trip \"BUS7\" "
        "left out\n",
        feed.warnings)
        << threads;
    ASSERT_EQ(1u, feed.stops.size());
    EXPECT_EQ("Toledo", feed.stops[0].name);
  }
}

// Names longer than kMaxNameBytes are cut on a character boundary, each
// cut a warning that names its row; names at the bound stay whole.
TEST(ReadFeed, LongNamesCut) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += euro;
  const std::string at_bound(kMaxNameBytes, 'b');
  Tables tables = sample_feed();
  tables["stops.txt"] = "stop_id,stop_name\nCHI," + std::string(1000, 'C') +
                        "\ns2," + at_bound + "\ns3,\"" + euros + "\"\n" +
                        "s4," + std::string(kMaxNameBytes + 1, 'd') + "\n";
  tables["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "GL,LR," +
      std::string(300, 'S') + "," + std::string(250, 'L') + ",2\n";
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

// A feed of many long names keeps no more warnings than are ever shown,
// and one more, which makes the run say that some were not.
TEST(ReadFeed, WarningsKeptAreBounded) {
  Tables tables = sample_feed();
  std::string stops = "stop_id,stop_name\n";
  const std::string name(kMaxNameBytes + 1, 'n');
  for (int i = 0; i < 2 * kWarningLinesShown; ++i) {
    stops += 'x';
    stops += std::to_string(i);
    stops += "," + name + "\n";
  }
  tables["stops.txt"] = stops +
                        "CHI,Chicago\nchi-1,P\ns2,T\ns3,C\ns4,B\n"
                        "NYP,N\nBS1,S\n";
  Feed feed;
  const Status status = feed_of(tables, &feed);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(2u * kWarningLinesShown + 7, feed.stops.size());
  EXPECT_EQ(static_cast<size_t>(kWarningLinesShown) + 1,
            static_cast<size_t>(
                std::count(feed.warnings.begin(), feed.warnings.end(), '\n')));
  EXPECT_EQ(0u, feed.warnings.find(
                    "Warning:  stops.txt:2: stop_name of 201 bytes cut to "
                    "200\n"));
}

TEST(ReadFeed, ZipFaults) {
  TempDir dir;
  const std::string zip = zip_of(sample_feed());
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"not a zip", "stop_id,stop_name\n",
       "feed.zip: not a readable zip file: Not a zip archive\n"},
      {"empty file", "",
       "feed.zip: not a readable zip file: Not a zip archive\n"},
      {"cut short", zip.substr(0, zip.size() / 2),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
      {"cut after its first bytes", zip.substr(0, 10),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
      {"cut in its directory", zip.substr(0, zip.size() - 40),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
      {"cut by one byte", zip.substr(0, zip.size() - 1),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
  };
  for (const auto& c : cases) {
    dir.write("feed.zip", c.bytes);
    Feed feed;
    const Status status = read_feed(dir.file("feed.zip"), &feed);
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_EQ(1, status.exit_status()) << c.what;
    EXPECT_EQ(dir.file(c.err), status.message()) << c.what;
  }
  Feed feed;
  const Status missing = read_feed(dir.file("nothing.zip"), &feed);
  EXPECT_EQ(dir.file("nothing.zip: No such file or directory\n"),
            missing.message());
}

// A stored (uncompressed) entry whose bytes are changed fails its check.
TEST(ReadFeed, CorruptEntry) {
  std::string bytes = zip_of(sample_feed(), true);
  const size_t at = bytes.find("Great Lakes Express");
  ASSERT_NE(std::string::npos, at);
  bytes[at] = 'g';
  for (unsigned threads : kThreadCounts) {
    Feed feed;
    const Status status =
        read_zip_bytes(bytes, "feed.zip", &feed, ReadOptions{threads, {}});
    EXPECT_FALSE(status.ok()) << threads;
    EXPECT_EQ("routes.txt in feed.zip: the zip's data is damaged\n",
              status.message())
        << threads;
  }
}

// The offset in the zip `bytes` of the data of the entry `name` (its local
// header's name field is followed by its extra field, then the data).
size_t entry_data(const std::string& bytes, const std::string& name) {
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 1)) {
    auto number = [&](size_t offset) {
      return static_cast<size_t>(
                 static_cast<unsigned char>(bytes[at + offset])) |
             static_cast<size_t>(
                 static_cast<unsigned char>(bytes[at + offset + 1]))
                 << 8;
    };
    if (bytes.compare(at + 30, name.size(), name) == 0 &&
        number(26) == name.size()) {
      return at + 30 + name.size() + number(28);
    }
  }
  return std::string::npos;
}

// Damaged data in an entry is the zip's fault, said as such, whatever its
// inflated bytes would make of the table: the entry is read to its end
// before a fault of its rows is told.
TEST(ReadFeed, DamagedZipData) {
  Tables tables = sample_feed();
  // Some 20 reads of stop times, T48's rows again and again.
  std::string stop_times = tables["stop_times.txt"];
  const std::string more = "T49,11:50:00,12:00:00,s4,2\n";
  while (stop_times.size() < (size_t{20} << 16)) stop_times += more;
  tables["stop_times.txt"] = stop_times;
  const std::string compressed = zip_of(tables);
  const std::string stored = zip_of(tables, true);
  const size_t data = entry_data(compressed, "stop_times.txt");
  const size_t stored_data = entry_data(stored, "stop_times.txt");
  ASSERT_NE(std::string::npos, data);
  ASSERT_NE(std::string::npos, stored_data);
  auto changed = [](std::string bytes, size_t at, char to) {
    bytes[at] = to;
    return bytes;
  };
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  // The CRC of stop_times.txt, in its local header and the directory.
  std::string bad_crc = compressed;
  const size_t local = data - 30 - std::string("stop_times.txt").size();
  size_t entry = bad_crc.find("PK\x01\x02");
  ASSERT_NE(std::string::npos, entry);
  while (bad_crc.compare(entry + 46, 14, "stop_times.txt") != 0) {
    entry = bad_crc.find("PK\x01\x02", entry + 1);
    ASSERT_NE(std::string::npos, entry);
  }
  for (size_t i : {local + 14, entry + 16}) bad_crc[i] ^= 0x01;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a byte flipped early in the compressed data",
       flipped(compressed, data + 2)},
      {"a byte flipped mid-way", flipped(compressed, data + 300)},
      {"a bad CRC", bad_crc},
      {"a stored quote out of place, long before the end",
       changed(stored, stored_data + 70, '"')},
      {"a stored header that lacks a column",
       changed(stored, stored_data + 1, 'x')},
      {"a stored row of an unknown stop",
       changed(stored, stored_data + 80, 'q')},
  };
  for (const auto& c : cases) {
    for (unsigned threads : kThreadCounts) {
      Feed feed;
      const Status status =
          read_zip_bytes(c.bytes, "feed.zip", &feed, ReadOptions{threads, {}});
      EXPECT_EQ("stop_times.txt in feed.zip: the zip's data is damaged\n",
                status.message())
          << c.what << ", " << threads;
      EXPECT_EQ(1, status.exit_status()) << c.what;
    }
  }
}

// A zip's tables may sit in one folder: the one that holds stop_times.txt.
TEST(ReadFeed, ZipFolders) {
  auto in = [](const std::string& folder, const Tables& tables) {
    Tables moved;
    for (const auto& [name, contents] : tables) moved[folder + name] = contents;
    return moved;
  };
  auto both = [](Tables a, const Tables& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Tables feed = sample_feed();
  const Tables other = with(feed, "trips.txt", "route_id,service_id,trip_id\n");
  const Tables mac = {{"__MACOSX/gtfs/stop_times.txt", "junk"},
                      {"__MACOSX/._stop_times.txt", "junk"}};
  const struct {
    const char* what;
    Tables tables;
    const char* err;  // nullptr: the sample's three trips are read
  } cases[] = {
      {"at the top", both(feed, in("old/", other)), nullptr},
      {"in a folder", in("gtfs/", feed), nullptr},
      {"in a folder's folder", in("feed-2025/gtfs/", feed), nullptr},
      {"beside __MACOSX", both(in("gtfs/", feed), mac), nullptr},
      {"two folders", both(in("b/", feed), in("a/", other)),
       "feed.zip: the zip holds stop_times.txt in more than one folder: a/, "
       "b/\n"},
      {"five folders",
       both(both(in("e/", feed), in("d/", feed)),
            both(in("c/", feed), both(in("b/", feed), in("a/", feed)))),
       "feed.zip: the zip holds stop_times.txt in more than one folder: a/, "
       "b/, c/ and 2 more\n"},
      {"a table outside the folder",
       both(without(in("gtfs/", feed), "gtfs/agency.txt"),
            {{"agency.txt", feed.at("agency.txt")}}),
       "feed.zip: missing table agency.txt\n"},
  };
  for (const auto& c : cases) {
    Feed read;
    const Status status = feed_of(c.tables, &read);
    if (c.err == nullptr) {
      ASSERT_TRUE(status.ok()) << c.what << ": " << status.message();
      EXPECT_EQ(3u, read.trips.size()) << c.what;
      EXPECT_EQ(9u, read.stop_times.size()) << c.what;
    } else {
      EXPECT_EQ(c.err, status.message()) << c.what;
    }
  }
}

// A feed read from memory is named as the caller names it, in its record
// and in its messages, whatever path it was read through.
TEST(ReadZipBytes, NamesTheFeed) {
  Feed feed;
  const Status read = feed_of(sample_feed(), &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ("feed.zip", feed.name);
  EXPECT_EQ(3u, feed.trips.size());
  Feed other;
  const Status failed = feed_of(without(sample_feed(), "trips.txt"), &other);
  EXPECT_EQ("feed.zip: missing table trips.txt\n", failed.message());
  EXPECT_EQ(1, failed.exit_status());
  EXPECT_TRUE(other.trips.empty());
}

}  // namespace
}  // namespace railgrid::gtfs
