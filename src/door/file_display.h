// Text file display with paging, non-stop output and Ctrl-K.
#pragma once

#include <cstdint>

namespace door {

constexpr int kFileBufferSize = 2048;
// The buffer files are read through, handed over by door_init.
void file_display_set_buffer(uint8_t* buffer);
// Shows a file on both sides: 0 when it was shown (in full or in part), 1
// when it could not be opened.
int door_show_file(const char* path);

constexpr int kMissingTextSize = 41;

// The file display's state; one instance, `file_display`.
struct FileDisplay {
  // The buffer door_init hands over; until then, one of the display's own.
  uint8_t* file_buffer = nullptr;
  // When its first byte is not NUL, this text replaces the "Unable to open"
  // message of door_show_file (40 characters and a NUL).
  char show_file_missing_text[kMissingTextSize] = {};
};
extern FileDisplay file_display;

void file_display_reset();

}  // namespace door
