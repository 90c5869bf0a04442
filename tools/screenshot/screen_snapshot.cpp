// karov-snapshot: renders a recorded caller stream (karov --record=FILE.ans)
// on an 80x25 terminal and writes the screen as it stands at the end as a
// plain ANSI file, one SGR per change of attribute, for picture renderers.
//
//   karov-snapshot RECORDING.ans [BYTES] > SCREEN.ans
//
// BYTES, when given, renders only the first BYTES bytes of the recording.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/console/terminal_screen.h"

namespace {

constexpr const char* kAnsiColor = "04261537";  // PC colour bits → ANSI colour digit

// The SGR that sets a PC attribute from a reset.
std::string sgr(uint8_t attr) {
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  s += ";3";
  s += kAnsiColor[attr & 0x07];
  s += ";4";
  s += kAnsiColor[(attr >> 4) & 0x07];
  return s + "m";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: karov-snapshot RECORDING.ans [BYTES] > SCREEN.ans\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "karov-snapshot: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::string bytes = buf.str();
  if (argc > 2) bytes.resize(std::min<size_t>(bytes.size(), std::strtoull(argv[2], nullptr, 10)));
  pc::TerminalScreen screen;
  screen.feed(bytes);
  std::string out;
  int last = -1;
  for (int row = 0; row < pc::TerminalScreen::kRows - 1; ++row) {
    for (int col = 0; col < pc::TerminalScreen::kCols; ++col) {
      uint8_t attr = screen.attr(row, col);
      if (attr != last) {
        out += sgr(attr);
        last = attr;
      }
      uint8_t ch = screen.ch(row, col);
      out += static_cast<char>(ch < 0x20 || ch == 0x7F ? ' ' : ch);
    }
    // A full row of 80 wraps by itself on an 80-column renderer: no line end.
  }
  out += "\x1b[0m";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
