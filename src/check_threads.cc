#include "check_threads.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "check_rules.h"
#include "file_text.h"
#include "schedule.h"
#include "workers.h"

namespace railgrid {

namespace {

// The check's rules with their work on a large file's stop lines spread
// over helper threads beside the reader's. The reader tells the quiet
// stops in runs (LineEvents::kQuietInRuns), and the other stops one by one
// only around the other events; the events before the first stop line are
// told to the rules as they come. From it on, every event is kept in
// batches, in the reader's order. Any helper thread reads the quiet stops
// of a batch (the costly part, which needs nothing of the lines before
// them); then one thread at a time tells the rules the batch's events, in
// order, a batch after the one before. The reader does this work too
// while it finds every batch in use. The rules are thus told what they are
// told event by event, and find the same problems. end_of_read waits until
// they have been told everything; a helper's exception is thrown there.
class ThreadedRules final : public ScheduleRules {
 public:
  ThreadedRules(std::unique_ptr<CheckRules> rules, const CheckOptions& options,
                const RuleThreads& threads)
      : rules_(std::move(rules)),
        every_file_(threads.every_file),
        plain_lines_(options.plain_lines),
        helpers_wanted_(threads.helpers) {}
  ThreadedRules(const ThreadedRules&) = delete;
  ThreadedRules& operator=(const ThreadedRules&) = delete;
  ~ThreadedRules() override { stop_helpers(); }

  bool file_text(std::string_view text) override {
    quiet_runs_ =
        every_file_ || (helpers_wanted_ > 0 && text.size() >= kLargeText);
    if (quiet_runs_) start_helpers();
    if (!spreading_) return rules_->file_text(text);
    return rules_->take_file_text(text, search_for_nul(text));
  }
  bool fault(ReadFault fault, size_t line_number) override {
    if (!spreading_) return rules_->fault(fault, line_number);
    keep(EventKind::kFault, nullptr, 0, line_number).fault = fault;
    return true;  // as the rules answer every fault: they read on
  }
  void unknown_station(std::string_view code, size_t line_number) override {
    if (!spreading_) return rules_->unknown_station(code, line_number);
    keep(EventKind::kUnknownStation, code.data(), code.size(), line_number);
  }
  // The rules keep no day warnings: nothing to tell them.
  void day_warnings(std::string_view /*warnings*/) override {}

  LineEvents line_events() const override {
    return quiet_runs_ ? LineEvents::kQuietInRuns : LineEvents::kEveryLine;
  }
  // The heading and name lines come before every stop line: told at once.
  void heading_line(std::string_view line, size_t line_number,
                    const TrainSchedule& train) override {
    rules_->heading_line(line, line_number, train);
  }
  void name_line(std::string_view line, size_t line_number) override {
    rules_->name_line(line, line_number);
  }
  void first_stop_line(std::string_view line, size_t line_number,
                       const TrainSchedule& train) override {
    rules_->first_stop_line(line, line_number, train);
    train_ = &train;
    first_line_ = line.data();
  }
  void stop_line(std::string_view line, size_t line_number,
                 const TrainSchedule& train) override {
    if (!spreading_) return rules_->stop_line(line, line_number, train);
    keep(EventKind::kLine, line.data(), line.size(), line_number);
  }
  void stop_made(const TrainSchedule& train, size_t stop,
                 size_t line_number) override {
    stops_told_ = stop + 1;
    if (!spreading_) return rules_->stop_made(train, stop, line_number);
    if (dropping_events_) return;
    // Right after its line: kept with it.
    BatchEvents& filling = batches_[filling_].events;
    if (filling.size > 0 && filling.back().kind == EventKind::kLine &&
        !filling.back().has_stop && filling.back().line_number == line_number) {
      filling.back().has_stop = true;
      filling.back().first = stop;
      return;
    }
    KeptEvent& kept = keep(EventKind::kStopMade, nullptr, 0, line_number);
    kept.has_stop = true;
    kept.first = stop;
  }
  void quiet_stops(const TrainSchedule& train, size_t end) override {
    size_t first = stops_told_;
    stops_told_ = end;
    if (!spreading_) {
      return rules_->take_quiet_stops(train, first, end, nullptr);
    }
    // The run in parts that fill the batches; a batch whose quiet stops
    // are all there is handed on at once.
    while (first < end) {
      if (batches_[filling_].events.size == kBatchEvents) hand_on();
      if (dropping_events_) return;
      Batch& batch = batches_[filling_];
      const size_t part_end =
          std::min(end, first + (kBatchStops - batch.quiet_stops));
      batch.events.push_back({nullptr, 0, 0, first, part_end,
                              EventKind::kQuietStops, ReadFault::kTooFewStops,
                              false});
      batch.quiet_stops += part_end - first;
      first = part_end;
      if (batch.quiet_stops == kBatchStops) hand_on();
    }
  }
  void end_of_read() override {
    if (spreading_) wait_for_helpers();
    rules_->end_of_read();
  }

  void finish() override { rules_->finish(); }

 private:
  // About the size of a part of the search for NUL bytes.
  static constexpr size_t kSearchPart = size_t{1} << 20;
  // Events and quiet stops a batch holds, and batches on hand at once:
  // small batches, read soon after they are made, and many of them, so
  // that the reader seldom finds them all in use.
  static constexpr size_t kBatchEvents = 256;
  static constexpr size_t kBatchStops = 1024;
  static constexpr size_t kBatches = 16;

  enum class EventKind : uint8_t {
    kQuietStops,
    kLine,
    kStopMade,
    kFault,
    kUnknownStation
  };
  // One event of the reader, kept to be told.
  struct KeptEvent {
    const char* text;  // the line, or the station code
    size_t line_number;
    uint32_t length;
    size_t first;  // the stop made (with has_stop), or the run's first
    size_t end;    // the end of the run
    EventKind kind;
    ReadFault fault;
    bool has_stop;
  };
  // The events of a batch, in room for kBatchEvents.
  struct BatchEvents {
    KeptEvent* room = nullptr;
    size_t size = 0;
    KeptEvent& push_back(const KeptEvent& event) {
      return room[size++] = event;
    }
    KeptEvent& back() { return room[size - 1]; }
    const KeptEvent* begin() const { return room; }
    const KeptEvent* end() const { return room + size; }
  };
  // Each batch on cache lines of its own, as each is filled, read and told
  // on a thread of its own. What the reader writes and what the helpers
  // write lie apart, so that neither takes the other's cache lines.
  struct alignas(64) Batch {
    BatchEvents events;
    size_t quiet_stops = 0;           // in its runs
    StopReading* readings = nullptr;  // of each of them, once `read`
    bool read = false;                // its quiet stops are read
  };

  void start_helpers() {
    // The events and readings of every batch in room of the system's,
    // given back to it whole when the rules end rather than left in the
    // heap for the page.
    event_room_.emplace(kBatches * kBatchEvents);
    reading_room_.emplace(kBatches * kBatchStops);
    for (size_t i = 0; i < kBatches; ++i) {
      batches_[i].events.room = event_room_->data() + i * kBatchEvents;
      batches_[i].readings = reading_room_->data() + i * kBatchStops;
    }
    helpers_ = std::make_unique<WorkerThreads>(helpers_wanted_,
                                               [this] { helper_main(); });
    spreading_ = every_file_ || helpers_->started() > 0;
    if (!spreading_) helpers_.reset();
  }

  // The event kept last; a scratch one when a helper has ended.
  KeptEvent& keep(EventKind kind, const char* text, size_t length,
                  size_t line_number) {
    if (batches_[filling_].events.size == kBatchEvents) hand_on();
    if (dropping_events_) return scratch_;
    return batches_[filling_].events.push_back(
        {text, line_number, static_cast<uint32_t>(length), 0, 0, kind,
         ReadFault::kTooFewStops, false});
  }

  // Hands the batch being filled on to the helpers, and waits for room for
  // the next one, doing the helpers' work while there is some: a helper
  // that the machine keeps off its core would otherwise hold the reader.
  // When a helper has ended, the events are dropped from then on: the read
  // ends with its exception.
  void hand_on() {
    std::unique_lock<std::mutex> lock(mutex_);
    batches_[filling_].read = false;
    ++handed_on_;
    if (idle_helpers_ > 0) helpers_wake_.notify_one();
    const auto room = [this] { return handed_on_ - batches_told_ < kBatches; };
    bool worked = false;
    while (!work_ended_ && !room()) {
      if (work_as_reader(lock)) {
        worked = true;
      } else {
        wait_as_reader(lock, room);
      }
    }
    // What the reader leaves, a helper goes on with.
    if (worked && idle_helpers_ > 0 &&
        (next_batch_tellable() || next_to_read_ < handed_on_)) {
      helpers_wake_.notify_one();
    }
    dropping_events_ = work_ended_;
    filling_ = handed_on_ % kBatches;
    if (!dropping_events_) {
      batches_[filling_].events.size = 0;
      batches_[filling_].quiet_stops = 0;
    }
  }

  // The reader works on what is left, and then waits for the helpers.
  void wait_for_helpers() {
    if (!dropping_events_ && batches_[filling_].events.size > 0) hand_on();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reader_done_ = true;
      helpers_wake_.notify_all();
    }
    spreading_ = false;
    std::unique_ptr<WorkerThreads> helpers = std::move(helpers_);
    helper_main();
    helpers->join();  // throws what a helper threw
  }

  // Whether `text` holds a NUL byte, its parts searched on the helpers and
  // here at once: parts of a megabyte or so, taken by whoever is free, as
  // the helpers are only starting.
  bool search_for_nul(std::string_view text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      search_text_ = text;
      // (A small file spread as a large one is searched in parts too.)
      search_parts_ = search_left_ =
          std::max(text.size() / kSearchPart + 1, every_file_ ? size_t{3} : 1);
      helpers_wake_.notify_all();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (search_next_ < search_parts_) search_part(lock);
    wait_as_reader(lock, [this] { return search_left_ == 0; });
    return nul_found_;
  }

  // Waits on the reader's thread until `done()`, or until a helper ends.
  template <typename Done>
  void wait_as_reader(std::unique_lock<std::mutex>& lock, Done done) {
    while (!work_ended_ && !done()) {
      reader_waits_ = true;
      reader_wakes_.wait(lock);
      reader_waits_ = false;
    }
  }

  // A task of the helpers' done on the reader's thread, if there is one.
  // The reader's exception ends the helpers' work as a helper's would.
  bool work_as_reader(std::unique_lock<std::mutex>& lock) {
    try {
      return do_next_task(lock);
    } catch (...) {
      end_work(lock);
      throw;
    }
  }

  // Searches the next part of the text for a NUL byte.
  void search_part(std::unique_lock<std::mutex>& lock) {
    const size_t part = search_next_++;
    const size_t size = search_text_.size() / search_parts_ + 1;
    const std::string_view text =
        search_text_.substr(std::min(part * size, search_text_.size()), size);
    lock.unlock();
    const bool nul = holds_nul(text);
    lock.lock();
    nul_found_ = nul_found_ || nul;
    if (--search_left_ == 0 && reader_waits_) reader_wakes_.notify_one();
  }

  // Ends the helpers' work undone, for a read that leaves early.
  void stop_helpers() {
    if (helpers_ == nullptr) return;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      end_work(lock);
    }
    helpers_.reset();
  }

  // A helper thread's whole work; the reader's last too, at end_of_read.
  void helper_main() {
    std::unique_lock<std::mutex> lock(mutex_);
    try {
      while (!work_ended_) {
        if (do_next_task(lock)) continue;
        if (reader_done_ && batches_told_ == handed_on_) return;
        ++idle_helpers_;
        helpers_wake_.wait(lock);
        --idle_helpers_;
      }
    } catch (...) {
      end_work(lock);
      throw;
    }
  }

  // Ends every thread's work, for an exception thrown in it or a read that
  // leaves early; with `lock` held or not.
  void end_work(std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) lock.lock();
    work_ended_ = true;
    helpers_wake_.notify_all();
    reader_wakes_.notify_all();
  }

  // Whether the next batch to be told is read, and no thread tells one.
  bool next_batch_tellable() const {
    return batches_told_ < handed_on_ && !batch_in_telling_ &&
           batches_[batches_told_ % kBatches].read;
  }

  // Does the next task that is free to be done, with `lock` held before
  // and after: a part of the search for NUL bytes, the telling of the next
  // batch once it is read, or the reading of a batch's quiet stops. False
  // when there is none.
  bool do_next_task(std::unique_lock<std::mutex>& lock) {
    if (search_next_ < search_parts_) {
      search_part(lock);
    } else if (next_batch_tellable()) {
      Batch& batch = batches_[batches_told_ % kBatches];
      batch_in_telling_ = true;
      lock.unlock();
      tell(batch);
      lock.lock();
      batch_in_telling_ = false;
      ++batches_told_;
      if (reader_waits_) reader_wakes_.notify_one();
      if (reader_done_ && batches_told_ == handed_on_) {
        helpers_wake_.notify_all();
      }
    } else if (next_to_read_ < handed_on_) {
      Batch& batch = batches_[next_to_read_++ % kBatches];
      lock.unlock();
      read_quiet(batch);
      lock.lock();
      // This thread goes on to tell it, or the one telling does.
      batch.read = true;
    } else {
      return false;
    }
    return true;
  }

  // Reads the quiet stops of `batch`, run by run.
  void read_quiet(Batch& batch) const {
    StopReading* readings = batch.readings;
    for (const KeptEvent& event : batch.events) {
      if (event.kind != EventKind::kQuietStops) continue;
      read_quiet_stops(*train_, first_line_, plain_lines_, event.first,
                       event.end, readings);
      readings += event.end - event.first;
    }
  }

  // Tells the rules the events of `batch`, in the reader's order.
  void tell(const Batch& batch) {
    const StopReading* readings = batch.readings;
    for (const KeptEvent& event : batch.events) {
      switch (event.kind) {
        case EventKind::kQuietStops:
          rules_->take_quiet_stops(*train_, event.first, event.end, readings);
          readings += event.end - event.first;
          continue;
        case EventKind::kLine:
          rules_->stop_line({event.text, event.length}, event.line_number,
                            *train_);
          break;
        case EventKind::kFault:
          rules_->fault(event.fault, event.line_number);
          break;
        case EventKind::kUnknownStation:
          rules_->unknown_station({event.text, event.length},
                                  event.line_number);
          break;
        case EventKind::kStopMade:
          break;
      }
      if (event.has_stop) {
        rules_->stop_made(*train_, event.first, event.line_number);
      }
    }
  }

  // What every thread reads, set before the helpers start: the rules (told
  // on one thread at a time, on cache lines of their own), and what the
  // reading of quiet stops needs.
  alignas(64) const std::unique_ptr<CheckRules> rules_;
  const bool every_file_;
  const bool plain_lines_;
  const unsigned helpers_wanted_;
  const TrainSchedule* train_ = nullptr;
  const char* first_line_ = nullptr;  // the first stop line
  // The reader's own.
  alignas(64) bool quiet_runs_ = false;  // the quiet stops come in runs
  bool spreading_ = false;               // the events are kept for helpers
  size_t stops_told_ = 0;                // quiet and alone
  size_t filling_ = 0;                   // the batch the reader fills
  bool dropping_events_ = false;         // a helper has ended
  KeptEvent scratch_{};
  std::unique_ptr<WorkerThreads> helpers_;
  std::array<Batch, kBatches> batches_;
  std::optional<SystemRoom<KeptEvent>> event_room_;
  std::optional<SystemRoom<StopReading>> reading_room_;

  alignas(64) std::mutex mutex_;          // guards what follows, and each
                                          // batch's `read`
  std::condition_variable helpers_wake_;  // for the helpers
  std::condition_variable reader_wakes_;  // for the reader
  size_t handed_on_ = 0;                  // batches handed on to the helpers
  size_t next_to_read_ = 0;        // the next batch whose quiet stops to read
  size_t batches_told_ = 0;        // batches told to the rules
  bool batch_in_telling_ = false;  // a thread tells the rules a batch
  bool reader_done_ = false;       // no more batches come
  bool work_ended_ = false;        // a helper ended, or the helpers are stopped
  unsigned idle_helpers_ = 0;      // helpers waiting for work
  bool reader_waits_ = false;
  // The search of the text for a NUL byte, in parts.
  std::string_view search_text_;
  size_t search_parts_ = 0;
  size_t search_next_ = 0;
  size_t search_left_ = 0;  // parts not yet searched
  bool nul_found_ = false;
};

}  // namespace

std::unique_ptr<ScheduleRules> make_threaded_rules(
    CheckedSchedule& checked, const StationDirectory& stations,
    const CheckOptions& options, const RuleThreads& threads) {
  std::unique_ptr<CheckRules> rules =
      CheckRules::make(checked, stations, options);
  if (threads.helpers == 0 && !threads.every_file) return rules;
  return std::make_unique<ThreadedRules>(std::move(rules), options, threads);
}

}  // namespace railgrid
