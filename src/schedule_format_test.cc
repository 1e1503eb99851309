#include "schedule_format.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace railgrid {
namespace {

TEST(TwelveHourFaultTest, Rules) {
  static const struct {
    const char* time;
    const char* fault;
  } cases[] = {
      {"*", ""},
      {"930A", ""},
      {"1215P", ""},
      {"100A", ""},
      {"1259P", ""},
      {"1000A", ""},
      {"105a", ": the half-day letter must be a capital A or P"},
      {"105p", ": the half-day letter must be a capital A or P"},
      {"2145", " is not a 12-hour time like 930P or 1215A"},
      {"1615", " is not a 12-hour time like 930P or 1215A"},
      {"93A", " is not a 12-hour time like 930P or 1215A"},
      {"12345P", " is not a 12-hour time like 930P or 1215A"},
      {"9:30A", " is not a 12-hour time like 930P or 1215A"},
      {"930X", " is not a 12-hour time like 930P or 1215A"},
      {"**", " is not a 12-hour time like 930P or 1215A"},
      {"", " is not a 12-hour time like 930P or 1215A"},
      {"0210A", ": the hour is written without a leading zero"},
      {"030A", ": the hour is written without a leading zero"},
      {"1375P", ": the hour must be 1 to 12"},
      {"1300A", ": the hour must be 1 to 12"},
      {"960A", ": the minutes must be 00 to 59"},
      {"1260P", ": the minutes must be 00 to 59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fault, format::twelve_hour_fault(c.time)) << c.time;
  }
}

// The fast reading of a time where it stands in a line and the slow
// reading of its field agree on every text of 1 to 5 bytes over those a
// time field holds (digits, the half-day letters in either case, "*", a
// blank) and ":", the byte after "9": each text met at the end of its line
// (the bytes after it, which would make a time of it, out of the room),
// before a blank, and before a digit. The field is what the reader takes
// for the time: from its column up to the first blank or the line's end.
// The fault's text is empty exactly for the times the slow reading takes.
TEST(TwelveHourTest, FastAndSlowReadingsAgree) {
  static constexpr std::string_view kBytes = "0123456789APap* :";
  static const struct {
    std::string_view after;
    size_t room;  // of `after`, in the line
  } kPlaces[] = {{"P", 0}, {" 1", 2}, {"0 ", 2}};
  std::string text;
  for (size_t length = 1; length <= format::kMaxTimeLength; ++length) {
    size_t count = 1;
    for (size_t i = 0; i < length; ++i) count *= kBytes.size();
    for (size_t n = 0; n < count; ++n) {
      text.clear();
      for (size_t rest = n, i = 0; i < length; ++i, rest /= kBytes.size()) {
        text += kBytes[rest % kBytes.size()];
      }
      int whole_minutes = 0;
      EXPECT_EQ(text == "*" || format::read_twelve_hour(text, whole_minutes),
                format::twelve_hour_fault(text).empty())
          << '"' << text << '"';
      for (const auto& place : kPlaces) {
        const std::string bytes = text + std::string(place.after);
        const std::string_view line =
            std::string_view(bytes).substr(0, text.size() + place.room);
        const std::string_view field = line.substr(0, line.find(' '));
        int minutes = -1;
        const bool slow = format::read_twelve_hour(field, minutes);
        int16_t fast_minutes = -1;
        const unsigned fast =
            format::twelve_hour_length(line.data(), line.size(), fast_minutes);
        EXPECT_EQ(slow, fast != 0 && fast == field.size())
            << '"' << line << '"';
        if (slow) {
          EXPECT_EQ(minutes, fast_minutes) << '"' << line << '"';
        }
        if (fast != 0) {
          int prefix_minutes = -1;
          EXPECT_TRUE(
              format::read_twelve_hour(line.substr(0, fast), prefix_minutes))
              << '"' << line << '"';
          EXPECT_EQ(prefix_minutes, fast_minutes) << '"' << line << '"';
        }
      }
    }
  }
}

TEST(TwelveHourTest, Minutes) {
  static const struct {
    const char* time;
    int minutes;
  } cases[] = {
      {"1200A", 0},   {"1201A", 1},  {"930A", 570},   {"1159A", 719},
      {"1200P", 720}, {"100P", 780}, {"1159P", 1439},
  };
  for (const auto& c : cases) {
    int minutes = -1;
    EXPECT_TRUE(format::read_twelve_hour(c.time, minutes)) << c.time;
    EXPECT_EQ(c.minutes, minutes) << c.time;
  }
}

TEST(To24HourTest, Conversions) {
  static const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"930A", "09:30"},
      {"100A", "01:00"},
      {"1000A", "10:00"},
      {"1145A", "11:45"},
      {"1200A", "00:00"},
      {"1230A", "00:30"},
      {"1200P", "12:00"},
      {"1245P", "12:45"},
      {"100P", "13:00"},
      {"515P", "17:15"},
      {"930P", "21:30"},
      {"1015P", "22:15"},
      {"1159P", "23:59"},
      {"930a", "21:30"},
      {"930X", "21:30"},
      // Short texts come back as they are.
      {"", ""},
      {"*", "*"},
      {"9A", "9A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.output, format::to_24_hour(c.input)) << c.input;
  }
  // Malformed texts of three or more characters give some text, never a
  // read outside the input.
  EXPECT_EQ(5u, format::to_24_hour("\xff\xff\xffP").size());
  EXPECT_EQ("30:30", format::to_24_hour("30A"));
}

// The route table's reading: lenient, whatever is not a digit counts as 0.
TEST(MinutesOfTest, Cases) {
  static const struct {
    char day;
    const char* time;
    int32_t minutes;
  } cases[] = {
      {'1', "930A", 570}, {'2', "930P", 2730}, {'9', "1159P", 12959},
      {'1', "1200A", 0},  {'x', "1215P", 735}, {'0', "100A", 60},
      {'1', "*", 0},      {'3', "", 2880},     {'1', "9:3A", 543},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.minutes, format::minutes_of(c.day, c.time))
        << c.day << " " << c.time;
  }
}

// Every zone's texts name its clock; any other text names none, the empty
// one of a stop without a zone among them.
TEST(ZoneClockTest, Texts) {
  static const struct {
    const char* text;
    int zone;  // -1: none
    bool generic;
    bool daylight;
    int offset;
  } cases[] = {
      {"NT", 0, true, false, -210},   {"NDT", 0, false, true, -150},
      {"ET", 2, true, false, -300},   {"EST", 2, false, false, -300},
      {"EDT", 2, false, true, -240},  {"AKT", 6, true, false, -540},
      {"HST", 7, false, false, -600}, {"HDT", -1, false, false, 0},
      {"XT", -1, false, false, 0},    {"E", -1, false, false, 0},
      {"", -1, false, false, 0},
  };
  for (const auto& c : cases) {
    const format::ZoneClock clock = format::zone_clock(c.text);
    EXPECT_EQ(c.zone, clock.zone) << c.text;
    EXPECT_EQ(c.generic, clock.generic) << c.text;
    EXPECT_EQ(c.daylight, clock.daylight) << c.text;
    EXPECT_EQ(c.offset, clock.offset) << c.text;
  }
}

TEST(ZoneClockTest, StandardOffsets) {
  static const struct {
    const char* generic;
    int offset;
  } cases[] = {
      {"NT", -210},
      {"ET", -300},
      {"PT", -480},
      {"HT", -600},
      // No exact standard clock, or no zone at all.
      {"AKT", 1},
      {"EST", 1},
      {"CET", 1},
      {"", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.offset, format::standard_offset(c.generic, 1)) << c.generic;
  }
}

TEST(ExactZoneText, Cases) {
  static const struct {
    const char* abbreviation;
    int offset_minutes;
    const char* text;  // "": none
  } cases[] = {
      {"NST", -210, "NST"}, {"NDT", -150, "NDT"}, {"AST", -240, "AST"},
      {"ADT", -180, "ADT"}, {"EST", -300, "EST"}, {"EDT", -240, "EDT"},
      {"CST", -360, "CST"}, {"CDT", -300, "CDT"}, {"MST", -420, "MST"},
      {"MDT", -360, "MDT"}, {"PST", -480, "PST"}, {"PDT", -420, "PDT"},
      {"HST", -600, "HST"}, {"CST", 480, ""},     {"AST", 180, ""},
      {"EST", -240, ""},    {"HDT", -540, ""},    {"AKDT", -480, ""},
      {"CEST", 120, ""},    {"+03", 180, ""},     {"ET", -300, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, format::exact_zone_text(c.abbreviation, c.offset_minutes))
        << c.abbreviation << " " << c.offset_minutes;
  }
}

TEST(TwelveHour, Cases) {
  static const struct {
    int hour;
    int minute;
    const char* text;
  } cases[] = {
      {21, 30, "930P"},  {0, 1, "1201A"},   {12, 0, "1200P"}, {0, 0, "1200A"},
      {23, 59, "1159P"}, {11, 59, "1159A"}, {13, 5, "105P"},  {1, 0, "100A"},
      {12, 59, "1259P"}, {10, 10, "1010A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, format::twelve_hour(c.hour, c.minute))
        << c.hour << ":" << c.minute;
  }
}

}  // namespace
// The stop-kind mark stands by itself in column 24: after a blank, or
// right after a time of five bytes (a letter other than a mark there is
// read with the time); a word, a number or a distance is never a mark.
// The writer puts a mark where the reading finds it.
TEST(StopKindTest, TheMarkStandsByItself) {
  using format::kind_letter;
  using format::KindMark;
  using format::kKindMarks;
  using format::kZoneColumn;
  using format::stop_kind;
  using format::StopKind;
  static const struct {
    const char* line;
    char letter;
    StopKind kind;
  } cases[] = {
      {"  BAL  1  1015A 1  1020AD            ET", 'D', StopKind::kSetsDownOnly},
      {"  BAL  1  1015A 1  958P U", 'U', StopKind::kPicksUpOnly},
      {"  BAL  1  1015A *  *    R 12.5       ET", 'R', StopKind::kOnRequest},
      {"  BAL  1  1015A 1  958P X            ET", 'X', StopKind::kOrdinary},
      {"  BAL  1  1015A 1  1020AX            ET", 0, StopKind::kOrdinary},
      {"  BAL  1  1015A 1  1020AM            ET", 0, StopKind::kOrdinary},
      {"  BAL  1  1015A 1  958P Dist         ET", 0, StopKind::kOrdinary},
      {"  BAL  1  1015A 1  958P 5            ET", 0, StopKind::kOrdinary},
      {"  BAL  1  1015A 1  1020A  12.5       ET", 0, StopKind::kOrdinary},
      {"  BAL  1  1015A 1  1020A", 0, StopKind::kOrdinary},
      {"  BAL  1  1015A 1  9 20PD            ET", 0, StopKind::kOrdinary},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.letter, kind_letter(c.line)) << c.line;
    EXPECT_EQ(c.kind, stop_kind(c.line)) << c.line;
  }
  for (const KindMark& mark : kKindMarks) {
    for (const std::string_view time : {"958P", "1020A", "*"}) {
      std::string line;
      format::append_stop_line(
          line, {"BAL", "1", "1015A", time == "*" ? "*" : "1", time, "ET",
                 false, "", mark.kind});
      EXPECT_EQ(mark.kind, stop_kind(line)) << line;
      EXPECT_EQ(kZoneColumn + 2, line.size()) << line;
    }
  }
  std::string plain;
  format::append_stop_line(
      plain, {"BAL", "1", "1015A", "1", "1020A", "ET", false, ""});
  EXPECT_EQ("  BAL  1  1015A 1  1020A             ET", plain);
}

}  // namespace railgrid
