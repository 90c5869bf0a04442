#include "pc/serial/test_line.h"

#include <string_view>
#include <utility>

namespace pc {

// Joins the machine's host pumps.
TestLine::TestLine(Machine& machine) : machine_(machine) {
  machine_.add_host_io(*this);
}

// Leaves the machine's host pumps.
TestLine::~TestLine() {
  machine_.remove_host_io(*this);
}

// --- script

// Adds a timed typing step.
void TestLine::type_at(Nanos t, std::string bytes) {
  steps_.push_back({StepKind::kTypeAt, t, {}, std::move(bytes), false});
}

// Adds a step that types once the screen shows a text.
void TestLine::type_when_screen_shows(std::string text, std::string bytes) {
  steps_.push_back({StepKind::kScreenShows, 0, std::move(text), std::move(bytes), false});
}

// Adds a step that types once the output since the previous step has a text.
void TestLine::type_when_output_contains(std::string text, std::string bytes) {
  steps_.push_back({StepKind::kOutputContains, 0, std::move(text), std::move(bytes), false});
}

// Adds a step that drops the carrier at a time.
void TestLine::drop_carrier_at(Nanos t) {
  steps_.push_back({StepKind::kCarrierAt, t, {}, {}, false});
}

// Adds a step that brings the carrier back at a time.
void TestLine::raise_carrier_at(Nanos t) {
  steps_.push_back({StepKind::kCarrierAt, t, {}, {}, true});
}

// True when a step's time has come or its text has appeared.
bool TestLine::step_ready(const Step& step, Nanos now) const {
  switch (step.kind) {
    case StepKind::kScreenShows:
      return screen_.contains(step.text);
    case StepKind::kOutputContains:
      return std::string_view(output_).substr(step_mark_).find(step.text) != std::string_view::npos;
    default:
      return now >= step.at;
  }
}

// Types the step's bytes or sets the carrier; later steps look at output from here on.
void TestLine::run_step(const Step& step) {
  if (step.kind == StepKind::kCarrierAt) {
    dcd_ = step.carrier;
  } else {
    input_.insert(input_.end(), step.bytes.begin(), step.bytes.end());
  }
  step_mark_ = output_.size();
}

// Runs every step that is ready, in order, stopping at the first that is not.
void TestLine::pump(Nanos now) {
  latch_hangup();
  while (!steps_.empty() && step_ready(steps_.front(), now)) {
    Step step = std::move(steps_.front());
    steps_.pop_front();
    run_step(step);
  }
}

// A timed step wakes a wait at its time; a condition already met wakes it now.
Nanos TestLine::next_deadline() {
  if (steps_.empty()) return kNever;
  const Step& step = steps_.front();
  switch (step.kind) {
    case StepKind::kScreenShows:
    case StepKind::kOutputContains:
      return step_ready(step, machine_.now()) ? machine_.now() : kNever;
    default:
      return step.at;
  }
}

// --- modem control

// True once DTR has been low for the hang-up time.
bool TestLine::hung_up() const {
  return hung_up_ || (!dtr_ && machine_.now() >= dtr_low_since_ + kHangupTime);
}

// Once DTR has been low long enough the hang-up stays, whatever DTR does next.
void TestLine::latch_hangup() {
  hung_up_ = hung_up();
}

// DTR from the UART, recorded when it changes.
void TestLine::set_dtr(bool on) {
  latch_hangup();
  if (on == dtr_) return;
  dtr_ = on;
  if (!on) dtr_low_since_ = machine_.now();
  control_changes_.push_back({machine_.now(), ControlSignal::kDtr, on});
}

// RTS from the UART, recorded when it changes.
void TestLine::set_rts(bool on) {
  if (on == rts_) return;
  rts_ = on;
  control_changes_.push_back({machine_.now(), ControlSignal::kRts, on});
}

// --- data

// The next typed byte, while the caller is connected.
std::optional<uint8_t> TestLine::receive() {
  if (!dcd() || input_.empty()) return std::nullopt;
  uint8_t b = input_.front();
  input_.pop_front();
  return b;
}

// After a hang-up the door talks to the modem; with the carrier gone nobody
// hears it; otherwise the caller receives the byte.
void TestLine::send(uint8_t byte) {
  latch_hangup();
  if (hung_up_) {
    modem_commands_.push_back(static_cast<char>(byte));
    return;
  }
  if (!dcd_) return;
  output_.push_back(static_cast<char>(byte));
  output_times_.push_back(machine_.now());
  char c = static_cast<char>(byte);
  screen_.feed(std::string_view(&c, 1));
}

// The output from `mark` on.
std::string TestLine::output_since(size_t mark) const {
  return mark >= output_.size() ? std::string() : output_.substr(mark);
}

}  // namespace pc
