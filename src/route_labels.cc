// The words of a route table: its days and each column's, the names of its
// two directions, and its notes of dates (the part of RouteTable that
// decides what its caption, header rows and notes say).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "route_table.h"
#include "schedule_format.h"

namespace railgrid {

namespace {

constexpr int32_t kMinutesInDay = 24 * 60;
constexpr uint8_t kEveryDay = 0x7F;

// The weekdays as a railway's table lists them: Monday first.
constexpr int kWeekOrder[] = {1, 2, 3, 4, 5, 6, 0};

// `weekdays` moved on by `days` (back where negative).
uint8_t moved_weekdays(uint8_t weekdays, int32_t days) {
  const int shift = static_cast<int>((days % 7 + 7) % 7);
  const unsigned both = weekdays | unsigned{weekdays} << 7;
  return static_cast<uint8_t>((both >> (7 - shift)) & kEveryDay);
}

// The weekdays of `weekdays`, Monday first.
std::vector<int> week_ordered(uint8_t weekdays) {
  std::vector<int> days;
  for (const int d : kWeekOrder) {
    if ((weekdays & (1u << d)) != 0) days.push_back(d);
  }
  return days;
}

// Where `weekdays` (not every day) follow each other with none between,
// the week being a ring: the first of them and how many; else a count of 0.
struct Run {
  int first = 0;
  int count = 0;
};
Run one_run(uint8_t weekdays) {
  for (int d = 0; d < 7; ++d) {
    const int before = (d + 6) % 7;
    if ((weekdays & (1u << d)) == 0 || (weekdays & (1u << before)) != 0) {
      continue;
    }
    int count = 0;
    while (count < 7 && (weekdays & (1u << (d + count) % 7)) != 0) ++count;
    if (count == std::popcount(weekdays)) return {d, count};
    return {};
  }
  return {};
}

// "Monday" or "Mondays".
std::string day_word(int day, bool plural) {
  std::string word(format::kDayWords[day]);
  if (plural) word += 's';
  return word;
}

// "Mondays, Wednesdays and Fridays".
std::string listed_days(const std::vector<int>& days) {
  std::string text;
  for (size_t i = 0; i < days.size(); ++i) {
    if (i > 0) text += i + 1 == days.size() ? " and " : ", ";
    text += day_word(days[i], true);
  }
  return text;
}

// "25 Dec 2025, 1 Jan 2026 and 2 Jan 2026"; folded, a list of more than
// `most` shows its first `most` - 1, then "and N more dates".
std::string listed_dates(const std::vector<std::string>& dates, bool folded,
                         size_t most) {
  size_t shown = dates.size();
  if (folded && shown > most) shown = most - 1;
  std::string text;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == dates.size() ? " and " : ", ";
    text += dates[i];
  }
  if (shown < dates.size()) {
    text += " and ";
    text += std::to_string(dates.size() - shown);
    text += " more dates";
  }
  return text;
}

// The texts of `dates` that `drop` does not hold, in their order.
std::vector<std::string> without(const std::vector<std::string>& dates,
                                 const std::unordered_set<std::string>& drop) {
  std::vector<std::string> kept;
  for (const std::string& date : dates) {
    if (!drop.contains(date)) kept.push_back(date);
  }
  return kept;
}

// The dates of `list` (a member of TrainWords) that every column's train
// gives.
std::vector<std::string> shared_dates(
    const std::vector<RouteTable::Column>& columns,
    const std::vector<RouteTable::TrainWords>& facts,
    std::vector<std::string> RouteTable::TrainWords::*list) {
  std::vector<std::string> common = facts[columns[0].given].*list;
  for (size_t c = 1; c < columns.size() && !common.empty(); ++c) {
    const std::vector<std::string>& other = facts[columns[c].given].*list;
    const std::unordered_set<std::string> has(other.begin(), other.end());
    std::erase_if(common, [&has](const std::string& date) {
      return !has.contains(date);
    });
  }
  return common;
}

}  // namespace

uint8_t weekdays_of(std::string_view days) {
  if (days.empty() || days.size() % format::kDayNameWidth != 0) return 0;
  unsigned weekdays = 0;
  for (size_t i = 0; i < days.size(); i += format::kDayNameWidth) {
    const int day = format::day_index(days.substr(i, format::kDayNameWidth));
    if (day < 0 || (weekdays & (1u << day)) != 0) return 0;
    weekdays |= 1u << day;
  }
  return static_cast<uint8_t>(weekdays);
}

std::string day_names(uint8_t weekdays) {
  std::string names;
  for (int d = 0; d < format::kDaysInWeek; ++d) {
    if ((weekdays & (1u << d)) != 0) names += format::kDayNames[d];
  }
  return names;
}

std::string day_class_words(uint8_t weekdays) {
  weekdays &= kEveryDay;
  if (weekdays == kEveryDay) return "Daily";
  const std::vector<int> days = week_ordered(weekdays);
  if (days.empty()) return {};
  if (days.size() == 1) return day_word(days[0], false);
  if (const Run run = one_run(weekdays); run.count >= 3) {
    return day_word(run.first, false) + " to " +
           day_word((run.first + run.count - 1) % 7, false);
  }
  return listed_days(days);
}

std::string day_note(uint8_t weekdays, uint8_t all) {
  weekdays &= kEveryDay;
  all &= kEveryDay;
  if (weekdays == 0 || all == 0 || weekdays == all) return {};
  const std::vector<int> days = week_ordered(weekdays);
  if (days.size() == 1) return day_word(days[0], true) + " only";
  if (const Run run = one_run(weekdays); run.count >= 3) {
    return day_word(run.first, true) + " to " +
           day_word((run.first + run.count - 1) % 7, true);
  }
  const auto missing = static_cast<uint8_t>(all & ~weekdays);
  if ((weekdays & ~all) == 0 && std::popcount(missing) == 1) {
    return "not on " + day_word(week_ordered(missing)[0], true);
  }
  return listed_days(days) + " only";
}

std::string RouteTable::Note::text(bool folded) const {
  const bool of_table = label.empty();
  std::string words;
  if (!not_on.empty()) {
    words = of_table ? "No service on " : "Not on ";
    words += listed_dates(not_on, folded, kFoldedDates);
  }
  if (!also_on.empty()) {
    if (!words.empty()) words += "; ";
    words += words.empty() ? (of_table ? "Service also on " : "Also on ")
                           : (of_table ? "service also on " : "also on ");
    words += listed_dates(also_on, folded, kFoldedDates);
  }
  return words;
}

void RouteTable::find_labels(const std::vector<TrainFacts>& facts) {
  uint8_t together = 0;
  for (Column& column : columns_) {
    const int32_t later =
        facts.empty() ? 0 : facts[column.given].service_minutes / kMinutesInDay;
    column.weekdays = moved_weekdays(weekdays_of(column.days()), -later);
    together |= column.weekdays;
  }
  weekdays_ = about_.weekdays != 0 ? about_.weekdays : together;
  for (Column& column : columns_) {
    if (column.weekdays == 0) {
      column.shown_days = column.days();
    } else if (column.weekdays != weekdays_) {
      // Days as read where they are the service's own days.
      const bool moved = weekdays_of(column.days()) != column.weekdays;
      column.shown_days =
          moved ? day_names(column.weekdays) : std::string(column.days());
      column.day_note = day_note(column.weekdays, weekdays_);
    }
  }
  if (about_.line.empty()) about_.line = name();
  day_class_ = day_class_words(weekdays_);
  caption_ = about_.line;
  if (!day_class_.empty()) {
    if (!caption_.empty()) caption_ += " \u00b7 ";
    caption_ += day_class_;
  }
  find_directions();
  find_notes();
}

void RouteTable::find_directions() {
  for (const bool up : {false, true}) {
    const size_t first = up ? down_count_ : 0;
    const size_t end = up ? columns_.size() : down_count_;
    if (first == end) continue;
    // How many of the half's trains end at each station, by its name.
    std::unordered_map<std::string_view, size_t> ends;
    std::string_view most;
    size_t most_count = 0;
    for (size_t c = first; c < end; ++c) {
      const TrainSchedule& train = *columns_[c].train;
      const StopTexts last = train.texts(train.stop_count() - 1);
      const std::string_view name = last.name.empty() ? last.code : last.name;
      const size_t count = ++ends[name];
      if (count > most_count) {
        most = name;
        most_count = count;
      }
    }
    direction_[up] = "To ";
    direction_[up] += most;
  }
}

void RouteTable::find_notes() {
  const std::vector<TrainWords>& facts = about_.trains;
  if (facts.empty()) return;
  Note table;
  table.not_on = shared_dates(columns_, facts, &TrainWords::not_on);
  table.also_on = shared_dates(columns_, facts, &TrainWords::also_on);
  const std::unordered_set<std::string> not_on(table.not_on.begin(),
                                               table.not_on.end());
  const std::unordered_set<std::string> also_on(table.also_on.begin(),
                                                table.also_on.end());
  if (!table.not_on.empty() || !table.also_on.empty()) {
    table_notes_.push_back(std::move(table));
  }
  // Each note's dates, as one text, to its place in notes_.
  std::unordered_map<std::string, int> found;
  for (Column& column : columns_) {
    Note note;
    note.not_on = without(facts[column.given].not_on, not_on);
    note.also_on = without(facts[column.given].also_on, also_on);
    if (note.not_on.empty() && note.also_on.empty()) continue;
    note.label.assign(1, '1');  // any label: the key reads the dates alone
    const std::string key = note.text(false);
    const auto [at, added] =
        found.try_emplace(key, static_cast<int>(notes_.size()));
    if (added) {
      note.label = std::to_string(notes_.size() + 1);
      notes_.push_back(std::move(note));
    }
    column.note = at->second;
  }
}

}  // namespace railgrid
