// Turns what the sysop's terminal sends (ncurses key codes with the keypad on,
// and plain bytes) into the key words the keyboard BIOS hands the program:
// scan code in the high byte, ASCII (0 for an extended key) in the low byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/machine/clock.h"

namespace host {

constexpr int kEscapeCode = 0x1B;
constexpr uint16_t kEscKey = 0x011B;

// A decoded key, or Ctrl-C, which is the Ctrl-Break of the PC rather than a
// key in the buffer.
struct KeyEvent {
  enum class Kind : uint8_t { kKey, kBreak };
  Kind kind = Kind::kKey;
  uint16_t word = 0;
  bool operator==(const KeyEvent&) const = default;
};

constexpr KeyEvent key_event(uint16_t word) {
  return {KeyEvent::Kind::kKey, word};
}
constexpr KeyEvent break_event() {
  return {KeyEvent::Kind::kBreak, 0};
}

// The key for one input code on its own (no ESC prefix); nullopt for codes
// that are no PC key (F11/F12, which the BIOS's plain read drops, resize
// events, bytes above 7Fh).
std::optional<KeyEvent> decode_code(int code);

// The Alt combination for the code that followed an ESC (Alt-letter, Alt-digit,
// Alt-F1…F10), or nullopt when ESC and the code are two keys.
std::optional<uint16_t> alt_key(int code);

// Keeps track of an ESC that may start an Alt combination. A lone ESC becomes
// the Esc key after a short pause, or at once when a second ESC follows.
class KeyDecoder {
 public:
  static constexpr pc::Nanos kEscPause = 50 * pc::kMilli;

  // Takes one input code that arrived at `now`; appends what it completes.
  void feed(int code, pc::Nanos now, std::vector<KeyEvent>& out);
  // Turns a pending ESC into the Esc key once the pause has passed.
  void expire(pc::Nanos now, std::vector<KeyEvent>& out);
  // When expire() has something to do, or kNever.
  pc::Nanos deadline() const;

 private:
  std::optional<pc::Nanos> escape_since_;
};

}  // namespace host
