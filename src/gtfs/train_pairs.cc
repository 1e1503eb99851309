#include "gtfs/train_pairs.h"

#include <bit>
#include <map>
#include <string>
#include <utility>

#include "gtfs/feed.h"
#include "schedule_format.h"

namespace railgrid::gtfs {

namespace {

// The weekdays of service days as SuMoTuWeThFrSa writes them: bit d for
// weekday d, 0 for Sunday.
uint8_t weekday_mask(std::string_view days) {
  uint8_t mask = 0;
  for (size_t i = 0; i + format::kDayNameWidth <= days.size();
       i += format::kDayNameWidth) {
    const int day = format::day_index(days.substr(i, format::kDayNameWidth));
    if (day >= 0) mask = static_cast<uint8_t>(mask | 1u << day);
  }
  return mask;
}

// Trains waiting for a partner, in ascending number, apart by their
// weekdays, each list with how many of its front ones are paired already.
class Waiting {
 public:
  void add(uint8_t days, size_t train) {
    for (auto& [mask, list] : lists_) {
      if (mask == days) {
        list.trains.push_back(train);
        return;
      }
    }
    lists_.push_back({days, {{train}, 0}});
  }

  // Makes `*best` (kNoTrain for none) the better of itself and the first
  // unpaired train here that runs on one of the weekdays `days`: the one
  // with more of them, then the lower number; `*common` is the best one's
  // count of them.
  void choose(uint8_t days, const std::vector<bool>& paired, size_t* best,
              int* common) {
    for (auto& [mask, list] : lists_) {
      const int shared = std::popcount(static_cast<unsigned>(mask & days));
      if (shared == 0 || shared < *common) continue;
      while (list.next < list.trains.size() && paired[list.trains[list.next]]) {
        ++list.next;
      }
      if (list.next == list.trains.size()) continue;
      const size_t train = list.trains[list.next];
      if (*best == kNoTrain || shared > *common ||
          (shared == *common && train < *best)) {
        *best = train;
        *common = shared;
      }
    }
  }

 private:
  struct List {
    std::vector<size_t> trains;
    size_t next = 0;
  };
  std::vector<std::pair<uint8_t, List>> lists_;
};

// The trains of one agency and one station sequence: by route, by the
// name keys of their route (see RouteKeys), and all of them.
struct SequenceTrains {
  std::map<uint32_t, Waiting> by_route;
  std::map<uint32_t, Waiting> by_name;
  Waiting all;
};

// What a route's name gives for pairing, as numbers that stand for texts:
// the name itself (kNone when empty), and its ends in order and reversed
// (kNone when it has none).
struct RouteKeys {
  uint32_t name = kNone;
  uint32_t ends = kNone;
  uint32_t reversed = kNone;
};

// The text that stands for a name's two ends, in this order; unlike the
// name's own text (see pair_trains), it begins with 'e'.
std::string ends_text(std::string_view first, std::string_view last) {
  std::string text = "e";
  text += std::to_string(first.size());
  text += ':';
  text += first;
  text += last;
  return text;
}

// The trains of a run as pairing takes them: each train's route, weekdays
// and stations, and the trains of each agency and station sequence, kept
// apart by route and by the name keys of their route.
class Candidates {
 public:
  Candidates(const Conversion& conversion, const std::vector<Train>& trains);

  // The best candidate of train `i` among the trains not `paired` (see
  // pair_trains), or kNoTrain.
  size_t best_for(size_t i, const std::vector<bool>& paired);

 private:
  // The keys of a route named `name`.
  RouteKeys keys_of(const std::string& name);
  // The number that stands for `text`; a name's own text begins with 'n'.
  uint32_t number_of(std::string text) {
    return texts_.emplace(std::move(text), static_cast<uint32_t>(texts_.size()))
        .first->second;
  }

  const Conversion& conversion_;
  const std::vector<Train>& trains_;
  std::map<std::string, uint32_t> texts_;
  std::map<uint32_t, RouteKeys> routes_;  // from each route's first train
  std::vector<uint32_t> route_;           // per train
  std::vector<uint8_t> days_;             // per train
  std::vector<std::vector<uint32_t>> sequences_;  // per train
  std::map<std::pair<uint32_t, std::vector<uint32_t>>, SequenceTrains>
      waiting_;  // by agency and station sequence
};

Candidates::Candidates(const Conversion& conversion,
                       const std::vector<Train>& trains)
    : conversion_(conversion),
      trains_(trains),
      route_(trains.size()),
      days_(trains.size()) {
  sequences_.reserve(trains.size());
  for (size_t i = 0; i < trains.size(); ++i) {
    route_[i] = conversion.route_of(trains[i]);
    days_[i] = weekday_mask(conversion.service_days(trains[i]));
    sequences_.push_back(conversion.station_sequence(trains[i]));
    auto [entry, added] = routes_.try_emplace(route_[i]);
    RouteKeys& keys = entry->second;
    if (added) keys = keys_of(conversion.name_of(trains[i]));
    SequenceTrains& same =
        waiting_[{conversion.agency_of(trains[i]), sequences_.back()}];
    same.by_route[route_[i]].add(days_[i], i);
    for (uint32_t key : {keys.name, keys.ends}) {
      if (key != kNone) same.by_name[key].add(days_[i], i);
    }
    same.all.add(days_[i], i);
  }
}

RouteKeys Candidates::keys_of(const std::string& name) {
  RouteKeys keys;
  if (!name.empty()) keys.name = number_of("n" + name);
  std::string_view first;
  std::string_view last;
  if (route_name_ends(name, &first, &last)) {
    keys.ends = number_of(ends_text(first, last));
    keys.reversed = number_of(ends_text(last, first));
  }
  return keys;
}

size_t Candidates::best_for(size_t i, const std::vector<bool>& paired) {
  const std::vector<uint32_t> reversed(sequences_[i].rbegin(),
                                       sequences_[i].rend());
  const auto it = waiting_.find({conversion_.agency_of(trains_[i]), reversed});
  if (it == waiting_.end()) return kNoTrain;
  SequenceTrains& candidates = it->second;
  size_t best = kNoTrain;
  int common = 0;
  auto choose_in = [&](std::map<uint32_t, Waiting>& lists, uint32_t key) {
    const auto found = lists.find(key);
    if (found != lists.end()) {
      found->second.choose(days_[i], paired, &best, &common);
    }
  };
  choose_in(candidates.by_route, route_[i]);
  if (best == kNoTrain) {
    const RouteKeys& keys = routes_[route_[i]];
    for (uint32_t key : {keys.name, keys.reversed}) {
      if (key != kNone) choose_in(candidates.by_name, key);
    }
  }
  if (best == kNoTrain) candidates.all.choose(days_[i], paired, &best, &common);
  return best;
}

}  // namespace

bool route_name_ends(std::string_view name, std::string_view* first,
                     std::string_view* last) {
  static constexpr std::string_view kSeparators[] = {
      " - ", " \u2013 ", " \u2014 ", "\u2013", "\u2014", "-", " to ", "<>"};
  auto trimmed = [](std::string_view text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string_view::npos) return std::string_view();
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
  };
  for (std::string_view separator : kSeparators) {
    const size_t at = name.find(separator);
    if (at == std::string_view::npos ||
        name.find(separator, at + 1) != std::string_view::npos) {
      continue;
    }
    const std::string_view before = trimmed(name.substr(0, at));
    const std::string_view after = trimmed(name.substr(at + separator.size()));
    if (before.empty() || after.empty()) return false;
    *first = before;
    *last = after;
    return true;
  }
  return false;
}

std::vector<uint32_t> route_lines(const Conversion& conversion) {
  const std::vector<Route>& routes = conversion.feed().routes;
  const size_t count = routes.size();
  // Each route's line, as a forest whose roots are the lowest routes.
  std::vector<uint32_t> line(count);
  for (uint32_t r = 0; r < count; ++r) line[r] = r;
  const auto root = [&line](uint32_t r) {
    while (line[r] != r) r = line[r] = line[line[r]];
    return r;
  };
  const auto join = [&line, &root](uint32_t a, uint32_t b) {
    a = root(a);
    b = root(b);
    line[std::max(a, b)] = std::min(a, b);
  };
  // The first route of each agency and name, and of each agency and ends.
  std::map<std::pair<uint32_t, std::string>, uint32_t> first_of;
  std::vector<std::string> reversed(count);
  for (uint32_t r = 0; r < count; ++r) {
    const uint32_t agency = routes[r].agency;
    const std::string name = conversion.route_name(r);
    if (name.empty()) continue;
    const auto [named, new_name] =
        first_of.try_emplace({agency, "n" + name}, r);
    if (!new_name) join(named->second, r);
    std::string_view first;
    std::string_view last;
    if (route_name_ends(name, &first, &last)) {
      first_of.try_emplace({agency, ends_text(first, last)}, r);
      reversed[r] = ends_text(last, first);
    }
  }
  for (uint32_t r = 0; r < count; ++r) {
    if (reversed[r].empty()) continue;
    const auto other = first_of.find({routes[r].agency, reversed[r]});
    if (other != first_of.end()) join(other->second, r);
  }
  for (uint32_t r = 0; r < count; ++r) line[r] = root(r);
  return line;
}

std::vector<TrainPair> pair_trains(const Conversion& conversion,
                                   const std::vector<Train>& trains) {
  Candidates candidates(conversion, trains);
  std::vector<bool> paired(trains.size(), false);
  std::vector<TrainPair> pairs;
  for (size_t i = 0; i < trains.size(); ++i) {
    if (paired[i]) continue;
    paired[i] = true;
    const size_t right = candidates.best_for(i, paired);
    if (right != kNoTrain) paired[right] = true;
    pairs.push_back({i, right});
  }
  return pairs;
}

}  // namespace railgrid::gtfs
