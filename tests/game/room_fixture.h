// What the room tests share: the caller's drop file, question records as
// stored, and screen rows written the way they look.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "support/drop_fixture.h"

namespace room_test {

using namespace std::string_literals;

inline constexpr const char* kCaller = "KIRA VALE";

// A DOOR.SYS for the caller on COM1.
inline std::string door_sys() {
  return karov_test::door_sys("COM1:", kCaller);
}

// A question record as stored.
inline std::string question(const std::string& text, const std::string& answer) {
  return text + std::string(50 - text.size(), ' ') + answer + std::string(28 - answer.size(), ' ') +
         "\r\n";
}

inline std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A screen row with its frame and shading characters as UTF-8, to compare
// with rows written as they look.
inline std::string utf8(const std::string& row) {
  static const std::pair<uint8_t, const char*> kGlyphs[] = {
      {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xCD, "═"}, {0xBA, "║"}, {0xDA, "┌"},
      {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC4, "─"}, {0xB3, "│"}, {0xB0, "░"}};
  std::string out;
  for (char c : row) {
    const char* glyph = nullptr;
    for (const auto& [code, text] : kGlyphs) {
      if (static_cast<uint8_t>(c) == code) glyph = text;
    }
    out += glyph ? glyph : std::string(1, c);
  }
  return out;
}

}  // namespace room_test
