/*
 * Bytes from the caller pass through decoding into a buffer of pending keys, from which single
 * keys or the whole type-ahead are taken; outgoing text is encoded and written in full or until
 * the write limit. Telnet answers produced while decoding go out at once, so reading can also
 * write and can find the caller gone. That state is final: once set, sending fails and no more
 * keys are read from the socket.
 */
#include "board/caller_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace board {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr size_t kReadChunk = 4096;

int millis_until(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

CallerLink::CallerLink(int fd, int wake_fd, CallerWire wire)
    : fd_(fd), wake_fd_(wake_fd), wire_(wire) {
  // Non-blocking mode makes a stalled send or read return EAGAIN, so waiting happens in poll,
  // where a deadline applies.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

CallerLink::~CallerLink() {
  if (fd_ >= 0) ::close(fd_);
}

void CallerLink::open_conversation() {
  if (wire_ == CallerWire::kTelnet) send_wire(codec_.offer());
}

bool CallerLink::send(std::string_view text) {
  return send_wire(encode(text));
}

// Writes everything, waiting for a slow caller up to the write limit.
bool CallerLink::send_wire(std::string_view wire) {
  // One deadline covers the whole text, so partial writes do not extend it.
  const auto deadline = SteadyClock::now() + kCallerWriteLimit;
  while (!wire.empty() && !gone_) {
    const ssize_t n = ::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
    if (n > 0) {
      wire.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, millis_until(deadline)) > 0) continue;
      if (errno == EINTR) continue;
    }
    gone_ = true;
  }
  return !gone_;
}

std::optional<uint8_t> CallerLink::read_key(SteadyClock::time_point deadline) {
  // A read may yield no key, for example when it held only telnet negotiation; the loop then waits
  // again against the same deadline.
  while (pending_.empty() && !gone_) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(p, wake_fd_ >= 0 ? 2 : 1, millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    // The wake byte stays in the pipe for whoever takes the signal events.
    if (wake_fd_ >= 0 && (p[1].revents & POLLIN)) return std::nullopt;
    if (!fill()) return std::nullopt;
  }
  if (pending_.empty()) return std::nullopt;
  const auto key = static_cast<uint8_t>(pending_.front());
  pending_.erase(0, 1);
  return key;
}

bool CallerLink::fill() {
  char buf[kReadChunk];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    pending_ += decode(std::string_view(buf, static_cast<size_t>(n)));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  gone_ = true;
  return false;
}

std::string CallerLink::take_pending() {
  std::string keys;
  keys.swap(pending_);
  return keys;
}

// Terminals end a line with CR LF, CR NUL or CR alone (telnet's binary mode
// or not); the door gets one CR for each.
std::string CallerLink::decode(std::string_view wire) {
  std::string data, replies, keys;
  if (wire_ == CallerWire::kTelnet) {
    codec_.decode(wire, data, replies);
    if (!replies.empty()) send_wire(replies);
  } else {
    data.assign(wire);
  }
  keys.reserve(data.size());
  for (char c : data) {
    const auto b = static_cast<uint8_t>(c);
    // The flag outlives the call, so a CR ending one read and an LF starting the next still give
    // one CR. Only one byte is swallowed: CR LF LF becomes CR LF.
    if (after_cr_ && (b == kLf || b == kNul)) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = b == kCr;
    keys.push_back(c);
  }
  return keys;
}

std::string CallerLink::encode(std::string_view data) {
  if (wire_ == CallerWire::kPlain) return std::string(data);
  std::string wire;
  pc::TelnetCodec::encode(data, wire);
  if (codec_.local_enabled(pc::telnet::kOptBinary)) return wire;
  // Outside binary a CR must be followed by LF or NUL.
  std::string out;
  out.reserve(wire.size());
  for (size_t i = 0; i < wire.size(); ++i) {
    out.push_back(wire[i]);
    // A CR in last place counts as bare, since the following bytes are unknown here: 41 0D becomes
    // 41 0D 00, while 0D 0A stays as it is.
    const bool bare_cr = static_cast<uint8_t>(wire[i]) == kCr &&
                         (i + 1 == wire.size() || static_cast<uint8_t>(wire[i + 1]) != kLf);
    if (bare_cr) out.push_back(static_cast<char>(kNul));
  }
  return out;
}

void CallerLink::hang_up() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // With -1 here, a second hang-up and the destructor leave the descriptor number alone, which may
  // belong to another file by then.
  fd_ = -1;
  gone_ = true;
}

}  // namespace board
