/*
 * Wraps a TestLine in a Utf8Line and checks both directions: bytes sent through the wrapper are
 * compared with what the inner line recorded, while typed input and modem signals must cross
 * unchanged.
 */
#include "pc/serial/utf8_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/machine/clock.h"
#include "pc/machine/machine.h"
#include "pc/serial/test_line.h"

namespace pc {
namespace {

TEST(Utf8Line, TranslatesGlyphsAndPassesTerminalControls) {
  struct Case {
    const char* name;
    // A std::string, not a char pointer, so that a case can hold a NUL; such a case must pass its
    // length, or the string would end at the NUL.
    std::string door_bytes;
    std::string wire;
  };
  const Case cases[] = {
      {"plain text", "Cadet 7!", "Cadet 7!"},
      {"double box corners and rule", "\xC9\xCD\xBB\xC8\xBC", "╔═╗╚╝"},
      {"single box", "\xDA\xC4\xBF\xB3\xC0\xD9\xC5", "┌─┐│└┘┼"},
      {"shading and blocks", "\xB0\xB1\xB2\xDB\xDC\xDF", "░▒▓█▄▀"},
      {"accents and symbols", "\x82\x9C\xE1\xF8\xFE", "é£ß°■"},
      {"no-break space at FFh", "\xFF", "\u00A0"},
      {"CR LF BS BEL FF", "\r\n\b\a\x0C", "\r\n\b\a\x0C"},
      {"a colour sequence", "\x1B[1;33m\xDB\x1B[0m", "\x1B[1;33m█\x1B[0m"},
      {"NUL, XON, XOFF and DEL", std::string("\x00\x11\x13\x7F", 4),
       std::string("\x00\x11\x13\x7F", 4)},
      // A board terminal homes the cursor on an erase of the display.
      {"clear screen homes", "\x1B[2Jx", "\x1B[2J\x1B[Hx"},
      {"any erase parameter", "\x1B[J\x1B[0;2J", "\x1B[J\x1B[H\x1B[0;2J\x1B[H"},
      {"erase line does not", "\x1B[K\x1B[2K", "\x1B[K\x1B[2K"},
      {"a sequence that is not an erase", "\x1B[2;5H\x1B[J", "\x1B[2;5H\x1B[J\x1B[H"},
  };
  for (const Case& c : cases) {
    // A fresh line for each case keeps output and any half-read escape sequence from reaching the
    // next one.
    VirtualClock clock;
    Machine machine(clock);
    auto inner = std::make_unique<TestLine>(machine);
    // Taken before the move: ownership goes to the wrapper but the object stays put, so the
    // reference holds while `line` lives.
    TestLine& caller = *inner;
    Utf8Line line(std::move(inner));
    // One byte per call, so ESC [ 2 J must be recognised across four sends before ESC [ H can
    // follow it.
    for (char b : c.door_bytes) line.send(static_cast<uint8_t>(b));
    EXPECT_EQ(caller.output(), c.wire) << c.name;
  }
}

TEST(Utf8Line, InputAndModemSignalsPassThrough) {
  VirtualClock clock;
  Machine machine(clock);
  auto inner = std::make_unique<TestLine>(machine);
  TestLine& caller = *inner;
  Utf8Line line(std::move(inner));
  caller.type_at(0, "\xC9y");
  line.pump(clock.now());
  EXPECT_EQ(line.receive(), 0xC9);  // input stays bytes
  EXPECT_EQ(line.receive(), 'y');
  // Carrier travels from the caller up through the wrapper; RTS below goes the other way.
  caller.set_dcd(false);
  EXPECT_FALSE(line.dcd());
  line.set_rts(false);
  EXPECT_FALSE(caller.rts());
}

}  // namespace
}  // namespace pc
