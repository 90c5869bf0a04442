#include "pc/serial/tty_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/serial/socket_line.h"

namespace pc {

namespace {

// How long the end of a session waits for the device to take the last output.
constexpr std::chrono::milliseconds kEndDrainLimit{2000};

struct SpeedEntry {
  uint32_t bps;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool would_block(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

class DeviceModemControl : public ModemControl {
 public:
  bool get(int fd, int* bits) override { return ::ioctl(fd, TIOCMGET, bits) == 0; }
  bool change(int fd, int bits, bool on) override {
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
  }
};

}  // namespace

ModemControl& device_modem_control() {
  static DeviceModemControl control;
  return control;
}

std::optional<speed_t> termios_speed(uint32_t bps) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.bps == bps) return e.code;
  }
  return std::nullopt;
}

// --- construction and the device

TtyLine::TtyLine(int fd, bool close_when_done, ModemControl& modem)
    : fd_(fd), close_when_done_(close_when_done), modem_(modem) {}

std::unique_ptr<TtyLine> TtyLine::open(const std::string& path, const TtySettings& settings,
                                       std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno_text("cannot open " + path);
    return nullptr;
  }
  ModemControl& modem = settings.modem ? *settings.modem : device_modem_control();
  std::unique_ptr<TtyLine> line(new TtyLine(fd, true, modem));
  // Opened non-blocking so that a missing carrier cannot hold up the open;
  // the line keeps it that way and puts nothing back but termios.
  if (!line->take_over(settings.speed, error)) return nullptr;
  return line;
}

std::unique_ptr<TtyLine> TtyLine::adopt(int fd, const TtySettings& settings, std::string* error) {
  if (fd < 0 || !::isatty(fd)) {
    if (error) *error = "fd " + std::to_string(fd) + " is not a terminal device";
    return nullptr;
  }
  ModemControl& modem = settings.modem ? *settings.modem : device_modem_control();
  std::unique_ptr<TtyLine> line(new TtyLine(fd, false, modem));
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0 && !(status & O_NONBLOCK) && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0) {
    line->saved_status_flags_ = status;
  }
  int fd_flags = ::fcntl(fd, F_GETFD);
  if (fd_flags >= 0) (void)::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
  if (!line->take_over(settings.speed, error)) return nullptr;
  return line;
}

// Saves the device's settings and switches it to raw mode with the carrier
// mattering, at `speed` when one is given.
bool TtyLine::take_over(uint32_t speed, std::string* error) {
  if (::tcgetattr(fd_, &saved_termios_) != 0) {
    if (error) *error = errno_text("not a terminal device");
    return false;
  }
  termios_saved_ = true;
  termios raw = saved_termios_;
  ::cfmakeraw(&raw);
  raw.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  raw.c_cflag |= CREAD;
  raw.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only at hang-up
  raw.c_cc[VTIME] = 0;
  if (speed != 0) {
    std::optional<speed_t> code = termios_speed(speed);
    if (!code) {
      if (error) *error = std::to_string(speed) + " bits per second is not a serial speed";
      return false;
    }
    ::cfsetispeed(&raw, *code);
    ::cfsetospeed(&raw, *code);
  }
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
    if (error) *error = errno_text("cannot set the device's mode");
    return false;
  }
  sample_modem_lines();
  return true;
}

TtyLine::~TtyLine() {
  drain_output();
  give_back();
}

// The last screen still goes out: waits, in host time and for a bounded
// while, until the device has taken the pending output.
void TtyLine::drain_output() {
  const auto give_up = std::chrono::steady_clock::now() + kEndDrainLimit;
  while (!gone_ && !output_.empty()) {
    write_output();
    if (gone_ || output_.empty()) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
  }
}

// Puts the device's settings and blocking mode back, and closes it when the
// line opened it.
void TtyLine::give_back() {
  if (given_back_) return;
  given_back_ = true;
  if (termios_saved_) (void)::tcsetattr(fd_, TCSANOW, &saved_termios_);
  if (saved_status_flags_ >= 0) (void)::fcntl(fd_, F_SETFL, saved_status_flags_);
  if (close_when_done_) ::close(fd_);
}

// --- host side

void TtyLine::pump(Nanos) {
  if (gone_) return;
  sample_modem_lines();
  read_input();
  if (!gone_ && !output_.empty() && (stalled_ || output_.size() >= kOutputBatchLimit)) {
    write_output();
  }
}

void TtyLine::flush() {
  if (!gone_ && !output_.empty()) write_output();
}

void TtyLine::add_poll_fds(std::vector<pollfd>& fds) {
  if (gone_) return;
  short events = unread() < kInputLimit ? POLLIN : 0;
  if (!output_.empty()) events |= POLLOUT;
  if (events) fds.push_back({fd_, events, 0});
}

// Reads the modem's lines; a device that cannot report them keeps the fixed
// "carrier present, clear to send".
void TtyLine::sample_modem_lines() {
  int bits = 0;
  modem_known_ = modem_.get(fd_, &bits);
  modem_bits_ = modem_known_ ? bits : 0;
}

void TtyLine::read_input() {
  char buf[kReadChunk];
  while (!gone_ && unread() < kInputLimit) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      if (input_pos_ == input_.size()) {
        input_.clear();
        input_pos_ = 0;
      }
      input_.append(buf, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) return;
    lose_device();  // 0: the device hung up; EIO: it is gone
  }
}

// One write of everything pending; what the device did not take waits.
void TtyLine::write_output() {
  ssize_t n = ::write(fd_, output_.data(), output_.size());
  if (n >= 0) {
    output_.erase(0, static_cast<size_t>(n));
    stalled_ = !output_.empty();
    return;
  }
  if (would_block(errno)) {
    stalled_ = true;
    return;
  }
  lose_device();
}

void TtyLine::lose_device() {
  gone_ = true;
  output_.clear();
  stalled_ = false;
}

// --- UART side

bool TtyLine::modem_bit(int bit, bool unknown_value) const {
  return modem_known_ ? (modem_bits_ & bit) != 0 : unknown_value;
}

bool TtyLine::dcd() const {
  return !gone_ && modem_bit(TIOCM_CAR, true);
}

// The modem's CTS, and low as well while a large batch waits on a device
// that refused the last write.
bool TtyLine::cts() const {
  if (stalled_ && output_.size() >= kOutputHighWater) return false;
  return modem_bit(TIOCM_CTS, true);
}

bool TtyLine::dsr() const {
  return !gone_ && modem_bit(TIOCM_DSR, true);
}

bool TtyLine::ri() const {
  return modem_bit(TIOCM_RNG, false);
}

// DTR goes to the device at once; the modem drops the call when it falls.
void TtyLine::set_dtr(bool on) {
  if (!on && dtr_) dtr_dropped_ = true;
  dtr_ = on;
  if (!gone_) (void)modem_.change(fd_, TIOCM_DTR, on);
}

void TtyLine::set_rts(bool on) {
  if (!gone_) (void)modem_.change(fd_, TIOCM_RTS, on);
}

std::optional<uint8_t> TtyLine::receive() {
  if (input_pos_ >= input_.size()) return std::nullopt;
  return static_cast<uint8_t>(input_[input_pos_++]);
}

// Everything goes to the device; after a DTR drop it is the modem being
// spoken to, and that is kept as well.
void TtyLine::send(uint8_t byte) {
  if (dtr_dropped_) modem_commands_.push_back(static_cast<char>(byte));
  if (gone_) return;
  output_.push_back(static_cast<char>(byte));
}

}  // namespace pc
