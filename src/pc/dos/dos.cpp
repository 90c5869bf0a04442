#include "pc/dos/dos.h"

#include "pc/dos/dos_errors.h"

namespace pc {

namespace {

constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kBreakVector = 0x23;
constexpr uint8_t kTabWidth = 8;
constexpr char kTab = '\t';
constexpr char kStringEnd = '$';
// What function 30h reports: DOS 5.0.
constexpr uint16_t kDosVersion = 0x0005;

constexpr uint8_t kIoctlGetInfo = 0x00;
constexpr uint8_t kIoctlSetInfo = 0x01;
constexpr uint8_t kExecLoadAndRun = 0x00;
constexpr uint8_t kLockRegion = 0x00;
constexpr uint8_t kUnlockRegion = 0x01;

const char* text_arg(const Regs& r) {
  return static_cast<const char*>(r.ptr);
}
const char* second_text_arg(const Regs& r) {
  return static_cast<const char*>(r.ptr2);
}

uint32_t join_words(uint16_t high, uint16_t low) {
  return uint32_t{high} << 16 | low;
}

void fail(Regs& r, uint8_t error) {
  r.ax = error;
  r.set_carry(true);
}

// Applies a file service's outcome: carry and error, or the value in AX.
void finish(Regs& r, const DosResult& result, bool value_in_ax) {
  if (!result.ok()) return fail(r, result.error);
  if (value_in_ax) r.ax = static_cast<uint16_t>(result.value);
  r.set_carry(false);
}

CivilTime start_of(const DosConfig& c, uint32_t& nanos) {
  nanos = 0;
  return c.clock_start ? *c.clock_start : host_local_time(&nanos);
}

DosClock make_clock(Machine& m, const DosConfig& c) {
  uint32_t nanos;
  CivilTime start = start_of(c, nanos);
  return DosClock(m.clock(), start, nanos, c.clock_start ? 0 : m.now());
}

void show_nowhere(uint8_t) {}

// A console given only as a writer of strings takes single bytes as strings.
// Without any console, a byte for it goes nowhere; either way there is a
// taker, so display output calls it without a test.
DosConfig with_console_byte(DosConfig c) {
  if (c.console_byte) return c;
  if (!c.console_out) {
    c.console_byte = &show_nowhere;
    return c;
  }
  c.console_byte = [out = c.console_out](uint8_t byte) {
    const char ch = static_cast<char>(byte);
    out(std::string_view(&ch, 1));
  };
  return c;
}

}  // namespace

Dos::Dos(Machine& machine, DosConfig config)
    : machine_(machine),
      config_(with_console_byte(std::move(config))),
      paths_(config_.drives),
      files_(
          paths_, [this](std::string_view b, bool raw) { console_write(b, raw); },
          config_.printer_out),
      clock_(make_clock(machine, config_)),
      environment_(config_.environment ? *config_.environment : DosEnvironment::host_entries()),
      exec_(machine, ExecConfig{config_.read_key, config_.backspace, environment_.entries(),
                                config_.host_hung_up}) {
  note_stdout();
}

// Built at compile time, so a call finds its function with one load.
constexpr std::array<Dos::Service, 256> Dos::kServices = [] {
  std::array<Service, 256> t;
  t.fill(as_plain_function<&Dos::unsupported>);
  t[kDisplayOutput] = as_plain_function<&Dos::char_out>;
  t[0x09] = as_plain_function<&Dos::string_out>;
  t[0x25] = as_plain_function<&Dos::set_vector>;
  t[0x2A] = as_plain_function<&Dos::get_date>;
  t[0x2C] = as_plain_function<&Dos::get_time>;
  t[0x30] = as_plain_function<&Dos::get_version>;
  t[0x35] = as_plain_function<&Dos::get_vector>;
  t[0x3C] = as_plain_function<&Dos::create>;
  t[0x3D] = as_plain_function<&Dos::open>;
  t[0x3E] = as_plain_function<&Dos::close>;
  t[0x3F] = as_plain_function<&Dos::read>;
  t[0x40] = as_plain_function<&Dos::write>;
  t[0x41] = as_plain_function<&Dos::remove>;
  t[0x42] = as_plain_function<&Dos::seek>;
  t[0x44] = as_plain_function<&Dos::ioctl>;
  t[0x45] = as_plain_function<&Dos::duplicate>;
  t[0x46] = as_plain_function<&Dos::force_duplicate>;
  t[0x4B] = as_plain_function<&Dos::exec>;
  t[0x4C] = as_plain_function<&Dos::terminate>;
  t[0x4D] = as_plain_function<&Dos::return_code>;
  t[0x56] = as_plain_function<&Dos::rename>;
  t[0x5B] = as_plain_function<&Dos::create_new>;
  t[0x5C] = as_plain_function<&Dos::lock>;
  t[0x62] = as_plain_function<&Dos::get_prefix>;
  return t;
}();

void Dos::install() {
  machine_.set_vector(kDosVector, Handler::member<&Dos::service>(*this));
  machine_.set_vector(kBreakVector, [](Regs&) {});
}

// Hands the console runs of the bytes as they are, a tab (cooked) as the
// blanks to the next stop, keeping DOS's idea of the column.
void Dos::console_write(std::string_view bytes, bool raw) {
  static constexpr char kBlanks[kTabWidth + 1] = "        ";
  const auto show = [this](std::string_view run) {
    if (config_.console_out && !run.empty()) config_.console_out(run);
  };
  size_t run_start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kTab && !raw) {
      show(bytes.substr(run_start, i - run_start));
      const uint8_t blanks = kTabWidth - column_ % kTabWidth;
      show(std::string_view(kBlanks, blanks));
      column_ += blanks;
      run_start = i + 1;
      continue;
    }
    note_column(static_cast<uint8_t>(c));
  }
  show(bytes.substr(run_start));
}

void Dos::standard_out(std::string_view bytes) {
  files_.write(kStdoutHandle, bytes.data(), static_cast<uint16_t>(bytes.size()));
}

// 02h: DL to standard output; AL is the character written (a blank for a tab).
// A glyph for the console, which is most of what comes here, goes straight
// to it: one column on, as console_write counts it.
void Dos::char_out(Regs& r) {
  if (const uint8_t c = r.dl(); c > console_glyphs_above_) {
    ++column_;
    r.set_al(c);
    config_.console_byte(c);
    return;
  }
  char_out_through_handle(r);
}

// 02h for a control byte, or with standard output redirected. A control
// byte other than a tab for the console (an escape sequence's ESC, a line
// end) is the byte console_write would show and count, handed over as one.
void Dos::char_out_through_handle(Regs& r) {
  if (const char c = static_cast<char>(r.dl());
      stdout_console_ && c != kTab && config_.console_out) {
    char_out_to_console(r);
    return;
  }
  char_out_to_file(r);
}

// 02h for a tab, or with standard output redirected: through handle 1.
void Dos::char_out_to_file(Regs& r) {
  const char c = static_cast<char>(r.dl());
  standard_out(std::string_view(&c, 1));
  r.set_al(c == kTab && files_.is_console(kStdoutHandle) ? ' ' : r.dl());
}

// 09h: the text at DS:DX up to its '$' to standard output.
void Dos::string_out(Regs& r) {
  const char* text = text_arg(r);
  if (text) {
    size_t n = 0;
    while (n < UINT16_MAX && text[n] != kStringEnd) ++n;
    standard_out(std::string_view(text, n));
  }
  r.set_al(kStringEnd);
}

// 25h: vector AL becomes the handler at DS:DX.
void Dos::set_vector(Regs& r) {
  if (auto* h = static_cast<const Handler*>(r.ptr)) machine_.set_vector(r.al(), *h);
}

// 35h: the handler of vector AL into ES:BX.
void Dos::get_vector(Regs& r) {
  if (auto* h = static_cast<Handler*>(r.ptr2)) *h = machine_.get_vector(r.al());
}

void Dos::get_date(Regs& r) {
  DosDate d = clock_.date();
  r.cx = d.year;
  r.set_dh(d.month);
  r.set_dl(d.day);
  r.set_al(d.weekday);
}

void Dos::get_time(Regs& r) {
  DosTime t = clock_.time();
  r.set_ch(t.hour);
  r.set_cl(t.minute);
  r.set_dh(t.second);
  r.set_dl(t.hundredths);
}

constexpr uint16_t kProgramPrefixSegment = 0x0800;

void Dos::get_version(Regs& r) {
  r.ax = kDosVersion;
  r.bx = 0;
  r.cx = 0;
}

// 62h: the program's prefix. Its environment block comes back in `ptr`
// (the far pointer at PSP:2Ch on a real machine).
void Dos::get_prefix(Regs& r) {
  if (environment_block_.empty()) {
    for (const std::string& entry : environment_.entries()) {
      environment_block_ += entry;
      environment_block_ += '\0';
    }
    environment_block_ += '\0';
  }
  r.bx = kProgramPrefixSegment;
  r.ptr = environment_block_.data();
  r.set_carry(false);
}

void Dos::create(Regs& r) {
  if (!text_arg(r)) return fail(r, dos_error::kPathNotFound);
  finish(r, files_.create(text_arg(r), r.cx), true);
}

void Dos::create_new(Regs& r) {
  if (!text_arg(r)) return fail(r, dos_error::kPathNotFound);
  finish(r, files_.create_new(text_arg(r), r.cx), true);
}

void Dos::open(Regs& r) {
  if (!text_arg(r)) return fail(r, dos_error::kPathNotFound);
  finish(r, files_.open(text_arg(r), r.al()), true);
}

void Dos::close(Regs& r) {
  finish(r, files_.close(r.bx), false);
}

void Dos::read(Regs& r) {
  finish(r, files_.read(r.bx, r.ptr, r.cx), true);
}

void Dos::write(Regs& r) {
  finish(r, files_.write(r.bx, r.ptr, r.cx), true);
}

void Dos::remove(Regs& r) {
  if (!text_arg(r)) return fail(r, dos_error::kPathNotFound);
  finish(r, files_.remove(text_arg(r)), false);
}

// 42h: CX:DX is the signed offset; the new position comes back in DX:AX.
void Dos::seek(Regs& r) {
  DosResult result = files_.seek(r.bx, r.al(), static_cast<int32_t>(join_words(r.cx, r.dx)));
  if (!result.ok()) return fail(r, result.error);
  r.dx = static_cast<uint16_t>(result.value >> 16);
  r.ax = static_cast<uint16_t>(result.value);
  r.set_carry(false);
}

// 44h: device information of a handle (00h get into DX, 01h set from DX).
void Dos::ioctl(Regs& r) {
  if (r.al() == kIoctlGetInfo) {
    DosResult result = files_.device_info(r.bx);
    if (!result.ok()) return fail(r, result.error);
    r.dx = static_cast<uint16_t>(result.value);
    r.set_carry(false);
  } else if (r.al() == kIoctlSetInfo) {
    finish(r, files_.set_device_info(r.bx, r.dx), false);
  } else {
    fail(r, dos_error::kInvalidFunction);
  }
}

void Dos::duplicate(Regs& r) {
  finish(r, files_.duplicate(r.bx), true);
}

void Dos::force_duplicate(Regs& r) {
  finish(r, files_.force_duplicate(r.bx, r.cx), false);
}

// 4Bh AL=00h: runs the program at DS:DX with the parameter block at ES:BX.
void Dos::exec(Regs& r) {
  if (r.al() != kExecLoadAndRun) return fail(r, dos_error::kInvalidFunction);
  if (!text_arg(r)) return fail(r, dos_error::kPathNotFound);
  ResolvedPath program = paths_.resolve(text_arg(r));
  if (program.error) return fail(r, program.error);
  if (!program.exists) return fail(r, dos_error::kFileNotFound);
  auto* params = static_cast<const ExecParams*>(r.ptr2);
  std::string_view tail = params && params->command_tail ? params->command_tail : "";
  const uint8_t rows = params ? params->screen_rows : 0;
  if (uint8_t error = exec_.run(program.host, tail, rows)) return fail(r, error);
  r.set_carry(false);
}

// 4Ch: the program's files are closed and the program ends with code AL.
void Dos::terminate(Regs& r) {
  files_.reset();
  if (config_.on_terminate) config_.on_terminate(r.al());
}

void Dos::return_code(Regs& r) {
  r.ax = exec_.take_return_code();
  r.set_carry(false);
}

// 56h: DS:DX renamed to ES:DI.
void Dos::rename(Regs& r) {
  if (!text_arg(r) || !second_text_arg(r)) return fail(r, dos_error::kPathNotFound);
  finish(r, files_.rename(text_arg(r), second_text_arg(r)), false);
}

// 5Ch: AL=00h lock, 01h unlock the region CX:DX of length SI:DI.
void Dos::lock(Regs& r) {
  uint32_t offset = join_words(r.cx, r.dx);
  uint32_t length = join_words(r.si, r.di);
  if (r.al() == kLockRegion) return finish(r, files_.lock(r.bx, offset, length), false);
  if (r.al() == kUnlockRegion) return finish(r, files_.unlock(r.bx, offset, length), false);
  fail(r, dos_error::kInvalidFunction);
}

void Dos::unsupported(Regs& r) {
  fail(r, dos_error::kInvalidFunction);
}

}  // namespace pc
