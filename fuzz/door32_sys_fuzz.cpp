// Feeds arbitrary bytes to the DOOR32.SYS reader.
#include <cstddef>
#include <cstdint>

#include "line_drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karov_fuzz::fuzz_line_drop_file(data, size, door::DOOR32_SYS);
  return 0;
}
