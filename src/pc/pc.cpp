#include "pc/pc.h"

namespace pc {

namespace {
constexpr uint8_t kKeyboardPeek = 0x01;
constexpr uint8_t kKeyboardRead = 0x00;
}  // namespace

Pc::Pc(Clock& clock, PcConfig config)
    : machine_(clock), video_(machine_), keyboard_(machine_), console_(machine_, keyboard_) {
  video_.install();
  keyboard_.install();
  DosConfig dos_config = std::move(config.dos);
  if (!dos_config.console_out) {
    dos_config.console_out = [this](std::string_view bytes) { console_.write(bytes); };
    constexpr void (AnsiConsole::*write_byte)(uint8_t) = &AnsiConsole::write;
    dos_config.console_byte = Callback<uint8_t>::member<write_byte>(console_);
  }
  if (!dos_config.read_key) {
    // A program run by exec takes the sysop's keys from the BIOS buffer.
    dos_config.read_key = [this](uint16_t& key) {
      Regs r;
      r.set_ah(kKeyboardPeek);
      keyboard_.call(r);
      if (r.zero()) return false;
      r.set_ah(kKeyboardRead);
      keyboard_.call(r);
      key = r.ax;
      return true;
    };
  }
  dos_ = std::make_unique<Dos>(machine_, std::move(dos_config));
  dos_->install();
  for (const SerialSlot& slot : kStandardPorts) {
    uarts_.push_back(std::make_unique<Uart>(machine_, config.uart, slot.base, slot.irq));
  }
  if (config.extra_port) {
    bool standard = false;
    for (const SerialSlot& slot : kStandardPorts) standard |= slot.base == config.extra_port->base;
    if (!standard) {
      uarts_.push_back(std::make_unique<Uart>(machine_, config.uart, config.extra_port->base,
                                              config.extra_port->irq));
    }
  }
  for (auto& uart : uarts_) uart->set_speed(config.speed);
}

Pc::~Pc() {
  for (auto& uart : uarts_) uart->attach(nullptr);
}

void Pc::attach_line(Line& line) {
  for (auto& uart : uarts_) uart->attach(&line);
  // The UARTs are pumped after the line, so a byte the line has just read
  // from the host reaches the receiver in the same pass instead of waiting
  // for the next wake-up.
  for (auto& uart : uarts_) {
    machine_.remove_host_io(*uart);
    machine_.add_host_io(*uart);
  }
}

}  // namespace pc
