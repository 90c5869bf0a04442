#include "line_drop_file.h"

#include <cstring>

#include "door/drop_files.h"
#include "fuzz_check.h"

namespace karov_fuzz {

namespace {

constexpr char kStartTime[] = "14:00:00";

// Every line the splitter hands out lies in its own text buffer and ends
// there; lines the file lacks read as empty.
void expect_lines_intact(const door::DropLines& lines) {
  const char* begin = lines.text;
  const char* end = lines.text + sizeof lines.text;
  for (size_t n = 1; n <= door::kMaxDropLines + 1; ++n) {
    const char* line = lines[n];
    expect(line != nullptr, "drop line is null");
    if (line < begin || line >= end) {
      expect(*line == '\0', "drop line outside the text buffer");
      continue;
    }
    expect(std::memchr(line, 0, static_cast<size_t>(end - line)) != nullptr,
           "drop line runs off the text buffer");
  }
}

}  // namespace

void fuzz_line_drop_file(const uint8_t* data, size_t size, door::DropFormat format) {
  // The readers take at most one buffer's worth of the file.
  if (size > door::kDropImageSize) size = door::kDropImageSize;

  static door::DropLines lines;
  door::split_drop_lines(data, size, lines);
  expect_lines_intact(lines);

  door::session_reset();
  door::session.drop_format = format;
  door::parse_line_drop_file(data, size, format, kStartTime, door::session);
  expect_session_intact(door::session);
  expect_names_clean(door::session);
}

}  // namespace karov_fuzz
