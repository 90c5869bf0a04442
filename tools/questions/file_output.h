// Writing a finished file in one piece: the new contents land under their
// name whole or not at all, and an existing file is replaced only when asked.
#pragma once

#include <string>
#include <string_view>

namespace questions {

// Writes `bytes` to `path`. Without `replace` an existing file is left as it
// is and the write fails. Returns an empty string, or why it failed.
std::string write_whole_file(const std::string& path, std::string_view bytes, bool replace);

// Reads a whole file into `*bytes`. Returns an empty string, or why it failed.
std::string read_whole_file(const std::string& path, std::string* bytes);

}  // namespace questions
