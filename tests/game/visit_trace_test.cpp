// A whole scripted visit, recorded as the door meets the machine: every port
// access with its value and machine time, every hardware interrupt taken,
// every software interrupt with its registers in and out, every byte the
// caller received with its time, and the local screen at the end. The
// stand-in may do its work however it likes, but this record must not move.
//
// When a change of the door's or the game's behaviour moves the record on
// purpose, run this test with KAROV_TRACE_PRINT=1 to see the new figures, and
// with KAROV_TRACE_DUMP=FILE to write the whole record as text (a dump from
// before and one from after show where two runs part).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "door/door_reset.h"
#include "game/game_state.h"
#include "game/program_entry.h"
#include "pc/machine/machine.h"
#include "support/drop_fixture.h"
#include "support/session_harness.h"

namespace game {
namespace {

constexpr const char* kPause = "Press (Enter) to continue";
constexpr const char* kMenuPrompt = "Your Choice ?? >>  ";
constexpr const char* kGuess = "Enter your guess";

// FNV-1a over the record, with counts of each kind of event.
class VisitTrace : public pc::MachineObserver {
 public:
  VisitTrace() {
    if (const char* path = std::getenv("KAROV_TRACE_DUMP")) dump_ = std::fopen(path, "w");
  }
  ~VisitTrace() override {
    if (dump_) std::fclose(dump_);
  }

  void port_read(uint16_t port, uint8_t value, pc::Nanos at) override {
    ++ports;
    event('R', port, value, at);
  }
  void port_written(uint16_t port, uint8_t value, pc::Nanos at) override {
    ++ports;
    event('W', port, value, at);
  }
  void interrupt_taken(int irq, pc::Nanos at) override {
    ++interrupts;
    event('I', static_cast<uint64_t>(irq), 0, at);
  }
  void software_interrupt(uint8_t n, const pc::Regs& in, const pc::Regs& out,
                          pc::Nanos at) override {
    ++calls;
    event('S', n, registers(in), at);
    event('s', n, registers(out), at);
  }
  // A byte the caller received, at its time.
  void received(uint8_t byte, pc::Nanos at) { event('B', byte, 0, at); }
  void cell(int index, uint8_t ch, uint8_t attr) {
    event('C', static_cast<uint64_t>(index), static_cast<uint64_t>(ch << 8 | attr), 0);
  }

  uint64_t hash = 14695981039346656037ull;
  uint64_t ports = 0;
  uint64_t interrupts = 0;
  uint64_t calls = 0;

 private:
  static uint64_t registers(const pc::Regs& r) {
    return static_cast<uint64_t>(r.ax) | static_cast<uint64_t>(r.bx) << 16 |
           static_cast<uint64_t>(r.cx) << 32 | static_cast<uint64_t>(r.dx) << 48;
  }
  void mix(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (v >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  void event(char kind, uint64_t a, uint64_t b, pc::Nanos at) {
    mix(static_cast<uint64_t>(kind));
    mix(a);
    mix(b);
    mix(at);
    if (dump_) {
      std::fprintf(dump_, "%c %llx %llx %llu\n", kind, static_cast<unsigned long long>(a),
                   static_cast<unsigned long long>(b), static_cast<unsigned long long>(at));
    }
  }

  std::FILE* dump_ = nullptr;
};

struct Expected {
  uint64_t hash;
  uint64_t ports;
  uint64_t interrupts;
  uint64_t calls;
  uint64_t bytes;
};

struct Case {
  const char* name;
  pc::UartVariant uart;
  Expected expected;
};

class VisitTraceTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    door::door_reset_all();
    game_reset();
  }
};

// Log-in, the help screen shown non-stop, the training room and the normal
// test with wrong guesses only (three misses end either), the briefing room
// and quit.
TEST_P(VisitTraceTest, TheMachineSeesTheSameVisit) {
  const Case& c = GetParam();
  karov_test::SessionConfig config;
  config.with_game_data = true;
  config.uart = c.uart;
  karov_test::Session s(config);
  door::door_reset_all();
  game_reset();
  s.dir().write("DOOR.SYS", karov_test::door_sys("COM1:", "TESSA MARR"));
  pc::TestLine& caller = s.caller();
  caller.type_when_output_contains(kPause, "\r");
  caller.type_when_output_contains(kPause, "\r");
  caller.type_when_output_contains(kMenuPrompt, "H NS\r");
  caller.type_when_output_contains(kPause, "\r");
  caller.type_when_output_contains(kMenuPrompt, "A\r");
  caller.type_when_output_contains(kPause, "\r");
  for (int i = 0; i < 3; ++i) caller.type_when_output_contains(kGuess, "ZZ\r");
  caller.type_when_output_contains(kPause, "\r");
  caller.type_when_output_contains(kMenuPrompt, "K\r");
  caller.type_when_output_contains(kPause, "\r");
  for (int i = 0; i < 3; ++i) caller.type_when_output_contains(kGuess, "ZZ\r");
  caller.type_when_output_contains(kPause, "\r");
  caller.type_when_output_contains(kMenuPrompt, "B\r");
  caller.type_when_output_contains(kPause, "\r");
  caller.type_when_output_contains(kMenuPrompt, "Q\r");

  auto trace = std::make_unique<VisitTrace>();
  s.machine().set_observer(trace.get());
  EXPECT_EQ(s.run(program_main, {"DOOR.SYS"}), 0);
  s.machine().set_observer(nullptr);
  EXPECT_TRUE(caller.script_done());

  const std::string& out = caller.output();
  for (size_t i = 0; i < out.size(); ++i) {
    trace->received(static_cast<uint8_t>(out[i]), caller.output_time(i));
  }
  for (int row = 0; row < pc::VideoBios::kRows; ++row) {
    for (int col = 0; col < pc::VideoBios::kCols; ++col) {
      const pc::Cell cell = s.pc().video().cell(row, col);
      trace->cell(row * pc::VideoBios::kCols + col, cell.ch, cell.attr);
    }
  }
  trace->cell(-1, static_cast<uint8_t>(s.pc().video().cursor_row()),
              static_cast<uint8_t>(s.pc().video().cursor_col()));

  if (std::getenv("KAROV_TRACE_PRINT")) {
    std::printf("%s: {0x%016llxull, %llu, %llu, %llu, %zu}\n", c.name,
                static_cast<unsigned long long>(trace->hash),
                static_cast<unsigned long long>(trace->ports),
                static_cast<unsigned long long>(trace->interrupts),
                static_cast<unsigned long long>(trace->calls), out.size());
  }
  EXPECT_EQ(out.size(), c.expected.bytes);
  EXPECT_EQ(trace->ports, c.expected.ports);
  EXPECT_EQ(trace->interrupts, c.expected.interrupts);
  EXPECT_EQ(trace->calls, c.expected.calls);
  EXPECT_EQ(trace->hash, c.expected.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Visits, VisitTraceTest,
    ::testing::Values(Case{"fifo",
                           pc::UartVariant::k16550A,
                           {0xef707f3aba8285f6ull, 391091, 26202, 95862, 26048}},
                      Case{"no_fifo",
                           pc::UartVariant::k16450,
                           {0x8441f9a5a32c696eull, 495461, 26240, 95890, 26048}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game
