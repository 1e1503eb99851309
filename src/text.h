// Small text helpers that several modules share: character classes, a text
// as messages show what they found in input (its control bytes escaped, a
// long one cut), and whether a text holds a character the page must
// escape.

#ifndef RAILGRID_TEXT_H_
#define RAILGRID_TEXT_H_

#include <string>
#include <string_view>

namespace railgrid {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

/// True when `text` is not empty and made only of ASCII letters, digits,
/// "-" and "_": a train number that a file may be named after.
inline bool is_name_word(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c) && !is_capital(c) && !(c >= 'a' && c <= 'z') && c != '-' &&
        c != '_') {
      return false;
    }
  }
  return true;
}

/// Appends the two hexadecimal digits of `byte`, in capitals.
inline void append_hex(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

/// The most bytes of a text that a message shows: a longer one is cut
/// there, so that a message stays one short line whatever it is about.
constexpr size_t kShownBytes = 60;

namespace text_internal {

// append_shown() of a text of `size` bytes whose first bytes are `start`:
// all of them, or more than kShownBytes.
inline void append_shown_start(std::string& out, std::string_view start,
                               size_t size, bool quote) {
  size_t end = size;
  if (end > kShownBytes) {
    end = kShownBytes;
    for (int back = 0;
         back < 3 && (static_cast<unsigned char>(start[end]) & 0xC0) == 0x80;
         ++back) {
      --end;
    }
  }
  if (quote) out += '"';
  for (size_t i = 0; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(start[i]);
    const auto next =
        i + 1 < end ? static_cast<unsigned char>(start[i + 1]) : 0u;
    size_t control = 0;  // the bytes of a control character here
    if (byte < 0x20 || byte == 0x7F) {
      control = 1;
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      control = 2;
    }
    if (control == 0) {
      out += start[i];
      continue;
    }
    for (size_t k = i; k < i + control; ++k) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(start[k]));
    }
    i += control - 1;
  }
  if (end < size) out += "...";
  if (quote) out += '"';
  if (end < size) {
    out += " (";
    out += std::to_string(size);
    out += " bytes)";
  }
}

}  // namespace text_internal

/// Appends `text` as messages show what they found in input, between
/// double quotes when `quote`: each byte of a control character (a NUL
/// among them, DEL, and the C1 controls, C2 80 to C2 9F in UTF-8) as \xHH,
/// never as itself, so that no file can steer the terminal a message is
/// read on; a text of more than kShownBytes bytes cut after them (before a
/// byte that continues a UTF-8 character), "..." marking the cut, and its
/// whole length after it: `"AB..." (1000 bytes)`.
inline void append_shown(std::string& out, std::string_view text, bool quote) {
  text_internal::append_shown_start(out, text, text.size(), quote);
}

/// The same for the text `head` followed by `tail`, which is not made
/// whole: a message about a name made of a long text takes no more room
/// than its start.
inline void append_shown(std::string& out, std::string_view head,
                         std::string_view tail, bool quote) {
  const size_t size = head.size() + tail.size();
  if (head.size() > kShownBytes) {
    text_internal::append_shown_start(out, head, size, quote);
    return;
  }
  std::string start(head);
  start += tail.substr(0, kShownBytes + 1 - head.size());
  text_internal::append_shown_start(out, start, size, quote);
}

/// `text`, or `head` and `tail`, in double quotes, as messages quote what
/// they found in input (see append_shown).
inline std::string quoted_escaped(std::string_view text,
                                  std::string_view tail = {}) {
  std::string out;
  append_shown(out, text, tail, true);
  return out;
}

/// The same without quotes, as messages name a file whose name came from
/// input.
inline std::string shown_escaped(std::string_view text,
                                 std::string_view tail = {}) {
  std::string out;
  append_shown(out, text, tail, false);
  return out;
}

/// True when `text` holds none of the characters the page escapes: '&',
/// '<', '>' and '"'. One fast search of the text for each of them, as a
/// train's whole text is asked about.
inline bool markup_free(std::string_view text) {
  for (char c : {'&', '<', '>', '"'}) {
    if (text.find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace railgrid

#endif  // RAILGRID_TEXT_H_
