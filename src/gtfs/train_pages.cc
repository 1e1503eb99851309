#include "gtfs/train_pages.h"

#include <algorithm>
#include <utility>

#include "html.h"
#include "page_output.h"
#include "page_run.h"
#include "timetable.h"

namespace railgrid::gtfs {

// What a train's steps in its page came to: the warning of its untimed
// stops, the place of its schedule file, the schedule read back (held
// until its page is written) and the warnings of that read, and the first
// step that failed. A schedule the check's rules find an error in is left
// out, with the warning in `left_out`: no file, no read.
struct TrainPages::TrainPart {
  std::string untimed;
  std::string left_out;
  size_t file = 0;
  std::unique_ptr<TrainSchedule> read;
  std::string read_warnings;
  Status failed;

  bool kept() const { return left_out.empty(); }
};

// What the steps of a pair's own page came to: whether it was written
// (not when every train of it was left out), the place of the page, its
// index entry, and the first step that failed.
struct TrainPages::PagePart {
  bool written = false;
  size_t file = 0;
  IndexEntry entry;
  Status failed;
};

// The trains a pair's page shows: those of its trains that are kept, the
// right one alone where the left one is left out; `left` null when none is.
struct TrainPages::Shown {
  size_t left_train = kNoTrain;
  const TrainPart* left = nullptr;
  const TrainPart* right = nullptr;
};

TrainPages::Shown TrainPages::shown(const TrainPair& pair,
                                    const TrainPart* left,
                                    const TrainPart* right) {
  Shown page;
  if (left->kept()) {
    page.left_train = pair.left;
    page.left = left;
    if (right != nullptr && right->kept()) page.right = right;
  } else if (right != nullptr && right->kept()) {
    page.left_train = pair.right;
    page.left = right;
  }
  return page;
}

std::string left_out(std::string_view number, std::string_view error) {
  std::string text = "train ";
  text += number;
  text += " left out: its schedule fails railgrid's check: ";
  text += error;
  return text;
}

TrainPages::TrainPages(const Conversion& conversion,
                       const std::vector<Train>& trains,
                       std::vector<TrainPair> pairs,
                       const StationDirectory& directory, OutputFiles& output)
    : conversion_(conversion),
      trains_(trains),
      pairs_(std::move(pairs)),
      directory_(directory),
      output_(output),
      pair_of_(trains.size(), 0),
      trains_ahead_(trains.size()),
      pages_ahead_(pairs_.size()) {
  for (size_t p = 0; p < pairs_.size(); ++p) {
    pair_of_[pairs_[p].left] = p;
    if (pairs_[p].right != kNoTrain) pair_of_[pairs_[p].right] = p;
  }
}

TrainPages::~TrainPages() = default;

size_t TrainPages::find(const Train& train) const {
  const auto it =
      std::lower_bound(trains_.begin(), trains_.end(), train.number,
                       [](const Train& a, const std::string& number) {
                         return number_before(a.number, number);
                       });
  if (it == trains_.end() || it->number != train.number ||
      it->trip != train.trip || it->through != train.through ||
      it->service_date != train.service_date) {
    return kNoTrain;
  }
  return static_cast<size_t>(it - trains_.begin());
}

Status TrainPages::read_ahead(size_t i, Schedule* schedule,
                              const TrainSchedule** read,
                              std::string_view* warnings) {
  *read = nullptr;
  *warnings = {};
  RAILGRID_RETURN_IF_ERROR(conversion_.schedule(trains_[i], schedule));
  std::unique_ptr<TrainPart>& part = trains_ahead_[i];
  if (part == nullptr) {
    part = std::make_unique<TrainPart>();
    write_train(i, *schedule, part.get());
    ready_.push_back(pair_of_[i]);
  }
  if (part->read != nullptr) {
    *read = part->read.get();
    *warnings = part->read_warnings;
  }
  return {};
}

void TrainPages::write_train(size_t i, const Schedule& schedule,
                             TrainPart* part) const {
  const Train& train = trains_[i];
  if (schedule.untimed > 0) {
    part->untimed = "Warning:  train " + train.number + ": left out " +
                    std::to_string(schedule.untimed) + " untimed stop" +
                    (schedule.untimed == 1 ? "" : "s") + "\n";
  }
  const std::string text =
      schedule_text(schedule, conversion_.stations(), train.service_date);
  const std::string name = train_schedule_name(train.number);
  // Read back as railgrid reads it, the check's rules riding along: a
  // schedule railgrid would refuse is not written.
  auto read = std::make_unique<TrainSchedule>();
  std::string error;
  const Status parsed = parse_checked_schedule(
      text, name, directory_, true, read.get(), &part->read_warnings, &error);
  if (!error.empty()) {
    part->left_out = "Warning:  " + left_out(train.number, error) + "\n";
    part->read_warnings.clear();
    return;
  }
  part->failed = parsed;
  if (!part->failed.ok()) return;
  part->file = output_.count();
  part->failed = output_.add(name, [&](PageOutput& out) { out.append(text); });
  if (part->failed.ok()) part->read = std::move(read);
}

void TrainPages::write_page(const Shown& trains, PagePart* part) {
  if (trains.left == nullptr) return;
  const TrainSchedule& left = *trains.left->read;
  const TrainSchedule& right =
      trains.right == nullptr ? no_train_ : *trains.right->read;
  part->failed = check_same_stops(left, right);
  if (!part->failed.ok()) return;
  const Timetable timetable(left, right);
  const std::string page = train_page_name(left.number);
  // The pages are modern ones, as railgrid --format modern writes them.
  part->file = output_.count();
  part->failed = output_.add(page, [&](PageOutput& out) {
    write_timetable(timetable, out, {PageFormat::kModern, "", {}});
  });
  if (!part->failed.ok()) return;
  part->written = true;
  const Train& left_train = trains_[trains.left_train];
  const std::vector<uint32_t> sequence =
      conversion_.station_sequence(left_train);
  IndexEntry& entry = part->entry;
  entry.file = page;
  entry.numbers = left.number;
  if (!right.number.empty()) entry.numbers += " and " + right.number;
  entry.name = conversion_.name_of(left_train);
  entry.days = left.service_days;
  entry.first = conversion_.stations()[sequence.front()].name;
  entry.last = conversion_.stations()[sequence.back()].name;
  // Pages of one stop pattern share its list.
  std::shared_ptr<const std::string>& list = station_lists_[sequence];
  if (list == nullptr) {
    std::vector<std::string_view> names;
    names.reserve(sequence.size());
    for (const uint32_t station : sequence) {
      names.push_back(conversion_.stations()[station].name);
    }
    list = station_list(names);
  }
  entry.stations = list;
}

void TrainPages::write_ready_pages() {
  for (size_t p : ready_) {
    const TrainPair& pair = pairs_[p];
    TrainPart* left = trains_ahead_[pair.left].get();
    TrainPart* right =
        pair.right == kNoTrain ? nullptr : trains_ahead_[pair.right].get();
    if (pages_ahead_[p] != nullptr || left == nullptr ||
        (pair.right != kNoTrain && right == nullptr)) {
      continue;
    }
    // A train whose steps failed ends the run in its turn.
    if (!left->failed.ok() || (right != nullptr && !right->failed.ok())) {
      continue;
    }
    auto page = std::make_unique<PagePart>();
    write_page(shown(pair, left, right), page.get());
    pages_ahead_[p] = std::move(page);
    left->read.reset();
    if (right != nullptr) right->read.reset();
  }
  ready_.clear();
}

Status TrainPages::train_turn(size_t i, TrainPart* now,
                              const TrainPart** part) {
  if (trains_ahead_[i] != nullptr) {
    *part = trains_ahead_[i].get();
  } else {
    Schedule schedule;
    RAILGRID_RETURN_IF_ERROR(conversion_.schedule(trains_[i], &schedule));
    write_train(i, schedule, now);
    *part = now;
  }
  write_warning_lines((*part)->untimed + (*part)->left_out +
                      (*part)->read_warnings);
  return (*part)->failed;
}

Status TrainPages::page_turn(size_t p, std::vector<IndexEntry>& index,
                             std::vector<size_t>& order) {
  const TrainPair& pair = pairs_[p];
  TrainPart left_now;
  const TrainPart* left = nullptr;
  RAILGRID_RETURN_IF_ERROR(train_turn(pair.left, &left_now, &left));
  TrainPart right_now;
  const TrainPart* right = nullptr;
  if (pair.right != kNoTrain) {
    RAILGRID_RETURN_IF_ERROR(train_turn(pair.right, &right_now, &right));
  }
  PagePart page_now;
  PagePart* page = pages_ahead_[p].get();
  if (page == nullptr) {
    write_page(shown(pair, left, right), &page_now);
    page = &page_now;
  }
  RAILGRID_RETURN_IF_ERROR(page->failed);
  if (left->kept()) order.push_back(left->file);
  if (right != nullptr && right->kept()) order.push_back(right->file);
  if (page->written) {
    order.push_back(page->file);
    index.push_back(std::move(page->entry));
  }
  trains_ahead_[pair.left].reset();
  if (pair.right != kNoTrain) trains_ahead_[pair.right].reset();
  pages_ahead_[p].reset();
  return {};
}

Status TrainPages::write_all(std::vector<IndexEntry>& index,
                             std::vector<size_t>& order) {
  for (size_t p = 0; p < pairs_.size(); ++p) {
    RAILGRID_RETURN_IF_ERROR(page_turn(p, index, order));
  }
  return {};
}

}  // namespace railgrid::gtfs
