// Feeds a caller's bytes to the board's name prompt, on a code page 437 and
// on a UTF-8 terminal: the line stays within its limit and holds only what a
// name may, and the name kept is a name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/name_prompt.h"
#include "fuzz_check.h"
#include "pc/console/cp437.h"

namespace {

using karov_fuzz::expect;

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

bool allowed(uint8_t b) {
  return (b >= kFirstPrintable && b <= kLastPrintable) || pc::cp437_letter(b);
}

void edit(const uint8_t* data, size_t size, board::CallerCharset charset) {
  board::LineEditor editor(board::kMostNameChars, charset);
  std::string echo;
  for (size_t i = 0; i < size; ++i) {
    if (!editor.feed(data[i], echo)) continue;
    expect(editor.text().size() <= board::kMostNameChars, "name line past its limit");
    for (char c : editor.text())
      expect(allowed(static_cast<uint8_t>(c)), "name holds a stray byte");
    if (auto name = board::normalize_caller_name(editor.text())) {
      expect(name->size() <= board::kMostNameChars, "normalized name too long");
      expect(name->find("  ") == std::string::npos && name->front() != ' ' && name->back() != ' ',
             "normalized name has stray blanks");
    }
    editor = board::LineEditor(board::kMostNameChars, charset);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  edit(data, size, board::CallerCharset::kCp437);
  edit(data, size, board::CallerCharset::kUtf8);
  return 0;
}
