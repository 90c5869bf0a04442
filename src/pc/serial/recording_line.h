// The caller's line with a copy of the door's stream kept in a file: every
// data byte the door sends to a connected caller (code page 437, before any
// telnet escaping or UTF-8 translation further down the line) is also
// written to the recording, so that it can be replayed or rendered as an
// ANSI picture later. What the caller types is not recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/serial/forwarding_line.h"

namespace pc {

// The recording is written out at each flush, or inside send once this much
// is waiting.
constexpr size_t kRecordingBatchLimit = 16 * 1024;
// What a recording ends with, so that a viewer leaves its colours as it
// found them.
inline constexpr char kRecordingTrailer[] = "\x1B[0m";

// Opens (creating or truncating, mode 0644) a regular file for a recording.
// A symbolic link in the last place of the path is refused, not followed.
// The fd, or -1 with `*error` set.
int open_recording_file(const std::string& path, std::string* error);

class RecordingLine : public ForwardingLine {
 public:
  // Wraps `inner`; takes over `fd`, an open recording file.
  RecordingLine(std::unique_ptr<Line> inner, int fd);
  // Writes what is left, the trailer, and closes the file.
  ~RecordingLine() override;
  RecordingLine(const RecordingLine&) = delete;
  RecordingLine& operator=(const RecordingLine&) = delete;

  // The first write error, or empty. After one the recording stops; the
  // line itself goes on.
  const std::string& error() const { return error_; }

  void send(uint8_t byte) override;
  void flush() override;

 private:
  // Writes the waiting bytes to the file.
  void write_out();

  int fd_;
  std::string pending_;
  std::string error_;
};

}  // namespace pc
