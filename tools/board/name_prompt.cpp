/*
 * Asks for the terminal's character set and turns the keys a caller types into a name in code page
 * 437. ask_name feeds each key to a LineEditor, sends back the echo, and hands the finished line
 * to normalize_caller_name, which accepts it or causes another try. Keys come one byte at a time,
 * so the editor remembers a half-read escape sequence or UTF-8 letter between calls. The character
 * set must be known first, since it decides how bytes from 0x80 up are read. The deadline is a
 * fixed point in time that neither keys nor tries extend.
 */
#include "board/name_prompt.h"

#include <cctype>

#include "pc/console/cp437.h"

namespace board {

namespace {

constexpr uint8_t kBackspace = 0x08;
// Terminals differ in whether their erase key sends this or 0x08, so both erase.
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;
constexpr uint8_t kFirstNonAscii = 0x80;
// An escape sequence's introducer and the range of its final byte.
constexpr uint8_t kCsiIntroducer = '[';
constexpr uint8_t kFinalFirst = 0x40;
constexpr uint8_t kFinalLast = 0x7E;

constexpr const char kNamePrompt[] = "Your first and last name: ";
constexpr const char kNameAgain[] =
    "\r\nPlease give your first and last name, at most 25 characters.\r\n";
constexpr const char kCharsetQuestion[] =
    "Which characters does your terminal show?\r\n"
    "  1  PC graphics, code page 437 (BBS terminals)\r\n"
    "  2  UTF-8 (most other terminals)\r\n"
    "Choose 1 or 2 [1]: ";

bool printable(uint8_t c) {
  return c >= kFirstPrintable && c <= kLastPrintable;
}

}  // namespace

// True means the key belonged to a sequence and is used up. For the left arrow, ESC [ D, feed
// notes the ESC, the bracket moves on to kSequence, and D ends it.
bool LineEditor::in_escape(uint8_t key) {
  if (escape_ == Escape::kStarted) {
    escape_ = key == kCsiIntroducer ? Escape::kSequence : Escape::kNone;
    return true;
  }
  if (escape_ == Escape::kSequence) {
    // Parameters lie below 0x40 and keep the sequence open: in ESC [ 3 ~ the 3 is passed over and
    // the tilde, 0x7E, ends it.
    if (key >= kFinalFirst && key <= kFinalLast) escape_ = Escape::kNone;
    return true;
  }
  return false;
}

bool LineEditor::feed(uint8_t key, std::string& echo) {
  // Comes first, so the letters and digits of a sequence never reach the text.
  if (in_escape(key)) return false;
  if (key >= kFirstNonAscii) {
    take_beyond_ascii(key, echo);
    return false;
  }
  utf8_.clear();  // a sequence cut short by anything else is dropped
  if (key == kCr || key == kLf) return true;
  if (key == kEscape) {
    escape_ = Escape::kStarted;
  } else if (key == kBackspace || key == kDelete) {
    if (!text_.empty()) {
      // The text holds one byte per character even for a UTF-8 caller, so one pop removes a whole
      // letter. The echo steps back, blanks the column and steps back again.
      text_.pop_back();
      echo += "\b \b";
    }
  } else if (printable(key)) {
    const char typed = static_cast<char>(key);
    add(key, std::string_view(&typed, 1), echo);
  }
  return false;
}

// A byte of a letter beyond ASCII: the letter itself on a code page 437
// terminal, a piece of its UTF-8 sequence on the other.
void LineEditor::take_beyond_ascii(uint8_t key, std::string& echo) {
  const char typed = static_cast<char>(key);
  if (charset_ == CallerCharset::kCp437) {
    if (pc::cp437_letter(key)) {
      add(key, std::string_view(&typed, 1), echo);
    } else {
      echo.push_back(static_cast<char>(kBell));
    }
    return;
  }
  const bool lead = pc::utf8_sequence_length(key) > 1;
  // A new lead byte drops a sequence that was never finished.
  if (lead) utf8_.clear();
  if (!lead && utf8_.empty()) return;  // a stray continuation byte
  utf8_.push_back(typed);
  // An e with acute accent comes as C3 A9: the first byte waits here, the second completes the
  // pair, which is kept as the single byte 82.
  if (utf8_.size() < pc::utf8_sequence_length(static_cast<uint8_t>(utf8_[0]))) return;
  size_t at = 0;
  const std::optional<char32_t> cp = pc::next_utf8_code_point(utf8_, &at);
  // Empty both for a broken sequence and for a character code page 437 lacks; either way the bell
  // rings once.
  const std::optional<uint8_t> b = cp ? pc::unicode_to_cp437(*cp) : std::nullopt;
  if (b && pc::cp437_letter(*b)) {
    add(*b, utf8_, echo);
  } else {
    echo.push_back(static_cast<char>(kBell));
  }
  utf8_.clear();
}

void LineEditor::add(uint8_t cp437, std::string_view typed, std::string& echo) {
  // The limit counts characters, not UTF-8 bytes. On a full line only the bell is sent, so the
  // screen and the text stay the same.
  if (text_.size() < limit_) {
    text_.push_back(static_cast<char>(cp437));
    echo.append(typed);
  } else {
    echo.push_back(static_cast<char>(kBell));
  }
}

std::optional<std::string> normalize_caller_name(std::string_view typed) {
  std::string name;
  int words = 0;
  bool in_word = false;
  for (char c : typed) {
    const auto b = static_cast<uint8_t>(c);
    if (!printable(b) && !pc::cp437_letter(b)) return std::nullopt;
    if (c == ' ') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      // The blank is written only when a further word begins, so none is left at the end: "  ann
      // lee " becomes "ANN LEE".
      if (words > 0) name.push_back(' ');
      ++words;
      in_word = true;
    }
    name.push_back(static_cast<char>(printable(b) ? std::toupper(b) : pc::cp437_upper(b)));
  }
  // The length is taken after the extra blanks are gone, so they do not count here.
  if (words < 2 || name.size() > kMostNameChars) return std::nullopt;
  return name;
}

std::optional<CallerCharset> ask_charset(CallerLink& caller, SteadyClock::time_point deadline) {
  if (!caller.send(kCharsetQuestion)) return std::nullopt;
  // Other keys are ignored without an echo; the wait goes on until an answer, the deadline or the
  // caller's leaving.
  for (;;) {
    auto key = caller.read_key(deadline);
    if (!key) return std::nullopt;
    if (*key == '1' || *key == kCr || *key == kLf) {
      // Enter is echoed as 1 too, so the caller sees which default was taken.
      caller.send("1\r\n\r\n");
      return CallerCharset::kCp437;
    }
    if (*key == '2') {
      caller.send("2\r\n\r\n");
      return CallerCharset::kUtf8;
    }
  }
}

std::optional<std::string> ask_name(CallerLink& caller, CallerCharset charset,
                                    SteadyClock::time_point deadline) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    if (!caller.send(kNamePrompt)) return std::nullopt;
    // A new editor for each try, so nothing of a refused name carries over.
    LineEditor editor(kMostNameChars, charset);
    for (;;) {
      auto key = caller.read_key(deadline);
      if (!key) return std::nullopt;
      std::string echo;
      const bool done = editor.feed(*key, echo);
      if (!echo.empty() && !caller.send(echo)) return std::nullopt;
      // Enter on an empty line is no answer: most callers end the charset
      // question's digit with Enter, which must not count as a name.
      if (done && editor.text().empty()) continue;
      if (done) break;
    }
    caller.send("\r\n");
    // A refused line uses up a try; an empty one does not, as it never leaves the inner loop.
    if (auto name = normalize_caller_name(editor.text())) return name;
    caller.send(kNameAgain);
  }
  return std::nullopt;
}

}  // namespace board
