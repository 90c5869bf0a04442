/*
 * Plays a board's caller over a TCP socket, gathering what is read in one growing buffer. The text
 * waits search that buffer and read more until the text is there, the time is up or the connection
 * has ended; log_in() alternates such waits with sends. The buffer is not emptied between waits,
 * so text from an earlier reply satisfies a later wait at once unless a mark says where to search
 * from.
 */
#include "support/telnet_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace karov_test {

namespace {

// A deadline already past gives 0, so poll only looks and returns; a negative time would make it
// wait without end.
int remaining_ms(std::chrono::steady_clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
          .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Caller::Caller(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

uint16_t Caller::local_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void Caller::send(const std::string& bytes) {
  if (fd_ >= 0) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string Caller::read_until(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (received_.find(text) == std::string::npos && !closed_ && read_some(end)) {
  }
  return received_;
}

std::string Caller::read_until(const std::string& text, const std::string& mark) {
  const auto end = std::chrono::steady_clock::now() + kLimit;
  auto found = [&] {
    const size_t at = received_.find(mark);
    return at != std::string::npos && received_.find(text, at) != std::string::npos;
  };
  while (!found() && !closed_ && read_some(end)) {
  }
  return received_;
}

bool Caller::wait_closed(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!closed_ && read_some(end)) {
  }
  return closed_;
}

int Caller::log_in(const std::string& name, char charset) {
  read_until("[1]: ");
  send(std::string(1, charset));
  read_until("name: ");
  send(name + "\r\n");
  // Waiting for the line's end after the mark makes sure that all digits of the number have come.
  const std::string heard = read_until(".\r\n", kNodeMark);
  const size_t at = heard.find(kNodeMark);
  // sizeof counts the closing zero byte, hence the 1 taken off. atoi stops at the full stop, so
  // "You are on node 3." gives 3.
  return at == std::string::npos ? 0 : std::atoi(heard.c_str() + at + sizeof kNodeMark - 1);
}

void Caller::hang_up() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 here a second hang-up, such as the destructor's, does nothing, and later sends and
  // reads are skipped.
  fd_ = -1;
}

bool Caller::read_some(std::chrono::steady_clock::time_point end) {
  pollfd p{fd_, POLLIN, 0};
  // Running out of time leaves closed_ false, which is how wait_closed() tells a silent board from
  // one that hung up.
  if (fd_ < 0 || ::poll(&p, 1, remaining_ms(end)) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  // 0 is the end of the stream and a negative count an error; both count as closed.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace karov_test
