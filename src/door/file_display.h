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

void file_display_reset();

}  // namespace door
