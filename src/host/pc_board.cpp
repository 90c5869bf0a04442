#include "host/pc_board.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/caller_line.h"
#include "host/frontend.h"
#include "host/host_log.h"
#include "host/printer_log.h"
#include "host/signals.h"
#include "pc/machine/clock.h"
#include "pc/pc.h"
#include "pc/serial/recording_line.h"
#include "rtl/cpu.h"
#include "rtl/program.h"

namespace host {
namespace {

// The caller's line as the serial ports see it: the real line, except that
// once the board has signalled a hang-up (SIGHUP, SIGTERM) the carrier is gone
// for good, nothing more comes in and nothing more goes out, so the door
// takes its carrier-loss path. A carrier that merely flickers on the real
// line is still the door's to judge by its own samples.
//
// Every call that can move the inner line's signals or its batch comes
// through here, and the hang-up flag is looked at on each of them and at
// every pump (a signal wakes the machine's wait, which pumps, and a busy
// door is pumped every millisecond of machine time): so the signals are
// pushed, and the UART's samples of them (two or three for every byte the
// door sends) are a load each, as is its way to the batch.
class HangupLine final : public pc::Line {
 public:
  explicit HangupLine(pc::Line& inner) : inner_(inner) { note_signals(); }

  bool dcd() const override { return !hangup_signalled() && inner_.dcd(); }
  bool cts() const override { return inner_.cts(); }
  bool dsr() const override { return !hangup_signalled() && inner_.dsr(); }
  bool ri() const override { return inner_.ri(); }
  uint8_t signals() const override {
    const uint8_t in = inner_.sampled_signals();
    return hangup_signalled() ? in & ~(kDcd | kDsr) : in;
  }
  void set_dtr(bool on) override {
    inner_.set_dtr(on);
    note_signals();
  }
  void set_rts(bool on) override {
    inner_.set_rts(on);
    note_signals();
  }
  std::optional<uint8_t> receive() override {
    if (hangup_signalled()) {
      note_signals();
      return std::nullopt;
    }
    return inner_.receive();
  }
  bool input_drained() const override { return inner_.input_drained(); }
  void send(uint8_t byte) override {
    if (!hangup_signalled()) inner_.send(byte);
    note_signals();
  }
  const std::string& modem_commands() const override { return inner_.modem_commands(); }

  void pump(pc::Nanos now) override {
    inner_.pump(now);
    note_signals();
  }
  void flush() override {
    inner_.flush();
    note_signals();
  }
  void add_poll_fds(std::vector<pollfd>& fds) override { inner_.add_poll_fds(fds); }
  void polled(const pollfd* fds, size_t count) override { inner_.polled(fds, count); }
  pc::Nanos next_deadline() override { return inner_.next_deadline(); }

 private:
  // The signals, and the inner line's batch for the UART to append to until
  // the hang-up (a byte sent after it goes nowhere).
  void note_signals() {
    push_signals(signals());
    set_direct_output(hangup_signalled() ? nullptr : inner_.direct_output());
  }

  pc::Line& inner_;
};

// Local play has no carrier to drop: when the terminal hangs up (SIGHUP) or
// the host is told to stop (SIGTERM), the program ends as a DOS program
// would, with exit code 1, so that the host still cleans up after it.
class LocalHangup : public pc::HostIo {
 public:
  void pump(pc::Nanos) override {
    if (hangup_signalled()) rtl::exit(kLocalHangupExit);
  }

 private:
  static constexpr int kLocalHangupExit = 1;
};

// Keeps a host edge on the machine's pump list for a scope.
class Pumped {
 public:
  Pumped(pc::Machine& machine, pc::HostIo& io) : machine_(machine), io_(io) {
    machine_.add_host_io(io_);
  }
  ~Pumped() { machine_.remove_host_io(io_); }
  Pumped(const Pumped&) = delete;
  Pumped& operator=(const Pumped&) = delete;

 private:
  pc::Machine& machine_;
  pc::HostIo& io_;
};

// The host's signal handlers for a scope.
class SignalsInstalled {
 public:
  SignalsInstalled() {
    std::string error;
    if (!install_signal_handlers(&error)) throw std::runtime_error(error);
  }
  ~SignalsInstalled() { restore_signal_handlers(); }
  SignalsInstalled(const SignalsInstalled&) = delete;
  SignalsInstalled& operator=(const SignalsInstalled&) = delete;
};

// Lines for standard error wait while the local screen owns the terminal
// and come out once it is given back. Declared before the frontend, so that
// the release runs after the frontend has restored the terminal.
class StderrHeldWhileDrawn {
 public:
  StderrHeldWhileDrawn() = default;
  ~StderrHeldWhileDrawn() {
    if (held_) release_stderr_lines();
  }
  StderrHeldWhileDrawn(const StderrHeldWhileDrawn&) = delete;
  StderrHeldWhileDrawn& operator=(const StderrHeldWhileDrawn&) = delete;
  // Holds when standard error is a terminal (the one the screen is on).
  void hold() {
    if (!::isatty(STDERR_FILENO)) return;
    hold_stderr_lines();
    held_ = true;
  }

 private:
  bool held_ = false;
};

// The machine the run-time library hands the program, for a scope.
class MachineBound {
 public:
  explicit MachineBound(pc::Machine& machine) { rtl::bind_machine(&machine); }
  ~MachineBound() { rtl::bind_machine(nullptr); }
  MachineBound(const MachineBound&) = delete;
  MachineBound& operator=(const MachineBound&) = delete;
};

pc::UartVariant uart_variant(UartChip chip) {
  switch (chip) {
    case UartChip::k8250:
      return pc::UartVariant::k8250;
    case UartChip::k16450:
      return pc::UartVariant::k16450;
    case UartChip::k16550A:
      break;
  }
  return pc::UartVariant::k16550A;
}

pc::PcConfig pc_config(const Options& options) {
  pc::PcConfig config;
  for (const DriveMap& drive : options.drives) config.dos.drives[drive.letter] = drive.path;
  if (options.clock) {
    const WallClock& c = *options.clock;
    config.dos.clock_start = pc::CivilTime{c.year, c.month, c.day, c.hour, c.minute, c.second};
  }
  // A program that ends itself through DOS ends the way rtl::exit does.
  config.dos.on_terminate = [](uint8_t code) { rtl::exit(code); };
  // A program the door runs (the sysop's shell) is hung up with the caller.
  config.dos.host_hung_up = [] { return hangup_signalled(); };
  config.dos.printer_out = printer_to_log();
  config.uart = uart_variant(options.uart);
  config.speed = options.speed.value_or(0);
  if (std::optional<PortOption> port = find_port_option(options.program_args)) {
    config.extra_port = pc::SerialSlot{port->base, port->irq};
  }
  return config;
}

// The caller's line as the options and the drop file name it; nullptr for
// local play.
std::unique_ptr<pc::Line> open_caller(const CallerRoute& route, const Options& options,
                                      pc::Clock& clock) {
  std::string error;
  std::unique_ptr<pc::Line> line = open_caller_line(route, options, clock, &error);
  if (!line && !error.empty()) throw std::runtime_error(error);
  return line;
}

// The recording file --record names, opened before the line (which may wait
// for a caller) so that a mistake in it shows at once; -1 when not asked for.
int open_recording(const Options& options, const CallerRoute& route) {
  if (!options.record) return -1;
  if (!route.spec) {
    throw std::runtime_error("--record needs a caller line, and the caller is " +
                             route.description);
  }
  std::string error;
  const int fd = pc::open_recording_file(*options.record, &error);
  if (fd < 0) throw std::runtime_error(error);
  return fd;
}

// The caller's line, inside a recording when --record asks for one
// (`*recording` then points at it); nullptr for local play.
std::unique_ptr<pc::Line> open_recorded_caller(const CallerRoute& route, const Options& options,
                                               pc::Clock& clock, pc::RecordingLine** recording) {
  const int fd = open_recording(options, route);
  std::unique_ptr<pc::Line> line;
  try {
    line = open_caller(route, options, clock);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
  if (fd < 0) return line;
  auto recorded = std::make_unique<pc::RecordingLine>(std::move(line), fd);
  *recording = recorded.get();
  return recorded;
}

// The local screen on the sysop's terminal, or none (headless, or a terminal
// that cannot be driven, which is logged and otherwise harmless). Local play
// has nobody else to play with, so there it must come up.
std::unique_ptr<Frontend> start_frontend(const Options& options, pc::Pc& pc) {
  if (effective_console(options, ::isatty(STDOUT_FILENO)) != ConsoleMode::kTty) return nullptr;
  auto frontend = std::make_unique<Frontend>(pc.machine(), pc.video(), pc.keyboard());
  std::string error;
  if (!frontend->start(&error)) {
    if (options.local) throw std::runtime_error("local play needs a terminal: " + error);
    log("running without a local screen: %s", error.c_str());
    return nullptr;
  }
  return frontend;
}

// The program's argument vector: its name, then the drop file's path and
// the rest, as a C main receives it.
class ProgramArgs {
 public:
  explicit ProgramArgs(const Options& options) {
    text_.push_back(options.host_program.empty() ? kHostName : options.host_program);
    text_.insert(text_.end(), options.program_args.begin(), options.program_args.end());
    for (std::string& arg : text_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> argv_;
};

}  // namespace

int run_door(const Options& options, ProgramEntry entry) {
  if (entry == nullptr) throw std::runtime_error("this build has no program to run");
  std::string error;
  std::optional<CallerRoute> route = route_caller(options, &error);
  if (!route) throw std::runtime_error(error);
  SignalsInstalled signals;
  pc::RealClock clock(options.time_scale);
  pc::RecordingLine* recording = nullptr;
  std::unique_ptr<pc::Line> line = open_recorded_caller(*route, options, clock, &recording);
  // Local play leaves the UARTs with nothing on their wire.
  std::optional<HangupLine> caller;
  if (line) caller.emplace(*line);
  pc::Pc pc(clock, pc_config(options));
  pc::Machine& machine = pc.machine();
  std::optional<Pumped> caller_pumped;
  if (caller) {
    caller_pumped.emplace(machine, *caller);
    pc.attach_line(*caller);
  }
  // After the board's hang-up nobody waits on the door any more: its timed
  // waits (the ten carrier samples, its pauses, the modem's hang-up) pass at
  // once, so that it ends within moments of the signal, as a lost carrier
  // would have ended it.
  SignalWatch watch([&machine] { machine.request_break(); }, [&clock] { clock.stop_pacing(); });
  Pumped watch_pumped(machine, watch);
  LocalHangup local_hangup;
  std::optional<Pumped> local_hangup_pumped;
  if (!caller) local_hangup_pumped.emplace(machine, local_hangup);
  StderrHeldWhileDrawn stderr_held;
  std::unique_ptr<Frontend> frontend = start_frontend(options, pc);
  if (frontend) stderr_held.hold();
  // Without the sysop's terminal the PC has no display: a door that finds
  // its session local then serves the caller on the line instead.
  pc.video().set_display_attached(frontend != nullptr);
  // With neither a caller's line nor a local screen nobody could ever play.
  // (Local play without a terminal is refused as its options are read.)
  if (!caller && !frontend && !options.local) {
    throw std::runtime_error("the caller is " + route->description +
                             ", and there is no local screen: nobody could play. Give the "
                             "caller's line with --line, or play at the console (--console=tty)");
  }
  std::optional<Pumped> frontend_pumped;
  if (frontend) frontend_pumped.emplace(machine, *frontend);
  note("door starting, caller on %s", route->description.c_str());

  ProgramArgs args(options);
  int code = 0;
  {
    MachineBound bound(machine);
    code = rtl::run_program(entry, args.argc(), args.argv());
  }
  if (caller) caller->flush();
  if (recording && !recording->error().empty()) log("%s", recording->error().c_str());
  // What the timer gave the program: every tick raised should have reached
  // the BIOS count by the end, but for the few an idle wait may still hold.
  note("machine time %.1f s: %llu timer ticks raised, %u counted at 40:6C",
       static_cast<double>(machine.now()) / pc::kSecond,
       static_cast<unsigned long long>(machine.ticks_raised()), machine.bios_tick_count());
  log("door ended with exit code %d", code);
  return code;
}

}  // namespace host
