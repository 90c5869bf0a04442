// A whole PC as the door expects to find it: the machine core with its
// 8259 and timer, the video and keyboard BIOS, the ANSI console, DOS and the
// serial ports, with the BIOS and DOS vectors installed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/console/ansi_console.h"
#include "pc/console/keyboard_bios.h"
#include "pc/console/video_bios.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"
#include "pc/serial/line.h"
#include "pc/serial/uart.h"

namespace pc {

struct SerialSlot {
  uint16_t base;
  int irq;
};

// The four standard COM ports.
inline constexpr SerialSlot kStandardPorts[] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

struct PcConfig {
  DosConfig dos;
  UartVariant uart = UartVariant::k16550A;
  uint32_t speed = 0;  // 0: bytes leave as fast as the host line takes them
  // A non-standard port (the PORT option's address and IRQ), if any.
  std::optional<SerialSlot> extra_port;
};

class Pc {
 public:
  Pc(Clock& clock, PcConfig config);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  ~Pc();

  Machine& machine() { return machine_; }
  VideoBios& video() { return video_; }
  KeyboardBios& keyboard() { return keyboard_; }
  AnsiConsole& console() { return console_; }
  Dos& dos() { return *dos_; }
  // The UARTs in the order created: COM1-COM4, then the extra port.
  std::vector<std::unique_ptr<Uart>>& uarts() { return uarts_; }
  // Puts the caller's line behind every UART; the one the program opens
  // takes it.
  void attach_line(Line& line);

 private:
  Machine machine_;
  VideoBios video_;
  KeyboardBios keyboard_;
  AnsiConsole console_;
  std::unique_ptr<Dos> dos_;
  std::vector<std::unique_ptr<Uart>> uarts_;
};

}  // namespace pc
