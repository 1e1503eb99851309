// The route table of a line: its trains in both directions in one table,
// one column a train, one row per station call, and everything each cell
// shows: whether the train stops, passes or does not go there, which times
// a stop shows, with their marks and days; the header cells' texts; the
// branches' heading rows; each row's station. Nothing here is markup: a
// writer forms every cell from these values alone.

#ifndef RAILGRID_ROUTE_TABLE_H_
#define RAILGRID_ROUTE_TABLE_H_

#include <cstddef>
#include <cstdint>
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

    /// The texts of the column's header cells: the train's number and its
    /// service days, as read.
    std::string_view number() const { return train->number; }
    std::string_view days() const { return train->service_days; }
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
  static Status make(const std::vector<const TrainSchedule*>& trains,
                     RouteTable* table,
                     const std::vector<TrainFacts>& facts = {});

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

  std::vector<Column> columns_;
  size_t down_count_ = 0;
  RouteOrder order_;
  std::vector<Caller> caller_;  // per row
  std::vector<Heading> headings_;
};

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
