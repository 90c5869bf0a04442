#include "board/name_prompt.h"

#include <cctype>

namespace board {

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;
// An escape sequence's introducer and the range of its final byte.
constexpr uint8_t kCsiIntroducer = '[';
constexpr uint8_t kFinalFirst = 0x40;
constexpr uint8_t kFinalLast = 0x7E;

constexpr const char kNamePrompt[] = "Your first and last name: ";
constexpr const char kNameAgain[] =
    "\r\nPlease give your first and last name, at most 25 characters.\r\n";
constexpr const char kCharsetQuestion[] =
    "\r\nWhich characters does your terminal show?\r\n"
    "  1  PC graphics, code page 437 (BBS terminals)\r\n"
    "  2  UTF-8 (most other terminals)\r\n"
    "Choose 1 or 2 [1]: ";

bool printable(uint8_t c) {
  return c >= kFirstPrintable && c <= kLastPrintable;
}

}  // namespace

bool LineEditor::feed(uint8_t key, std::string& echo) {
  if (escape_ == Escape::kStarted) {
    escape_ = key == kCsiIntroducer ? Escape::kSequence : Escape::kNone;
    return false;
  }
  if (escape_ == Escape::kSequence) {
    if (key >= kFinalFirst && key <= kFinalLast) escape_ = Escape::kNone;
    return false;
  }
  if (key == kCr || key == kLf) return true;
  if (key == kEscape) {
    escape_ = Escape::kStarted;
  } else if (key == kBackspace || key == kDelete) {
    if (!text_.empty()) {
      text_.pop_back();
      echo += "\b \b";
    }
  } else if (printable(key)) {
    if (text_.size() < limit_) {
      text_.push_back(static_cast<char>(key));
      echo.push_back(static_cast<char>(key));
    } else {
      echo.push_back(static_cast<char>(kBell));
    }
  }
  return false;
}

std::optional<std::string> normalize_caller_name(std::string_view typed) {
  std::string name;
  int words = 0;
  bool in_word = false;
  for (char c : typed) {
    const auto b = static_cast<uint8_t>(c);
    if (!printable(b)) return std::nullopt;
    if (c == ' ') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      if (words > 0) name.push_back(' ');
      ++words;
      in_word = true;
    }
    name.push_back(static_cast<char>(std::toupper(b)));
  }
  if (words < 2 || name.size() > kMostNameChars) return std::nullopt;
  return name;
}

std::optional<std::string> ask_name(CallerLink& caller, int node) {
  const auto deadline = SteadyClock::now() + kPromptTimeLimit;
  caller.send("\r\nKAROV board, node " + std::to_string(node) + ".\r\n\r\n");
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    if (!caller.send(kNamePrompt)) return std::nullopt;
    LineEditor editor(kMostNameChars);
    for (;;) {
      auto key = caller.read_key(deadline);
      if (!key) return std::nullopt;
      std::string echo;
      const bool done = editor.feed(*key, echo);
      if (!echo.empty() && !caller.send(echo)) return std::nullopt;
      if (done) break;
    }
    caller.send("\r\n");
    if (auto name = normalize_caller_name(editor.text())) return name;
    caller.send(kNameAgain);
  }
  return std::nullopt;
}

std::optional<CallerCharset> ask_charset(CallerLink& caller) {
  const auto deadline = SteadyClock::now() + kPromptTimeLimit;
  if (!caller.send(kCharsetQuestion)) return std::nullopt;
  for (;;) {
    auto key = caller.read_key(deadline);
    if (!key) return std::nullopt;
    if (*key == '1' || *key == kCr || *key == kLf) {
      caller.send("1\r\n");
      return CallerCharset::kCp437;
    }
    if (*key == '2') {
      caller.send("2\r\n");
      return CallerCharset::kUtf8;
    }
  }
}

}  // namespace board
