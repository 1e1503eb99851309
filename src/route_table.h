// The route table of a line: its trains in both directions in one table,
// one column a train, one row per station call, and everything each cell
// shows: whether the train stops, passes or does not go there, which times
// a stop shows, with their marks and days; the header cells' texts; the
// branches' heading rows; each row's station. Nothing here is markup: a
// writer forms every cell from these values alone.

#ifndef RAILGRID_ROUTE_TABLE_H_
#define RAILGRID_ROUTE_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"
#include "route_order.h"
#include "schedule.h"

namespace railgrid {

/// The most cells a route table holds, columns times rows: well above any
/// line's table (300 trains of 300 rows), so that no input makes a page
/// without bound.
constexpr size_t kMaxRouteCells = size_t{300} * 300;

/// The trains of one line in both directions in one table: one column a
/// train, one row per station call, in an order that every train's calls
/// follow (order_route). The first train given reads down, on the left;
/// a train that calls at the stations it shares with the trains placed
/// before it in their order reads down too, one that calls at them in the
/// opposite order reads up, on the right (see make). In each half the
/// trains stand in the order they leave the first station they share with
/// another train of the half, earliest first (a train sharing none, by its
/// first departure), counted from its service day's midnight where make's
/// facts give one; equals keep the order given. Stations are told apart by
/// their codes. It refers to the trains, which must outlive it.
class RouteTable {
 public:
  /// A train's column: the train, and whether it reads up.
  struct Column {
    const TrainSchedule* train;
    bool read_up;
    uint32_t pattern;  // its stop pattern in order()
    uint32_t given;    // its train's place among the trains given to make
    /// The weekdays of its service (bit d: weekday d, 0 for Sunday): its
    /// service days as read, moved back to the days its service starts on
    /// (TrainFacts::service_minutes); 0 where they are not day names.
    uint8_t weekdays = 0;
    /// Its service days where they differ from the table's (kDayNames,
    /// "MoTuWeTh"), else empty.
    std::string shown_days;
    /// Where it runs on fewer days than the table: "Fridays only",
    /// "Mondays to Thursdays", "not on Fridays"; else empty.
    std::string day_note;
    /// Its note of dates, an index in notes(), or -1 for none.
    int note = -1;

    /// The text of the column's number cell: the train's number as read.
    std::string_view number() const { return train->number; }
    /// Its service days as read.
    std::string_view days() const { return train->service_days; }
  };

  /// A note of dates: those on which trains do not run though their days
  /// say so, and those on which they run besides. Dates are plain texts
  /// ("25 Dec 2025"), in date order.
  struct Note {
    /// "1", "2", ... for a note of some columns, in the order of their
    /// first column; empty for a note of the whole table.
    std::string label;
    std::vector<std::string> not_on;
    std::vector<std::string> also_on;
    /// Its words: "Not on 25 Dec 2025; also on 26 Dec 2025" for columns,
    /// "No service on 25 Dec 2025; service also on 26 Dec 2025" for the
    /// table. Folded, a list of more than kFoldedDates dates shows its
    /// first kFoldedDates-1, then "and N more dates".
    std::string text(bool folded) const;
  };
  /// The most dates a folded note's list shows whole.
  static constexpr size_t kFoldedDates = 4;

  /// What the maker of a table tells of a train's words. Texts are plain
  /// (not escaped) and may be empty.
  struct TrainWords {
    /// The dates within the table's validity on which the train does not
    /// run though its days say so, and those on which it runs besides; in
    /// date order.
    std::vector<std::string> not_on;
    std::vector<std::string> also_on;
  };

  /// What the maker of a table tells of it beyond its trains. Texts are
  /// plain (not escaped) and may be empty.
  struct About {
    /// The words of each train given, one a train, or none.
    std::vector<TrainWords> trains;
    /// The line's name; where empty, the first train's name.
    std::string line;
    /// The table's days (bit d: weekday d, 0 for Sunday); where 0, every
    /// day one of its trains runs on.
    uint8_t weekdays = 0;
    std::string agency;
    /// The agency's web address: shown as a link only where it begins
    /// with "https://" or "http://".
    std::string agency_url;
    /// From when and to when the table is valid ("1 Dec 2025").
    std::string valid_from;
    std::string valid_to;
  };

  /// What a train's column shows on one row.
  enum class Call : uint8_t {
    kAway,    // its path does not go there (another branch, or beyond its
              // ends): an empty cell
    kPasses,  // it runs through without stopping: the passes mark
    kStops,   // it calls there, at its stop `stop`, and shows its times
  };

  /// What marks a time: nothing where a stop shows one time, otherwise
  /// whether it is the arrival or the departure.
  enum class Mark : uint8_t { kNone, kArrival, kDeparture };

  /// One time of a stop's cell.
  struct Time {
    /// The time on the 24-hour clock, as format::to_24_hour gives it ("21:30";
    /// a text of fewer than 3 characters as read). Not escaped.
    std::string_view clock() const { return {text, size}; }
    /// The mark's words before the time, as every writer of the table
    /// shows them: "Ar " or "Dp ", or empty for an unmarked time.
    std::string_view mark_text() const {
      return mark == Mark::kArrival     ? "Ar "
             : mark == Mark::kDeparture ? "Dp "
                                        : "";
    }
    char text[5] = {};
    uint8_t size = 0;
    Mark mark = Mark::kNone;
    /// The days from the day the train leaves its first stop to this
    /// time's day: 0 on that day (or where either day is not a day
    /// number), otherwise 1 to 8 (shown "+N").
    uint8_t days_later = 0;
  };

  /// What one column shows on one row.
  struct Cell {
    Call call = Call::kAway;
    /// kStops: the train's stop.
    size_t stop = 0;
    /// kStops: the times shown, in the order the column reads (arrival
    /// first reading down, departure first reading up). One where the
    /// train arrives and leaves at the same minute of the same day, or
    /// does only one of them; none where that one has no time; else two,
    /// each marked.
    int time_count = 0;
    Time times[2];
    /// kStops: the stop's kind, marked after its times.
    format::StopKind kind = format::StopKind::kOrdinary;
  };

  /// A branch's heading row, before the branch's first row: it names the
  /// branch after the station at its far end.
  struct Heading {
    size_t row;             // the branch's first row
    std::string_view name;  // the far end's station name (may be empty)
  };

  /// What a feed tells of a train that its schedule does not.
  struct TrainFacts {
    /// The feed's direction of the train, 0 or 1, or -1 for none.
    int8_t direction = -1;
    /// The feed's route of the train: directions are compared only between
    /// trains of one route.
    uint32_t route = 0;
    /// Minutes from the midnight that begins the train's service day to
    /// the one that begins the day it leaves its first stop (1440 for a
    /// train of one day's service that leaves after midnight): a train is
    /// placed among the others by its time counted from its service day.
    int32_t service_minutes = 0;
  };

  /// Builds the table of `trains`, with `facts`, when given, one a train.
  /// Each train's direction:
  ///  - trains of one sequence of stations or of its reverse read as the
  ///    first of them placed reads, the reverse the other way, so that a
  ///    half never holds a sequence and its reverse;
  ///  - the first train reads down;
  ///  - a train with a direction, of a route one of whose trains with a
  ///    direction has been placed, reads as that train where the two
  ///    directions are equal, the other way where they differ;
  ///  - any other train is held against the first train when they share
  ///    two stations, else against the earliest placed train that it
  ///    shares two stations with, and reads as that one where it calls at
  ///    the stations they share in that one's order, the other way where
  ///    in the opposite order. Where neither calls at a shared station
  ///    twice (again after another station; one on two stops in a row is
  ///    called at once), the order is that of the first and the last station
  ///    shared
  ///    (by where the other first calls at them); where one does (a loop, a
  ///    reversal), the shared stations next to each other in both trains
  ///    tell, by most pairs read in the same or the opposite order, a tie
  ///    by the first and last station shared, and else the same way;
  ///  - when no train left shares two stations with a placed one, the
  ///    first of them that shares two with another train reads down, and
  ///    the rest are found again.
  /// Trains are taken in the order given, each placed as soon as it can be.
  /// Fails with "Can't tell which way train N runs: it shares fewer than
  /// two stations with the trains before it." for a train that shares
  /// fewer than two stations with every other train and has no direction
  /// of its route to read by; and with "Too many cells for one route table:
  /// the N trains of "NAME" and their M rows make C, more than B." (or
  /// "... M rows or more make more than B." when refused before its rows
  /// are found, by its stations and its longest train) when the table's
  /// columns times its rows would pass kMaxRouteCells, NAME the first
  /// train's name. REQUIRES: at least one train, every train has stops,
  /// and `facts` is empty or has an entry a train.
  ///
  /// Then its words, from `about` and the facts: its
  /// days, each column's days and day note, the directions' names, and its
  /// notes of dates.
  static Status make(const std::vector<const TrainSchedule*>& trains,
                     RouteTable* table,
                     const std::vector<TrainFacts>& facts = {});
  static Status make(const std::vector<const TrainSchedule*>& trains,
                     RouteTable* table, const std::vector<TrainFacts>& facts,
                     About about);

  /// The columns, left to right: those reading down, then those reading up.
  const std::vector<Column>& columns() const { return columns_; }
  /// How many of the columns read down.
  size_t down_count() const { return down_count_; }
  size_t row_count() const { return order_.rows.size(); }
  const RouteOrder& order() const { return order_; }
  /// The name of the table's trains: that of its first column's train.
  std::string_view name() const { return columns_[0].train->name; }
  /// The station texts of `row`: those of the train of the leftmost column
  /// that calls there.
  StopTexts station(size_t row) const {
    const Caller& caller = caller_[row];
    return columns_[caller.column].train->texts(caller.stop);
  }
  /// The branches' heading rows, in row order.
  const std::vector<Heading>& headings() const { return headings_; }

  /// What the maker told of the table; its line is never empty unless the
  /// first train's name is.
  const About& about() const { return about_; }
  /// The table's days: About::weekdays, or those of its columns together.
  uint8_t weekdays() const { return weekdays_; }
  /// The table's days as words: "Monday to Friday", "Saturday",
  /// "Saturdays and Sundays", "Daily"; empty where no column's days are
  /// day names.
  const std::string& day_class() const { return day_class_; }
  /// "LINE · DAYS" (day_class), or the line alone where it is empty.
  const std::string& caption() const { return caption_; }
  /// The name of the half reading up, or down: "To Babylon", after the
  /// station most of its trains end at (the earliest column's of those on
  /// a tie; its code where it has no name); empty for a half of no
  /// trains.
  const std::string& direction(bool read_up) const {
    return direction_[read_up];
  }
  /// The notes of some columns, in label order (Column::note).
  const std::vector<Note>& notes() const { return notes_; }
  /// The notes of the whole table: the dates that every column's notes
  /// shared (at most one note).
  const std::vector<Note>& table_notes() const { return table_notes_; }

 private:
  struct Caller {
    uint32_t column;
    size_t stop;
  };

  // Sets columns_ and down_count_ from the trains' directions, their
  // service minutes and order_.
  void place_columns(const std::vector<const TrainSchedule*>& trains,
                     const std::vector<bool>& up,
                     const std::vector<TrainFacts>& facts);
  // Sets caller_ and headings_ from the columns and order_.
  void find_station_texts();
  // Sets the table's and the columns' words from `facts` and about_.
  void find_labels(const std::vector<TrainFacts>& facts);
  // Sets direction_ from the columns and about_.
  void find_directions();
  // Sets notes_, table_notes_ and the columns' notes from about_.
  void find_notes();

  std::vector<Column> columns_;
  size_t down_count_ = 0;
  RouteOrder order_;
  std::vector<Caller> caller_;  // per row
  std::vector<Heading> headings_;
  About about_;
  uint8_t weekdays_ = 0;
  std::string day_class_;
  std::string caption_;
  std::array<std::string, 2> direction_;
  std::vector<Note> notes_;
  std::vector<Note> table_notes_;
};

/// The weekdays of `days` (bit d: weekday d, 0 for Sunday) where it is
/// made of day names alone (kDayNames, each at most once: "MoTuWe"), else 0.
uint8_t weekdays_of(std::string_view days);
/// The day names of `weekdays`, Sunday first: "SuMoTuWeThFrSa".
std::string day_names(uint8_t weekdays);
/// `weekdays` as the name of a table's days: "Daily", "Saturday",
/// "Monday to Friday", "Saturdays and Sundays"; empty for 0.
std::string day_class_words(uint8_t weekdays);
/// The note of a train that runs on `weekdays` of the table's `all`:
/// "Fridays only", "Mondays to Thursdays", "Mondays and Fridays only",
/// "not on Fridays"; empty where they are equal or either is 0.
std::string day_note(uint8_t weekdays, uint8_t all);

/// The cells of a route table, row after row: one cursor a column. It
/// refers to the table, which must outlive it.
class RouteCells {
 public:
  explicit RouteCells(const RouteTable& table);

  /// The cell of column `column` on row `row`. REQUIRES: for each column,
  /// rows are asked for in order from 0.
  RouteTable::Cell cell(size_t column, size_t row);

 private:
  struct Cursor {
    size_t next_stop = 0;    // the pattern's next call
    size_t next_passed = 0;  // the pattern's next passed row
  };
  const RouteTable& table_;
  std::vector<Cursor> cursors_;
};

}  // namespace railgrid

#endif  // RAILGRID_ROUTE_TABLE_H_
