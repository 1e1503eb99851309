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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The most of a line that is looked at: any line with more bytes before its
// LF is longer than kMaxStationLine, even after a byte-order mark and a CR
// are dropped from it. A line that runs on past a piece of the file is kept
// up to this many bytes and then refused, and a whole line is looked at up
// to here only, so that the lines of a file read in pieces and of its whole
// text come to the same.
constexpr size_t kLineKept = kByteOrderMark.size() + kMaxStationLine + 2;

// The size of a block of the directory's names.
constexpr size_t kNameBlock = size_t{1} << 16;
static_assert(kMaxStationName <= kNameBlock);

// True when a CR in `line` has more of the line after it than CRs: a line
// end of CR alone. A run of CRs at the line's end comes before its LF, or
// before the end of the file.
bool ends_lines_in_cr(std::string_view line) {
  const size_t last = line.find_last_not_of('\r');
  return last != std::string_view::npos && line.find('\r') < last;
}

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

// Takes the lines of a station file from the pieces of its text as they
// come, into a directory that starts as the built-in one. A line that ends
// in its piece is taken where it stands; only the start of a line that runs
// on into the next piece is kept, and refused once it is longer than any
// line may be.
class StationDirectory::Loader {
 public:
  Loader(const std::string& file_name, StationDirectory* loaded)
      : file_name_(file_name), loaded_(*loaded) {}

  // Takes the next piece of the text; fails at the first line refused.
  Status take(std::string_view piece);
  // The end of the text: takes its last line, if no LF ends it.
  Status finish();

 private:
  // Takes the line `line`, without its LF, as the next line of the file.
  Status take_line(std::string_view line);

  const std::string& file_name_;
  StationDirectory& loaded_;
  std::string start_;  // of a line whose LF is still to come
  size_t line_number_ = 0;
  // The line on which each code of the file first stands.
  std::unordered_map<uint32_t, size_t> first_line_;
};

Status StationDirectory::Loader::take(std::string_view piece) {
  while (!piece.empty()) {
    const size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    piece.remove_prefix(end == std::string_view::npos ? piece.size() : end + 1);
    if (start_.empty() && end != std::string_view::npos) {
      RAILGRID_RETURN_IF_ERROR(take_line(part));
      continue;
    }
    start_.append(part.substr(0, kLineKept - start_.size()));
    if (end != std::string_view::npos || start_.size() >= kLineKept) {
      RAILGRID_RETURN_IF_ERROR(take_line(start_));
      start_.clear();
    }
  }
  return {};
}

Status StationDirectory::Loader::finish() {
  if (!start_.empty()) RAILGRID_RETURN_IF_ERROR(take_line(start_));
  start_.clear();
  std::sort(loaded_.others_.begin(), loaded_.others_.end());
  return {};
}

Status StationDirectory::Loader::take_line(std::string_view line) {
  ++line_number_;
  line = line.substr(0, kLineKept);
  if (line_number_ == 1 && line.starts_with(kByteOrderMark)) {
    line.remove_prefix(kByteOrderMark.size());
  }
  if (ends_lines_in_cr(line)) {
    return bad_line(
        file_name_, line_number_,
        "lines end in CR alone: save the file with LF or CR LF line ends");
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxStationLine) {
    const bool station = line[0] != '#' && line[3] == '\t';
    return bad_line(file_name_, line_number_,
                    station ? "station name longer than " +
                                  std::to_string(kMaxStationName) + " bytes"
                            : "line longer than " +
                                  std::to_string(kMaxStationLine) + " bytes");
  }
  if (line.empty() || line[0] == '#') return {};
  if (line.size() < 4 || line[3] != '\t') {
    return bad_line(file_name_, line_number_,
                    "not a three-character code, a tab and a name");
  }
  const auto [first, is_new] =
      first_line_.emplace(code_key(line.substr(0, 3)), line_number_);
  if (!is_new) {
    return bad_line(file_name_, line_number_,
                    "station code " + quoted_escaped(line.substr(0, 3)) +
                        " given twice, first on line " +
                        std::to_string(first->second));
  }
  return loaded_.add_line(line, line_number_, file_name_);
}

Status StationDirectory::from_text(std::string_view text,
                                   const std::string& file_name,
                                   StationDirectory* directory) {
  StationDirectory loaded;
  Loader loader(file_name, &loaded);
  RAILGRID_RETURN_IF_ERROR(loader.take(text));
  RAILGRID_RETURN_IF_ERROR(loader.finish());
  *directory = std::move(loaded);
  return {};
}

std::string_view StationDirectory::keep_name(std::string_view name) {
  if (name.empty()) return {};
  if (name_blocks_.empty() || kNameBlock - block_used_ < name.size()) {
    name_blocks_.emplace_back(new char[kNameBlock]);
    block_used_ = 0;
  }
  char* copy = name_blocks_.back().get() + block_used_;
  std::memcpy(copy, name.data(), name.size());
  block_used_ += name.size();
  return {copy, name.size()};
}

Status StationDirectory::add_line(std::string_view line, size_t line_number,
                                  const std::string& file_name) {
  const std::string_view code = line.substr(0, 3);
  std::string_view name = line.substr(4);
  // A code new to the file is a built-in code or a new station: only
  // capital codes are built in.
  uint16_t* slot = nullptr;
  if (is_capital_code(code)) slot = &capitals_[capital_code_number(code)];
  if (slot != nullptr && *slot != kUnknownStation) {
    name = keep_name(name);
    names_[*slot] = name;
  } else {
    if (names_.size() == kMaxStations) {
      return bad_line(
          file_name, line_number,
          "more than " + std::to_string(kMaxStations) + " stations");
    }
    const auto station = static_cast<uint16_t>(names_.size());
    name = keep_name(name);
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
  StationDirectory loaded;
  Loader loader(file_name, &loaded);
  Status taken;
  int error = 0;
  const FileRead read = read_file_pieces(
      file_name,
      [&](std::string_view piece) {
        taken = loader.take(piece);
        return taken.ok();
      },
      &error);
  switch (read) {
    case FileRead::kNotOpened:
      return Status::fatal("Can't open", file_name + ": " + strerror(error));
    case FileRead::kNotRead:
      return Status::fatal("Error reading", file_name + ": " + strerror(error));
    case FileRead::kRead:
      break;
  }
  RAILGRID_RETURN_IF_ERROR(taken);
  RAILGRID_RETURN_IF_ERROR(loader.finish());
  *directory = std::move(loaded);
  return {};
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
