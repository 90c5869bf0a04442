// An in-process caller for tests: scripted typing and carrier, settable modem
// signals, and a record of everything the door sent, rendered on the
// caller's 80x25 screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pc/console/terminal_screen.h"
#include "pc/machine/machine.h"
#include "pc/serial/line.h"

namespace pc {

enum class ControlSignal { kDtr, kRts };

// A change of DTR or RTS as the caller's side saw it.
struct ControlChange {
  Nanos at;
  ControlSignal signal;
  bool on;
  bool operator==(const ControlChange&) const = default;
};

// The caller registers itself with the machine, which pumps it like any host
// edge. Script steps run in the order they were added, each waiting for the
// one before it. As with a modem, DTR held low for kHangupTime hangs up: the
// carrier goes and stays away, and whatever is sent from then on is a modem
// command, not caller output.
class TestLine : public Line {
 public:
  static constexpr Nanos kHangupTime = 500 * kMilli;

  explicit TestLine(Machine& machine);
  ~TestLine() override;
  TestLine(const TestLine&) = delete;
  TestLine& operator=(const TestLine&) = delete;

  // --- script
  // Types `bytes` at machine time `t` (at once if that has passed).
  void type_at(Nanos t, std::string bytes);
  // Types `bytes` once the caller's screen shows `text`.
  void type_when_screen_shows(std::string text, std::string bytes);
  // Types `bytes` once the output since the previous step contains `text`.
  void type_when_output_contains(std::string text, std::string bytes);
  void drop_carrier_at(Nanos t);
  void raise_carrier_at(Nanos t);
  bool script_done() const { return steps_.empty(); }

  // --- the caller's modem
  void set_dcd(bool on) { dcd_ = on; }
  void set_cts(bool on) { cts_ = on; }
  void set_dsr(bool on) { dsr_ = on; }
  void set_ri(bool on) { ri_ = on; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool hung_up() const;
  const std::vector<ControlChange>& control_changes() const { return control_changes_; }

  // --- what the caller received
  const std::string& output() const { return output_; }
  // A position in the output, for output_since.
  size_t output_mark() const { return output_.size(); }
  std::string output_since(size_t mark) const;
  // Machine time at which output byte `i` arrived.
  Nanos output_time(size_t i) const { return output_times_.at(i); }
  const TerminalScreen& screen() const { return screen_; }
  // Bytes typed by the script that the UART has not taken yet.
  size_t pending_input() const { return input_.size(); }

  // --- Line
  bool dcd() const override { return dcd_ && !hung_up(); }
  bool cts() const override { return cts_; }
  bool dsr() const override { return dsr_; }
  bool ri() const override { return ri_; }
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  std::optional<uint8_t> receive() override;
  // Like a socket line: once the typed bytes are all handed over, the burst
  // is over (off by default, so timing follows the character times).
  void report_drained(bool on) { report_drained_ = on; }
  bool input_drained() const override { return report_drained_ && input_.empty(); }
  void send(uint8_t byte) override;
  const std::string& modem_commands() const override { return modem_commands_; }

  // --- HostIo
  void pump(Nanos now) override;
  Nanos next_deadline() override;

 private:
  enum class StepKind { kTypeAt, kScreenShows, kOutputContains, kCarrierAt };
  struct Step {
    StepKind kind;
    Nanos at;
    std::string text;
    std::string bytes;
    bool carrier;
  };

  bool step_ready(const Step& step, Nanos now) const;
  void run_step(const Step& step);
  void latch_hangup();

  Machine& machine_;
  std::deque<Step> steps_;
  size_t step_mark_ = 0;  // output position when the previous step ran

  bool dcd_ = true;
  bool cts_ = true;
  bool dsr_ = true;
  bool ri_ = false;
  bool dtr_ = true;  // the board left DTR and RTS on
  bool rts_ = true;
  Nanos dtr_low_since_ = 0;
  bool hung_up_ = false;
  std::vector<ControlChange> control_changes_;

  std::deque<uint8_t> input_;
  std::string output_;
  std::vector<Nanos> output_times_;
  std::string modem_commands_;
  TerminalScreen screen_;
  bool report_drained_ = false;
};

}  // namespace pc
