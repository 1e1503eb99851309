/*
 * Builds small GTFS feeds in memory as tables of file name to text, converts them and compares the
 * results with exact expected values. The schedule tests shape a feed with one_train, and
 * schedule_of takes it through the feed reader, an opened Conversion, the chosen train and
 * schedule_text. Other tests ask the Conversion directly for station codes, names, chosen trains
 * and covered dates, and one hands the finished text to railgrid's own parser. A Conversion keeps
 * a reference to its Feed, so the feed is declared first and outlives it. The tests share no
 * state, but the expected local times rest on the system's time-zone database.
 */
#include "gtfs/convert.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gtfs_test_util.h"
#include "page_run.h"
#include "schedule.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The letter before the final T goes when it is S or D, so CEST gives CET while CET and GMT stay
// whole. ST also stays whole: dropping its S would leave a bare T. An offset used as an
// abbreviation passes through unless it is too long, as -0330, which is cut to -03.
TEST(ZoneText, Cases) {
  static const struct {
    const char* abbreviation;
    const char* text;
  } cases[] = {
      {"EST", "ET"},
      {"EDT", "ET"},
      {"CST", "CT"},
      {"CDT", "CT"},
      {"MST", "MT"},
      {"MDT", "MT"},
      {"PST", "PT"},
      {"AKST", "AKT"},
      {"AKDT", "AKT"},
      {"HST", "HT"},
      {"CEST", "CET"},
      {"CET", "CET"},
      {"GMT", "GMT"},
      {"UTC", "UTC"},
      {"+03", "+03"},
      {"-0330", "-03"},
      {"NZDT", "NZT"},
      {"ST", "ST"},
      {"AEST", "AET"},
      {"WEST", "WET"},
      // In capitals, as the check takes zone texts.
      {"ChST", "CHT"},
      {"Mst", "MT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, zone_text(c.abbreviation)) << c.abbreviation;
  }
}

// A feed of one train, 100, with the given agency zone, stops (rows of
// stop_id,stop_name,stop_code,parent_station,stop_timezone), stop times
// (rows of arrival,departure,stop_id, in sequence) and calendar.
Tables one_train(
    const std::string& zone, const std::string& stops, const std::string& times,
    const std::string& calendar = "S,1,1,1,1,1,1,1,20260101,20271231\n",
    const std::string& calendar_dates = "") {
  // The ids are fixed: agency A, route R, service S, trip T. Calendar rows handed in must
  // therefore name service S, or the trip has no day to run on. Stops with an empty stop_timezone
  // fall back to the agency's zone.
  Tables tables = {
      {"agency.txt", "agency_id,agency_timezone\nA," + zone + "\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_code,parent_station,stop_timezone\n" + stops},
      {"routes.txt",
       "route_id,agency_id,route_long_name,route_short_name,route_type\n"
       "R,A,Test Limited,TL,2\n"},
      {"trips.txt", "route_id,service_id,trip_id,trip_short_name\nR,S,T,100\n"},
  };
  std::string stop_times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  // Numbers the stops 1, 2, 3 in the order of the rows, so callers write the rows in calling order
  // and leave the sequence out.
  size_t sequence = 1;
  size_t start = 0;
  while (start < times.size()) {
    // The last row may lack its line break: find() then gives npos, which min() cuts to the end of
    // the text. After a final line break, start equals the size and the loop ends without adding
    // an empty row.
    const size_t end = std::min(times.find('\n', start), times.size());
    // The row "8:00:00,8:00:00,AAA" becomes "T,8:00:00,8:00:00,AAA,1". A row without a departure
    // needs its empty field, as in "33:00:00,,BBB", or the stop would slip into the wrong column.
    stop_times += "T," + times.substr(start, end - start) + "," +
                  std::to_string(sequence++) + "\n";
    start = end + 1;
  }
  tables["stop_times.txt"] = stop_times;
  // An empty argument leaves calendar.txt out of the feed altogether instead of adding a table
  // with a heading alone; the service then runs just on the dates that calendar_dates.txt adds.
  if (!calendar.empty()) {
    tables["calendar.txt"] =
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
        "sunday,start_date,end_date\n" +
        calendar;
  }
  if (!calendar_dates.empty()) {
    tables["calendar_dates.txt"] =
        "service_id,date,exception_type\n" + calendar_dates;
  }
  return tables;
}

// The schedule of `train`, which must convert.
Schedule ScheduleOf(const Conversion& conversion, const Train& train) {
  Schedule schedule;
  const Status status = conversion.schedule(train, &schedule);
  // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and cannot
  // stand in a function that returns one. After a failure the caller still gets the schedule, as
  // far as it was filled.
  EXPECT_TRUE(status.ok()) << status.message();
  return schedule;
}

// The schedule text of train 100 of `tables` on or after `from`, in `text`;
// how its conversion ended.
Status converted_schedule(const Tables& tables, const char* from,
                          std::string* text, size_t* untimed = nullptr) {
  Feed feed;
  RAILGRID_RETURN_IF_ERROR(feed_of(tables, &feed));
  // The conversion refers to `feed`, so it must not outlive this function; what is passed on is
  // the finished text and the count, not the conversion.
  const std::unique_ptr<Conversion> conversion = open_conversion(feed);
  const std::vector<Train> trains = conversion->trains(day_of(from));
  // Finding no train, or more than one, is not an error status here: the function succeeds with
  // the text "no train", which then fails a caller's comparison with an expected schedule.
  if (trains.size() != 1) {
    *text = "no train";
    return {};
  }
  Schedule schedule;
  RAILGRID_RETURN_IF_ERROR(conversion->schedule(trains[0], &schedule));
  // Reached after a successful conversion; on failure, or without a train, the caller's count
  // keeps the value it had.
  if (untimed != nullptr) *untimed = schedule.untimed;
  *text =
      schedule_text(schedule, conversion->stations(), trains[0].service_date);
  return {};
}

// The schedule text of train 100 of `tables` on or after `from`.
std::string schedule_of(const Tables& tables, const char* from,
                        size_t* untimed = nullptr) {
  std::string text;
  const Status status = converted_schedule(tables, from, &text, untimed);
  // Puts the failure message in place of the schedule, so a table-driven test needs one comparison
  // and prints the reason when a conversion fails.
  return status.ok() ? text : status.message();
}

// Number 100 and the name Test Limited are those one_train writes into trips.txt and routes.txt;
// changing them there means changing them here.
std::string heading(const char* service_date) {
  return std::string("PASSENGER TRAIN NO.  100. Service of ") + service_date +
         "\n  Test Limited\n";
}

// GTFS times count from noon minus 12 hours in the agency's zone, not from midnight. On 2026-03-08
// in New York, noon EDT less 12 hours is 23:00 EST on the 7th, so 1:00:00 shows as 1200A and
// 4:00:00 as 400A. On 2026-11-01 it is 1:00 EDT, so 0:30:00 shows as 130A. Hours past 24 run into
// later days: 33:00:00 from Chicago is 9:00 there on day 2, which a New York stop shows as 1000A.
TEST(Schedule, Conversions) {
  // The stop ids double as station codes, since both are three capital letters and no stop_code is
  // given. Neither stop names a zone, so both show the agency's time.
  const std::string two_stops = "AAA,Alpha,,,\nBBB,Beta,,,\n";
  const struct {
    const char* what;
    Tables tables;
    // The earliest date to look at, which can lie before the service date in the heading. With a
    // service on Mondays and Thursdays, 2026-12-22, a Tuesday, finds Thursday the 24th. There 1:30
    // in New York is 10:30 in the evening of the 23rd in Los Angeles, so the days move back by one
    // to SuWe.
    const char* from;
    // The whole text, compared byte for byte, so column positions and blanks count too. In the
    // calendar_dates.txt case the service date is the 22nd and the days come from the week 22nd to
    // 28th: the 22nd, 24th and 28th give MoTuTh, while the 20th and 31st fall outside it.
    std::string text;
  } cases[] = {
      {"overnight across zones",
       one_train("America/Chicago",
                 "AAA,Alpha,,,\nBBB,Beta,,,America/New_York\n",
                 "21:30:00,21:30:00,AAA\n33:00:00,,BBB"),
       "2026-12-22",
       heading("2026-12-22") +
           "  AAA  *  *     1  930P              CT  SuMoTuWeThFrSa\n"
           "  BBB  2  1000A *  *                 ET\n"},
      {"clocks forward: noon minus 12 hours is 23:00 the day before",
       one_train("America/New_York", two_stops,
                 "1:00:00,1:00:00,AAA\n4:00:00,4:00:00,BBB"),
       "2026-03-08",
       heading("2026-03-08") +
           "  AAA  *  *     1  1200A             ET  SuMoTuWeThFrSa\n"
           "  BBB  1  400A  *  *                 ET\n"},
      {"clocks back: noon minus 12 hours is 1:00",
       one_train("America/New_York", two_stops,
                 "0:30:00,0:30:00,AAA\n3:00:00,3:00:00,BBB"),
       "2026-11-01",
       heading("2026-11-01") +
           "  AAA  *  *     1  130A              ET  SuMoTuWeThFrSa\n"
           "  BBB  1  300A  *  *                 ET\n"},
      {"zone of the parent, then the stop's own, then the agency's",
       one_train("America/Chicago",
                 "P,Parent,,,America/New_York\nAAA,Alpha,,P,America/Denver\n"
                 "Q,Other parent,,,\nBBB,Beta,,Q,America/Denver\n"
                 "CCC,Gamma,,,\n",
                 "12:00:00,12:00:00,AAA\n13:00:00,13:10:00,BBB\n"
                 "14:00:00,14:00:00,CCC"),
       "2026-12-22",
       heading("2026-12-22") +
           "  PAR  *  *     1  100P              ET  SuMoTuWeThFrSa\n"
           "  OTH  1  1200P 1  1210P             MT\n"
           "  CCC  1  200P  *  *                 CT\n"},
      {"a boarding area stands for the station above its platform",
       one_train("America/Chicago",
                 "STA,Station,,,America/New_York\n"
                 "PL1,Platform,,STA,America/Denver\n"
                 "BA1,Boarding area,,PL1,\nBBB,Beta,,,\n",
                 "12:00:00,12:00:00,BA1\n13:00:00,,BBB"),
       "2026-12-22",
       heading("2026-12-22") +
           "  STA  *  *     1  100P              ET  SuMoTuWeThFrSa\n"
           "  BBB  1  100P  *  *                 CT\n"},
      {"a first departure on the day before moves the days back",
       one_train("America/New_York",
                 "AAA,Alpha,,,America/Los_Angeles\n"
                 "BBB,Beta,,,America/Los_Angeles\nCCC,Gamma,,,\n",
                 "1:30:00,1:30:00,AAA\n3:00:00,3:05:00,BBB\n10:00:00,,CCC",
                 "S,1,0,0,1,0,0,0,20260101,20271231\n"),
       "2026-12-22",
       heading("2026-12-24") + "  AAA  *  *     1  1030P             PT  SuWe\n"
                               "  BBB  2  1200A 2  1205A             PT\n"
                               "  CCC  2  1000A *  *                 ET\n"},
      {"days from calendar_dates.txt in the week from the service date",
       one_train("America/Chicago", two_stops,
                 "8:00:00,8:00:00,AAA\n9:00:00,9:00:00,BBB", "",
                 "S,20261222,1\nS,20261224,1\nS,20261231,1\nS,20261228,1\n"
                 "S,20261220,1\n"),
       "2026-12-21",
       heading("2026-12-22") +
           "  AAA  *  *     1  800A              CT  MoTuTh\n"
           "  BBB  1  900A  *  *                 CT\n"},
      // A calendar.txt row that runs on no weekday leaves the days to the
      // dates calendar_dates.txt adds, as no row at all does.
      {"days from calendar_dates.txt where the calendar runs on no weekday",
       one_train("America/Chicago", two_stops,
                 "8:00:00,8:00:00,AAA\n9:00:00,9:00:00,BBB",
                 "S,0,0,0,0,0,0,0,20261201,20270131\n",
                 "S,20261222,1\nS,20261224,1\nS,20261231,1\n"),
       "2026-12-21",
       heading("2026-12-22") + "  AAA  *  *     1  800A              CT  TuTh\n"
                               "  BBB  1  900A  *  *                 CT\n"},
      {"a missing time takes the other; an untimed stop is left out",
       one_train("America/Chicago",
                 "AAA,Alpha,,,\nBBB,Beta,,,\nCCC,Gamma,,,\nDDD,Delta,,,\n"
                 "EEE,Epsilon,,,\n",
                 ",8:00:00,AAA\n9:00:00,,BBB\n,,CCC\n,10:00:00,DDD\n"
                 "11:00:00,11:30:00,EEE"),
       "2026-12-22",
       heading("2026-12-22") +
           "  AAA  *  *     1  800A              CT  SuMoTuWeThFrSa\n"
           "  BBB  1  900A  1  900A              CT\n"
           "  DDD  1  1000A 1  1000A             CT\n"
           "  EEE  1  1100A *  *                 CT\n"},
      {"noon, midnight and a minute past",
       one_train("America/Chicago", "AAA,Alpha,,,\nBBB,Beta,,,\nCCC,Gamma,,,\n",
                 "12:00:59,12:00:59,AAA\n24:00:00,24:01:00,BBB\n"
                 "48:00:00,,CCC"),
       "2026-12-22",
       heading("2026-12-22") +
           "  AAA  *  *     1  1200P             CT  SuMoTuWeThFrSa\n"
           "  BBB  2  1200A 2  1201A             CT\n"
           "  CCC  3  1200A *  *                 CT\n"},
      {"summer abbreviations far apart",
       one_train("Europe/Berlin",
                 "AAA,Alpha,,,\nBBB,Beta,,,America/Anchorage\n",
                 "10:00:00,10:00:00,AAA\n30:00:00,,BBB"),
       "2026-07-01",
       heading("2026-07-01") +
           "  AAA  *  *     1  1000A             CET SuMoTuWeThFrSa\n"
           "  BBB  1  800P  *  *                 AKT\n"},
      {"one-letter hour times",
       one_train("America/Chicago", two_stops,
                 "1:05:00,1:05:00,AAA\n2:10:00,2:10:00,BBB"),
       "2026-12-22",
       heading("2026-12-22") +
           "  AAA  *  *     1  105A              CT  SuMoTuWeThFrSa\n"
           "  BBB  1  210A  *  *                 CT\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, schedule_of(c.tables, c.from)) << c.what;
  }
}

// A train whose times of one generic zone text keep different clocks, and
// which read at the generic texts' standard offsets steps back, gets the
// exact text on every stop; every other train, the generic texts.
TEST(Schedule, ZoneTexts) {
  // Brandon takes Winnipeg's zone from the agency, while Moosomin and Regina keep standard time
  // all year. In July 10:35 at Brandon is 15:35 UTC, and 11:20:00 at Moosomin is 16:20 UTC, shown
  // as 1020A. Read at CT's standard offset of -6 these become 16:35 and 16:20, a step back, so the
  // exact texts CDT and CST are needed. Without the Moosomin stop, 200P at Regina follows 1035A in
  // either reading and CT is enough.
  const std::string winnipeg_regina =
      "WIN,Winnipeg,,,\nBRA,Brandon,,,\nMOO,Moosomin,,,America/Regina\n"
      "REG,Regina,,,America/Regina\n";
  // None of these stops names a zone, so a change of clock within a train comes from the date
  // alone. Stops that a case's times do not mention stay in stops.txt without appearing in the
  // schedule.
  const std::string four_stops =
      "AAA,Alpha,,,\nBBB,Beta,,,\nCCC,Gamma,,,\nDDD,Delta,,,\n";
  // On the service of 2026-10-31 in New York, 25:35:00 is 1:35 EDT and 26:20:00, 45 minutes later,
  // is 1:20 EST. Both read as ET would step back, hence EDT and EST. When the train stands from
  // 25:50:00 to 26:10:00, the two times of one stop, 150A and 110A, keep different clocks, so the
  // generic ET stays although the times step back.
  const struct {
    const char* what;
    Tables tables;
    const char* from;
    std::string text;
  } cases[] = {
      {"summer: Winnipeg keeps daylight time, Regina standard time; read "
       "at CT, 10:35 at Brandon is after 10:20 at Moosomin",
       one_train("America/Winnipeg", winnipeg_regina,
                 "8:00:00,8:00:00,WIN\n10:30:00,10:35:00,BRA\n"
                 "11:20:00,11:22:00,MOO\n15:00:00,,REG"),
       "2026-07-01",
       heading("2026-07-01") +
           "  WIN  *  *     1  800A              CDT SuMoTuWeThFrSa\n"
           "  BRA  1  1030A 1  1035A             CDT\n"
           "  MOO  1  1020A 1  1022A             CST\n"
           "  REG  1  200P  *  *                 CST\n"},
      {"summer: the same clocks, but read at CT the times keep their order",
       one_train("America/Winnipeg", winnipeg_regina,
                 "8:00:00,8:00:00,WIN\n10:30:00,10:35:00,BRA\n15:00:00,,REG"),
       "2026-07-01",
       heading("2026-07-01") +
           "  WIN  *  *     1  800A              CT  SuMoTuWeThFrSa\n"
           "  BRA  1  1030A 1  1035A             CT\n"
           "  REG  1  200P  *  *                 CT\n"},
      {"the night the clocks go back: 1:35 EDT, then 1:20 EST",
       one_train("America/New_York", four_stops,
                 "23:30:00,23:30:00,AAA\n25:30:00,25:35:00,BBB\n"
                 "26:20:00,26:25:00,CCC\n28:00:00,,DDD"),
       "2026-10-31",
       heading("2026-10-31") +
           "  AAA  *  *     1  1130P             EDT SuMoTuWeThFrSa\n"
           "  BBB  2  130A  2  135A              EDT\n"
           "  CCC  2  120A  2  125A              EST\n"
           "  DDD  2  300A  *  *                 EST\n"},
      {"the clocks go back while the train stands: one text cannot name both",
       one_train("America/New_York", four_stops,
                 "23:30:00,23:30:00,AAA\n25:50:00,26:10:00,BBB\n"
                 "28:00:00,,CCC"),
       "2026-10-31",
       heading("2026-10-31") +
           "  AAA  *  *     1  1130P             ET  SuMoTuWeThFrSa\n"
           "  BBB  2  150A  2  110A              ET\n"
           "  CCC  2  300A  *  *                 ET\n"},
      {"summer within one zone",
       one_train("America/Chicago", four_stops,
                 "8:00:00,8:00:00,AAA\n9:00:00,9:05:00,BBB\n10:00:00,,CCC"),
       "2026-07-01",
       heading("2026-07-01") +
           "  AAA  *  *     1  800A              CT  SuMoTuWeThFrSa\n"
           "  BBB  1  900A  1  905A              CT\n"
           "  CCC  1  1000A *  *                 CT\n"},
      {"summer from ET into CT",
       one_train("America/New_York",
                 "AAA,Alpha,,,\nBBB,Beta,,,America/Chicago\n",
                 "8:00:00,8:00:00,AAA\n12:00:00,,BBB"),
       "2026-07-01",
       heading("2026-07-01") +
           "  AAA  *  *     1  800A              ET  SuMoTuWeThFrSa\n"
           "  BBB  1  1100A *  *                 CT\n"},
      {"the night the clocks go back where no exact text names the clock",
       one_train("Europe/Berlin", four_stops,
                 "22:00:00,22:00:00,AAA\n28:00:00,,BBB"),
       "2026-10-24",
       heading("2026-10-24") +
           "  AAA  *  *     1  1000P             CET SuMoTuWeThFrSa\n"
           "  BBB  2  300A  *  *                 CET\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, schedule_of(c.tables, c.from)) << c.what;
  }
}

TEST(Schedule, CountsUntimedStops) {
  // Starts at 0, which is also what remains if the conversion fails, so a failure cannot pass for
  // the expected count of 2. DDD has an arrival alone and still counts as timed; BBB and CCC have
  // neither time.
  size_t untimed = 0;
  schedule_of(
      one_train("America/Chicago", "AAA,A,,,\nBBB,B,,,\nCCC,C,,,\nDDD,D,,,\n",
                "8:00:00,8:00:00,AAA\n,,BBB\n,,CCC\n9:00:00,,DDD"),
      "2026-12-22", &untimed);
  EXPECT_EQ(2u, untimed);
}

// What railgrid reads from a converted schedule is what was converted.
TEST(Schedule, ReadBackByRailgrid) {
  // Chicago's 26:00:00 is 2:00 on the second day, which Toledo shows as 300A on day 2; 28:00:00
  // becomes 500A at Cleveland. The zone change and the midnight crossing both have to survive the
  // reading back.
  const Tables tables =
      one_train("America/Chicago",
                "CHI,Chicago,,,\nTOL,Toledo,,,America/New_York\n"
                "CLE,Cleveland,,,America/New_York\n",
                "21:30:00,21:30:00,CHI\n26:00:00,26:05:00,TOL\n28:00:00,,CLE");
  const std::string text = schedule_of(tables, "2026-12-22");
  TrainSchedule train;
  const ExitResult result = capture_status([&] {
    return parse_schedule(text, "100sked.txt", built_in_stations(), &train);
  });
  // Stops the test here when the parser gave up, since the checks below would read a schedule that
  // was not filled.
  ASSERT_FALSE(result.exited) << result.err;
  EXPECT_EQ("", result.err);
  EXPECT_EQ("100", train.number);
  EXPECT_EQ("Test Limited", train.name);
  EXPECT_EQ("SuMoTuWeThFrSa", train.service_days);
  // Must be an ASSERT: the calls of texts() below use the indexes 0 to 2.
  ASSERT_EQ(3u, train.stop_count());
  const StopTexts first = train.texts(0);
  EXPECT_EQ("CHI", first.code);
  EXPECT_EQ("*", first.arrive_time);
  EXPECT_EQ("930P", first.depart_time);
  EXPECT_EQ("CT", first.time_zone);
  const StopTexts second = train.texts(1);
  EXPECT_EQ("TOL", second.code);
  EXPECT_EQ("2", second.arrive_day);
  EXPECT_EQ("300A", second.arrive_time);
  EXPECT_EQ("305A", second.depart_time);
  EXPECT_EQ("ET", second.time_zone);
  // The train arrives on day 2, so its service days move on by one: Su becomes Mo, and Sa, the
  // last, becomes Su.
  EXPECT_EQ("MoTuWeThFrSaSu", second.arrive_days);
  const StopTexts last = train.texts(2);
  EXPECT_EQ("*", last.depart_time);
  EXPECT_EQ("500A", last.arrive_time);
}

TEST(Schedule, DaysOutOfRange) {
  const struct {
    const char* what;
    Tables tables;
    const char* err;
  } cases[] = {
      {"beyond the ninth day",
       one_train("America/Chicago", "AAA,A,,,\nBBB,B,,,\n",
                 "8:00:00,8:00:00,AAA\n240:00:00,,BBB"),
       "stop_times.txt:3: train 100 calls here on day 11 of its run; a "
       "schedule shows days 1 to 9\n"},
      {"before the first departure's day",
       one_train("America/Chicago", "AAA,A,,,\nBBB,B,,,\nCCC,C,,,\n",
                 "24:30:00,24:30:00,AAA\n1:00:00,1:00:00,BBB\n"
                 "2:00:00,,CCC"),
       "stop_times.txt:3: train 100 calls here on day 0 of its run; a "
       "schedule shows days 1 to 9\n"},
  };
  for (const auto& c : cases) {
    const ExitResult result = capture_status([&] {
      std::string text;
      // Returns the Status itself, where schedule_of would turn the failure into text;
      // capture_status needs it to report an exit and the message.
      return converted_schedule(c.tables, "2026-12-22", &text);
    });
    EXPECT_TRUE(result.exited) << c.what;
    EXPECT_EQ(c.err, result.err) << c.what;
  }
}

TEST(Stations, Codes) {
  // A stop_code wins when it is free in capitals, then a three-letter stop_id, then letters of the
  // name. "abc" clashes with s1's ABC, so that stop takes its id XYZ. The stop with id ABC finds
  // that taken as well, and as ALB is s4's stop_code it gets ALA, although it comes before s4. The
  // nameless s5 gets AAA. Platform s7 belongs to s1, so its ZZZ is not used, and s8, where no
  // train calls, is no station.
  const Tables tables = one_train(
      "America/Chicago",
      "s1,First,ABC,,\n"
      "XYZ,Second,abc,,\n"
      "ABC,Albany Central,,,\n"
      "s4,Fourth,ALB,,\n"
      "s5,,,,\n"
      "s6,\"Tab\tand\nbreak\",,,\n"
      "s7,Platform,ZZZ,s1,\n"
      "s8,Unused,UUU,,\n"
      "s9,Žilina,,,\n"
      "s10,Třinec,,,\n"
      "s11,\"ÖÖÖ \xff\",,,\n",
      "8:00:00,8:00:00,s1\n9:00:00,9:00:00,XYZ\n10:00:00,10:00:00,ABC\n"
      "11:00:00,11:00:00,s4\n12:00:00,12:00:00,s5\n13:00:00,13:00:00,s6\n"
      "14:00:00,14:00:00,s7\n15:00:00,15:00:00,s9\n16:00:00,16:00:00,s10\n"
      "17:00:00,,s11");
  Feed feed;
  const Status read = feed_of(tables, &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  std::vector<std::string> first_run;
  // Opens the same feed twice: codes and their order must depend on the feed alone, since the
  // order is the index that TrainStop::station and station_sequence use.
  for (int run = 0; run < 2; ++run) {
    const std::unique_ptr<Conversion> converted = open_conversion(feed);
    const Conversion& conversion = *converted;
    std::vector<std::string> codes;
    for (const Station& station : conversion.stations()) {
      codes.push_back(station.code + "=" + station.name);
    }
    // Accents are dropped for the code but kept in the name, as in ZIL for Žilina. The tab and the
    // line break turn into blanks, and the byte 0xFF, which is not valid UTF-8, becomes the
    // replacement character.
    EXPECT_EQ((std::vector<std::string>{
                  "ABC=First", "XYZ=Second", "ALA=Albany Central", "ALB=Fourth",
                  "AAA=", "TAB=Tab and break", "ZIL=Žilina", "TRI=Třinec",
                  "OOO=ÖÖÖ \xEF\xBF\xBD"}),
              codes);
    if (run == 0) first_run = codes;
    EXPECT_EQ(first_run, codes);
    const std::vector<Train> trains = conversion.trains(day_of("2026-12-22"));
    ASSERT_EQ(1u, trains.size());
    // The platform stands for its station.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 0, 6, 7, 8}),
              conversion.station_sequence(trains[0]));
  }
}

// Tab, carriage return and line feed each become one blank, so "Shore\r\nLimited" shows two blanks
// between the words. Blanks around a name are cut off, an empty long name gives way to the short
// one, and with both empty the name is empty.
TEST(Trains, Names) {
  const struct {
    const char* routes;
    const char* name;
  } cases[] = {
      {"R,A,\"Lake\tShore\r\nLimited\",LS,2\n", "Lake Shore  Limited"},
      {"R,A,,Short,2\n", "Short"},
      {"R,A,,,2\n", ""},
      {"R,A,  Long  ,Short,2\n", "Long"},
  };
  for (const auto& c : cases) {
    Tables tables = one_train("America/Chicago", "AAA,A,,,\nBBB,B,,,\n",
                              "8:00:00,8:00:00,AAA\n9:00:00,,BBB");
    // Replaces the whole table that one_train wrote. The rows keep the route id R, which trip T
    // refers to.
    tables["routes.txt"] =
        std::string(
            "route_id,agency_id,route_long_name,route_short_name,"
            "route_type\n") +
        c.routes;
    Feed feed;
    const Status read = feed_of(tables, &feed);
    ASSERT_TRUE(read.ok()) << read.message();
    const std::unique_ptr<Conversion> converted = open_conversion(feed);
    const Conversion& conversion = *converted;
    const std::vector<Train> trains = conversion.trains(day_of("2026-12-22"));
    ASSERT_EQ(1u, trains.size()) << c.routes;
    EXPECT_EQ(c.name, conversion.name_of(trains[0])) << c.routes;
    // The schedule carries its own copy of the name, which has to agree with name_of.
    EXPECT_EQ(c.name, ScheduleOf(conversion, trains[0]).name) << c.routes;
  }
}

// Trips numbered on rail routes, from a feed of several.
TEST(Trains, Choice) {
  // Route types 2 and 101 count as rail, and 3, a bus, keeps bus60 out. The number is taken from
  // the digits of trip_short_name: "Train 48" gives 48, "ICE 52" gives 52, and "Express" gives no
  // train. 0052 keeps its zeros and is a train of its own, sorted after 52.
  Tables tables = {
      {"agency.txt", "agency_id,agency_timezone\nA,America/Chicago\n"},
      {"stops.txt", "stop_id,stop_name\nAAA,A\nBBB,B\n"},
      {"routes.txt",
       "route_id,route_long_name,route_type\nR,Rail,2\nH,High speed,101\n"
       "B,Bus,3\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
       "sunday,start_date,end_date\n"
       "WK,1,1,1,1,1,0,0,20261201,20271231\n"
       "SA,0,0,0,0,0,1,0,20261201,20271231\n"
       "OLD,1,1,1,1,1,1,1,20250101,20251231\n"},
      {"trips.txt",
       "route_id,service_id,trip_id,trip_short_name\n"
       "R,SA,sat48,48\n"
       "R,WK,wk48,Train 48\n"
       "R,WK,a50,50\n"
       "R,WK,b50,50\n"
       "B,WK,bus60,60\n"
       "R,WK,one70,70\n"
       "R,OLD,old80,80\n"
       "H,SA,ice52,ICE 52\n"
       "R,WK,z52,0052\n"
       "R,WK,name,Express\n"},
  };
  std::string stop_times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  for (const char* trip : {"sat48", "wk48", "a50", "b50", "bus60", "old80",
                           "ice52", "z52", "name"}) {
    stop_times += std::string(trip) + ",8:00:00,8:00:00,AAA,1\n" + trip +
                  ",9:00:00,,BBB,2\n";
  }
  // Trip one70 has one timed stop, too few for a train, so number 70 is missing from every
  // expected list.
  stop_times += "one70,8:00:00,8:00:00,AAA,1\none70,,,BBB,2\n";
  tables["stop_times.txt"] = stop_times;
  Feed feed;
  const Status read = feed_of(tables, &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  const std::unique_ptr<Conversion> converted = open_conversion(feed);
  const Conversion& conversion = *converted;
  // For each number the trip whose service runs first wins, not the first in trips.txt: from
  // Tuesday 2026-12-22 that is wk48, though sat48 is listed earlier, and from Saturday the 26th it
  // is sat48. Trips a50 and b50 both go from AAA to BBB at the same times, so neither can continue
  // the other; a50 is the train and b50 its twin. From 2025-06-01 the WK trips wait for the
  // calendar's start on 2026-12-01, the SA trip for the first Saturday after it, the 5th.
  const struct {
    const char* from;
    std::vector<std::string> trains;  // number=trip@date[+twin]
  } cases[] = {
      {"2026-12-22",
       {"48=wk48@2026-12-22", "50=a50@2026-12-22+b50", "52=ice52@2026-12-26",
        "0052=z52@2026-12-22"}},
      {"2026-12-26",
       {"48=sat48@2026-12-26", "50=a50@2026-12-28+b50", "52=ice52@2026-12-26",
        "0052=z52@2026-12-28"}},
      {"2025-06-01",
       {"48=wk48@2026-12-01", "50=a50@2026-12-01+b50", "52=ice52@2026-12-05",
        "0052=z52@2026-12-01", "80=old80@2025-06-01"}},
      {"2028-01-01", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const Train& train : conversion.trains(day_of(c.from))) {
      std::string text = train.number + "=" + feed.trips[train.trip].id + "@" +
                         iso_date(train.service_date);
      // kNone means no trip was left over and must not be used as an index into feed.trips.
      if (train.twin != kNone) text += "+" + feed.trips[train.twin].id;
      found.push_back(text);
    }
    EXPECT_EQ(c.trains, found) << c.from;
  }
  Day first = 0;
  Day last = 0;
  // The span covers all services together: OLD gives the first date and WK, which runs on Friday
  // 2027-12-31, the last. The gap in 2026 before December does not show in it.
  ASSERT_TRUE(conversion.covered_dates(first, last));
  EXPECT_EQ("2025-01-01", iso_date(first));
  EXPECT_EQ("2027-12-31", iso_date(last));
}

// Hundreds of trips of one service that calendar_dates.txt removes from
// a hundred years of dates each run first on the day after them.
TEST(Trains, ServiceWithManyDatesRemoved) {
  Tables tables = {
      {"agency.txt", "agency_id,agency_timezone\nA,America/Chicago\n"},
      {"stops.txt", "stop_id,stop_name\nAAA,Alpha\nBBB,Beta\n"},
      {"routes.txt",
       "route_id,agency_id,route_long_name,route_type\n"
       "R,A,Test Limited,2\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,"
       "sunday,start_date,end_date\nS,1,1,1,1,1,1,1,20261222,21291231\n"},
  };
  const Day from = day_of("2026-12-22");
  // 36500 days are 100 times 365. The 24 leap days on the way (2028 to 2124, without 2100) make
  // the first day left fall 24 days short of a full century: 2126-11-28 instead of 2126-12-22.
  const Day removed = 36500;
  std::string calendar_dates = "service_id,date,exception_type\n";
  for (Day day = from; day < from + removed; ++day) {
    std::string text = iso_date(day);
    // Turns 2026-12-22 into 20261222, the date form of GTFS. The later hyphen goes first, so that
    // the earlier one is still at index 4.
    text.erase(7, 1);
    text.erase(4, 1);
    // Exception type 2 removes the service on that date, where type 1, used in the schedule cases,
    // adds it.
    calendar_dates += "S," + text + ",2\n";
  }
  tables["calendar_dates.txt"] = calendar_dates;
  std::string trips = "route_id,service_id,trip_id,trip_short_name\n";
  std::string stop_times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  // Every trip gets a number of its own, 0 to 499, so none are joined or left as twins and 500
  // trains must come out. All share service S; walking the removed dates one by one anew for each
  // trip would take 500 times 36500, over 18 million, steps.
  for (int t = 0; t < 500; ++t) {
    std::string id = "T";
    id += std::to_string(t);
    trips += "R,S," + id + "," + std::to_string(t) + "\n";
    for (const char* row :
         {",8:00:00,8:00:00,AAA,1\n", ",9:00:00,9:00:00,BBB,2\n"}) {
      stop_times += id;
      stop_times += row;
    }
  }
  tables["trips.txt"] = trips;
  tables["stop_times.txt"] = stop_times;
  Feed feed;
  const Status read = feed_of(tables, &feed);
  ASSERT_TRUE(read.ok()) << read.message();
  const std::unique_ptr<Conversion> conversion = open_conversion(feed);
  const std::vector<Train> trains = conversion->trains(from);
  ASSERT_EQ(500u, trains.size());
  for (const Train& train : trains) {
    EXPECT_EQ("2126-11-28", iso_date(train.service_date)) << train.number;
  }
  // The weekdays come from the calendar.txt row, so the removed dates take none away. The 8:00
  // departure falls on the service date itself, so the days are not moved.
  EXPECT_EQ("SuMoTuWeThFrSa", conversion->service_days(trains[0]));
}

}  // namespace
}  // namespace railgrid::gtfs
