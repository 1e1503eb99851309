// End-to-end tests of train numbers in railgrid-gtfs: numbers as operators
// write them, from the field or pattern asked for, and why a feed that gives
// no train gives none.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gtfs_test_util.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The first two columns of each line of a --list: number and partner.
std::vector<std::string> numbers_listed(const std::string& list) {
  std::vector<std::string> numbers;
  // The partner is the last column, so it is cut at the last tab and the number at the first: a
  // line that starts with 48 and ends with 49 becomes "48>49". An empty list gives no entries.
  for (size_t start = 0; start < list.size();) {
    const size_t end = list.find('\n', start);
    const std::string line = list.substr(start, end - start);
    numbers.push_back(line.substr(0, line.find('\t')) + ">" +
                      line.substr(line.rfind('\t') + 1));
    // A last line without a newline has to end the loop here, because npos + 1 wraps to 0 and
    // would start the list over.
    start = end == std::string::npos ? list.size() : end + 1;
  }
  return numbers;
}

// Numbers as operators write them, and from the field or pattern asked for:
// each is a train, listed, paired, written and read back without an error.
TEST(GtfsNumbers, AsOperatorsWriteThem) {
  // A number may sit inside other text: "EC 120 Valašský expres" gives 120. The pattern
  // "-([0-9]+)$" is tied to the end of the field, so 20250627-MI-2722 gives 2722 and not the
  // digits at its front. Letters can belong to a number too, as in P301, B12 and ACE04.
  const struct {
    // The trips.txt rows of the sample's two trains, after "GL,WK,":
    // trip_id,trip_short_name,block_id,trip_headsign.
    std::string first;
    std::string second;
    std::vector<std::string> args;
    // The expected lines, in the order of the list and not of the trips: 9 comes before 10300
    // although its trip is the second row. The first entry also names the page in the checks
    // below.
    std::vector<std::string> listed;
  } cases[] = {
      {"T48,P301,,", "T49,P302,,", {}, {"P301>P302", "P302>P301"}},
      {"T48,10300,,", "T49,9,,", {}, {"9>10300", "10300>9"}},
      {"T48,EC 120 Valašský expres,,",
       "T49,Os 1301,,",
       {},
       {"120>1301", "1301>120"}},
      {"ACE04,ACE,,",
       "ACE05,ACE,,",
       {"--number-from", "trip_id"},
       {"ACE04>ACE05", "ACE05>ACE04"}},
      {"T48,R,11,",
       "T49,R,B12,",
       {"--number-from", "block_id"},
       {"11>B12", "B12>11"}},
      {"T48,R,,Train 400 to New York",
       "T49,R,,Train 401",
       {"--number-from", "trip_headsign"},
       {"400>401", "401>400"}},
      {"20250627-MI-2722,R,,",
       "20250627-MI-2723,R,,",
       {"--number-from", "trip_id", "--number-pattern", "-([0-9]+)$"},
       {"2722>2723", "2723>2722"}},
  };
  for (const auto& c : cases) {
    Tables tables = sample_feed();
    tables["trips.txt"] =
        "route_id,service_id,trip_id,trip_short_name,block_id,trip_headsign\n"
        "GL,WK," +
        c.first + "\nGL,WK," + c.second + "\nB1,WK,BUS7,7,,\n";
    // The two trips keep the stop times of T48 and T49.
    std::string& times = tables["stop_times.txt"];
    // The newline before and the comma after the id tie the match to a whole first field, so an id
    // that merely contains T48 is left alone. The header line gives the first row its newline as
    // well.
    for (const auto& [from, row] :
         {std::pair{"\nT48,", c.first}, std::pair{"\nT49,", c.second}}) {
      const std::string id = "\n" + row.substr(0, row.find(',') + 1);
      // The search goes on behind the text just put in. Some cases keep the id T48, and a search
      // from the same place would then find that row again without end.
      for (size_t at = times.find(from); at != std::string::npos;
           at = times.find(from, at + id.size())) {
        times.replace(at, std::strlen(from), id);
      }
    }
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), tables);
    // The options of the case go between the fixed ones and the feed, which stays the last
    // argument, both here and in the export below.
    std::vector<std::string> list = {"--list", "--date", "2026-12-22"};
    list.insert(list.end(), c.args.begin(), c.args.end());
    list.push_back("feed.zip");
    const RunResult listed = gtfs(dir, list);
    EXPECT_EQ(0, listed.status) << c.first << listed.err;
    EXPECT_EQ(c.listed, numbers_listed(listed.out)) << c.first;
    std::vector<std::string> run = {"--date", "2026-12-22", "-d", "out"};
    run.insert(run.end(), c.args.begin(), c.args.end());
    run.push_back("feed.zip");
    const RunResult written = gtfs(dir, run);
    EXPECT_EQ(0, written.status) << c.first << written.err;
    // The two trains share one page, named after the train listed first, while each has a schedule
    // of its own: "9>10300" gives 9sked.html, 9sked.txt and 10300sked.txt.
    const std::string left = c.listed[0].substr(0, c.listed[0].find('>'));
    const std::string right = c.listed[1].substr(0, c.listed[1].find('>'));
    std::vector<std::string> files = {left + "sked.html", left + "sked.txt",
                                      right + "sked.txt", "index.html",
                                      "stations.txt"};
    // The vectors are compared in order, and names sort as text, so 10300sked.txt comes before
    // 9sked.html.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, dir.list("out")) << c.first;
    // Position 0 means that the schedule begins with this heading, not just that it holds it
    // somewhere.
    EXPECT_EQ(0u, dir.read("out/" + left + "sked.txt")
                      .find("PASSENGER TRAIN NO.  " + left + ". Service of "))
        << c.first;
    expect_schedules_pass_the_check(dir, "out", c.first);
  }
}

// A feed that gives no train says which step lost them, with counts, and
// advises --date only when trains run on another date.
TEST(GtfsNumbers, WhyNoTrain) {
  const std::string trips_header =
      "route_id,service_id,trip_id,trip_short_name,block_id\n";
  // Both routes become buses, one with type 3 and one with type 700, and the message has to count
  // the two together.
  Tables buses = sample_feed();
  buses["routes.txt"] =
      "route_id,agency_id,route_short_name,route_long_name,route_type\n"
      "GL,LR,GL,Great Lakes Express,3\nB1,LR,1,,700\n";
  Tables mixed = buses;
  mixed["routes.txt"] += "TR,LR,T,,0\n";
  Tables no_rail_trips = sample_feed();
  no_rail_trips["trips.txt"] = trips_header + "B1,WK,BUS7,7,\n";
  // Everything from the first row of T48 on is cut off, so that no stop time names a trip that
  // trips.txt no longer has; the bus then gets its two stops back.
  no_rail_trips["stop_times.txt"].resize(
      no_rail_trips["stop_times.txt"].find("T48,"));
  no_rail_trips["stop_times.txt"] +=
      "BUS7,8:00:00,8:00:00,CHI,1\nBUS7,9:00:00,9:00:00,BS1,2\n";
  // Both short names are the bare category R. T49 has no block_id, so trip_id is the one field
  // with digits for both trains, and it is the one the message advises.
  Tables categories = sample_feed();
  categories["trips.txt"] =
      trips_header + "GL,WK,T48,R,B11\nGL,WK,T49,R,\nB1,WK,BUS7,7,\n";
  Tables no_digits = sample_feed();
  no_digits["trips.txt"] =
      "route_id,service_id,trip_id\nGL,WK,T48\nGL,WK,T49\nB1,WK,BUS7\n";
  // Digits in trip_id would be reported as a place to look, so the ids become Tx and Ty in the
  // stop times too. The new text holds neither old id, so the search can go on from the same
  // place.
  for (const char* trip : {"T48", "T49"}) {
    std::string& times = no_digits["stop_times.txt"];
    for (size_t at = times.find(trip); at != std::string::npos;
         at = times.find(trip, at)) {
      times.replace(at, 3, trip[2] == '8' ? "Tx" : "Ty");
    }
  }
  no_digits["trips.txt"] =
      "route_id,service_id,trip_id\nGL,WK,Tx\nGL,WK,Ty\nB1,WK,BUS7\n";
  // Each train keeps a number but has a single timed stop, and a train needs two.
  Tables one_stop = sample_feed();
  one_stop["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T48,21:30:00,21:30:00,chi-1,1\nT49,8:00:00,8:00:00,NYP,1\n"
      "BUS7,8:00:00,8:00:00,CHI,1\n";
  // Service OLD ends on 2026-11-15, before the date asked for, yet it moves the start of the
  // feed's range to 2026-11-01. The trains are named R, without a digit, so no other date would
  // give a train either and the message leaves out --date.
  Tables ended = sample_feed();
  ended["calendar.txt"] += "OLD,1,1,1,1,1,1,1,20261101,20261115\n";
  ended["trips.txt"] = trips_header +
                       "GL,OLD,T48,R,\nGL,OLD,T49,R,\n"
                       "B1,WK,BUS7,7,\n";
  const struct {
    const char* what;
    // A reference, so the tables above are not copied. The sample_feed() temporaries in the braces
    // live as long as the array does.
    const Tables& tables;
    std::vector<std::string> args;
    // The message without the "feed.zip: " in front and the newline behind, which the check adds.
    std::string err;
  } cases[] = {
      {"buses only", buses, {}, "no rail route: 2 routes, all buses"},
      {"buses and a tram",
       mixed,
       {},
       "no rail route: 3 routes: 2 buses and 1 tram"},
      {"rail routes without trips",
       no_rail_trips,
       {},
       "the 1 rail route has no trips"},
      {"a category, the number elsewhere",
       categories,
       {},
       "2 rail trips run on or after 2026-12-22; none has a digit in "
       "trip_short_name; trip_id holds digits, for example T48, and block_id "
       "holds digits, for example B11: try --number-from trip_id"},
      {"a pattern that finds nothing",
       sample_feed(),
       {"--number-pattern", "^X([0-9]+)"},
       "2 rail trips run on or after 2026-12-22; no trip_short_name matches "
       "--number-pattern \"^X([0-9]+)\" with a number; trip_short_name holds "
       "digits, for example Train 48, and trip_id holds digits, for example "
       "T48: try --number-from trip_id"},
      {"no digits anywhere",
       no_digits,
       {},
       "2 rail trips run on or after 2026-12-22; none has a digit in "
       "trip_short_name; no other field of trips.txt holds digits"},
      {"one stop each",
       one_stop,
       {},
       "2 rail trips run on or after 2026-12-22; none with a number has two "
       "timed stops"},
      {"no rail trip runs any more",
       ended,
       {},
       "no rail trip runs on or after 2026-12-22; the feed covers "
       "2026-11-01 to 2027-01-31"},
      {"trains ran before the date",
       sample_feed(),
       {"--date", "2027-02-01"},
       "no train runs on or after 2027-02-01; the feed covers 2026-12-01 to "
       "2027-01-31; --date chooses another date"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_feed_zip(dir.file("feed.zip"), c.tables);
    std::vector<std::string> args = c.args;
    // A case that sets its own date must give --date as its first argument; the others get
    // 2026-12-22 put in front of theirs.
    if (args.empty() || args[0] != "--date") {
      args.insert(args.begin(), {"--date", "2026-12-22"});
    }
    args.push_back("feed.zip");
    // The list and the export must fail alike, with the same message and status.
    for (bool list : {true, false}) {
      std::vector<std::string> run = args;
      if (list) run.insert(run.begin(), "--list");
      const RunResult result = gtfs(dir, run);
      EXPECT_EQ(1, result.status) << c.what;
      EXPECT_EQ("feed.zip: " + c.err + "\n", result.err) << c.what;
      EXPECT_EQ("", result.out) << c.what;
      // Without -d an export writes into the directory it runs in, so a file written before the
      // failure would show up here.
      EXPECT_EQ((std::vector<std::string>{"feed.zip"}), dir.list()) << c.what;
    }
  }
}

}  // namespace
}  // namespace railgrid::gtfs
