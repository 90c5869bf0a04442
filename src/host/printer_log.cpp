#include "host/printer_log.h"

#include <memory>
#include <string>

#include "host/host_log.h"

namespace host {

namespace {
// A program that never ends a line cannot grow the buffer past this.
constexpr size_t kMaxLine = 1024;

void printer_byte(std::string& line, char c) {
  if (c == '\r') return;
  if (c == '\n' || line.size() >= kMaxLine) {
    log("%s", line.c_str());
    line.clear();
    if (c == '\n') return;
  }
  const auto byte = static_cast<unsigned char>(c);
  // The log is the sysop's terminal or a text file: no control bytes in it.
  line += (byte < 0x20 || byte == 0x7F) ? '?' : c;
}
}  // namespace

std::function<void(std::string_view)> printer_to_log() {
  auto line = std::make_shared<std::string>();
  return [line](std::string_view bytes) {
    for (char c : bytes) printer_byte(*line, c);
  };
}

}  // namespace host
