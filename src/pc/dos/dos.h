// DOS services of the PC stand-in: the INT 21h dispatcher over the file
// handles, the clock, the console and program execution.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos_clock.h"
#include "pc/dos/dos_exec.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_paths.h"
#include "pc/dos/exec_params.h"
#include "pc/machine/machine.h"
#include "pc/machine/plain_function.h"
#include "pc/machine/regs.h"

namespace pc {

struct DosConfig {
  // Drive letters and the host folders behind them.
  DriveMap drives;
  // The wall clock at machine start; without one, the host's local time.
  std::optional<CivilTime> clock_start;
  // The program's environment as "NAME=value"; without one, the host's.
  std::optional<std::vector<std::string>> environment;
  // The console device behind handles 0-2 (the ANSI console).
  std::function<void(std::string_view)> console_out;
  // The same device taking one byte (display output, one call a byte);
  // without it, console_out takes the byte as a string of one (without
  // either, the byte goes nowhere).
  Callback<uint8_t> console_byte;
  // The printer behind PRN (handle 4): the sysop's log on this machine.
  std::function<void(std::string_view)> printer_out;
  // The sysop's keys, as BIOS key words, for a program run by 4Bh.
  std::function<bool(uint16_t&)> read_key;
  // What Backspace types into such a program.
  uint8_t backspace = 0x7F;
  // Function 4Ch: the program asks to end with this code.
  std::function<void(uint8_t)> on_terminate;
  // True once the host has lost its caller for good (the board hung up): a
  // program run by 4Bh is then hung up as well rather than waited for.
  std::function<bool()> host_hung_up;
};

// INT 21h. Registers as DOS has them; a far pointer argument travels in
// Regs::ptr (DS:DX, DS:SI) and a second one in Regs::ptr2 (ES:BX, ES:DI).
// Failure sets the carry flag with the error code in AX.
class Dos {
 public:
  Dos(Machine& machine, DosConfig config);
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Puts the dispatcher on vector 21h and a Ctrl-Break handler that lets the
  // program go on on vector 23h.
  void install();
  // One INT 21h call. Display output, a call for every byte a program shows
  // through DOS, is taken before the table.
  void service(Regs& r) {
    if (r.ah() == kDisplayOutput) [[likely]]
      return char_out(r);
    service_other(r);
  }

  // The program's environment variable `name`.
  std::optional<std::string> env(std::string_view name) const { return environment_.get(name); }
  // Read-only: handles change only through the calls, which keep what
  // display output knows of standard output up to date.
  const DosFiles& files() const { return files_; }
  const DosClock& clock() const { return clock_; }

 private:
  static constexpr uint8_t kDisplayOutput = 0x02;
  static constexpr uint16_t kStdoutHandle = 1;
  // A service as a plain function of DOS and the registers (see
  // as_plain_function): the table of them is 2 KiB, not 4.
  using Service = void (*)(Dos&, Regs&);
  static const std::array<Service, 256> kServices;

  // Console output as DOS does it in cooked mode: tabs to 8-column stops.
  void console_write(std::string_view bytes, bool raw);
  // Standard output: the console, or the file handle 1 was redirected to.
  void standard_out(std::string_view bytes);

  void note_stdout() {
    stdout_console_ = files_.is_console(kStdoutHandle);
    console_glyphs_above_ = stdout_console_ ? kLastControl : kNoGlyphs;
  }
  // DOS's column after the console shows `c` (a tab is counted by its caller).
  void note_column(uint8_t c) {
    if (c == '\r') {
      column_ = 0;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else if (c >= ' ') {
      ++column_;
    }
  }
  // Display output's byte DL, handed to the console as one: counted, and
  // given back in AL.
  void char_out_to_console(Regs& r) {
    note_column(r.dl());
    r.set_al(r.dl());
    config_.console_byte(r.dl());
  }
  // Every call but display output, out of line so that display output needs
  // no frame.
  [[gnu::noinline]] void service_other(Regs& r) {
    // Any other call may have opened, closed, redirected or reset a handle;
    // 4Ch does not return to its caller when the program ends.
    struct Refresh {
      Dos& dos;
      ~Refresh() { dos.note_stdout(); }
    } refresh{*this};
    kServices[r.ah()](*this, r);
  }
  void char_out(Regs& r);
  [[gnu::noinline]] void char_out_through_handle(Regs& r);
  void char_out_to_file(Regs& r);
  void string_out(Regs& r);
  void set_vector(Regs& r);
  void get_date(Regs& r);
  void get_time(Regs& r);
  void get_version(Regs& r);
  void get_prefix(Regs& r);
  void get_vector(Regs& r);
  void create(Regs& r);
  void create_new(Regs& r);
  void open(Regs& r);
  void close(Regs& r);
  void read(Regs& r);
  void write(Regs& r);
  void remove(Regs& r);
  void seek(Regs& r);
  void ioctl(Regs& r);
  void duplicate(Regs& r);
  void force_duplicate(Regs& r);
  void exec(Regs& r);
  void terminate(Regs& r);
  void return_code(Regs& r);
  void rename(Regs& r);
  void lock(Regs& r);
  void unsupported(Regs& r);

  Machine& machine_;
  DosConfig config_;
  DosPaths paths_;
  DosFiles files_;
  DosClock clock_;
  DosEnvironment environment_;
  // The program's environment block: "NAME=value" strings, each NUL-ended,
  // then an empty one, as the prefix's environment segment holds them.
  std::string environment_block_;
  DosExec exec_;
  uint8_t column_ = 0;  // DOS's own idea of the console column
  // Whether handle 1 is the console, taken after every call but display
  // output (which changes no handle), so that each byte shown need not ask.
  bool stdout_console_ = false;
  // Display output's bytes above this go straight to the console as glyphs:
  // every byte from a blank up while handle 1 is the console, none while it
  // is redirected. Kept with stdout_console_, so that display output's byte
  // needs one test, not two.
  static constexpr uint8_t kLastControl = ' ' - 1;
  static constexpr uint8_t kNoGlyphs = 0xFF;
  uint8_t console_glyphs_above_ = kNoGlyphs;
};

}  // namespace pc
