// What the board asks a caller before the door starts: the character set of
// the caller's terminal, then the caller's name (first and last, at most 25
// characters: ASCII, and the letters beyond it that code page 437 holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/caller_link.h"

namespace board {

constexpr size_t kMostNameChars = 25;
constexpr int kNameTries = 3;
// A caller has this long for all of the board's questions together; one
// who has not answered them by then is hung up on.
constexpr std::chrono::seconds kPromptTimeLimit{60};

enum class CallerCharset { kCp437, kUtf8 };

// Line editing as the board echoes it: printable characters up to a limit,
// backspace and delete erase, Enter ends the line, escape sequences (cursor
// keys) and other control bytes are dropped. A letter beyond ASCII comes as
// its code page 437 byte or as UTF-8, as the caller's terminal sends it, and
// is kept in code page 437; a character the board cannot keep rings the
// bell.
class LineEditor {
 public:
  LineEditor(size_t limit, CallerCharset charset) : limit_(limit), charset_(charset) {}
  // Takes one key; what to echo is appended to `echo`. True when the line
  // is complete.
  bool feed(uint8_t key, std::string& echo);
  // The line so far, in code page 437.
  const std::string& text() const { return text_; }

 private:
  enum class Escape { kNone, kStarted, kSequence };
  bool in_escape(uint8_t key);
  void take_beyond_ascii(uint8_t key, std::string& echo);
  // Adds one character (its code page 437 byte) and echoes it as typed.
  void add(uint8_t cp437, std::string_view typed, std::string& echo);

  size_t limit_;
  CallerCharset charset_;
  std::string text_;
  std::string utf8_;  // a UTF-8 sequence begun and not yet complete
  Escape escape_ = Escape::kNone;
};

// The name as the board keeps it: blanks trimmed and single between words,
// in capitals where code page 437 has them. nullopt unless it has a first
// and a last name, at most 25 characters, all printable ASCII or letters.
// `typed` and the result are code page 437.
std::optional<std::string> normalize_caller_name(std::string_view typed);

// Asks for the terminal's character set; nullopt when the caller leaves or
// the deadline passes.
std::optional<CallerCharset> ask_charset(CallerLink& caller, SteadyClock::time_point deadline);

// Asks for the name, up to three times, reading the caller's letters in its
// character set; nullopt when the caller leaves, gives no usable name or the
// deadline passes. The name is in code page 437.
std::optional<std::string> ask_name(CallerLink& caller, CallerCharset charset,
                                    SteadyClock::time_point deadline);

}  // namespace board
