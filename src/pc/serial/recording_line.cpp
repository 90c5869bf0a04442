#include "pc/serial/recording_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {
namespace {

constexpr mode_t kRecordingMode = 0644;
// O_NONBLOCK only for the open itself: a FIFO without a reader then fails at
// once instead of hanging the door before the caller sees anything.
constexpr int kRecordingOpenFlags =
    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Writes all of `bytes`; false with errno set when the file takes no more.
bool write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int open_recording_file(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), kRecordingOpenFlags, kRecordingMode);
  if (fd < 0) {
    *error = errno == ELOOP ? "the recording " + path + " is a symbolic link"
                            : system_error("cannot open the recording " + path);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the recording " + path + " is not a regular file";
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

RecordingLine::RecordingLine(std::unique_ptr<Line> inner, int fd)
    : ForwardingLine(std::move(inner)), fd_(fd) {}

RecordingLine::~RecordingLine() {
  if (fd_ < 0) return;
  pending_ += kRecordingTrailer;
  write_out();
  ::close(fd_);
}

// Passes the byte on; while a caller is connected it is recorded too (what
// goes to the modem after a hang-up reaches nobody's screen).
void RecordingLine::send(uint8_t byte) {
  if (error_.empty() && inner().dcd()) {
    pending_.push_back(static_cast<char>(byte));
    if (pending_.size() >= kRecordingBatchLimit) write_out();
  }
  inner().send(byte);
}

void RecordingLine::flush() {
  write_out();
  inner().flush();
}

void RecordingLine::write_out() {
  if (pending_.empty() || !error_.empty()) return;
  if (!write_all(fd_, pending_.data(), pending_.size())) {
    error_ = system_error("writing the recording");
  }
  pending_.clear();
}

}  // namespace pc
