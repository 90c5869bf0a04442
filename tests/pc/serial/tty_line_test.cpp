/*
 * Runs TtyLine against a real pseudo-terminal, so the kernel's own terminal handling takes part in
 * each transfer. Bytes written to modem_ reach the line through poll, pump() and receive(); bytes
 * the line sends are batched until flush() or the line's end and are then read from modem_. A
 * second descriptor on the device, probe_, shows the terminal settings before, during and after a
 * line's life. Where a test has to choose the state of the modem signals, a FakeModem goes in
 * through TtySettings.
 */
#include "pc/serial/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pc {
namespace {

// A pseudo-terminal pair: the line drives the terminal side as its device,
// the test plays the modem on the other side.
class TtyLineTest : public ::testing::Test {
 protected:
  // The order is fixed: the device side can be opened only after grantpt() and unlockpt().
  // ptsname() returns a static buffer, so the path is copied into a string at once. O_NOCTTY keeps
  // the terminal from becoming the test's controlling terminal.
  void SetUp() override {
    modem_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(modem_, 0);
    ASSERT_EQ(::grantpt(modem_), 0);
    ASSERT_EQ(::unlockpt(modem_), 0);
    device_path_ = ::ptsname(modem_);
    // Held open so the device's settings can be looked at from outside.
    probe_ = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe_, 0);
  }
  void TearDown() override {
    if (probe_ >= 0) ::close(probe_);
    if (modem_ >= 0) ::close(modem_);
  }

  std::unique_ptr<TtyLine> open_device(TtySettings settings = {}) {
    std::string error;
    auto line = TtyLine::open(device_path_, settings, &error);
    // An ASSERT needs a function returning void, so a failure here only gets recorded and callers
    // check for null themselves.
    EXPECT_NE(line, nullptr) << error;
    return line;
  }
  std::string modem_reads(int wait_ms = 2000) {
    pollfd p{modem_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return "";
    char buf[256];
    ssize_t n = ::read(modem_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
  void modem_writes(const std::string& bytes) {
    ASSERT_EQ(::write(modem_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the line received once the device has had the bytes.
  std::string line_receives(TtyLine& line, size_t count) {
    std::string got;
    // One pump may find only part of the bytes. 200 passes of at most 10 ms bound the wait to
    // about 2 s, after which a short result fails the caller's comparison.
    for (int pass = 0; pass < 200 && got.size() < count; ++pass) {
      std::vector<pollfd> fds;
      line.add_poll_fds(fds);
      ::poll(fds.data(), fds.size(), 10);
      line.pump(0);
      while (auto b = line.receive()) got.push_back(static_cast<char>(*b));
    }
    return got;
  }
  termios device_termios() {
    // Terminal settings belong to the device and not to one descriptor, so probe_ sees what the
    // line has set through its own.
    termios t{};
    EXPECT_EQ(::tcgetattr(probe_, &t), 0);
    return t;
  }

  int modem_ = -1;
  int probe_ = -1;
  std::string device_path_;
};

TEST_F(TtyLineTest, CarriesEveryByteUnchangedBothWays) {
  auto line = open_device();
  ASSERT_NE(line, nullptr);
  // No CR to LF, no Ctrl-C as a signal, no erase character, no echo.
  const std::string typed("a\r\x03\x7f\x11\x13\x00\xff", 8);
  // The length of 8 keeps the NUL in the text. 0x11 and 0x13 are XON and XOFF, which a terminal
  // with flow control on would swallow.
  modem_writes(typed);
  EXPECT_EQ(line_receives(*line, typed.size()), typed);
  // No LF to CR LF on the way out, and 8 bits wide.
  const std::string sent = "x\n\xc9\xcd";
  for (char c : sent) line->send(static_cast<uint8_t>(c));
  // Nothing is expected, so the wait is short; the default would cost 2 s on each run.
  EXPECT_EQ(modem_reads(50), "");  // batched until flush
  line->flush();
  EXPECT_EQ(modem_reads(), sent);
}

TEST_F(TtyLineTest, RunsRawWithCarrierMatteringAndPutsTheSettingsBack) {
  termios before = device_termios();
  ::cfsetospeed(&before, B9600);
  ::cfsetispeed(&before, B9600);
  // CLOCAL is switched on first, and the speed set to 9600, so that the line has to change both
  // and later put both back.
  before.c_cflag |= CLOCAL;
  ASSERT_EQ(::tcsetattr(probe_, TCSANOW, &before), 0);
  // Read back because a driver may adjust what it was asked for; the comparison at the end needs
  // the settings really in force.
  before = device_termios();
  {
    TtySettings settings;
    settings.speed = 2400;
    auto line = open_device(settings);
    ASSERT_NE(line, nullptr);
    termios raw = device_termios();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    // With CLOCAL set the terminal would ignore the modem's control signals.
    EXPECT_FALSE(raw.c_cflag & CLOCAL);
    EXPECT_TRUE(raw.c_cflag & CREAD);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(::cfgetospeed(&raw), B2400);
  }
  // The line was destroyed at the end of the scope, and its destructor has restored the settings.
  termios after = device_termios();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetospeed(&after), B9600);
}

TEST_F(TtyLineTest, WithoutASpeedTheDeviceKeepsItsOwn) {
  termios t = device_termios();
  ::cfsetospeed(&t, B19200);
  ASSERT_EQ(::tcsetattr(probe_, TCSANOW, &t), 0);
  // Default settings name no speed, so the 19200 set through probe_ has to survive the opening.
  auto line = open_device();
  ASSERT_NE(line, nullptr);
  termios now = device_termios();
  EXPECT_EQ(::cfgetospeed(&now), B19200);
}

TEST_F(TtyLineTest, RefusesWhatIsNotASerialDeviceOrSpeed) {
  std::string error;
  TtySettings odd;
  // No termios speed constant exists for 12345, so the device is refused although its path is
  // good.
  odd.speed = 12345;
  EXPECT_EQ(TtyLine::open(device_path_, odd, &error), nullptr);
  EXPECT_NE(error.find("12345"), std::string::npos) << error;
  EXPECT_EQ(TtyLine::open("/nonexistent/ttyS9", {}, &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos) << error;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A pipe is a valid descriptor but has no terminal settings to read or change.
  EXPECT_EQ(TtyLine::adopt(pipe_fds[0], {}, &error), nullptr);
  EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST_F(TtyLineTest, AnAdoptedDeviceStaysOpenWithItsBlockingModeBack) {
  int board_fd = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(board_fd, 0);
  {
    std::string error;
    auto line = TtyLine::adopt(board_fd, {}, &error);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_TRUE(::fcntl(board_fd, F_GETFL) & O_NONBLOCK);
    // Not flushed, so the byte is still in the batch when the scope ends the line.
    line->send('k');
  }
  EXPECT_EQ(modem_reads(), "k");  // the last output went out at the end
  ASSERT_GE(::fcntl(board_fd, F_GETFD), 0) << "the board's fd was closed";
  EXPECT_FALSE(::fcntl(board_fd, F_GETFL) & O_NONBLOCK);
  ::close(board_fd);
}

// A modem whose lines the test sets, recording what the line asked of it.
class FakeModem : public ModemControl {
 public:
  bool get(int, int* bits) override {
    // With `reports` false both requests fail, as on a device that has no modem signals.
    if (!reports) return false;
    *bits = lines;
    return true;
  }
  bool change(int, int bits, bool on) override {
    // Recorded even when the request is going to fail. A bit other than TIOCM_DTR is written down
    // as RTS, so the fake suits only those two.
    changes.push_back((on ? "+" : "-") + std::string(bits == TIOCM_DTR ? "DTR" : "RTS"));
    return reports;
  }
  bool reports = true;
  int lines = TIOCM_CAR | TIOCM_CTS | TIOCM_DSR;
  std::vector<std::string> changes;
};

TEST_F(TtyLineTest, SamplesTheModemLinesAtPumpAndSetsDtrAndRts) {
  // The settings carry a plain pointer to it; declared before the line, it is destroyed after it.
  FakeModem modem;
  TtySettings settings;
  settings.modem = &modem;
  auto line = open_device(settings);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->modem_lines_known());
  EXPECT_TRUE(line->dcd());
  EXPECT_TRUE(line->cts());
  EXPECT_TRUE(line->dsr());
  EXPECT_FALSE(line->ri());

  // Drops carrier, CTS and DSR and raises ring all at once, but the line keeps its last sample
  // until the next pump.
  modem.lines = TIOCM_RNG;
  EXPECT_TRUE(line->dcd()) << "sampled per byte, not per pump";
  line->pump(0);
  EXPECT_FALSE(line->dcd());
  EXPECT_FALSE(line->cts());
  EXPECT_FALSE(line->dsr());
  EXPECT_TRUE(line->ri());

  line->set_rts(false);
  line->set_dtr(false);
  line->set_dtr(true);
  // The exact list also shows that opening the line asked for no change, and that each call made
  // one request, in order.
  EXPECT_EQ(modem.changes, (std::vector<std::string>{"-RTS", "-DTR", "+DTR"}));
}

TEST_F(TtyLineTest, AfterADtrDropWhatIsSentGoesToTheModemAndIsRecorded) {
  FakeModem modem;
  TtySettings settings;
  settings.modem = &modem;
  auto line = open_device(settings);
  ASSERT_NE(line, nullptr);
  line->send('!');
  // DTR comes back up with no time in between, and even so this drop divides the output: "!" went
  // before it and stays out of modem_commands(), while the later text is both recorded and sent to
  // the device.
  line->set_dtr(false);
  line->set_dtr(true);
  for (char c : std::string("ATH1\r")) line->send(static_cast<uint8_t>(c));
  line->flush();
  EXPECT_EQ(line->modem_commands(), "ATH1\r");
  EXPECT_EQ(modem_reads(), "!ATH1\r");  // the device is the modem: it hears them
}

TEST_F(TtyLineTest, ADeviceWithoutModemLinesCountsAsCarrierAndClearToSend) {
  FakeModem modem;
  // Set before opening, so the very first sample fails too. The line then assumes carrier, CTS and
  // DSR up and ring down; otherwise such a device would look hung up from the start.
  modem.reports = false;
  TtySettings settings;
  settings.modem = &modem;
  auto line = open_device(settings);
  ASSERT_NE(line, nullptr);
  line->pump(0);
  EXPECT_FALSE(line->modem_lines_known());
  EXPECT_TRUE(line->dcd());
  EXPECT_TRUE(line->cts());
  EXPECT_TRUE(line->dsr());
  EXPECT_FALSE(line->ri());
  line->set_dtr(false);  // a failing request is harmless
  EXPECT_TRUE(line->dcd());
}

TEST_F(TtyLineTest, ThePseudoTerminalsOwnModemRequestsGiveCarrierAndCts) {
  // No FakeModem here, so the requests go to the pseudo-terminal itself.
  auto line = open_device();
  ASSERT_NE(line, nullptr);
  line->pump(0);
  EXPECT_TRUE(line->dcd());
  EXPECT_TRUE(line->cts());
}

TEST_F(TtyLineTest, CarrierFallsWhenTheDeviceGoesAway) {
  auto line = open_device();
  ASSERT_NE(line, nullptr);
  ::close(probe_);
  // Both descriptors are marked closed so that TearDown() leaves them alone.
  probe_ = -1;
  ::close(modem_);
  modem_ = -1;
  // With the modem side closed the device is hung up, and this pump is where the line finds out.
  line->pump(0);
  EXPECT_FALSE(line->dcd());
  line->send('x');  // goes nowhere, harmlessly
  line->flush();
}

}  // namespace
}  // namespace pc
