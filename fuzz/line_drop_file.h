// The body every line-oriented drop-file target shares: the bytes of a file
// of one format go through the line splitter and that format's reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/session.h"

namespace karov_fuzz {

// Reads `data` as a drop file of `format` into a fresh session and checks
// the lines and the session afterwards.
void fuzz_line_drop_file(const uint8_t* data, size_t size, door::DropFormat format);

}  // namespace karov_fuzz
