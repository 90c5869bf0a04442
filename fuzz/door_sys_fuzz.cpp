// Feeds arbitrary bytes to the DOOR.SYS reader, and their first line, as a
// path, to the choice of drop format (DOOR.SYS is what it falls back to).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door/drop_files.h"
#include "fuzz_check.h"
#include "line_drop_file.h"

namespace {

// The longest path DOS hands a program, without its NUL.
constexpr size_t kLongestPath = 127;

// Takes the first line of `data` as an upper-cased drop-file path.
void choose_format_from_path(const uint8_t* data, size_t size) {
  char path[kLongestPath + 1] = {};
  const size_t len = std::min(size, kLongestPath);
  for (size_t i = 0; i < len && data[i] != '\n' && data[i] != '\0'; ++i) {
    const char c = static_cast<char>(data[i]);
    path[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  door::session_reset();
  door::select_drop_format(path);
  karov_fuzz::expect_session_intact(door::session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  choose_format_from_path(data, size);
  karov_fuzz::fuzz_line_drop_file(data, size, door::DOOR_SYS);
  return 0;
}
