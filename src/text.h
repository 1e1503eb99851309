// Small text helpers that several modules share: character classes, a text
// in double quotes as messages show it (its control bytes escaped, or as it
// is), and whether a text holds a character the page must escape.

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

/// `text` between double quotes, as messages give the text they are about.
inline std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

/// Appends the two hexadecimal digits of `byte`, in capitals.
inline void append_hex(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

/// `text` in double quotes, as messages quote what they found in a file:
/// a control byte (a NUL among them, and DEL) as \xHH, never as itself.
inline std::string quoted_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      append_hex(out, byte);
    } else {
      out += c;
    }
  }
  out += '"';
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
