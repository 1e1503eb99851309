#include "gtfs/driver.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>

#include "gtfs/convert.h"
#include "gtfs/feed.h"
#include "gtfs/index_page.h"
#include "gtfs/number_rule.h"
#include "gtfs/output_files.h"
#include "gtfs/route_tables.h"
#include "gtfs/train_pages.h"
#include "gtfs/train_pairs.h"
#include "options.h"
#include "page_output.h"
#include "page_run.h"
#include "report.h"
#include "stations.h"
#include "text.h"

namespace railgrid::gtfs {

namespace {

constexpr std::string_view kUsage =
    "Usage:  railgrid-gtfs [--date YYYY-MM-DD] [-d DIR] FEED [TRAIN...]\n"
    "        railgrid-gtfs --list [--date YYYY-MM-DD] FEED\n"
    "        railgrid-gtfs --help | --version\n";

constexpr std::string_view kProgram = "railgrid-gtfs";

constexpr std::string_view kHelpIntro =
    "Turns a GTFS feed (a zip file or a directory of its tables) into\n"
    "railgrid schedule files, a station file and timetable pages.\n"
    "\n"
    "  FEED                the feed: a .zip file or a directory\n"
    "  TRAIN...            train numbers to export (all when none given)\n";

constexpr std::string_view kHelpEnd =
    "\n"
    "A long option's value may also be given as --option=VALUE.\n";

// The options, as the scan reads them and --help lists them.
enum Option : int {
  kDate,
  kDirectory,
  kList,
  kRoutes,
  kCsv,
  kNumberFrom,
  kNumberPattern,
  kAskHelp,
  kAskVersion,
};

constexpr OptionSpec kOptions[] = {
    {kDate, "date", 0, true, "YYYY-MM-DD",
     "the trains that run on or after this date\n"
     "(default today)"},
    {kDirectory, "dir", 'd', true, "DIR",
     "write into DIR (default the current directory)"},
    {kList, "list", 0, false, "", "list the trains instead; writes no file"},
    {kRoutes, "routes", 0, false, "",
     "write besides a route table for each line and\n"
     "the days of the week from the date its trains\n"
     "run, both directions in one table"},
    {kCsv, "csv", 0, false, "",
     "with --routes, write each route table as CSV\n"
     "too, beside its page (the same name, .csv)"},
    {kNumberFrom, "number-from", 0, true, "FIELD", kNumberFromHelp},
    {kNumberPattern, "number-pattern", 0, true, "REGEX",
     "the number is the first group of the first match\n"
     "of REGEX (ECMAScript) in that field instead"},
    {kAskHelp, "help", 'h', false, "", "show this help and exit"},
    {kAskVersion, "version", 0, false, "", "show the version and exit"},
};

// The column of the options' texts in --help, less two.
constexpr size_t kHelpWidth = 20;

Status usage() { return Status::failure(std::string(kUsage)); }

// A failure of the run as the line `line`.
Status failure(const std::string& line) { return Status::failure(line + "\n"); }

std::string base_name(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Keeps in `trains` the trains the command line names, in ascending number;
// all of them when it names none. Fails at a number that the feed lacks,
// that was left out for a damaged row, or that does not run on or after
// `date`.
Status choose_trains(const CommandLine& command_line, const Feed& feed,
                     Day date, std::vector<Train>& trains) {
  if (command_line.trains.empty()) return {};
  auto named = [&](const std::string& number) {
    return std::find(command_line.trains.begin(), command_line.trains.end(),
                     number) != command_line.trains.end();
  };
  for (const std::string& number : command_line.trains) {
    if (std::any_of(trains.begin(), trains.end(),
                    [&](const Train& t) { return t.number == number; })) {
      continue;
    }
    if (std::binary_search(feed.left_out_numbers.begin(),
                           feed.left_out_numbers.end(), number)) {
      return failure(feed.name + ": train " + number +
                     " is left out: a row of its trip is damaged");
    }
    if (std::any_of(feed.trips.begin(), feed.trips.end(),
                    [&](const Trip& trip) { return trip.number == number; })) {
      return failure(feed.name + ": train " + number +
                     " does not run on or after " + iso_date(date));
    }
    return failure(feed.name + ": no train " + number + " in the feed");
  }
  std::erase_if(trains, [&](const Train& t) { return !named(t.number); });
  return {};
}

std::string station_label(const Conversion& conversion, uint32_t station) {
  const Station& s = conversion.stations()[station];
  return s.name.empty() ? s.code : s.code + " " + s.name;
}

Status list_trains(const Conversion& conversion,
                   const std::vector<Train>& trains) {
  const std::vector<TrainPair> pairs = pair_trains(conversion, trains);
  std::vector<size_t> partner(trains.size(), kNoTrain);
  for (const TrainPair& pair : pairs) {
    if (pair.right == kNoTrain) continue;
    partner[pair.left] = pair.right;
    partner[pair.right] = pair.left;
  }
  PageOutput out(STDOUT_FILENO);
  for (size_t i = 0; i < trains.size(); ++i) {
    const std::vector<uint32_t> stations =
        conversion.station_sequence(trains[i]);
    std::string line = trains[i].number;
    line += '\t';
    line += conversion.name_of(trains[i]);
    line += '\t';
    line += conversion.service_days(trains[i]);
    line += '\t';
    line += station_label(conversion, stations.front());
    line += '\t';
    line += station_label(conversion, stations.back());
    line += '\t';
    line += std::to_string(stations.size());
    line += " stops\t";
    line += partner[i] == kNoTrain ? "-" : trains[partner[i]].number;
    line += '\n';
    out.append(line);
  }
  if (!out.flush()) return Status::fatal("Error writing", "standard output");
  return {};
}

// The station file: every station the trains call at, and with --routes
// those the trains of the week's route tables (`week`) call at, by code.
std::string station_file(const Conversion& conversion,
                         const std::vector<Train>& trains,
                         const std::vector<WeekTrain>& week) {
  std::vector<bool> used(conversion.stations().size(), false);
  const auto use = [&](const Train& train) {
    for (uint32_t station : conversion.station_sequence(train)) {
      used[station] = true;
    }
  };
  for (const Train& train : trains) use(train);
  for (const WeekTrain& train : week) use(train.train);
  std::vector<const Station*> stations;
  for (size_t i = 0; i < used.size(); ++i) {
    if (used[i]) stations.push_back(&conversion.stations()[i]);
  }
  std::sort(
      stations.begin(), stations.end(),
      [](const Station* a, const Station* b) { return a->code < b->code; });
  std::string station_file;
  for (const Station* station : stations) {
    station_file += station->code;
    station_file += '\t';
    station_file += station->name;
    station_file += '\n';
  }
  return station_file;
}

// Writes the station file, with --routes the route tables, each pair's
// schedule files and page, and the index page, and puts them in place in
// that order.
Status export_trains(const CommandLine& command_line, const Feed& feed,
                     const Conversion& conversion,
                     const std::vector<Train>& trains, Day date,
                     const PageFileOptions& options) {
  std::unique_ptr<OutputFiles> files;
  RAILGRID_RETURN_IF_ERROR(
      OutputFiles::open(command_line.directory, options, &files));
  OutputFiles& output = *files;
  // The week's trains of the route tables, found first: the station file
  // names their stations too.
  std::vector<WeekTrain> week = command_line.routes
                                    ? week_trains(conversion, date, trains)
                                    : std::vector<WeekTrain>();
  // The station file first; the pages take their names from it, as
  // railgrid --stations would.
  const std::string stations = station_file(conversion, trains, week);
  RAILGRID_RETURN_IF_ERROR(output.add(
      "stations.txt", [&](PageOutput& out) { out.append(stations); }));
  StationDirectory directory;
  RAILGRID_RETURN_IF_ERROR(StationDirectory::from_text(
      stations, output.final_name("stations.txt"), &directory));
  // The files' places in the set, in order; a page may be written while
  // the route tables are, as soon as its trains are read for them.
  std::vector<size_t> order = {0};
  // The route tables come first in the index, then the train pages.
  std::vector<IndexEntry> index;
  TrainPages pages(conversion, trains, pair_trains(conversion, trains),
                   directory, output);
  if (command_line.routes) {
    RAILGRID_RETURN_IF_ERROR(export_route_tables(conversion, week, date,
                                                 directory, command_line.csv,
                                                 pages, output, index, order));
    std::vector<WeekTrain>().swap(week);
  }
  RAILGRID_RETURN_IF_ERROR(pages.write_all(index, order));
  std::string index_page;
  PageOutput out(index_page);
  write_index_page(base_name(feed.name), index, out);
  order.push_back(output.count());
  RAILGRID_RETURN_IF_ERROR(output.add(
      "index.html", [&](PageOutput& out) { out.append(index_page); }));
  output.reorder(order);
  return output.commit();
}

// Reads `argument` against the options; fails at an unknown one.
Status read_argument(std::string_view argument, OptionArgument* read) {
  return read_option(argument, kOptions, kProgram, kUsage, read);
}

// The option that `argument` is without a value after "=", or -1.
int option_of(std::string_view argument) {
  OptionArgument read;
  if (!read_argument(argument, &read).ok() || read.option == nullptr ||
      read.has_value) {
    return -1;
  }
  return read.option->id;
}

// The answer that replaces the run when --help (or -h) or --version
// stands among the arguments, the first of them: true, and the answer in
// `*answer`.
bool answer_of(int argc, const char* const* argv, std::string* answer) {
  for (int i = 1; i < argc; ++i) {
    const int option = option_of(argv[i]);
    if (option == kAskHelp || option == kAskVersion) {
      *answer = option == kAskHelp
                    ? std::string(kUsage) + std::string(kHelpIntro) +
                          option_help(kOptions, kHelpWidth) +
                          std::string(kHelpEnd)
                    : "railgrid-gtfs " RAILGRID_VERSION "\n";
      return true;
    }
  }
  return false;
}

// Takes `argument`, which names no option, into `line`: the feed, then the
// trains. Fails with the usage lines at an argument that begins with "-"
// (but "-" itself), an empty feed, or a train no train number can be.
Status take_operand(std::string_view argument, CommandLine* line) {
  if (argument.size() > 1 && argument[0] == '-') return usage();
  if (line->feed.empty()) {
    if (argument.empty()) return usage();
    line->feed = argument;
    return {};
  }
  if (!is_name_word(argument) || argument.size() > kMaxNumberBytes) {
    return usage();
  }
  line->trains.emplace_back(argument);
  return {};
}

}  // namespace

Status scan_arguments(int argc, const char* const* argv, CommandLine* line) {
  *line = CommandLine();
  if (answer_of(argc, argv, &line->answer)) {
    line->answer_given = true;
    return {};
  }
  bool date_given = false;
  bool directory_given = false;
  bool field_given = false;
  bool pattern_given = false;
  std::string field;
  std::string pattern;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    OptionArgument read;
    RAILGRID_RETURN_IF_ERROR(read_argument(argument, &read));
    struct {
      int id;
      bool& given;
      std::string& value;
    } const valued[] = {{kDate, date_given, line->date},
                        {kDirectory, directory_given, line->directory},
                        {kNumberFrom, field_given, field},
                        {kNumberPattern, pattern_given, pattern}};
    const auto option =
        std::find_if(std::begin(valued), std::end(valued), [&](const auto& o) {
          return read.option != nullptr && o.id == read.option->id;
        });
    if (read.option != nullptr && read.option->id == kList) {
      if (line->list) return usage();
      line->list = true;
    } else if (read.option != nullptr && read.option->id == kRoutes) {
      if (line->routes) return usage();
      line->routes = true;
    } else if (read.option != nullptr && read.option->id == kCsv) {
      if (line->csv) return usage();
      line->csv = true;
    } else if (option != std::end(valued)) {
      if (option->given || (!read.has_value && i + 1 == argc)) return usage();
      option->given = true;
      option->value = read.has_value ? read.value : argv[++i];
    } else if (read.option != nullptr) {
      return usage();
    } else {
      RAILGRID_RETURN_IF_ERROR(take_operand(argument, line));
    }
  }
  if (line->feed.empty() || line->directory.empty() ||
      (line->csv && !line->routes) ||
      (line->list &&
       (directory_given || line->routes || !line->trains.empty()))) {
    return usage();
  }
  return make_number_rule(field, pattern_given ? &pattern : nullptr, kUsage,
                          &line->numbers);
}

namespace {

// How many numbers of a summary line are shown before "and N more".
constexpr size_t kNumbersShown = 5;

// The one warning line about trains with another trip on their date that
// could not be joined, or an empty text: for one train the trips it names,
// for more their count and the first few numbers.
std::string twins_warning(const Feed& feed, const std::vector<Train>& trains) {
  std::vector<const Train*> twinned;
  for (const Train& train : trains) {
    if (train.twin != kNone) twinned.push_back(&train);
  }
  if (twinned.empty()) return "";
  if (twinned.size() == 1) {
    const Train& train = *twinned.front();
    return "Warning:  two trips of train " + train.number + " run on " +
           iso_date(train.service_date) + "; taking " +
           railgrid::quoted_escaped(feed.trips[train.trip].id) + ", not " +
           railgrid::quoted_escaped(feed.trips[train.twin].id) + "\n";
  }
  std::string line = "Warning:  " + std::to_string(twinned.size()) +
                     " trains have two trips on one date that cannot be "
                     "joined; taking the first in trips.txt: ";
  for (size_t i = 0; i < twinned.size() && i < kNumbersShown; ++i) {
    line += i == 0 ? "" : ", ";
    line += twinned[i]->number;
  }
  if (twinned.size() > kNumbersShown) {
    line += " and " + std::to_string(twinned.size() - kNumbersShown) + " more";
  }
  return line + "\n";
}

// The trains of the run: those that run on or after the date, as the
// command line chooses them, with one warning line for those with another
// trip on their date.
Status find_trains(const CommandLine& command_line, const Feed& feed,
                   const Conversion& conversion, Day date,
                   std::vector<Train>& trains) {
  trains = conversion.trains(date);
  if (trains.empty()) {
    return failure(feed.name + ": " +
                   conversion.why_no_train(date, command_line.numbers));
  }
  RAILGRID_RETURN_IF_ERROR(choose_trains(command_line, feed, date, trains));
  write_warning_lines(twins_warning(feed, trains));
  return {};
}

// The files the run reads: the feed, and for a directory each of its
// tables. No file the run writes may be one of them.
std::vector<FileIdentity> inputs_of(const std::string& feed) {
  std::vector<FileIdentity> inputs;
  FileIdentity identity;
  if (identify_file(feed, &identity)) inputs.push_back(identity);
  std::error_code error;
  if (!std::filesystem::is_directory(feed, error)) return inputs;
  for (const char* table : kFeedTables) {
    if (identify_file(feed + "/" + table, &identity)) {
      inputs.push_back(identity);
    }
  }
  return inputs;
}

Status run_steps(int argc, const char* const* argv, PageFileOptions options) {
  // A file-size limit makes a write fail with its message, instead of
  // ending the run with no word: a file's, the list's or an answer's.
  ::signal(SIGXFSZ, SIG_IGN);
  CommandLine command_line;
  RAILGRID_RETURN_IF_ERROR(scan_arguments(argc, argv, &command_line));
  if (command_line.answer_given) {
    return write_standard_output(command_line.answer);
  }
  Day date = 0;
  if (command_line.date.empty()) {
    date = today();
  } else if (!parse_iso_date(command_line.date, date)) {
    return failure("--date " + command_line.date + ": not a date (YYYY-MM-DD)");
  }
  Feed feed;
  ReadOptions read_options;
  read_options.numbers = command_line.numbers;
  RAILGRID_RETURN_IF_ERROR(read_feed(command_line.feed, &feed, read_options));
  write_warning_lines(feed.warnings);
  std::unique_ptr<Conversion> conversion;
  RAILGRID_RETURN_IF_ERROR(Conversion::open(feed, &conversion));
  std::vector<Train> trains;
  RAILGRID_RETURN_IF_ERROR(
      find_trains(command_line, feed, *conversion, date, trains));
  const std::vector<FileIdentity> inputs = inputs_of(command_line.feed);
  if (command_line.list) {
    // The list never goes into the feed it was read from.
    if (is_input_descriptor(STDOUT_FILENO, inputs)) {
      return Status::fatal("Can't create", "standard output");
    }
    return list_trains(*conversion, trains);
  }
  options.inputs = inputs;
  return export_trains(command_line, feed, *conversion, trains, date, options);
}

}  // namespace

int run(int argc, const char* const* argv) {
  return run(argc, argv, PageFileOptions());
}

int run(int argc, const char* const* argv, const PageFileOptions& options) {
  return finish_run([&] { return run_steps(argc, argv, options); });
}

}  // namespace railgrid::gtfs
