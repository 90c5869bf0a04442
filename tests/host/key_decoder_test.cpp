/*
 * Tests the translation of curses key codes into the key words a PC BIOS would return. Single
 * codes and Alt combinations are checked through plain functions. The decoder class adds time: it
 * holds back an ESC until the next code or a pause shows whether it was an Alt prefix or the Esc
 * key. Callers feed it codes with their times, and call expire once its deadline has come.
 */
#include "host/key_decoder.h"

#define NCURSES_NOMACROS 1  // only the key codes are wanted here
#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

// A key word has the scan code in its high byte and the character in its low byte: 'a' is 0x1E61,
// scan code 1E and character 61.
struct CodeCase {
  int code;
  uint16_t word;
};

// Shift changes only the character, so '1' and '!' share scan code 02. Terminals number function
// keys in groups of twelve: KEY_F(13) is Shift-F1 at 0x5400, and KEY_F(22), nine further on, is
// Shift-F10 at 0x5D00. Code 0x0A is Ctrl-J, not Enter, which arrives as '\r'.
TEST(DecodeCode, GivesTheBiosKeyWordOfEachKey) {
  const CodeCase cases[] = {
      // Printable ASCII: the US key's scan code with the character.
      {'a', 0x1E61},
      {'A', 0x1E41},
      {'z', 0x2C7A},
      {'m', 0x326D},
      {'q', 0x1071},
      {'1', 0x0231},
      {'0', 0x0B30},
      {'!', 0x0221},
      {')', 0x0B29},
      {'@', 0x0340},
      {' ', 0x3920},
      {'-', 0x0C2D},
      {'_', 0x0C5F},
      {'=', 0x0D3D},
      {'+', 0x0D2B},
      {'[', 0x1A5B},
      {'}', 0x1B7D},
      {';', 0x273B},
      {':', 0x273A},
      {'\'', 0x2827},
      {'"', 0x2822},
      {'`', 0x2960},
      {'~', 0x297E},
      {'\\', 0x2B5C},
      {'|', 0x2B7C},
      {',', 0x332C},
      {'<', 0x333C},
      {'.', 0x342E},
      {'>', 0x343E},
      {'/', 0x352F},
      {'?', 0x353F},
      // Keys with their own codes.
      {'\r', 0x1C0D},
      {KEY_ENTER, 0x1C0D},
      {0x1B, 0x011B},
      {'\t', 0x0F09},
      {KEY_BTAB, 0x0F00},
      {0x7F, 0x0E08},
      {0x08, 0x0E08},
      {KEY_BACKSPACE, 0x0E08},
      // Ctrl-letters: the control code with the letter's scan code.
      {0x01, 0x1E01},
      {0x0B, 0x250B},
      {0x11, 0x1011},
      {0x13, 0x1F13},
      {0x1A, 0x2C1A},
      {0x0A, 0x240A},
      {0x00, 0x0300},
      {0x1C, 0x2B1C},
      {0x1D, 0x1B1D},
      {0x1E, 0x071E},
      {0x1F, 0x0C1F},
      // Function keys, plain and as terminals report them with Shift, Ctrl, Alt.
      {KEY_F(1), 0x3B00},
      {KEY_F(5), 0x3F00},
      {KEY_F(8), 0x4200},
      {KEY_F(9), 0x4300},
      {KEY_F(10), 0x4400},
      {KEY_F(13), 0x5400},
      {KEY_F(22), 0x5D00},
      {KEY_F(25), 0x5E00},
      {KEY_F(34), 0x6700},
      {KEY_F(49), 0x6800},
      {KEY_F(58), 0x7100},
      // Editing keys.
      {KEY_UP, 0x4800},
      {KEY_DOWN, 0x5000},
      {KEY_LEFT, 0x4B00},
      {KEY_RIGHT, 0x4D00},
      {KEY_HOME, 0x4700},
      {KEY_END, 0x4F00},
      {KEY_PPAGE, 0x4900},
      {KEY_NPAGE, 0x5100},
      {KEY_IC, 0x5200},
      {KEY_DC, 0x5300},
      {KEY_A1, 0x4700},
      {KEY_C3, 0x5100},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code);
    EXPECT_EQ(decode_code(c.code), key_event(c.word));
  }
}

// Kept apart from the table of control codes because the result is a different kind of event, not
// a key word.
TEST(DecodeCode, CtrlCIsABreakAndNotAKey) {
  EXPECT_EQ(decode_code(0x03), break_event());
}

TEST(DecodeCode, DropsWhatIsNoPcKey) {
  // F11/F12 are enhanced keys that the plain BIOS read drops; F11 with
  // Shift would be the 13th key of a group of twelve.
  for (int code : {KEY_F(11), KEY_F(12), KEY_F(23), KEY_F(35), KEY_F(59), KEY_RESIZE, KEY_MOUSE,
                   0x80, 0xE9, -1}) {
    // Besides the extra function keys, the list holds curses events that are no key press, bytes
    // beyond ASCII, and -1, which curses returns when no key is waiting.
    SCOPED_TRACE(code);
    EXPECT_EQ(decode_code(code), std::nullopt);
  }
}

// The low byte is zero and the case of a letter does not matter. The digit row has its own codes
// here, 0x78 for '1' up to 0x81 for '0', instead of its ordinary scan codes.
TEST(AltKey, GivesScanCodeWithNoCharacter) {
  const CodeCase cases[] = {
      {'h', 0x2300}, {'H', 0x2300}, {'n', 0x3100},      {'x', 0x2D00},
      {'a', 0x1E00}, {'1', 0x7800}, {'9', 0x8000},      {'0', 0x8100},
      {'-', 0x8200}, {'=', 0x8300}, {KEY_F(1), 0x6800}, {KEY_F(10), 0x7100},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(alt_key(c.code), c.word);
  }
  // Keys without an Alt word give nothing, and after an ESC the decoder reports two separate keys
  // for such codes.
  for (int code : {int{'['}, int{' '}, int{'\r'}, KEY_UP}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(alt_key(code), std::nullopt);
  }
}

struct Typed {
  int code;
  pc::Nanos at;
};

// One run of the decoder: codes with their arrival times, an optional expiry call, and the events
// expected in order.
struct SequenceCase {
  const char* name;
  std::vector<Typed> typed;
  pc::Nanos expire_at;  // 0: no expiry call
  std::vector<KeyEvent> expected;
};

constexpr pc::Nanos kMs = pc::kMilli;
constexpr pc::Nanos kPause = KeyDecoder::kEscPause;

// Times are chosen at the edges. An ESC at 10 ms with expiry at 9 ms plus the pause is one
// millisecond early, so nothing comes out. An 'h' fed one nanosecond past the pause gives Esc and
// then a plain 'h' with no expiry call between, so feed must check the time itself.
TEST(KeyDecoder, ResolvesEscapeAsAltPrefixOrEsc) {
  const SequenceCase cases[] = {
      {"ESC h is Alt-H", {{0x1B, 0}, {'h', 1 * kMs}}, 0, {key_event(0x2300)}},
      {"ESC n is Alt-N", {{0x1B, 0}, {'n', 0}}, 0, {key_event(0x3100)}},
      {"ESC X is Alt-X", {{0x1B, 0}, {'X', 0}}, 0, {key_event(0x2D00)}},
      {"ESC F1 is Alt-F1", {{0x1B, 0}, {KEY_F(1), 0}}, 0, {key_event(0x6800)}},
      {"a lone ESC waits", {{0x1B, 0}}, 0, {}},
      {"a lone ESC is Esc after the pause", {{0x1B, 0}}, kPause, {key_event(0x011B)}},
      {"not before the pause", {{0x1B, 10 * kMs}}, 9 * kMs + kPause, {}},
      {"a second ESC makes one Esc", {{0x1B, 0}, {0x1B, 1 * kMs}}, 0, {key_event(0x011B)}},
      {"ESC and a non-Alt key are two keys",
       {{0x1B, 0}, {'[', 0}},
       0,
       {key_event(0x011B), key_event(0x1A5B)}},
      {"ESC and Enter are two keys",
       {{0x1B, 0}, {'\r', 0}},
       0,
       {key_event(0x011B), key_event(0x1C0D)}},
      {"a letter long after ESC is no Alt",
       {{0x1B, 0}, {'h', kPause + 1}},
       0,
       {key_event(0x011B), key_event(0x2368)}},
      {"ESC then Ctrl-C", {{0x1B, 0}, {0x03, 0}}, 0, {key_event(0x011B), break_event()}},
      {"plain keys pass straight through",
       {{'o', 0}, {'k', 0}, {'\r', 0}},
       0,
       {key_event(0x186F), key_event(0x256B), key_event(0x1C0D)}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, since an ESC left pending by one would turn the next case's
    // first letter into an Alt key.
    KeyDecoder decoder;
    std::vector<KeyEvent> out;
    for (const Typed& t : c.typed) decoder.feed(t.code, t.at, out);
    if (c.expire_at != 0) decoder.expire(c.expire_at, out);
    EXPECT_EQ(out, c.expected);
  }
}

// The deadline is the arrival time of the ESC plus the pause, and pc::kNever when nothing is
// pending.
TEST(KeyDecoder, AsksToBeWokenWhileAnEscIsPending) {
  KeyDecoder decoder;
  std::vector<KeyEvent> out;
  EXPECT_EQ(decoder.deadline(), pc::kNever);
  decoder.feed(0x1B, 100 * kMs, out);
  EXPECT_EQ(decoder.deadline(), 100 * kMs + kPause);
  // Expiring exactly at the deadline is enough, so a loop that sleeps until then gets its Esc at
  // the first wake-up.
  decoder.expire(decoder.deadline(), out);
  EXPECT_EQ(decoder.deadline(), pc::kNever);
  EXPECT_EQ(out, std::vector<KeyEvent>{key_event(0x011B)});
}

}  // namespace
}  // namespace host
