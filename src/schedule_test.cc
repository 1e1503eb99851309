#include "schedule.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "page_run.h"
#include "station_table.h"
#include "test_util.h"

namespace railgrid {
namespace {

// Reads a whole schedule from text, failing the test on a fatal exit.
TrainSchedule Parse(const std::string& text) {
  TrainSchedule train;
  // A refusal is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function
  // that returns a value. The caller then still gets a train, perhaps with fewer stops than it
  // asked for.
  ExitResult result = capture_status(
      [&] { return parse_schedule(text, "f", built_in_stations(), &train); });
  EXPECT_FALSE(result.exited) << result.err;
  return train;
}

// The texts of the last stop of a schedule whose stop lines are `lines`.
StopTexts LastStop(const TrainSchedule& train) {
  // The texts are views into `train`, so it must outlive them and stay where it is. It must also
  // hold a stop: with a count of 0 the index would wrap round to the largest size_t.
  return train.texts(train.stop_count() - 1);
}

TEST(StopLineTest, Columns) {
  // Each case is the second stop line of its schedule and is compared by all nine texts. The
  // expected zone is empty where the line stops short of column 37, because the line before it has
  // no zone to carry. In the last case the time column 10 holds a blank and "930A" starts at 11,
  // so the time ends where it begins.
  static const struct {
    std::string line;
    StopTexts expected;
  } cases[] = {
      {stop_line("CHI", "*", "*", "1", "930P", "CT"),
       {"CHI", "Chicago - Union Station, IL", "CT", "*", "*", "1", "930P", "",
        ""}},
      {stop_line("MKA", "1", "1245P", "1", "105P", "CT"),
       {"MKA", "Milwaukee - Airport, WI", "CT", "1", "1245P", "1", "105P", "",
        ""}},
      // A "*" time column gives "*" whatever follows it.
      {"  ABE  2  *xyz  3  *abc",
       {"ABE", "Aberdeen, MD", "", "2", "*", "3", "*", "", ""}},
      // Times run to the first space only, or to the end of the line; a tab
      // does not end them.
      {"  ABE  1  9\t30A 1  1015P",
       {"ABE", "Aberdeen, MD", "", "1", "9\t30A", "1", "1015P", "", ""}},
      // A space in the time column gives an empty time.
      {"  ABE  1   930A 1   930A",
       {"ABE", "Aberdeen, MD", "", "1", "", "1", "", "", ""}},
  };
  // cppcheck-suppress danglingTemporaryLifetime ; `line` owns its text
  for (const auto& c : cases) {
    // The first stop line has no zone of its own to carry.
    TrainSchedule train = Parse(schedule_text(
        "1", "N", {stop_line("XXX", "1", "1A", "1", "1A", ""), c.line}));
    // The first line's code XXX is in the directory with an empty name, so it adds no warning to
    // the run. That line gives no service days either, which is why both shifted texts are
    // expected to be empty below.
    StopTexts stop = LastStop(train);
    EXPECT_EQ(c.expected.code, stop.code) << c.line;
    EXPECT_EQ(c.expected.name, stop.name) << c.line;
    EXPECT_EQ(c.expected.time_zone, stop.time_zone) << c.line;
    EXPECT_EQ(c.expected.arrive_day, stop.arrive_day) << c.line;
    EXPECT_EQ(c.expected.arrive_time, stop.arrive_time) << c.line;
    EXPECT_EQ(c.expected.depart_day, stop.depart_day) << c.line;
    EXPECT_EQ(c.expected.depart_time, stop.depart_time) << c.line;
    EXPECT_EQ("", stop.arrive_days) << c.line;
    EXPECT_EQ("", stop.depart_days) << c.line;
  }
}

TEST(StopLineTest, TimeZoneByLineLength) {
  // These are 23 characters, columns 0 to 22. Fourteen blanks after them fill the line up to
  // column 36, so the next character of a tail lands in column 37, the first of the zone.
  const std::string base = "  ABE  1  930A  1  931A";
  static const struct {
    std::string tail;  // what follows column 22, up to the line's end
    std::string zone;
  } cases[] = {
      {std::string(14, ' '), "CZ"},       // 37 characters: carried
      {std::string(14, ' ') + "E", "E"},  // 38
      {std::string(14, ' ') + "ET", "ET"},
      {std::string(14, ' ') + "ET ", "ET"},  // the space in column 39 drops
      {std::string(14, ' ') + "EST", "EST"},
      {std::string(14, ' ') + " T ", " T"},     // a space in 37 stays
      {std::string(14, ' ') + "ET\t", "ET\t"},  // a tab in 39 stays
      {std::string(14, ' ') + "ET  MoTu", "ET"},
  };
  // CZ is no other case's own zone, so finding it on the second stop shows that it was carried
  // there.
  const std::string carried = stop_line("BAL", "1", "1A", "1", "1A", "CZ");
  for (const auto& c : cases) {
    std::string line = base + c.tail;
    // The case line comes second, so the "MoTu" at the end of the last case is not read as service
    // days. What counts of that line is columns 37 to 39, "ET" and a blank, and the blank drops.
    TrainSchedule train = Parse(schedule_text("1", "N", {carried, line}));
    EXPECT_EQ(c.zone, LastStop(train).time_zone) << "length " << line.size();
  }
  // Before any stop gives a zone, the carried zone is empty.
  TrainSchedule train = Parse(schedule_text("1", "N", {base, base}));
  EXPECT_EQ("", train.time_zone(0));
  EXPECT_EQ("", train.time_zone(1));
}

TEST(StopLineTest, ShiftsServiceDaysPerSide) {
  TrainSchedule train = Parse(schedule_text(
      "1", "N",
      {stop_line("ABE", "1", "1155P", "2", "1205A", "ET", "MoWeFr"),
       stop_line("ABE", "*", "*", "3", "1205A", "ET")}));
  // Day 1 is the day the service days are given for, so it leaves them as they are. Day 2 moves
  // each name on by one and day 3 by two, where Fr passes Sa and wraps to Su. A "*" has no day to
  // shift to and gives an empty text.
  EXPECT_EQ("MoWeFr", train.texts(0).arrive_days);
  EXPECT_EQ("TuThSa", train.texts(0).depart_days);
  EXPECT_EQ("", train.texts(1).arrive_days);
  EXPECT_EQ("WeFrSu", train.texts(1).depart_days);
}

// Each day number is shifted once, but its warnings come at every use, in
// line order after the line's station warning.
TEST(ServiceDaysTest, ShiftedDaysRepeatWarnings) {
  std::string text =
      schedule_text("1", "N",
                    {stop_line("ABE", "2", "1A", "1", "1A", "ET", "MoXy"),
                     stop_line("QQQ", "2", "1A", "3", "1A", "ET"),
                     stop_line("ABE", "0", "1A", "1", "1A", "ET")});
  ExitResult result;
  TrainSchedule train;
  result = capture_status(
      [&] { return parse_schedule(text, "f", built_in_stations(), &train); });
  EXPECT_FALSE(result.exited);
  // Traced by stop: the first shifts to day 2 and warns once, while its day 1 needs no shift. The
  // second warns of its station, then once for day 2 and once for day 3. The third has days 0 and
  // 1 and adds nothing.
  EXPECT_EQ(
      "Warning:  unrecognized frequency day \"Xy\"\n"
      "Warning:  unrecognized station code \"QQQ\"\n"
      "Warning:  unrecognized frequency day \"Xy\"\n"
      "Warning:  unrecognized frequency day \"Xy\"\n",
      result.err);
  EXPECT_EQ("Tu?\?", train.texts(1).arrive_days);
  EXPECT_EQ("We?\?", train.texts(1).depart_days);
  EXPECT_EQ("MoXy", train.texts(2).arrive_days);
}

// Day cells compare by the text they show: day numbers whose shifted days
// are the same text share a key, whatever their digits.
TEST(ServiceDaysTest, DayIdsFollowTheText) {
  TrainSchedule days = Parse(schedule_text(
      "1", "N",
      {stop_line("ABE", "1", "1A", "8", "1A", "ET", "SuMoTuWeThFrSa"),
       stop_line("ABE", "0", "1A", "2", "1A", "ET")}));
  // Day 0 shifts nothing, just as day 1 does, and day 8 shifts by seven days, which brings each
  // name back to itself. Day 2 names the same seven days but starts with Mo, so its text and its
  // id differ.
  EXPECT_EQ(days.day_id('1'), days.day_id('0'));
  EXPECT_EQ(days.day_id('1'), days.day_id('8'));  // a whole week later
  EXPECT_NE(days.day_id('1'), days.day_id('2'));
  EXPECT_NE(days.day_id('1'), days.day_id('*'));
  // The text for a day cell is the "*" itself, whereas the arrive_days or depart_days of such a
  // stop is empty.
  EXPECT_EQ("*", days.day_text('*'));

  // Without service days any character may stand in a day column, and it is shown as it is. With
  // them, "x" would be refused.
  TrainSchedule none =
      Parse(schedule_text("1", "N",
                          {stop_line("ABE", "x", "1A", "y", "1A", "ET"),
                           stop_line("ABE", "x", "1A", "y", "1A", "ET")}));
  EXPECT_EQ("x", none.day_text('x'));
  EXPECT_NE(none.day_id('x'), none.day_id('y'));
}

TEST(ServiceDaysTest, LastWordOfLongLines) {
  static const struct {
    std::string line;
    std::string days;
  } cases[] = {
      {std::string(39, 'x'), "old"},  // too short: unchanged
      {std::string(30, ' ') + "CT    MoWeFr", "MoWeFr"},
      {std::string(30, ' ') + "CT\tMoWeFr \t ", "MoWeFr"},
      {std::string(36, ' ') + " CT ", "CT"},  // the zone is the last word
      {std::string(40, ' '), ""},
      {std::string(40, 'x'), std::string(40, 'x')},
  };
  for (const auto& c : cases) {
    // The starting value tells two results apart: a line under 40 characters leaves "old" in
    // place, while 40 blanks empty the string.
    std::string days = "old";
    format::read_service_days(days, c.line);
    EXPECT_EQ(c.days, days) << "[" << c.line << "]";
  }
}

TEST(ServiceDaysTest, Shifting) {
  // A day number d moves each name on by d - 1 days, modulo 7: Fr at day 4 moves three days to Mo,
  // and day 9 moves eight days, the same as one. The days are cut into pieces of two characters
  // from the left, so "MoW" leaves the piece "W". Names match by exact case, so "su" and "MO" are
  // both unknown.
  static const struct {
    const char* days;
    const char* day;
    const char* shifted;
    const char* warnings;
  } cases[] = {
      {"MoWeFr", "1", "MoWeFr", ""},
      {"MoWeFr", "0", "MoWeFr", ""},
      {"xxMO", "1", "xxMO", ""},  // day 1 looks at no piece
      {"MoWeFr", "2", "TuThSa", ""},
      {"Sa", "2", "Su", ""},
      {"Fr", "4", "Mo", ""},
      {"Sa", "5", "We", ""},
      {"Sa", "6", "Th", ""},  // beyond day 5 the week wraps
      {"SuMoTuWeThFrSa", "9", "MoTuWeThFrSaSu", ""},
      {"MoW", "2", "Tu?\?", "Warning:  unrecognized frequency day \"W\"\n"},
      {"suMO", "2", "????",
       "Warning:  unrecognized frequency day \"su\"\n"
       "Warning:  unrecognized frequency day \"MO\"\n"},
  };
  // The days of a train's first stop line, shifted to the day number of a
  // stop after it.
  for (const auto& c : cases) {
    TrainSchedule train;
    // The captured warnings come from one day column alone, the second stop's arrival. The other
    // day columns are "*" or 1, and neither of them looks up a day name.
    const ExitResult result = capture_status([&] {
      return parse_schedule(
          schedule_text("1", "N",
                        {stop_line("ABE", "*", "*", "1", "1A", "ET", c.days),
                         stop_line("ABE", c.day, "1A", "*", "*", "ET")}),
          "f", built_in_stations(), &train);
    });
    EXPECT_EQ(c.shifted, train.texts(1).arrive_days) << c.days << c.day;
    EXPECT_EQ(c.warnings, result.err) << c.days;
  }
}

TEST(StationDirectoryTest, Lookups) {
  // The code is a std::string because the last case has a NUL as its third character; a C string
  // would end there and test "CH" a second time.
  static const struct {
    std::string code;
    const char* name;
    bool warned;
  } cases[] = {
      {"CHI", "Chicago - Union Station, IL", false},
      {"ABE", "Aberdeen, MD", false},
      {"YUM", "Yuma, AZ", false},
      {"XXX", "", false},
      {"chi", "", true},
      {"CH", "", true},
      {"C I", "", true},
      {"ABF", "", true},
      {"", "", true},
      {std::string("CH\0", 3), "", true},
  };
  for (const auto& c : cases) {
    const uint16_t station = built_in_stations().find(c.code);
    EXPECT_EQ(c.name, built_in_stations().name(station)) << c.code;
    // XXX has an empty name in the directory, and an unknown code gives an empty name too. Only
    // the station number tells the two apart, so it is checked beside the name.
    EXPECT_EQ(c.warned, station == kUnknownStation) << c.code;
  }
}

// Many of these entries are easily taken for one another, such as LAK and LKL, whose names differ
// in the order of 91 and 92, or NFS and NFL on the two sides of one border.
TEST(StationDirectoryTest, NamedEntries) {
  static const struct {
    const char* code;
    const char* name;
  } cases[] = {
      {"ABE", "Aberdeen, MD"},
      {"YUM", "Yuma, AZ"},
      {"XXX", ""},
      {"CBN", "Canadian Border"},
      {"NBM", "New Buffalo, MI (old)"},
      {"NBU", "New Buffalo, MI"},
      {"LOR", "Lorton - Auto Train Only, VA"},
      {"SFA", "Sanford - Auto Train Only, FL"},
      {"LAK", "Lakeland - Departure 92 North Arrival 91 South, FL"},
      {"LKL", "Lakeland - Departure 91 North Arrival 92 South, FL"},
      {"MTR", "Montreal, QC"},
      {"SLQ", "St. Lambert, QC"},
      {"NFS", "Niagara Falls, ON"},
      {"NFL", "Niagara Falls, NY"},
      {"TWO", "Toronto, ON"},
      {"VAC", "Vancouver - Pacific Central Station, BC"},
      {"VAN", "Vancouver, WA"},
      {"WAS", "Washington - Union Station, DC"},
      {"WAH", "Washington, MO"},
      {"BBY", "Boston - Back Bay, MA"},
      {"BON", "Boston - North Station Maine Service, MA"},
      {"BOS", "Boston - South Station, MA"},
      {"CHI", "Chicago - Union Station, IL"},
      {"NYG", "New York - Grand Central Terminal, NY"},
      {"NYP", "New York - Penn Station, NY"},
      {"NYF", "New York State Fair - Syracuse, NY"},
      {"NSF", "North Carolina State Fair, NC"},
      {"OSF", "Salem - Oregon State Fairgrounds, OR"},
      {"SLM", "Salem, OR"},
      {"BBK", "Burbank - Downtown, CA"},
      {"BUR", "Burbank - Airport, CA"},
      {"BFX", "Buffalo - Exchange St., NY"},
      {"BUF", "Buffalo - Depew, NY"},
      {"OLT", "San Diego - Old Town, CA"},
      {"SAN", "San Diego, CA"},
      {"SRB", "San Diego - Sorrento Valley, CA"},
      {"RVM", "Richmond - Main Street Station, VA"},
      {"RVR", "Richmond - Staples Mill Rd, VA"},
      {"RIC", "Richmond, CA"},
      {"EWR", "Newark - International Airport, NJ"},
      {"NWK", "Newark, NJ"},
      {"NRK", "Newark, DE"},
      {"MKA", "Milwaukee - Airport, WI"},
      {"MKE", "Milwaukee, WI"},
      {"WPK", "Winter Park, FL"},
      {"WPR", "Winter Park - Ski Resort, CO"},
      {"PDX", "Portland - Union Station, OR"},
      {"POR", "Portland, ME"},
      {"BHG", "Benton Harbor- Harbor Shores Golf Club, MI"},
      {"MSP", "St. Paul / Minneapolis, MN"},
      {"PHL", "Philadelphia - 30th Street Station, PA"},
      {"ALB", "Albany-Rensselaer, NY"},
      {"CHM", "Champaign-Urbana, IL"},
  };
  for (const auto& c : cases) {
    const StationDirectory& stations = built_in_stations();
    // A code missing from the directory would give an empty name and fail the comparison, except
    // for XXX, whose expected name is itself empty.
    EXPECT_EQ(c.name, stations.name(stations.find(c.code))) << c.code;
  }
}

// Every entry is found by its own code, and every name keeps the form the
// page relies on: plain ASCII, single blanks, nothing to escape.
TEST(StationDirectoryTest, EveryEntry) {
  // The exact count has to change together with the table. It is an ASSERT because the lines after
  // it index the table by this count.
  ASSERT_EQ(557, station_count);
  EXPECT_EQ("ABE", station_table[0].code);
  EXPECT_EQ("YUM", station_table[station_count - 1].code);
  std::set<std::string_view> regions;
  for (int i = 0; i < station_count; ++i) {
    const StationEntry& entry = station_table[i];
    const uint16_t station = built_in_stations().find(entry.code);
    // A station number is the index of its entry in the table. This also shows the codes to be
    // unique: of two entries with the same code, at least one would get the other's index.
    EXPECT_EQ(i, station) << entry.code;
    EXPECT_EQ(entry.name, built_in_stations().name(station));
    EXPECT_LE(entry.name.size(), 50u) << entry.code;
    EXPECT_EQ(std::string_view::npos, entry.name.find_first_of("&<>\"\t"))
        << entry.code;
    EXPECT_EQ(std::string_view::npos, entry.name.find("  ")) << entry.code;
    // The range is 32 to 126, the printable ASCII characters. A byte above 127 fails whether char
    // is signed or not: it is either negative or too large.
    for (char c : entry.name) EXPECT_TRUE(c > ' ' - 1 && c < 127) << entry.code;
    // These three names do not end in a comma and a two-letter region: XXX is empty, CBN is
    // "Canadian Border" and NBM ends in "(old)".
    if (entry.code == "XXX" || entry.code == "CBN" || entry.code == "NBM") {
      continue;
    }
    // This guards the next line, where size() - 4 would wrap round for a shorter name and make
    // substr throw.
    ASSERT_GE(entry.name.size(), 4u) << entry.code;
    EXPECT_EQ(", ", entry.name.substr(entry.name.size() - 4, 2)) << entry.code;
    regions.insert(entry.name.substr(entry.name.size() - 2));
  }
  EXPECT_EQ(0u, regions.count("AK") + regions.count("HI") +
                    regions.count("SD") + regions.count("WY"));
}

TEST(ScheduleTest, HeadingNameAndStarLines) {
  // The heading has 21 dots before its number, which shows that a "." counts only from column 21
  // on. The number ends at the next one, giving "66". Columns 0 and 1 of the name line are
  // skipped, and the blank and tab before "(PDF" are trimmed. Empty lines before the heading and
  // between stops are passed over.
  std::string text = "\n\n" + std::string(21, '.') +
                     "66. Cardinal. More\n"
                     "xxThe Cardinal \t (PDF 230K) more\n"
                     "* star line\n"
                     "*\n" +
                     stop_line("NYP", "*", "*", "1", "645A", "ET", "SuWeFr") +
                     "\n\n" + stop_line("CHI", "2", "958A", "*", "*", "CT") +
                     "\n";
  TrainSchedule train = Parse(text);
  EXPECT_EQ("66", train.number);
  EXPECT_EQ("The Cardinal", train.name);
  EXPECT_EQ("SuWeFr", train.service_days);
  ASSERT_EQ(2u, train.stop_count());
  EXPECT_EQ("NYP", train.code(0));
  EXPECT_EQ("SuWeFr", train.texts(0).depart_days);
  // The second stop arrives on day 2, so Su, We and Fr each move on by one day.
  EXPECT_EQ("MoThSa", train.texts(1).arrive_days);
  EXPECT_EQ("CT", train.time_zone(1));
}

TEST(ScheduleTest, HeadingNumberAndNameEdges) {
  // A heading of exactly 21 characters is long enough and gives an empty number. Without a "." the
  // number runs to the end of the line, trailing blanks included. A name loses blanks at its end
  // but keeps those at its front, as in " Name", and stops at the first "(PDF" even if another
  // follows. A name line too short to reach column 2 gives an empty name.
  static const struct {
    std::string heading;
    std::string name_line;
    const char* number;
    const char* name;
  } cases[] = {
      {std::string(21, ' ') + ".66", "  Name", "", "Name"},
      {std::string(21, ' ') + "66A  ", "   Name  ", "66A  ", " Name"},
      {std::string(21, ' '), "x", "", ""},
      {std::string(21, ' ') + "1", "  \t (PDF", "1", ""},
      {std::string(21, ' ') + "1", "ab(PDF Name", "1", ""},
      {std::string(21, ' ') + "1", "  A (PDF x (PDF", "1", "A"},
      {std::string(21, ' ') + "1", "", "1", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.heading + "\n" + c.name_line + "\n" +
                       stop_line("ABE", "1", "100A", "1", "101A", "ET") + "\n" +
                       stop_line("ABE", "1", "100A", "1", "101A", "ET") + "\n";
    TrainSchedule train = Parse(text);
    EXPECT_EQ(c.number, train.number) << c.heading;
    EXPECT_EQ(c.name, train.name) << c.name_line;
  }
}

TEST(ScheduleTest, ServiceDaysOnlyFromFirstStopLine) {
  // An empty line right after the name line is the first stop line: it gives
  // no service days, and star lines after it are stops.
  std::string star_stop =
      "* " + stop_line("ABE", "2", "100A", "2", "101A", "ET", "MoTu").substr(2);
  TrainSchedule train = Parse(heading_line("7") + "\n  N\n\n" + star_stop +
                              "\n" + star_stop + "\n");
  EXPECT_EQ("", train.service_days);
  ASSERT_EQ(2u, train.stop_count());
  EXPECT_EQ("ABE", train.code(0));
  // Arrival day 2 has nothing to shift, as the "MoTu" on the star lines came too late to be read.
  EXPECT_EQ("", train.texts(0).arrive_days);
}

TEST(ScheduleTest, LineEndsAndFinalLine) {
  std::string lf =
      schedule_text("5", "N",
                    {stop_line("ABE", "*", "*", "1", "100A", "ET", "Mo"),
                     stop_line("BAL", "1", "200A", "*", "*", "ET")});
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Cutting off the final newline makes the last stop line end with the text itself.
  std::string unterminated = lf.substr(0, lf.size() - 1);
  for (const std::string& text : {lf, crlf, unterminated}) {
    TrainSchedule train = Parse(text);
    EXPECT_EQ("Mo", train.service_days);
    ASSERT_EQ(2u, train.stop_count());
    EXPECT_EQ("200A", train.arrive_time(1));
    // The zone is the last field on this line, so a carriage return left on it would show up in
    // column 39 as a third character. The service days above would end in one in the same way.
    EXPECT_EQ("ET", train.time_zone(1));
  }
}

// A sink that takes quiet stops in runs, and checks what the reader
// promises it: every stop told once, in order, by stop_made or in a run;
// runs of at most kQuietRun stops, told before the next other event; the
// records told stay as they were, where they were, until end_of_read; and
// every event on the thread that reads.
class QuietRunSink : public ScheduleSink {
 public:
  bool fault(ReadFault /*fault*/, size_t /*line_number*/) override {
    on_reader();
    return true;
  }
  void unknown_station(std::string_view /*code*/,
                       size_t /*line_number*/) override {
    on_reader();
  }
  void day_warnings(std::string_view /*warnings*/) override { on_reader(); }
  LineEvents line_events() const override { return LineEvents::kQuietInRuns; }
  void stop_line(std::string_view line, size_t /*line_number*/,
                 const TrainSchedule& /*train*/) override {
    on_reader();
    lines_.push_back({line.data(), told_});
  }
  void stop_made(const TrainSchedule& train, size_t stop,
                 size_t /*line_number*/) override {
    on_reader();
    take(train, stop, stop + 1, false);
  }
  void quiet_stops(const TrainSchedule& train, size_t end) override {
    on_reader();
    EXPECT_LE(end - told_, kQuietRun);
    take(train, told_, end, true);
  }
  void end_of_read() override {
    on_reader();
    ended_ = true;
  }

  /// Checks the train as end_of_read left it against what was told;
  /// `quiet` says which stops are quiet, in order.
  void check(const TrainSchedule& train, const std::vector<bool>& quiet) {
    EXPECT_TRUE(ended_);
    ASSERT_EQ(quiet.size(), stops_.size());
    ASSERT_EQ(quiet.size(), train.stop_count());
    for (size_t i = 0; i < stops_.size(); ++i) {
      EXPECT_EQ(stops_[i].place, &train.stop(i)) << i;
      const StopRecord& told = stops_[i].record;
      const StopRecord& now = train.stop(i);
      EXPECT_TRUE(told.line == now.line &&
                  told.line_length == now.line_length &&
                  told.zone == now.zone && told.station == now.station &&
                  told.zone_length == now.zone_length)
          << i;
      EXPECT_EQ(quiet[i], stops_[i].quiet) << i;
    }
    // A line told by itself comes after every stop made of a line before.
    for (const auto& [text, told] : lines_) {
      size_t before = 0;
      while (before < stops_.size() && train.line_text(before).data() < text) {
        ++before;
      }
      EXPECT_EQ(before, told);
    }
  }

 private:
  struct Told {
    const StopRecord* place;
    StopRecord record;
    bool quiet;
  };

  void take(const TrainSchedule& train, size_t first, size_t end, bool quiet) {
    EXPECT_EQ(told_, first);
    for (size_t i = first; i < end; ++i) {
      stops_.push_back({&train.stop(i), train.stop(i), quiet});
    }
    told_ = end;
  }
  void on_reader() const { EXPECT_EQ(reader_, std::this_thread::get_id()); }

  std::thread::id reader_ = std::this_thread::get_id();
  size_t told_ = 0;
  std::vector<Told> stops_;
  std::vector<std::pair<const char*, size_t>> lines_;  // and told_ then
  bool ended_ = false;
};

// Quiet stops come in runs among the stops told alone (an unknown code, a
// bad day column) and the lines that make no stop, and in runs of their
// own where more than kQuietRun of them come in a row.
TEST(ScheduleSinkTest, QuietStopsInRuns) {
  std::vector<std::string> lines;
  std::vector<bool> quiet;
  for (size_t i = 0; i < 3 * kQuietRun + 100; ++i) {
    if (i % 6007 == 7) {
      lines.push_back("  BAL  1");  // too short to make a stop
      continue;
    }
    const bool unknown = i % 5003 == 5;
    const bool bad_day = i % 7001 == 9;
    lines.push_back(stop_line(unknown ? "QQQ" : "BAL", bad_day ? "x" : "1",
                              "1020A", "1", "1020A", "ET",
                              i == 0 ? "MoWeFr" : ""));
    quiet.push_back(!unknown && !bad_day);
  }
  const std::string text = schedule_text("7", "N", lines);
  TrainSchedule train;
  // On a thread of its own, so that "the thread that reads" is not the
  // test's.
  std::thread reader([&] {
    QuietRunSink sink;
    read_schedule_text(FileText::copy_of(text), built_in_stations(), sink,
                       &train);
    sink.check(train, quiet);
  });
  reader.join();
}

}  // namespace
}  // namespace railgrid
