// The caller on a real serial device with a modem on it: a device the door
// opens by path (tty:PATH), or a tty fd the board hands over.
//
// The device runs raw (no echo, no line editing, no character translation),
// with CLOCAL off so that the modem's carrier matters, and with the receiver
// on. The termios settings and the fd's blocking mode found at the start are
// put back at the end.
//
// The modem's status lines (DCD, CTS, DSR, RI) are read from the device once
// per pump, not per byte. DTR and RTS are set on the device as the UART sets
// them. A device that cannot report or set its modem lines (a
// pseudo-terminal, some adapters) counts as carrier present and clear to
// send, always.
//
// The device is the modem: dropping DTR makes it hang up the call, and every
// byte the UART sends goes to the device, hang-up commands included. Bytes
// sent after DTR was dropped are also kept in modem_commands().
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/serial/line.h"

namespace pc {

// The modem-control requests of a serial device (TIOCMGET, TIOCMBIS,
// TIOCMBIC). A seam so that tests can stand in a modem's lines.
class ModemControl {
 public:
  virtual ~ModemControl() = default;
  // Reads the device's TIOCM_* bits; false when the device cannot tell.
  virtual bool get(int fd, int* bits) = 0;
  // Raises (`on`) or lowers the TIOCM_* `bits`; false when the device cannot.
  virtual bool change(int fd, int bits, bool on) = 0;
};

// The modem control of the device itself, through ioctl.
ModemControl& device_modem_control();

struct TtySettings {
  uint32_t speed = 0;             // bits per second; 0 leaves the device's speed
  ModemControl* modem = nullptr;  // nullptr: the device's own (device_modem_control)
};

// The termios speed constant for a rate in bits per second, if it has one.
std::optional<speed_t> termios_speed(uint32_t bps);

class TtyLine : public Line {
 public:
  // Opens the device at `path` without making it the controlling terminal
  // and without waiting for carrier; closes it at the end.
  static std::unique_ptr<TtyLine> open(const std::string& path, const TtySettings& settings,
                                       std::string* error);
  // A tty fd handed over by the board; it stays open at the end.
  static std::unique_ptr<TtyLine> adopt(int fd, const TtySettings& settings, std::string* error);

  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  // --- HostIo
  void pump(Nanos now) override;
  void flush() override;
  void add_poll_fds(std::vector<pollfd>& fds) override;

  // --- Line
  bool dcd() const override;
  bool cts() const override;
  bool dsr() const override;
  bool ri() const override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  std::optional<uint8_t> receive() override;
  void send(uint8_t byte) override;
  const std::string& modem_commands() const override { return modem_commands_; }

  // Whether the device reports its modem lines (false: the fixed
  // "carrier present, clear to send" stands in for them).
  bool modem_lines_known() const { return modem_known_; }

 private:
  TtyLine(int fd, bool close_when_done, ModemControl& modem);

  bool take_over(uint32_t speed, std::string* error);
  void sample_modem_lines();
  bool modem_bit(int bit, bool unknown_value) const;
  size_t unread() const { return input_.size() - input_pos_; }
  void read_input();
  void write_output();
  void drain_output();
  void lose_device();
  void give_back();

  int fd_;
  bool close_when_done_;
  ModemControl& modem_;
  termios saved_termios_{};
  bool termios_saved_ = false;
  int saved_status_flags_ = -1;  // set when O_NONBLOCK was turned on here
  bool given_back_ = false;

  bool modem_known_ = false;
  int modem_bits_ = 0;
  bool gone_ = false;  // the device reported end of data or an error
  bool dtr_ = true;    // the board hands the line over with DTR up
  bool dtr_dropped_ = false;

  std::string input_;
  size_t input_pos_ = 0;
  std::string output_;
  bool stalled_ = false;
  std::string modem_commands_;
};

}  // namespace pc
