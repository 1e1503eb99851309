// The row order of a route timetable: every train of a line in one table,
// one row per station call, in an order that every train's stops follow.
// The trains come in as sequences of station keys, each read top to
// bottom (a train of the other direction already reversed); what comes
// out is the stations of the rows, each distinct stop pattern's rows, the
// rows its trains pass without stopping, and the branches of the line.
// Nothing here knows times, codes or HTML.

#ifndef RAILGRID_ROUTE_ORDER_H_
#define RAILGRID_ROUTE_ORDER_H_

#include <cstdint>
#include <vector>

namespace railgrid {

/// The caller's number of a station (e.g. of its code), counted from 0:
/// keys index tables here (see order_route).
using StationKey = uint32_t;

/// The row order of a route table.
struct RouteOrder {
  /// The station of each row, top to bottom.
  std::vector<StationKey> rows;
  /// For each train given, its stop pattern's index in `patterns`: trains
  /// with the same sequence of stations share one pattern. Patterns are
  /// numbered in the order their first train was given.
  std::vector<uint32_t> pattern_of;
  /// The rows of the trains that call at the same stations in the same
  /// order.
  struct Pattern {
    /// The row of each call of the pattern, in its order; strictly
    /// increasing.
    std::vector<uint32_t> stop_rows;
    /// The rows, between its first and last call, that the pattern's trains
    /// pass without stopping (strictly increasing), gap by gap. Between two
    /// consecutive calls at rows a < b, each other pattern that calls at a
    /// and later at b has a way: its calls between them. A way whose rows
    /// all lie on a longer way is that way with stops left out; the others
    /// are one way where some pattern calls at a row of the one that the
    /// other lacks and at a row of the other that the one lacks, joined so
    /// from way to way. A row is passed when every such way holds it (so
    /// some pattern calls at a, it and b, and none runs from a to b by
    /// another way); every other row between a and b is away from the
    /// pattern's path (another branch, or a way not known).
    std::vector<uint32_t> passed_rows;
  };
  /// The distinct stop patterns, in the order of their first train.
  std::vector<Pattern> patterns;
  /// A branch: rows [first, last] that some trains run on while others run
  /// on another branch, with the row of its far end (the row farthest from
  /// the shared trunk) that names it.
  struct Branch {
    /// The branch's first row.
    uint32_t first;
    /// The branch's last row; first <= last.
    uint32_t last;
    /// `last` when the branch lies after its trunk (trains leave the trunk
    /// for it), `first` when before (trains join the trunk from it).
    uint32_t end;
  };
  /// Branches in row order; they do not overlap. How they are found: a
  /// pattern's path is its calls and passed rows, from its first call to its
  /// last. There is a break between rows r and r + 1 when no path holds
  /// both; the breaks cut the rows into runs. A path that goes from one run
  /// on to another leaves the first at some row and enters the second at
  /// some row. In a run, the rows before the first row at which a path
  /// enters it (other than its first row) are a branch before the trunk; the
  /// rows after the last row from which a path leaves it (other than its
  /// last row) are a branch after the trunk; the rows between are trunk
  /// (rows served by trains of other runs). A run that paths enter or leave
  /// only at its edges is a branch as a whole: after the trunk when some
  /// path enters it, before when paths only leave it. A run that no path
  /// enters or leaves is a line of its own and no branch, so a table without
  /// breaks has no branches.
  std::vector<Branch> branches;
};

/// Merges the trains' station sequences (each top to bottom) into one row
/// order. Trains with the same sequence are merged once, as one pattern;
/// patterns are merged longest first (the first given first among equals),
/// so that a train that calls everywhere lays the rows and one that calls at
/// fewer stations matches its calls to them. A pattern's calls match as many
/// rows of their stations as they can, in order; each call left over gets a
/// new row of its own just before the row of the next matched call (after
/// every row between it and the matched call before), or at the end when no
/// call after it matched.
///
/// Then each station keeps one row wherever one order fits every pattern:
/// when no pattern calls at a station twice and the patterns' calls, each
/// before the next, order the stations without a cycle, each station has
/// one row, in that order; of the stations free to come next, the one whose
/// first row of the merge is highest comes first (so a merge that gave no
/// station two rows stands as it is). Otherwise the calls at a station's
/// rows move to one of them, the highest where every pattern's calls stay
/// in order, for each station that no pattern calls at twice, in a few
/// rounds; the rows left without calls go. A train that calls at a station
/// twice, or two trains that call at stations in different orders, thus
/// give a station two rows, and no train's calls are ever out of order.
/// REQUIRES: each sequence has at least one station; the distinct sequences
/// have fewer than 2^32 - 1 stations together; every key is less than that
/// count plus 1024. The order keeps tables of an entry for each key up to
/// the largest: number the stations from 0 (as in the order first met).
RouteOrder order_route(const std::vector<std::vector<StationKey>>& trains);

}  // namespace railgrid

#endif  // RAILGRID_ROUTE_ORDER_H_
