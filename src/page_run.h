// What both programs do with a page: the page run's reads of schedule
// files (the first fault ends a read, the warnings come as a run shows
// them), the checked read of a page's trains with its refusal, and the
// rules for the names of schedule files and pages.

#ifndef RAILGRID_PAGE_RUN_H_
#define RAILGRID_PAGE_RUN_H_

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"
#include "schedule.h"
#include "stations.h"

namespace railgrid {

// The names of files.

/// True when `text` is 1 to 4 characters long and every one is an ASCII digit.
bool is_train_number(std::string_view text);

/// For a train number, the number followed by "sked" and `extension` (66 gives
/// 66sked.txt); any other argument is a file name and is returned unchanged.
std::string schedule_file_name(std::string_view argument,
                               std::string_view extension = ".txt");

/// The schedule file a train argument of a command line names:
/// schedule_file_name(argument); and for a number made of ASCII letters,
/// digits, "-" and "_" that holds a digit (20300, P301), when no file of
/// that name exists, the number followed by "sked.txt" as well, as
/// railgrid-gtfs names its files.
std::string train_argument_file(std::string_view argument);

/// The schedule file of the train `number`: the number and "sked.txt".
std::string train_schedule_name(std::string_view number);

/// The page of the trains whose left train is `number`: the number and
/// "sked.html".
std::string train_page_name(std::string_view number);

/// The route table whose first train is `number`: the number and
/// "route.html".
std::string route_page_name(std::string_view number);

/// The CSV beside the route table's page `page`: its name with ".csv" in
/// place of a last ".html" (or after it, where it has none).
std::string route_csv_name(std::string_view page);

/// The name of the page of the left train `number` (as its schedule gives
/// it) when no -o names one: train_page_name. Ends the run with "Can't
/// create NAME" unless `number` is made only of letters, digits, "-" and
/// "_", so that a schedule cannot name a file of its choosing, and the
/// name fits a file's name (NAME_MAX bytes); NAME is then shown as
/// shown_escaped() shows a text of a file. With
/// `lenient`, schedule_file_name(number, ".html"), refused only when it
/// leads out of the current directory (it holds "/", "\\" or a NUL byte, or
/// is "." or "..").
Status default_page_name(std::string_view number, bool lenient,
                         std::string* name);

/// The name of the route table of the first train `number` when no -o
/// names one: route_page_name, refused as default_page_name refuses one.
Status default_route_page_name(std::string_view number, std::string* name);

/// A page name's word for a route's name `name`: its ASCII letters and
/// digits, each run of other bytes one "-", none at either end, at most 40
/// bytes. Empty when the name has no letter or digit.
std::string route_name_word(std::string_view name);

/// The page of a route table of the line whose route_name_word is `word`,
/// on the service days `days`: "route-WORD-DAYS.html" ("route-DAYS.html"
/// for an empty word); when `taken` already holds that name, the first of
/// "route-WORD-DAYS-2.html", "-3" and on that it does not. Adds the name
/// to `taken`.
std::string route_table_page_name(std::string_view word, std::string_view days,
                                  std::set<std::string>* taken);

// The page run's reads.

/// Reads the schedule file `file_name` as a page run does, into `train`,
/// against `stations`. An empty name gives the empty TrainSchedule and
/// touches no file. Fails with "Can't open FILE" when the file does not
/// open, and with "Error reading FILE" when it cannot be read, is too large,
/// or holds fewer than two stops, or "Error reading FILE: line N: reason"
/// at the first malformed line. The warnings for unknown station codes and
/// day names that come before the failure, or in the whole file, are
/// written to standard error before it returns; or, when `warnings` is
/// given, appended there instead. `rules`, when given, is told every event
/// the reader finds as well (the check's rules), and the read then goes on
/// to the end of the file past a fault, whose message is still the one
/// returned; a file without a size (a pipe, a device) is then read only up
/// to its first NUL byte, for which the rules refuse it whole. The stops'
/// kinds (format::kKindColumn) are read only with `rules`: a read without
/// them is a lenient run's, which reads every line as it always has.
Status read_schedule(const std::string& file_name,
                     const StationDirectory& stations, TrainSchedule* train,
                     ScheduleSink* rules = nullptr,
                     std::string* warnings = nullptr);

/// The same for the whole contents `text` of a schedule file; `file_name`
/// only names the file in messages. The train keeps its own copy of `text`.
/// The stops' kinds are read, with or without `rules`: the text is one a
/// run made itself.
Status parse_schedule(std::string_view text, const std::string& file_name,
                      const StationDirectory& stations, TrainSchedule* train,
                      ScheduleSink* rules = nullptr,
                      std::string* warnings = nullptr);

/// parse_schedule with the check's rules riding along, as railgrid-gtfs
/// reads back the schedules it writes (a name that is not valid UTF-8 is
/// an error with `utf8_names`, as on a modern page): `*error` becomes the
/// check's line for the first error they find (without its newline), and
/// is emptied when they find none.
Status parse_checked_schedule(std::string_view text,
                              const std::string& file_name,
                              const StationDirectory& stations, bool utf8_names,
                              TrainSchedule* train, std::string* warnings,
                              std::string* error);

/// A large schedule file read and parsed ahead of its turn, so that two
/// files can be read and parsed at once, one of them on a thread of its
/// own. Reading ahead writes nothing: take() writes what the parse found
/// and returns how it ended, as read_schedule does; whatever was not read
/// ahead is read by take() as read_schedule does it. A run thus reads,
/// reports and ends as it does without it.
class ScheduleReadAhead {
 public:
  /// Files smaller than this are not worth a thread.
  static constexpr size_t kMinSize = size_t{1} << 20;

  /// Looks at `file_name` only: is it a regular file of kMinSize bytes or
  /// more? `stations` must outlive this object and the train taken;
  /// `rules`, when given, is told every event as read_schedule tells it,
  /// on the thread that reads, and must outlive take().
  ScheduleReadAhead(const std::string& file_name,
                    const StationDirectory& stations,
                    ScheduleSink* rules = nullptr);
  ScheduleReadAhead(const ScheduleReadAhead&) = delete;
  ScheduleReadAhead& operator=(const ScheduleReadAhead&) = delete;

  /// True when read() would read the file.
  bool worth() const { return worth_; }
  /// Reads and parses the file when it is worth it and still a regular
  /// file, keeping every message. Writes nothing, and may run on any one
  /// thread.
  void read();
  /// The train, as read_schedule gives it, with its messages (written, or
  /// appended to `warnings` when given): the one read() parsed, or one read
  /// now. REQUIRES: read() is not running.
  Status take(TrainSchedule* train, std::string* warnings = nullptr);

 private:
  std::string file_name_;
  const StationDirectory& stations_;
  ScheduleSink* const rules_;
  bool worth_ = false;
  bool read_ = false;  // train_ and the rest hold what read() found
  TrainSchedule train_;
  std::string warnings_;
  Status status_;
};

// The trains of a page.
//
// A page run reads its trains' files with the check's rules riding along
// in each read, which then goes on to the end of the file for them. When
// the rules find an error in any file, the run ends with the errors in the
// check's form (errors only), file by file in their order, then those of
// the pairing, then "No page written: N errors in FILES. Run railgrid
// --check to list every problem, or add --lenient to write the page
// anyway". A read that fails where the rules found no error in its file
// (one that cannot be opened or read) ends the run as a lenient read ends,
// after the errors of the files before it, or else after the warnings of
// the files read so far. Where nothing ends the run, the warnings of every
// file are written as a lenient read writes them, once every file is read,
// then the check's warnings in its form (but those that the run's own
// messages say or that speak of another run: CheckOptions::for_page_run),
// file by file, then the
// pairing's, each file's first kProblemsShown and a line that counts the
// rest.

/// How a page run reads its trains.
struct PageReadOptions {
  /// True: the trains are read from whatever their columns hold, without
  /// the check's rules, each file's warnings written as it is read and the
  /// first failure ending the run.
  bool lenient = false;
  /// True: a train's or station's name that is not valid UTF-8 is an
  /// error of the rules, as on a page that declares UTF-8.
  bool utf8_names = false;
  /// The helper threads the check's rules may take beside the reader's for
  /// each large file (see RuleThreads): the caller's choice, from the cores
  /// and the files it reads at once.
  unsigned rule_helpers = 0;
};

/// Reads the left train of a page from `left_name` and the right one from
/// `right_name` (empty for no right train: the empty TrainSchedule, no file
/// touched) into `left` and `right`, and pairs them. A large right file is
/// read on a thread of its own while the left one is read here; its
/// messages come after the left one's all the same. With two trains that
/// were both read to their end, the pairing's errors (check_pair) follow
/// the files' ones. Fails as check_same_stops fails when the trains do not
/// pair. Both trains refer to `stations`, which must outlive them.
Status read_page_trains(const std::string& left_name,
                        const std::string& right_name,
                        const StationDirectory& stations,
                        const PageReadOptions& options, TrainSchedule* left,
                        TrainSchedule* right);

/// Reads the trains of a route table from the files `names`, one after the
/// other, into `trains`, one a name. The trains refer to `stations`, which
/// must outlive them.
Status read_route_trains(const std::vector<std::string>& names,
                         const StationDirectory& stations,
                         const PageReadOptions& options,
                         std::vector<TrainSchedule>* trains);

}  // namespace railgrid

#endif  // RAILGRID_PAGE_RUN_H_
