#include "stations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "report.h"
#include "station_table.h"
#include "text.h"

namespace railgrid {

namespace {

std::vector<std::string_view> built_in_names() {
  std::vector<std::string_view> names;
  names.reserve(station_count);
  for (int i = 0; i < station_count; ++i) {
    names.push_back(station_table[i].name);
  }
  return names;
}

}  // namespace

std::vector<std::string_view> station_names = built_in_names();

namespace {

// Codes of three capital letters, every built-in code among them, are found
// through an array over all such codes, without a search. A station file's
// other codes go into a short sorted list beside it, searched only for a
// code that is not three capitals.
constexpr size_t kLetters = 26;
using CapitalIndex = std::array<uint16_t, kLetters * kLetters * kLetters>;

bool is_capital_code(std::string_view code) {
  return is_capital(code[0]) && is_capital(code[1]) && is_capital(code[2]);
}

// The place of a code of three capital letters in the index.
size_t index_of(std::string_view code) {
  return (static_cast<size_t>(code[0] - 'A') * kLetters +
          static_cast<size_t>(code[1] - 'A')) *
             kLetters +
         static_cast<size_t>(code[2] - 'A');
}

// A three-character code as one number, for the list of other codes.
uint32_t code_key(std::string_view code) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2]));
}

struct Directory {
  CapitalIndex capitals;
  std::vector<std::pair<uint32_t, uint16_t>> others;  // sorted by key
  std::string text;  // the station file's text, which the names view
  bool plain = true;

  Directory() { reset(); }

  void reset() {
    capitals.fill(kUnknownStation);
    for (int i = 0; i < station_count; ++i) {
      capitals[index_of(station_table[i].code)] = static_cast<uint16_t>(i);
    }
    others.clear();
    text.clear();
    plain = true;
  }

  uint16_t find_other(std::string_view code) const {
    const uint32_t key = code_key(code);
    auto it = std::lower_bound(others.begin(), others.end(), key,
                               [](const std::pair<uint32_t, uint16_t>& entry,
                                  uint32_t k) { return entry.first < k; });
    return it != others.end() && it->first == key ? it->second
                                                  : kUnknownStation;
  }
};

Directory directory;

// Ends the run with "FILE:LINE: what", status 1.
[[noreturn]] void bad_line(const std::string& file_name, size_t line_number,
                           std::string_view what) {
  std::string message = file_name;
  message += ':';
  message += std::to_string(line_number);
  message += ": ";
  message += what;
  message += '\n';
  write_error(message);
  exit_run(1);
}

}  // namespace

bool station_names_plain() { return directory.plain; }

uint16_t station_index(std::string_view code) {
  uint16_t station = kUnknownStation;
  if (code.size() == 3) {
    if (is_capital_code(code)) {
      station = directory.capitals[index_of(code)];
    } else if (!directory.others.empty()) {
      station = directory.find_other(code);
    }
  }
  return station;
}

uint16_t find_station(std::string_view code) {
  const uint16_t station = station_index(code);
  if (station == kUnknownStation) warn_unrecognized("station code", code);
  return station;
}

void lookup_station_name(std::string_view& name, std::string_view code) {
  name = station_name_of(find_station(code));
}

void reset_stations() {
  station_names = built_in_names();
  directory.reset();
}

void load_stations(std::string_view text, const std::string& file_name) {
  reset_stations();
  directory.text.assign(text);
  std::string_view rest = directory.text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // The line on which each code of the file first stands.
  std::unordered_map<uint32_t, size_t> first_line;
  size_t line_number = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line.size() < 4 || line[3] != '\t') {
      bad_line(file_name, line_number,
               "not a three-character code, a tab and a name");
    }
    const std::string_view code = line.substr(0, 3);
    const std::string_view name = line.substr(4);
    const auto [first, is_new] =
        first_line.emplace(code_key(code), line_number);
    if (!is_new) {
      bad_line(file_name, line_number,
               "station code \"" + std::string(code) + "\" given twice, " +
                   "first on line " + std::to_string(first->second));
    }
    // A code new to the file is a built-in code or a new station: only
    // capital codes are built in.
    uint16_t* slot = nullptr;
    if (is_capital_code(code)) slot = &directory.capitals[index_of(code)];
    if (slot != nullptr && *slot != kUnknownStation) {
      station_names[*slot] = name;
    } else {
      if (station_names.size() == kMaxStations) {
        bad_line(file_name, line_number,
                 "more than " + std::to_string(kMaxStations) + " stations");
      }
      const auto station = static_cast<uint16_t>(station_names.size());
      station_names.push_back(name);
      if (slot != nullptr) {
        *slot = station;
      } else {
        directory.others.emplace_back(code_key(code), station);
      }
    }
    if (!markup_free(name)) directory.plain = false;
  }
  std::sort(directory.others.begin(), directory.others.end());
}

void read_station_file(const std::string& file_name) {
  const int file = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    fatal_exit("Can't open", file_name + ": " + std::strerror(errno));
  }
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(file);
      fatal_exit("Error reading", file_name + ": " + std::strerror(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(file);
  load_stations(text, file_name);
}

std::string station_list() {
  std::string list = "# railgrid's built-in stations: CODE, a tab, NAME\n";
  for (int i = 0; i < station_count; ++i) {
    list += station_table[i].code;
    list += '\t';
    list += station_table[i].name;
    list += '\n';
  }
  return list;
}

}  // namespace railgrid
