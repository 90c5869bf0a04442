// What the stand-in itself costs for each kind of step a program takes, with
// a device and a handler that do next to nothing: a port read, a port write,
// a software interrupt into a plain function, and one into a handler that
// chains to the vector it found (as the door's hooks do). This is the floor
// under every access the door's driver makes, before any device's own work.
//
// Run under callgrind twice with different counts; the difference of the
// totals over the difference of the counts is the host instructions a step:
//   valgrind --tool=callgrind build-bench/bench/access_bench in 100000
//   valgrind --tool=callgrind build-bench/bench/access_bench in 200000
// Run plainly it prints nanoseconds a step.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/machine/machine.h"

namespace {

constexpr uint16_t kPort = 0x3F8;
constexpr uint8_t kPlainVector = 0x60;
constexpr uint8_t kChainedVector = 0x61;

// A one-register device: reads give the last value written.
struct Latch : pc::PortDevice {
  uint8_t value = 1;
  uint8_t read_port(uint16_t) override { return value; }
  void write_port(uint16_t, uint8_t v) override { value = v; }
};
uint8_t read_latch(void* device, uint16_t) {
  return static_cast<Latch*>(device)->value;
}
void write_latch(void* device, uint16_t, uint8_t v) {
  static_cast<Latch*>(device)->value = v;
}
const pc::PortHandlers kLatchPort[1] = {{&read_latch, &write_latch}};

volatile uint16_t seen;
pc::Handler found;
void plain(pc::Regs& r) {
  seen = r.ax;
}
void chaining(pc::Regs& r) {
  found(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: access_bench in|out|int|chained|loop COUNT\n");
    return 2;
  }
  const char* what = argv[1];
  const long count = std::atol(argv[2]);
  pc::RealClock clock;
  pc::Machine m(clock);
  Latch latch;
  m.ports().map(kPort, 1, latch, kLatchPort, &latch);
  m.set_vector(kPlainVector, pc::Handler(&plain));
  found = m.get_vector(kPlainVector);
  m.set_vector(kChainedVector, pc::Handler(&chaining));
  // Read afresh each time, as a driver computes its port from a variable.
  volatile uint16_t port = kPort;
  unsigned sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  if (!std::strcmp(what, "in")) {
    for (long i = 0; i < count; ++i) sum += m.inb(port);
  } else if (!std::strcmp(what, "out")) {
    for (long i = 0; i < count; ++i) m.outb(port, static_cast<uint8_t>(i));
  } else if (!std::strcmp(what, "int") || !std::strcmp(what, "chained")) {
    const uint8_t n = what[0] == 'i' ? kPlainVector : kChainedVector;
    for (long i = 0; i < count; ++i) {
      pc::Regs r;
      r.ax = static_cast<uint16_t>(i);
      m.int86(n, r);
    }
  } else if (!std::strcmp(what, "loop")) {
    for (long i = 0; i < count; ++i) sum += port;  // the loop alone, to subtract
  } else {
    std::fprintf(stderr, "access_bench: unknown step %s\n", what);
    return 2;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  std::printf("figure access_%s_ns %.2f\n", what, count > 0 ? ns / count : 0.0);
  std::printf("checksum %u\n", sum);
  return 0;
}
