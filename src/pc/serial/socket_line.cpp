#include "pc/serial/socket_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/serial/address_lookup.h"
#include "pc/serial/keepalive.h"

namespace pc {

namespace {

// How long the end of a session waits for a slow caller to take the last output.
constexpr std::chrono::milliseconds kEndDrainLimit{2000};

void set_error(std::string* error, const std::string& what) {
  if (error) *error = what;
}

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Sends small screen updates at once rather than waiting for more; batching
// is done here already. Failing is harmless.
void disable_nagle(int fd) {
  int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A stream socket for the address; -1 with `why` set when there is none.
int socket_for(const addrinfo& a, std::string& why) {
  const int s = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
  if (s < 0) why = errno_text("socket");
  return s;
}

bool would_block(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The port a bound socket got (the chosen one for port 0).
uint16_t bound_port(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

}  // namespace

// --- construction and the fds

SocketLine::SocketLine(int in_fd, int out_fd, Ownership ownership, bool telnet, Clock& clock)
    : clock_(clock), in_(prepare(in_fd)), ownership_(ownership) {
  out_ = out_fd == in_fd ? in_ : prepare(out_fd);
  if (out_fd == in_fd) out_.saved_status_flags = -1;  // restored once, through in_
  if (telnet) {
    telnet_.emplace();
    output_ = telnet_->offer();
  }
  note_signals();
}

std::unique_ptr<SocketLine> SocketLine::adopt(int fd, bool telnet, Clock& clock,
                                              bool close_when_done) {
  Ownership who = close_when_done ? Ownership::kBoardCloseWhenDone : Ownership::kBoard;
  return std::unique_ptr<SocketLine>(new SocketLine(fd, fd, who, telnet, clock));
}

std::unique_ptr<SocketLine> SocketLine::own(int fd, bool telnet, Clock& clock) {
  return std::unique_ptr<SocketLine>(new SocketLine(fd, fd, Ownership::kOwn, telnet, clock));
}

std::unique_ptr<SocketLine> SocketLine::connect_tcp(const std::string& host, uint16_t port,
                                                    bool telnet, Clock& clock, std::string* error) {
  const int fd = open_first_address(
      host, port, false, "cannot resolve " + host,
      [&](const addrinfo& a, std::string& why) {
        const int s = socket_for(a, why);
        if (s < 0) return -1;
        if (::connect(s, a.ai_addr, a.ai_addrlen) == 0) return s;
        why = errno_text("cannot connect to " + host + ":" + std::to_string(port));
        ::close(s);
        return -1;
      },
      error);
  if (fd < 0) return nullptr;
  disable_nagle(fd);
  (void)enable_keepalive(fd);
  return own(fd, telnet, clock);
}

std::unique_ptr<SocketLine> SocketLine::connect_unix(const std::string& path, bool telnet,
                                                     Clock& clock, std::string* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    set_error(error, "unix socket path too long or empty: " + path);
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    set_error(error, errno_text("socket"));
    return nullptr;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    set_error(error, errno_text("cannot connect to " + path));
    ::close(fd);
    return nullptr;
  }
  return own(fd, telnet, clock);
}

std::unique_ptr<SocketLine> SocketLine::accept_one(const std::string& host, uint16_t port,
                                                   bool telnet, Clock& clock, std::string* error) {
  std::unique_ptr<LineListener> listener = LineListener::open(host, port, error);
  if (!listener) return nullptr;
  return listener->accept(telnet, clock, error);
}

SocketLine::~SocketLine() {
  drain_output();
  release_fds();
}

// At the end of the session the last screen still goes out: waits, in host
// time and for a bounded while, until the host has taken the pending output.
void SocketLine::drain_output() {
  take_window();
  const auto give_up = std::chrono::steady_clock::now() + kEndDrainLimit;
  while (open_ && !output_.empty()) {
    write_output();
    if (!open_ || output_.empty()) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{out_.fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
  }
}

// Marks an fd close-on-exec (so a shelled program does not hold the caller)
// and, for anything but a socket, non-blocking. Sockets are read and written
// with per-call flags instead, so the mode the board set stays untouched.
SocketLine::HostFd SocketLine::prepare(int fd) {
  HostFd end;
  end.fd = fd;
  int fd_flags = ::fcntl(fd, F_GETFD);
  if (fd_flags >= 0) (void)::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
  struct stat st {};
  end.is_socket = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  if (!end.is_socket) {
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0 && !(status & O_NONBLOCK) && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0) {
      end.saved_status_flags = status;
    }
  }
  return end;
}

// Puts back the fd's blocking mode if it was changed here.
void SocketLine::restore(HostFd& end) {
  if (end.saved_status_flags >= 0) (void)::fcntl(end.fd, F_SETFL, end.saved_status_flags);
  end.saved_status_flags = -1;
}

ssize_t SocketLine::read_some(const HostFd& end, char* buf, size_t n) {
  if (end.is_socket) return ::recv(end.fd, buf, n, MSG_DONTWAIT);
  return ::read(end.fd, buf, n);
}

// Sockets never raise SIGPIPE here; other fds rely on the host ignoring it.
ssize_t SocketLine::write_some(const HostFd& end, const char* buf, size_t n) {
  if (end.is_socket) return ::send(end.fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  return ::write(end.fd, buf, n);
}

// Gives the fds back as the ownership says: shut down and closed when the
// door made the connection, closed when asked, otherwise left alone.
void SocketLine::release_fds() {
  if (released_) return;
  released_ = true;
  restore(out_);
  restore(in_);
  if (ownership_ == Ownership::kBoard) return;
  if (ownership_ == Ownership::kOwn) (void)::shutdown(in_.fd, SHUT_RDWR);
  ::close(in_.fd);
  if (out_.fd != in_.fd) ::close(out_.fd);
}

// --- host side

void SocketLine::pump(Nanos now) {
  take_window();
  if (!hung_up_ && dtr_held_low(now)) hang_up();
  if (!open_) return;
  if (input_quiet_) {
    input_quiet_ = false;
  } else if (reads_to_skip_ > 0) {
    --reads_to_skip_;
  } else if (read_input()) {
    empty_reads_skipped_ = 0;
  } else {
    empty_reads_skipped_ = std::min(kMostSkippedReads, empty_reads_skipped_ * 2 + 1);
    reads_to_skip_ = empty_reads_skipped_;
  }
  if (open_ && !output_.empty() && (stalled_ || output_.size() >= kOutputBatchLimit)) {
    write_output();
  }
}

void SocketLine::flush() {
  take_window();
  if (open_ && !output_.empty()) write_output();
}

// Input while there is room for it; output only while some is pending, so an
// idle line with nothing to send does not wake the machine.
void SocketLine::add_poll_fds(std::vector<pollfd>& fds) {
  take_window();
  if (!open_) return;
  short in_events = may_read() ? POLLIN : 0;
  short out_events = output_.empty() ? 0 : POLLOUT;
  if (in_.fd == out_.fd) {
    if (in_events | out_events)
      fds.push_back({in_.fd, static_cast<short>(in_events | out_events), 0});
    return;
  }
  if (in_events) fds.push_back({in_.fd, in_events, 0});
  if (out_events) fds.push_back({out_.fd, out_events, 0});
}

void SocketLine::polled(const pollfd* fds, size_t count) {
  input_quiet_ = false;
  empty_reads_skipped_ = 0;
  reads_to_skip_ = 0;
  for (size_t i = 0; i < count; ++i) {
    if (fds[i].fd == in_.fd) input_quiet_ = fds[i].revents == 0;
  }
}

// While DTR is low the machine must come back when the hang-up falls due.
Nanos SocketLine::next_deadline() {
  if (dtr_ || hung_up_) return kNever;
  return dtr_low_since_ + kHangupHold;
}

// Reads what the host has, a chunk at a time, until it has no more, the
// unread input reaches its limit or the output backs up.
bool SocketLine::read_input() {
  char buf[kReadChunk];
  bool came = false;
  while (open_ && may_read()) {
    ssize_t n = read_some(in_, buf, sizeof buf);
    if (n > 0) {
      came = true;
      absorb(buf, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) return came;
    lose_carrier();  // end of input or an error
    return true;
  }
  return true;  // nothing asked: no reason to ask less often
}

// Takes bytes from the wire: through telnet (whose answers go out with the
// next write) or as they are.
void SocketLine::absorb(const char* bytes, size_t n) {
  if (input_pos_ == input_.size()) {
    input_.clear();
    input_pos_ = 0;
  }
  if (telnet_) {
    telnet_->decode(std::string_view(bytes, n), input_, output_);
    note_signals();  // its answers add to the output
  } else {
    input_.append(bytes, n);
  }
}

// One write of everything pending; what the host did not take waits.
void SocketLine::write_output() {
  take_window();
  ssize_t n = write_some(out_, output_.data(), output_.size());
  if (n >= 0) {
    output_.erase(0, static_cast<size_t>(n));
    stalled_ = !output_.empty();
    note_signals();
    return;
  }
  if (would_block(errno)) {
    stalled_ = true;
    note_signals();
    return;
  }
  lose_carrier();  // the caller went away (EPIPE, ECONNRESET, ...)
}

void SocketLine::lose_carrier() {
  window_.next = window_bytes_.data();  // goes nowhere, as the output
  open_ = false;
  output_.clear();
  stalled_ = false;
  note_signals();
}

// The modem drops the call: what was already sent goes out, then the
// connection is given back; from now on the line carries nothing.
void SocketLine::hang_up() {
  if (hung_up_) return;
  hung_up_ = true;
  take_window();
  if (open_ && !output_.empty()) write_output();
  lose_carrier();
  input_.clear();
  input_pos_ = 0;
  release_fds();
}

bool SocketLine::dtr_held_low(Nanos now) const {
  return !dtr_ && now >= dtr_low_since_ && now - dtr_low_since_ >= kHangupHold;
}

// --- UART side

void SocketLine::take_window_bytes() {
  output_.append(reinterpret_cast<const char*>(window_bytes_.data()),
                 static_cast<size_t>(window_.next - window_bytes_.data()));
  window_.next = window_bytes_.data();
}

// Low only while the connection is open, a large batch waits, and the host
// refused the last write. A line without a caller takes commands freely.
bool SocketLine::cts() const {
  return !(open_ && stalled_ && output_.size() >= kOutputHighWater);
}

void SocketLine::set_dtr(bool on) {
  take_window();
  Nanos now = clock_.now();
  if (!on) {
    if (dtr_) dtr_low_since_ = now;
    dtr_ = false;
    note_signals();
    return;
  }
  if (!dtr_ && dtr_held_low(now)) hang_up();
  dtr_ = true;
  note_signals();
}

std::optional<uint8_t> SocketLine::receive() {
  if (input_pos_ >= input_.size()) return std::nullopt;
  return static_cast<uint8_t>(input_[input_pos_++]);
}

// While hung up the UART talks to the modem itself, not to the caller.
void SocketLine::send(uint8_t byte) {
  take_window();
  // The clock is read only while DTR is down: this runs for every byte.
  if (hung_up_ || (!dtr_ && dtr_held_low(clock_.now()))) {
    hang_up();
    modem_commands_.push_back(static_cast<char>(byte));
    return;
  }
  if (!open_) return;  // no carrier: the byte goes nowhere
  const char c = static_cast<char>(byte);
  if (telnet_) {
    TelnetCodec::encode(std::string_view(&c, 1), output_);
  } else {
    output_.push_back(c);
  }
  // Only a host that refused the last write can make CTS fall.
  if (stalled_) note_signals();
}

// --- listener

std::unique_ptr<LineListener> LineListener::open(const std::string& host, uint16_t port,
                                                 std::string* error) {
  const int fd = open_first_address(
      host, port, true, "cannot resolve " + host,
      [&](const addrinfo& a, std::string& why) {
        const int s = socket_for(a, why);
        if (s < 0) return -1;
        int on = 1;
        (void)::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(s, a.ai_addr, a.ai_addrlen) == 0 && ::listen(s, 1) == 0) return s;
        why = errno_text("cannot listen on " + host + ":" + std::to_string(port));
        ::close(s);
        return -1;
      },
      error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<LineListener>(new LineListener(fd, bound_port(fd)));
}

LineListener::~LineListener() {
  ::close(fd_);
}

std::unique_ptr<SocketLine> LineListener::accept(bool telnet, Clock& clock, std::string* error) {
  int fd;
  do {
    fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    set_error(error, errno_text("accept"));
    return nullptr;
  }
  disable_nagle(fd);
  (void)enable_keepalive(fd);
  return SocketLine::own(fd, telnet, clock);
}

}  // namespace pc
