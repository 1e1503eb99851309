#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace railgrid {
namespace {

// `inner` between double quotes, then `after`.
std::string Quoted(std::string_view inner, std::string_view after = "") {
  std::string out = "\"";
  out += inner;
  out += '"';
  out += after;
  return out;
}

// What a message shows of a text it found in a file: control characters
// escaped byte by byte, every other byte as it is, and a long text cut
// after 60 bytes on a character's boundary, with its length.
TEST(ShownTextTest, ControlCharactersEscapedAndLongTextsCut) {
  const std::string sixty(60, 'a');
  std::string escaped_ones;
  for (int i = 0; i < 60; ++i) escaped_ones += "\\x01";
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"ABE", Quoted("ABE")},
      {"", Quoted("")},
      {std::string("a\0b", 3), Quoted("a\\x00b")},
      {"\x1B[2J\x7F\t\n", Quoted("\\x1B[2J\\x7F\\x09\\x0A")},
      // C1 controls in UTF-8; the letters and the blank beside them stay.
      {"\xC2\x9B"
       "1m \xC2\x85",
       Quoted("\\xC2\\x9B1m \\xC2\\x85")},
      {"Caf\xC3\xA9 \xC2\xA0 \xE2\x80\x94",
       Quoted("Caf\xC3\xA9 \xC2\xA0 \xE2\x80\x94")},
      // A byte that is not UTF-8 is no control character.
      {"\xE9\x80", Quoted("\xE9\x80")},
      {sixty, Quoted(sixty)},
      {sixty + "b", Quoted(sixty + "...", " (61 bytes)")},
      // The cut never splits a character, nor an escaped one.
      {std::string(59, 'a') + "\xC3\xA9z",
       Quoted(std::string(59, 'a') + "...", " (62 bytes)")},
      {std::string(58, 'a') + "\xE2\x80\x94z",
       Quoted(std::string(58, 'a') + "...", " (62 bytes)")},
      {std::string(59, 'a') + "\xC2\x9B" + "z",
       Quoted(std::string(59, 'a') + "...", " (62 bytes)")},
      {std::string(70, '\x01'), Quoted(escaped_ones + "...", " (70 bytes)")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.quoted, quoted_escaped(c.text)) << c.text;
    // Without quotes, the same text and the same cut.
    std::string unquoted = c.quoted.substr(1);
    unquoted.erase(unquoted.rfind('"'), 1);
    EXPECT_EQ(unquoted, shown_escaped(c.text)) << c.text;
    // A text given in two parts shows as the whole, wherever it is split.
    for (size_t split = 0; split <= c.text.size(); ++split) {
      EXPECT_EQ(c.quoted,
                quoted_escaped(c.text.substr(0, split), c.text.substr(split)))
          << c.text << " split at " << split;
    }
  }
  // However long the text, the message shows the same few bytes of it.
  for (size_t length : {size_t{1} << 10, size_t{1} << 22}) {
    EXPECT_EQ(Quoted(sixty + "...", " (" + std::to_string(length) + " bytes)"),
              quoted_escaped(std::string(length, 'a')))
        << length;
  }
}

}  // namespace
}  // namespace railgrid
