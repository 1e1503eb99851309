#include "stations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "file_text.h"
#include "station_table.h"
#include "text.h"

namespace railgrid {

namespace {

constexpr size_t kLetters = 26;

// A three-character code as one number, for the list of other codes.
uint32_t code_key(std::string_view code) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2]));
}

// "FILE:LINE: what".
Status bad_line(const std::string& file_name, size_t line_number,
                std::string_view what) {
  std::string message = file_name;
  message += ':';
  message += std::to_string(line_number);
  message += ": ";
  message += what;
  message += '\n';
  return Status::failure(std::move(message));
}

// A station file is read whole; no real one comes near this size.
constexpr size_t kMaxStationFileSize = SIZE_MAX / 4;

}  // namespace

StationDirectory::StationDirectory() {
  capitals_.fill(kUnknownStation);
  names_.reserve(static_cast<size_t>(station_count));
  for (int i = 0; i < station_count; ++i) {
    capitals_[capital_code_number(station_table[i].code)] =
        static_cast<uint16_t>(i);
    names_.push_back(station_table[i].name);
  }
}

uint16_t StationDirectory::find_other(std::string_view code) const {
  const uint32_t key = code_key(code);
  auto it = std::lower_bound(others_.begin(), others_.end(), key,
                             [](const std::pair<uint32_t, uint16_t>& entry,
                                uint32_t k) { return entry.first < k; });
  return it != others_.end() && it->first == key ? it->second : kUnknownStation;
}

uint16_t StationDirectory::find(std::string_view code) const {
  uint16_t station = kUnknownStation;
  if (code.size() == 3) {
    if (is_capital_code(code)) {
      station = capitals_[capital_code_number(code)];
    } else if (!others_.empty()) {
      station = find_other(code);
    }
  }
  return station;
}

Status StationDirectory::from_text(std::string_view text,
                                   const std::string& file_name,
                                   StationDirectory* directory) {
  FileText copy = FileText::copy_of(text);
  if (copy.data() == nullptr) return Status::failure(std::string(kOutOfMemory));
  return load(std::move(copy), file_name, directory);
}

Status StationDirectory::load(FileText text, const std::string& file_name,
                              StationDirectory* directory) {
  StationDirectory loaded;
  loaded.text_ = std::move(text);
  std::string_view rest = loaded.text_.view();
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
      return bad_line(file_name, line_number,
                      "not a three-character code, a tab and a name");
    }
    const auto [first, is_new] =
        first_line.emplace(code_key(line.substr(0, 3)), line_number);
    if (!is_new) {
      return bad_line(file_name, line_number,
                      "station code " + quoted(line.substr(0, 3)) +
                          " given twice, first on line " +
                          std::to_string(first->second));
    }
    RAILGRID_RETURN_IF_ERROR(loaded.add_line(line, line_number, file_name));
  }
  std::sort(loaded.others_.begin(), loaded.others_.end());
  *directory = std::move(loaded);
  return {};
}

Status StationDirectory::add_line(std::string_view line, size_t line_number,
                                  const std::string& file_name) {
  const std::string_view code = line.substr(0, 3);
  const std::string_view name = line.substr(4);
  // A code new to the file is a built-in code or a new station: only
  // capital codes are built in.
  uint16_t* slot = nullptr;
  if (is_capital_code(code)) slot = &capitals_[capital_code_number(code)];
  if (slot != nullptr && *slot != kUnknownStation) {
    names_[*slot] = name;
  } else {
    if (names_.size() == kMaxStations) {
      return bad_line(
          file_name, line_number,
          "more than " + std::to_string(kMaxStations) + " stations");
    }
    const auto station = static_cast<uint16_t>(names_.size());
    names_.push_back(name);
    if (slot != nullptr) {
      *slot = station;
    } else {
      others_.emplace_back(code_key(code), station);
    }
  }
  if (!markup_free(name)) plain_ = false;
  return {};
}

Status StationDirectory::from_file(const std::string& file_name,
                                   StationDirectory* directory) {
  FileText text;
  int error = 0;
  switch (read_file(file_name, kMaxStationFileSize, &text, &error)) {
    case FileRead::kNotOpened:
      return Status::fatal("Can't open", file_name + ": " + strerror(error));
    case FileRead::kNotRead:
      return Status::fatal("Error reading", file_name + ": " + strerror(error));
    case FileRead::kRead:
      break;
  }
  return load(std::move(text), file_name, directory);
}

bool is_capital_code(std::string_view code) {
  return code.size() == 3 && is_capital(code[0]) && is_capital(code[1]) &&
         is_capital(code[2]);
}

size_t capital_code_number(std::string_view code) {
  return (static_cast<size_t>(code[0] - 'A') * kLetters +
          static_cast<size_t>(code[1] - 'A')) *
             kLetters +
         static_cast<size_t>(code[2] - 'A');
}

std::string capital_code(size_t number) {
  return {static_cast<char>('A' + number / (kLetters * kLetters)),
          static_cast<char>('A' + number / kLetters % kLetters),
          static_cast<char>('A' + number % kLetters)};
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
