// What the board asks a caller before the door starts: the caller's name
// (first and last, at most 25 characters of plain printable text) and the
// character set of the caller's terminal.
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
// A caller who answers nothing for this long is hung up on.
constexpr std::chrono::minutes kPromptTimeLimit{3};

enum class CallerCharset { kCp437, kUtf8 };

// Line editing as the board echoes it: printable characters up to a limit,
// backspace and delete erase, Enter ends the line, escape sequences (cursor
// keys) and other control bytes are dropped.
class LineEditor {
 public:
  explicit LineEditor(size_t limit) : limit_(limit) {}
  // Takes one key; what to echo is appended to `echo`. True when the line
  // is complete.
  bool feed(uint8_t key, std::string& echo);
  const std::string& text() const { return text_; }

 private:
  enum class Escape { kNone, kStarted, kSequence };
  size_t limit_;
  std::string text_;
  Escape escape_ = Escape::kNone;
};

// The name as the board keeps it: blanks trimmed and single between words,
// upper case. nullopt unless it has a first and a last name, at most 25
// characters, all printable.
std::optional<std::string> normalize_caller_name(std::string_view typed);

// Asks for the name, up to three times; nullopt when the caller leaves or
// gives no usable name.
std::optional<std::string> ask_name(CallerLink& caller, int node);

// Asks for the terminal's character set; nullopt when the caller leaves.
std::optional<CallerCharset> ask_charset(CallerLink& caller);

}  // namespace board
