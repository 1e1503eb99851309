// Which trains share a page and which routes are one line: the trains of
// one route's line in opposite directions, found by their stations, their
// weekdays and their routes' names.

#ifndef RAILGRID_GTFS_TRAIN_PAIRS_H_
#define RAILGRID_GTFS_TRAIN_PAIRS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gtfs/convert.h"

namespace railgrid::gtfs {

/// TrainPair::right of a train that stands alone.
constexpr size_t kNoTrain = SIZE_MAX;

/// One page: two trains, or one (right == kNoTrain), as indexes in the
/// trains it was formed from.
struct TrainPair {
  size_t left;
  size_t right;
};

/// The two ends a route's name names, as "Púchov-Praha hl.n." names
/// "Púchov" and "Praha hl.n.": the name split at the first of " - ",
/// " – ", " — ", "–", "—", "-", " to " and "<>" that occurs in it exactly
/// once, each end trimmed of blanks, in `*first` and `*last`. False, and
/// the ends untouched, when none occurs exactly once or an end is empty.
bool route_name_ends(std::string_view name, std::string_view* first,
                     std::string_view* last);

/// For each route of the conversion's feed, the line it belongs to, as the
/// index of the line's first route: routes of one agency are one line when
/// their names (Conversion::route_name: route_long_name, else
/// route_short_name) are the same and not empty, or when one's ends
/// (route_name_ends) are the other's reversed ("A-B" and "B - A"): the
/// routes of one line in two directions, as pair_trains takes them.
std::vector<uint32_t> route_lines(const Conversion& conversion);

/// The pages of `trains` (in ascending number). The trains are taken in
/// order: each one not yet paired pairs with its best candidate, which is
/// then paired too; the lower number is the left train. Every other train
/// stands alone. In the order of the left trains.
///
/// A train's candidates are the unpaired trains of its route's agency
/// (Conversion::agency_of) whose stations, in reverse order, are its own
/// and that run on a weekday of its service days (Conversion::service_days)
/// on which it runs. They come in tiers: first those of its route; then
/// those of a route whose name (Conversion::name_of) is its route's name,
/// not empty, or whose name's ends (route_name_ends) are its route's name's
/// ends reversed ("A-B" and "B - A"); then those of any route of the agency.
/// The best candidate is of the first tier that has one; within that tier,
/// it is the one with the most weekdays in common with the train, then the
/// lowest number. Takes time near linear in the number of trains.
std::vector<TrainPair> pair_trains(const Conversion& conversion,
                                   const std::vector<Train>& trains);

}  // namespace railgrid::gtfs

#endif  // RAILGRID_GTFS_TRAIN_PAIRS_H_
